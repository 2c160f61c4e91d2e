// A keyword's history in the window, offscreen: a result cell's tooltip with its last five answers
// out of 10,000, the History view's chart and table, the marks of suspicious counts and the entry
// that selects their rows, the Runs view, and a history file (vantorel-cli export --history)
// opened as a new project that exports the same records again.

#include "OfflineUpdates.h"
#include "TestFiles.h"
#include "WindowFixture.h"
#include "app/FHistory.h"
#include "app/FMain.h"
#include "keywords/KeywordModel.h"
#include "keywords/ResultsGrid.h"
#include "results/Project.h"
#include "util/FileDialog.h"
#include "util/MessageBox.h"
#include "util/UUtils.h"

#include <qcustomplot.h>

#include <QAction>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>

#include <cmath>
#include <memory>

namespace {

constexpr qint64 Day = 24 * 60 * 60 * 1000;
constexpr qint64 Start = 1790812800000; // 2026-10-01T00:00:00Z
constexpr int AllInTitle = 4;

QString Shown(const QList<TShownMessage>& Messages)
{
    QStringList texts;
    for (const TShownMessage& message : Messages) texts.append(message.Text);
    return texts.join(QLatin1Char('|'));
}

TStoredAnswer Counted(const QByteArray& Keyword, int Column, qint64 Count, qint64 AtMs, const QString& Profile,
                      qint64 Run)
{
    TStoredAnswer answer;
    answer.Keyword = Keyword;
    answer.Column = Column;
    answer.Result.Outcome = TCellOutcome::Counted;
    answer.Text = QByteArray::number(Count);
    answer.AnsweredAtMs = AtMs;
    answer.Profile = Profile;
    answer.Run = Run;
    return answer;
}

// A keyword's series as a service gives it: slow drift with noise per column, every Step ms, and
// at the end one allintitle answer that came back as a page size (10).
std::vector<TStoredAnswer> RealLookingSeries(const QByteArray& Keyword, int Answers, qint64 Step, qint64 Run)
{
    static const double bases[CellOutcomeCount] = {4.2e6, 61000, 23000, 185000, 9400, 12};
    std::vector<TStoredAnswer> series;
    for (int i = 0; i + 1 < Answers; ++i) {
        const int column = i % CellOutcomeCount;
        const double drift =
            1.0 + 0.25 * std::sin(double(i / CellOutcomeCount) / 9.0) + 0.0004 * (i / CellOutcomeCount);
        const double noise = 1.0 + 0.08 * std::sin(double(i) * 2.3);
        series.push_back(Counted(Keyword, column, qint64(bases[column] * drift * noise),
                                 Start + (i / CellOutcomeCount) * Step, QStringLiteral("serpapi-google"), Run));
    }
    series.push_back(Counted(Keyword, AllInTitle, 10, Start + (Answers / CellOutcomeCount + 1) * Step,
                             QStringLiteral("serpapi-google"), Run));
    return series;
}

} // namespace

class TestHistoryWindow : public QObject, private TWindowFixture {
    Q_OBJECT

private:
    QString Path(const QString& Name) const { return FDir->filePath(Name); }
    TfrmMain& Window()
    {
        return ShowWindow([](TfrmMain& Made) { Made.Timer1->stop(); });
    }
    TKeywordModel& Model() { return *Window().FKeywords; }
    // A project with the keywords' series, one run.
    void MakeProject(const QString& File, const std::vector<std::vector<TStoredAnswer>>& Series)
    {
        TProjectOpening opening = OpenProject(File);
        QVERIFY2(opening, qPrintable(opening.ErrorText));
        TStoredRun run;
        run.StartedAtMs = Start;
        run.Where = QStringLiteral("command line");
        run.Host = QStringLiteral("builder");
        run.Profile = QStringLiteral("serpapi-google");
        run.QuestionsAsked = 10000;
        run.CostEstimate = 25.0;
        run.Currency = QStringLiteral("USD");
        const TRunStart started = opening->Project->BeginRun(run);
        QVERIFY(started);
        for (const std::vector<TStoredAnswer>& answers : Series) QVERIFY(opening->Project->RecordAnswers(answers));
        QVERIFY(opening->Project->EndRun(started->Run, Start + 90 * Day, 10000));
    }
    void OpenInWindow(const QString& File)
    {
        Window().OpenProjectFile(File);
        QCOMPARE(Shown(TMessageBox::TakeShownMessages()), QString());
        QVERIFY(Window().OpenedProject());
    }
    int Cli(const QStringList& Arguments)
    {
        QProcess cli;
        cli.start(QStringLiteral(VANTOREL_CLI), Arguments);
        if (!cli.waitForFinished(60000)) return -1;
        if (cli.exitCode() != 0) qWarning("%s", cli.readAllStandardError().constData());
        return cli.exitCode();
    }

private slots:
    void init();
    void cleanup();
    void tenThousandAnswersOfOneKeyword();
    void suspiciousRowsAreMarkedAndSelected();
    void runsAreListed();
    void historyFileOpensAsAProject();
};

void TestHistoryWindow::init()
{
    TWindowFixtureOptions options;
    options.ProgramFolder = QStringLiteral("program/");
    options.HomeFolder = QStringLiteral("home/");
    options.TakeMessagesBeforeTest = true;
    options.ClearFileNamesAfterTest = true;
    SetUpWindowFixture(options);
}

void TestHistoryWindow::cleanup() { TearDownWindowFixture(); }

// 10,000 answers of one keyword: its cell's tooltip lists the newest five (read with a LIMIT, not
// the whole history), and the History view holds all of them in its table and chart.
void TestHistoryWindow::tenThousandAnswersOfOneKeyword()
{
    const QString file = Path("long.vantorel");
    MakeProject(file,
                {RealLookingSeries("blue widget", 10000, Day / 20, 1), RealLookingSeries("red widget", 60, Day, 1)});
    OpenInWindow(file);
    QCOMPARE(Model().RowCount(), 2);

    TResultsGrid& grid = *Window().findChild<TResultsGrid*>("lvwResults");
    const QModelIndex cell = FWindow->FKeywords->index(0, TKeywordModel::colTotal + AllInTitle);
    grid.scrollTo(cell);
    const QPoint inside = grid.visualRect(cell).center();
    QElapsedTimer shown;
    shown.start();
    QHelpEvent help(QEvent::ToolTip, inside, grid.viewport()->mapToGlobal(inside));
    QApplication::sendEvent(grid.viewport(), &help);
    const qint64 tooltipMs = shown.elapsed();
    QTRY_VERIFY(QToolTip::isVisible());
    const QString tip = QToolTip::text();
    QVERIFY2(tip.contains(QStringLiteral("Last answers:\n")), qPrintable(tip));
    const QStringList lines = tip.mid(tip.indexOf(QStringLiteral("Last answers:\n"))).split('\n').mid(1);
    QCOMPARE(lines.size(), 5);
    // Newest first: the page-size answer, then the four allintitle counts before it.
    QVERIFY2(lines[0].endsWith(QStringLiteral("serpapi-google  10")), qPrintable(lines[0]));
    for (const QString& line : lines) QVERIFY2(line.contains(QStringLiteral("  serpapi-google  ")), qPrintable(line));
    QVERIFY2(lines[0] > lines[1], "newest first");
    // The count that looks wrong says why, above its history.
    QVERIFY2(tip.contains(QStringLiteral("Suspicious count: 10 is a page size")), qPrintable(tip));
    qInfo("tooltip of a cell with 10,000 answers of its keyword shown in %lld ms", tooltipMs);

    shown.restart();
    Window().ShowKeywordHistory(0);
    QVERIFY(Window().findChild<TfrmHistory*>());
    TfrmHistory& history = *Window().findChild<TfrmHistory*>();
    const qint64 builtMs = shown.elapsed();
    QVERIFY(QTest::qWaitForWindowExposed(&history));
    history.repaint();
    qInfo("history view of 10,000 answers read and built in %lld ms, painted after %lld ms", builtMs, shown.elapsed());
    QVERIFY(history.windowTitle().contains(QStringLiteral("blue widget")));
    QCOMPARE(history.grdHistory->model()->rowCount(), 10000);
    QCOMPARE(history.grdHistory->model()->index(0, 4).data().toString(), QStringLiteral("10"));
    QVERIFY(history.grdHistory->model()->index(0, 6).data().toString().contains(QStringLiteral("page size")));
    // One line per column and the circle of the suspicious point, on a log scale.
    QCOMPARE(history.chtHistory->graphCount(), CellOutcomeCount + 1);
    QCPGraph* suspicious = nullptr;
    for (int graph = 0; graph < history.chtHistory->graphCount(); ++graph)
        if (history.chtHistory->graph(graph)->name() == QStringLiteral("suspicious"))
            suspicious = history.chtHistory->graph(graph);
    QVERIFY(suspicious);
    QCOMPARE(suspicious->dataCount(), 1);
    QCOMPARE(history.chtHistory->yAxis->scaleType(), QCPAxis::stLogarithmic);
    QVERIFY(history.findChild<QLabel*>(QStringLiteral("lblHistorySummary"))->text().contains("1 of them suspicious"));

    // The other keyword's history is its own.
    Window().ShowKeywordHistory(1);
    QTRY_COMPARE(Window().findChild<TfrmHistory*>()->grdHistory->model()->rowCount(), 60);
}

// A row whose latest count jumped or fell to a page size gets a mark on that cell, and the grid's
// menu selects exactly such rows; a later normal count takes the mark away.
void TestHistoryWindow::suspiciousRowsAreMarkedAndSelected()
{
    const QString file = Path("flags.vantorel");
    std::vector<TStoredAnswer> steady, fell, recovered, otherProfile;
    for (int day = 0; day < 5; ++day) {
        steady.push_back(Counted("steady", 0, 5000 + day, Start + day * Day, "serpapi-google", 1));
        fell.push_back(Counted("fell", 0, 5000 + day, Start + day * Day, "serpapi-google", 1));
        recovered.push_back(Counted("recovered", 2, 5000 + day, Start + day * Day, "serpapi-google", 1));
        otherProfile.push_back(Counted("other profile", 0, 5000 + day, Start + day * Day, "serpapi-google", 1));
    }
    fell.push_back(Counted("fell", 0, 400, Start + 6 * Day, "serpapi-google", 1));
    // Flagged once, but its latest count is in line with the one before it.
    recovered.push_back(Counted("recovered", 2, 400, Start + 6 * Day, "serpapi-google", 1));
    recovered.push_back(Counted("recovered", 2, 450, Start + 7 * Day, "serpapi-google", 1));
    otherProfile.push_back(Counted("other profile", 0, 40, Start + 6 * Day, "google-classic", 1));
    MakeProject(file, {steady, fell, recovered, otherProfile});
    OpenInWindow(file);
    QCOMPARE(Model().RowCount(), 4);

    TResultsGrid& grid = *Window().findChild<TResultsGrid*>("lvwResults");
    auto flagOf = [&](int Row, int Cell) {
        return grid.CellNotes(Model().index(Row, TKeywordModel::colTotal + Cell), false).Flag;
    };
    QCOMPARE(flagOf(0, 0), QString());
    QVERIFY2(flagOf(1, 0).contains(QStringLiteral("400 is 13 times smaller than the previous count, 5004")),
             qPrintable(flagOf(1, 0)));
    QCOMPARE(flagOf(1, 1), QString());
    QCOMPARE(flagOf(2, 2), QString());
    QCOMPARE(flagOf(3, 0), QString());

    // The grid's menu offers both entries once the grid shows answers; History is of the row the
    // menu was opened on.
    QWidget* viewport = grid.viewport();
    const QPoint at = grid.visualRect(Model().index(1, 0)).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QCoreApplication::sendEvent(viewport, &event);
    QTRY_VERIFY(Window().findChild<QMenu*>("mnuResults")->isVisible());
    QVERIFY(
        Window().findChild<QMenu*>("mnuResults")->actions().contains(Window().findChild<QAction*>("actShowHistory")));
    QVERIFY(Window()
                .findChild<QMenu*>("mnuResults")
                ->actions()
                .contains(Window().findChild<QAction*>("actSelectSuspicious")));
    Window().findChild<QMenu*>("mnuResults")->close();
    Window().findChild<QAction*>("actShowHistory")->trigger();
    QVERIFY(Window().findChild<TfrmHistory*>());
    QVERIFY(Window().findChild<TfrmHistory*>()->windowTitle().contains(QStringLiteral("\"fell\"")));
    QCOMPARE(Window().findChild<TfrmHistory*>()->grdHistory->model()->rowCount(), 6);

    Model().SelectAll();
    Window().findChild<QAction*>("actSelectSuspicious")->trigger();
    QVERIFY(!Model().IsSelected(0));
    QCOMPARE(Window().actSelectSuspiciousClick(), 1);
    QVERIFY(Model().IsSelected(1));
    QVERIFY(!Model().IsSelected(0) && !Model().IsSelected(2) && !Model().IsSelected(3));
    QVERIFY(Window()
                .findChild<QLabel*>("MainStatusPanel")
                ->text()
                .contains(QStringLiteral("1 row with a suspicious count")));
    QVERIFY(Window().findChild<QAction*>("actSelectSuspicious")->text().contains(QStringLiteral("suspicious")));
}

// Project > Runs... lists the runs with what they asked, answered and cost.
void TestHistoryWindow::runsAreListed()
{
    const QString file = Path("runs.vantorel");
    MakeProject(file, {RealLookingSeries("blue widget", 12, Day, 1)});
    OpenInWindow(file);
    emit Window().findChild<QMenu*>("mnuProject")->aboutToShow();
    QVERIFY(Window().findChild<QMenu*>("mnuProject")->actions().contains(Window().findChild<QAction*>("actShowRuns")));
    Window().findChild<QAction*>("actShowRuns")->trigger();
    QVERIFY(Window().findChild<TfrmRuns*>());
    const QAbstractItemModel& runs = *Window().findChild<TfrmRuns*>()->grdRuns->model();
    QCOMPARE(runs.rowCount(), 1);
    QCOMPARE(runs.index(0, 1).data().toString(), QStringLiteral("2026-10-01 00:00:00"));
    QCOMPARE(runs.index(0, 3).data().toString(), QStringLiteral("command line on builder"));
    QCOMPARE(runs.index(0, 4).data().toString(), QStringLiteral("serpapi-google"));
    QCOMPARE(runs.index(0, 5).data().toLongLong(), qint64(10000));
    QCOMPARE(runs.index(0, 6).data().toLongLong(), qint64(12));
    QCOMPARE(runs.index(0, 7).data().toString(), QStringLiteral("25.00 USD"));
}

// export --history, Open project... of that file, export --history of the new project: the same
// records, byte for byte; the grid shows the latest answers.
void TestHistoryWindow::historyFileOpensAsAProject()
{
    const QString file = Path("source.vantorel");
    std::vector<TStoredAnswer> odd = RealLookingSeries("caf\xe9 \"quoted\", =1+1", 30, Day, 1);
    odd[3].Result = {TCellOutcome::Blocked, 429, QStringLiteral("Too many requests.\nWait.")};
    odd[3].Text.clear();
    MakeProject(file, {RealLookingSeries("blue widget", 30, Day, 1), odd});
    QCOMPARE(Cli({"export", "--project", file, "--history", "-o", Path("first.csv")}), 0);
    const QByteArray first = ReadBytes(Path("first.csv"));
    QCOMPARE(first.count("\r\n"), 61); // the header and 60 answers

    TFileDialog::SetNextFileName(Path("first.csv"));
    Window().actOpenProjectClick();
    QCOMPARE(Shown(TMessageBox::TakeShownMessages()), QString());
    QVERIFY(Window().OpenedProject());
    QVERIFY(Window().OpenedProject()->Location() != file);
    QCOMPARE(Model().RowCount(), 2);
    QCOMPARE(Model().CellText(1, TKeywordModel::colKeyword), QByteArray("caf\xe9 \"quoted\", =1+1"));
    QCOMPARE(Model().CellText(0, TKeywordModel::colTotal + AllInTitle), QByteArray("10"));
    QVERIFY(Window()
                .findChild<QLabel*>("MainStatusPanel")
                ->text()
                .contains(QStringLiteral("History opened as a new project")));
    const QString second = Window().OpenedProject()->Location();
    FWindow.reset(); // the project is closed before another program reads it

    QCOMPARE(Cli({"export", "--project", second, "--history", "-o", Path("second.csv")}), 0);
    QCOMPARE(ReadBytes(Path("second.csv")), first);
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TestHistoryWindow test;
    const int failed = QTest::qExec(&test, argc, argv);
    // Asked for a picture of the History view (the user guide's): VANTOREL_HISTORY_SHOT=FILE.png.
    if (const QByteArray shot = qgetenv("VANTOREL_HISTORY_SHOT"); !shot.isEmpty()) {
        QTemporaryDir dir;
        TProjectOpening opening = OpenProject(dir.filePath(QStringLiteral("shot.vantorel")));
        if (opening) {
            std::vector<TStoredAnswer> answers = RealLookingSeries("blue widget", 6 * 90, Day, 1);
            answers[6 * 40 + 1].Text = "4100"; // an inurl count ten times lower one day
            opening->Project->RecordAnswers(answers);
            std::vector<TStoredAnswer> history;
            THistoryQuery query;
            query.Keyword = QByteArray("blue widget");
            opening->Project->ReadHistory(query,
                                          [&](const TStoredAnswer& Answer) { return history.push_back(Answer), true; });
            TfrmHistory view("blue widget", std::move(history));
            view.show();
            if (!QTest::qWaitForWindowExposed(&view)) qWarning("history view not exposed");
            view.grab().save(QString::fromLocal8Bit(shot));
        }
    }
    return failed;
}

#include "TestHistoryWindow.moc"
