// The window's projects: the unnamed project that keeps the answers made before the user names
// one, the recent list that brings it back after a restart, a window closed in the middle of a run,
// an export opened as a project, a project that can only be read and files that are no project.
// Runs go to a loopback server through a JSON profile; message boxes and file dialogs are answered
// through their test hooks.

#include "LoopbackHttpServer.h"
#include "ModalDialogs.h"
#include "OfflineUpdates.h"
#include "TestFiles.h"
#include "TestPostgres.h"
#include "WindowFixture.h"
#include "analysis/Pacing.h"
#include "app/FMain.h"
#include "keywords/KeywordModel.h"
#include "keywords/ResultsGrid.h"
#include "results/RecentProjects.h"
#include "results/ResultStore.h"
#include "util/FileDialog.h"
#include "util/MessageBox.h"
#include "util/UUtils.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>

Q_DECLARE_METATYPE(TCellOutcome)

namespace {

QString Shown(const QList<TShownMessage>& Messages)
{
    QStringList texts;
    for (const TShownMessage& message : Messages) texts.append(message.Text);
    return texts.join(QLatin1Char('|'));
}

const QByteArrayList Columns = {"total", "inurl", "inanchor", "intitle", "allintitle", "ads"};

// What the twin answers for a keyword's column: a count made of both, so that a cell shown in the
// wrong row or column is seen.
QByteArray CountFor(const QByteArray& Keyword, int Column)
{
    return QByteArray::number(qHash(Keyword) % 90000 + 1000 + Column);
}

// Everything the grid shows of its rows, a line a row: the keyword, then each result cell's text,
// outcome and, for a counted cell, the profile that answered it.
QStringList ShownRows(const TKeywordModel& Model)
{
    QStringList rows;
    for (int row = 0; row < Model.RowCount(); ++row) {
        QStringList cells{QString::fromUtf8(Model.CellText(row, 0).toHex())};
        for (int sub = 0; sub < CellOutcomeCount; ++sub) {
            const TCellOutcome outcome = Model.CellOutcome(row, sub);
            cells.append(QStringLiteral("%1:%2:%3")
                             .arg(QString::fromLatin1(Model.CellText(row, TKeywordModel::colTotal + sub)))
                             .arg(int(outcome))
                             .arg(outcome == TCellOutcome::Counted ? Model.CellSource(row, sub).Profile : QString()));
        }
        rows.append(cells.join(QLatin1Char('|')));
    }
    return rows;
}

// The value of Name in the query of a request target, decoded as a form value.
QByteArray QueryValue(const QByteArray& Target, const QByteArray& Name)
{
    const QByteArray query = Target.mid(Target.indexOf('?') + 1);
    for (QByteArray pair : query.split('&'))
        if (pair.startsWith(Name + '='))
            return QByteArray::fromPercentEncoding(pair.mid(Name.size() + 1).replace('+', ' '));
    return {};
}

int CountedCells(const TKeywordModel& Model)
{
    int counted = 0;
    for (int row = 0; row < Model.RowCount(); ++row)
        for (int sub = 0; sub < CellOutcomeCount; ++sub)
            counted += Model.CellOutcome(row, sub) == TCellOutcome::Counted;
    return counted;
}

// A SQLite database that another program made: a table of its own, no marks of a project.
QByteArray OtherProgramsDatabase()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("other.sqlite"));
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other-program"));
        database.setDatabaseName(path);
        if (database.open()) {
            QSqlQuery query(database);
            query.exec(QStringLiteral("CREATE TABLE contacts (name TEXT, phone TEXT)"));
            query.exec(QStringLiteral("INSERT INTO contacts VALUES ('Ana', '555-0100')"));
        }
        database.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("other-program"));
    return ReadBytes(path);
}

} // namespace

class TestProjectWindow : public QObject, private TWindowFixture {
    Q_OBJECT

private:
    QString ProgramFolder() const { return FDir->filePath(QStringLiteral("program/")); }
    QString HomeFolder() const { return FDir->filePath(QStringLiteral("home/vantorel/")); }
    TfrmMain& Window()
    {
        if (!FWindow) {
            ShowWindow([this](TfrmMain& Made) {
                Made.Timer1->stop();
                Made.SearchHost = ServerHost();
                Made.SetPacing(std::make_shared<TNoWait>());
            });
            Choose(QStringLiteral("loop-json"));
        }
        return *FWindow;
    }
    TKeywordModel& Model() { return *Window().FKeywords; }
    // Closes the window as the user does and starts the program again.
    void Restart()
    {
        if (FWindow) FWindow->close();
        FWindow.reset();
    }
    void Choose(const QString& Name)
    {
        const int index = FWindow->findChild<QComboBox*>("cboEngine")->findData(Name);
        QVERIFY2(index >= 0, qPrintable(Name));
        FWindow->findChild<QComboBox*>("cboEngine")->setCurrentIndex(index);
        emit FWindow->findChild<QComboBox*>("cboEngine")->activated(index);
    }
    // A profile whose six questions go to the twin as JSON requests.
    void WriteJsonProfile()
    {
        QVERIFY(QDir(ProgramFolder()).mkpath("engines"));
        QByteArray queries;
        for (const QByteArray& column : Columns)
            queries += QByteArray(queries.isEmpty() ? "" : ",") + "{\"column\":\"" + column + "\",\"url\":\"" +
                       FServer->Url("/api?q={keyword}&c=" + column) + "\"}";
        QVERIFY(WriteBytes(ProgramFolder() + "engines/loop-json.json",
                           "{\"name\":\"loop-json\",\"title\":\"Loop JSON\",\"queries\":[" + queries +
                               "],\"count\":{\"json\":\"/total\"}}"));
    }
    // The twin: every column counted, except that the ads question fails with Failing set.
    void AnswerEveryQuestion(bool FailAds)
    {
        FServer->SetHandler([FailAds](const LoopbackHttpServer::RawRequest& Request) {
            const QByteArray keyword = QueryValue(Request.Target, "q");
            const QByteArray column = QueryValue(Request.Target, "c");
            if (FailAds && column == "ads") return LoopbackHttpServer::Response::Error(500);
            return LoopbackHttpServer::Response::Ok("{\"total\": " + CountFor(keyword, int(Columns.indexOf(column))) +
                                                    "}");
        });
    }
    void AnalyzeAll()
    {
        Model().SelectAll();
        Window().btnSearchClick();
    }
    // The recent list's entries as the Project menu shows them.
    QList<QAction*> RecentEntries()
    {
        emit Window().findChild<QMenu*>("mnuProject")->aboutToShow();
        return Window().findChild<QMenu*>("mnuRecentProjects")->actions();
    }
    // vantorel-cli analyze over the same profile, started now; the test's event loop serves the twin
    // while it runs. Returns its exit code once it has ended.
    QProcess* StartCli(const QString& Project, const QByteArrayList& Keywords, const QStringList& More = {})
    {
        const QString keywordFile = FDir->filePath(QStringLiteral("cli-keywords.txt"));
        WriteBytesOrFail(keywordFile, Keywords.join("\n") + "\n");
        auto* process = new QProcess(this);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), FDir->filePath(QStringLiteral("cli-data")));
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY"})
            environment.remove(QString::fromLatin1(name));
        process->setProcessEnvironment(environment);
        process->start(QStringLiteral(VANTOREL_CLI),
                       QStringList{"analyze", "--engines-dir", ProgramFolder() + "engines", "--engine", "loop-json",
                                   "--delay", "0", "--long-delay", "0", "--project", Project, "-o",
                                   FDir->filePath(QStringLiteral("cli-out.csv"))} +
                           More + QStringList{keywordFile});
        process->closeWriteChannel();
        return process;
    }
    int WaitForCli(QProcess& Process)
    {
        if (Process.state() != QProcess::NotRunning) {
            QEventLoop loop;
            connect(&Process, &QProcess::finished, &loop, &QEventLoop::quit);
            QTimer::singleShot(60000, &loop, &QEventLoop::quit);
            loop.exec();
        }
        if (Process.state() != QProcess::NotRunning) Process.kill();
        Process.waitForFinished();
        if (Process.exitCode() != 0) qWarning("%s", Process.readAllStandardError().constData());
        return Process.exitStatus() == QProcess::NormalExit ? Process.exitCode() : -1;
    }
    QStringList UnnamedProjectFiles() const
    {
        return QDir(HomeFolder() + QStringLiteral("projects"))
            .entryList({QStringLiteral("*") + ProjectFileSuffix}, QDir::Files);
    }

private slots:
    void init();
    void cleanup();

    void startStaysEmpty();
    void answersComeBackAfterARestart();
    void windowClosedMidRun_data();
    void windowClosedMidRun();
    void windowAndCommandLineAtOnce();
    void exportOpensAsAProject_data();
    void exportOpensAsAProject();
    void readOnlyProjectOffersSaveAs();
    void notAProjectRefused_data();
    void notAProjectRefused();
    void recentListKeepsTwentyOfEachKind();
    void importsAndNewProject();
    void projectKeptWhileARunAsks();
    void unnamedProjectCannotBeMade();
    void serverProjectFromTheMenu();
};

void TestProjectWindow::init()
{
    TWindowFixtureOptions options;
    options.ProgramFolder = QStringLiteral("program/");
    options.HomeFolder = QStringLiteral("home/vantorel/");
    options.Server = true;
    options.Prepare = [this] { WriteJsonProfile(); };
    options.TakeMessagesBeforeTest = true;
    options.ClearFileNamesAfterTest = true;
    SetUpWindowFixture(options);
}

void TestProjectWindow::cleanup() { TearDownWindowFixture(); }

// The window starts as it always did: an empty grid and no project file; the Project menu sits
// in the selection bar after Chart, beside the label that names no project yet.
void TestProjectWindow::startStaysEmpty()
{
    TfrmMain& window = Window();
    QCOMPARE(Model().RowCount(), 0);
    QCOMPARE(window.findChild<QLabel*>("SecondStatusPanel")->text(), QStringLiteral("0 item listed"));
    QCOMPARE(window.OpenedProject(), nullptr);
    QCOMPARE(window.findChild<QLabel*>("lblProject")->text(), QStringLiteral("Project: new, unnamed"));
    QCOMPARE(window.findChild<QPushButton*>("btnProject")->parentWidget(), window.findChild<QWidget*>("bsSkinPanel2"));
    QCOMPARE(window.findChild<QPushButton*>("btnProject")->y(), window.findChild<QPushButton*>("btnChart")->y());
    QVERIFY(window.findChild<QPushButton*>("btnProject")->x() >
            window.findChild<QPushButton*>("btnChart")->geometry().right());
    QCOMPARE(window.findChild<QLabel*>("lblProject")->parentWidget(), window.findChild<QWidget*>("bsSkinPanel2"));
    QVERIFY(window.findChild<QLabel*>("lblProject")->x() >
            window.findChild<QPushButton*>("btnProject")->geometry().right());
    QVERIFY(window.findChild<QLabel*>("lblProject")->geometry().right() <
            window.findChild<QWidget*>("bsSkinPanel2")->width());
    // The top bar's controls after Key... do not cover each other.
    QVERIFY(window.findChild<QLabel*>("lblSpendingLimit")->x() >
            window.findChild<QPushButton*>("btnEngineKey")->geometry().right());
    QVERIFY(window.findChild<QLineEdit*>("edtSpendingLimit")->x() >
            window.findChild<QLabel*>("lblSpendingLimit")->geometry().right());
    QVERIFY(window.findChild<QLineEdit*>("edtSpendingLimit")->geometry().right() <
            window.findChild<QToolButton*>("btnNews")->x());
    QStringList entries;
    for (QAction* action : window.findChild<QMenu*>("mnuProject")->actions())
        if (!action->isSeparator()) entries.append(action->text());
    QCOMPARE(entries, (QStringList{"New project", "Open project...", "Database server...", "Save project as...",
                                   "Recent projects"}));
    QVERIFY(RecentEntries().isEmpty());

    // Started and closed without a keyword: nothing was made.
    Restart();
    QCOMPARE(UnnamedProjectFiles(), QStringList());
    QVERIFY(!QFileInfo::exists(HomeFolder() + QStringLiteral("recent-projects.txt")));
    QCOMPARE(Shown(TMessageBox::TakeShownMessages()), QString());
}

// A paid run before any project was named: after a restart the recent list offers the unnamed
// project first, and opening it gives every answer back, with its outcome and its source, without
// asking the twin again.
void TestProjectWindow::answersComeBackAfterARestart()
{
    AnswerEveryQuestion(true);
    const QByteArrayList keywords = {"red shoes", "blue \"suede\" shoes", "=HYPERLINK(\"x\")", "caf\xc3\xa9 noir"};
    Model().AppendKeywords(keywords);
    QVERIFY(Window().OpenedProject()); // the first keyword made the unnamed project
    const QString unnamed = Window().OpenedProject()->Location();
    QVERIFY2(IsUnnamedProject(unnamed), qPrintable(unnamed));
    // The label names it, cut in the middle where the bar is too short; its tooltip has the whole path.
    QVERIFY(Window().findChild<QLabel*>("lblProject")->text().startsWith(QStringLiteral("Project: ")));
    QVERIFY(Window().findChild<QLabel*>("lblProject")->toolTip().contains(QDir::toNativeSeparators(unnamed)));
    AnalyzeAll();
    QCOMPARE(FServer->Requests().size(), 24);
    const QStringList before = ShownRows(Model());
    QCOMPARE(CountedCells(Model()), 20);
    QCOMPARE(Model().CellText(0, TKeywordModel::colInUrl), CountFor("red shoes", 1));
    QCOMPARE(Model().CellText(3, TKeywordModel::colTotal), CountFor("caf\xc3\xa9 noir", 0));
    QCOMPARE(Model().CellOutcome(0, 5), TCellOutcome::Failed);
    QCOMPARE(Shown(TMessageBox::TakeShownMessages()), QString());

    Restart();
    QCOMPARE(Model().RowCount(), 0); // the start stays empty
    const QList<QAction*> recent = RecentEntries();
    QVERIFY(!recent.isEmpty());
    QCOMPARE(recent.first()->data().toString(), unnamed);
    FServer->ClearRequests();
    recent.first()->trigger();
    QCOMPARE(Shown(TMessageBox::TakeShownMessages()), QString());
    QCOMPARE(FServer->Requests().size(), 0);
    QCOMPARE(ShownRows(Model()), before);
    QCOMPARE(Window().findChild<QLabel*>("SecondStatusPanel")->text(), QStringLiteral("Total: 4 items listed"));
    const QString tip = TResultsGrid::CellToolTip(Model().index(0, TKeywordModel::colTotal));
    QVERIFY2(tip.startsWith(QStringLiteral("Answered ")) && tip.contains(QStringLiteral(" by loop-json")),
             qPrintable(tip));
    const QString failedTip = TResultsGrid::CellToolTip(Model().index(0, TKeywordModel::colGoogleAds));
    QVERIFY2(failedTip.startsWith(QStringLiteral("Failed (HTTP 500)")) &&
                 failedTip.contains(QStringLiteral("by loop-json")),
             qPrintable(failedTip));

    // Keywords added to an open project go into it, and come back with it.
    Model().AppendKeywords({"green hats"});
    Restart();
    RecentEntries().first()->trigger();
    QCOMPARE(Model().RowCount(), 5);
    QCOMPARE(Model().CellText(4, 0), QByteArray("green hats"));
    QCOMPARE(UnnamedProjectFiles().size(), 1);
}

void TestProjectWindow::windowClosedMidRun_data()
{
    QTest::addColumn<bool>("commandLine");
    QTest::newRow("then the window asks the unanswered cells") << false;
    QTest::newRow("then vantorel-cli --fresh-days") << true;
}

// The window closed while a run is asking: the answers that arrived are in the project, and the
// next run (the window's unanswered cells, or the command line with --fresh-days) asks exactly the
// rest, counted on the wire.
void TestProjectWindow::windowClosedMidRun()
{
    QFETCH(bool, commandLine);
    AnswerEveryQuestion(false);
    const QByteArrayList keywords = {"one", "two", "three", "four", "five"};
    Model().AppendKeywords(keywords);
    const LoopbackHttpServer::Handler answer = [](const LoopbackHttpServer::RawRequest& Request) {
        return LoopbackHttpServer::Response::Ok(
            "{\"total\": " +
            CountFor(QueryValue(Request.Target, "q"), int(Columns.indexOf(QueryValue(Request.Target, "c")))) + "}");
    };
    int countedWhenClosed = -1;
    FServer->SetHandler([&](const LoopbackHttpServer::RawRequest& Request) {
        if (FServer->Requests().size() == 9)
            QTimer::singleShot(0, FWindow.get(), [&] {
                FWindow->close();
                countedWhenClosed = CountedCells(*FWindow->FKeywords);
            });
        return answer(Request);
    });
    AnalyzeAll();
    QVERIFY(countedWhenClosed >= 8);
    const int asked = int(FServer->Requests().size());
    QVERIFY2(asked < 30, qPrintable(QString::number(asked)));
    const int counted = CountedCells(Model());
    QVERIFY(counted >= countedWhenClosed);
    FWindow.reset();

    FServer->SetHandler(answer);
    FServer->ClearRequests();
    RecentEntries().first()->trigger();
    QCOMPARE(CountedCells(Model()), counted); // every answer that arrived was kept
    if (commandLine) {
        const QString project = Window().OpenedProject()->Location();
        Restart();
        QProcess* cli = StartCli(project, keywords, {"--fresh-days", "1"});
        QCOMPARE(WaitForCli(*cli), 0);
        QCOMPARE(int(FServer->Requests().size()), 30 - counted);
        FServer->ClearRequests();
        RecentEntries().first()->trigger();
    } else {
        Model().SelectAll();
        Window().findChild<QAction*>("actAnalyzeUnanswered")->trigger();
        QCOMPARE(int(FServer->Requests().size()), 30 - counted);
    }
    QCOMPARE(CountedCells(Model()), 30);
    for (int row = 0; row < Model().RowCount(); ++row)
        for (int sub = 0; sub < CellOutcomeCount; ++sub)
            QCOMPARE(Model().CellText(row, TKeywordModel::colTotal + sub), CountFor(keywords[row], sub));
}

// The window and vantorel-cli record into the same project at once: both runs' answers are kept,
// and the project shows both runs with where they ran.
void TestProjectWindow::windowAndCommandLineAtOnce()
{
    const QByteArrayList windowKeywords = {"window one", "window two", "window three", "window four"};
    const QByteArrayList cliKeywords = {"cli one", "cli two", "cli three"};
    Model().AppendKeywords(windowKeywords);
    const QString project = Window().OpenedProject()->Location();
    QProcess* cli = nullptr;
    bool cliAsked = false;
    FServer->SetHandler([&](const LoopbackHttpServer::RawRequest& Request) {
        // The command line starts while the window's run is asking, and both go on together.
        if (!cli) cli = StartCli(project, cliKeywords);
        const QByteArray keyword = QueryValue(Request.Target, "q");
        if (keyword.startsWith("cli")) cliAsked = true;
        LoopbackHttpServer::Response response = LoopbackHttpServer::Response::Ok(
            "{\"total\": " + CountFor(keyword, int(Columns.indexOf(QueryValue(Request.Target, "c")))) + "}");
        // The window's answers come slowly until the command line asks too, however long that
        // takes to start (much longer under the sanitizers), so the two runs overlap.
        response.DelayMs = cliAsked ? 40 : 1000;
        return response;
    });
    AnalyzeAll();
    QVERIFY(cli);
    const bool cliStillAsking = cli->state() != QProcess::NotRunning;
    QCOMPARE(WaitForCli(*cli), 0);
    QCOMPARE(Shown(TMessageBox::TakeShownMessages()), QString());
    QCOMPARE(FServer->Requests().size(), 42);
    QVERIFY(cliStillAsking || CountedCells(Model()) == 24);
    // The two runs were on the wire together: a question of the command line came between two of
    // the window's.
    qsizetype lastOfWindow = -1;
    qsizetype firstOfCli = -1;
    for (qsizetype i = 0; i < FServer->Requests().size(); ++i) {
        const bool ofCli = QueryValue(FServer->Requests().at(i).Target, "q").startsWith("cli");
        if (ofCli && firstOfCli < 0) firstOfCli = i;
        if (!ofCli) lastOfWindow = i;
    }
    QVERIFY2(firstOfCli >= 0 && firstOfCli < lastOfWindow,
             qPrintable(QStringLiteral("%1 %2").arg(firstOfCli).arg(lastOfWindow)));

    Restart();
    RecentEntries().first()->trigger();
    QCOMPARE(Model().RowCount(), 7);
    QCOMPARE(CountedCells(Model()), 42);
    const QByteArrayList all = windowKeywords + cliKeywords;
    for (int row = 0; row < Model().RowCount(); ++row) {
        QVERIFY(all.contains(Model().CellText(row, 0)));
        for (int sub = 0; sub < CellOutcomeCount; ++sub)
            QCOMPARE(Model().CellText(row, TKeywordModel::colTotal + sub), CountFor(Model().CellText(row, 0), sub));
    }
    QStringList places;
    QVERIFY(Window().OpenedProject()->ReadRuns([&](qint64, const TStoredRun& Run) {
        places.append(Run.Where);
        return true;
    }));
    places.sort();
    QCOMPARE(places, (QStringList{"command line", "window"}));
}

void TestProjectWindow::exportOpensAsAProject_data()
{
    QTest::addColumn<int>("fileType"); // the Export dialog's type: 0 plain, 1 with status columns
    QTest::addColumn<bool>("volumes");
    QTest::newRow("plain") << 0 << false;
    QTest::newRow("with status columns") << 1 << false;
    QTest::newRow("plain, with volumes") << 0 << true;
    QTest::newRow("with status columns and volumes") << 1 << true;
}

// The window's own export, opened with Open project..., becomes a new unnamed project with its
// counts and volumes; the project it came from stays as it was.
void TestProjectWindow::exportOpensAsAProject()
{
    QFETCH(int, fileType);
    QFETCH(bool, volumes);
    AnswerEveryQuestion(true);
    const QByteArrayList keywords = {"alpha", "beta \"quoted\"", "gamma, with comma"};
    Model().AppendKeywords(keywords);
    AnalyzeAll();
    if (volumes) Model().SetVolumes({{0, 1300}, {2, 40}});
    const QString first = Window().OpenedProject()->Location();
    const QStringList analysed = ShownRows(Model());

    const QString exported = FDir->filePath(QStringLiteral("export.csv"));
    Model().SelectAll();
    TFileDialog::SetNextFileName(exported, fileType);
    Window().btnExportAllClick();
    QCOMPARE(Shown(TMessageBox::TakeShownMessages()), QString());
    const QByteArray exportBytes = ReadBytes(exported);
    QVERIFY(!exportBytes.isEmpty());

    Restart();
    TFileDialog::SetNextFileName(exported);
    Window().actOpenProjectClick();
    QCOMPARE(Shown(TMessageBox::TakeShownMessages()), QString());
    QVERIFY(Window().OpenedProject());
    const QString opened = Window().OpenedProject()->Location();
    QVERIFY(opened != first);
    QVERIFY(IsUnnamedProject(opened));
    QCOMPARE(ReadBytes(exported), exportBytes);
    QCOMPARE(Model().RowCount(), 3);
    for (int row = 0; row < 3; ++row) {
        QCOMPARE(Model().CellText(row, 0), keywords[row]);
        for (int sub = 0; sub < CellOutcomeCount - 1; ++sub) {
            QCOMPARE(Model().CellText(row, TKeywordModel::colTotal + sub), CountFor(keywords[row], sub));
            QCOMPARE(Model().CellOutcome(row, sub), TCellOutcome::Counted);
        }
        QCOMPARE(Model().CellText(row, TKeywordModel::colGoogleAds), QByteArray());
    }
    QCOMPARE(Model().Volume(0), volumes ? int64_t(1300) : NoVolume);
    QCOMPARE(Model().Volume(2), volumes ? int64_t(40) : NoVolume);
    QCOMPARE(Model().Volume(1), NoVolume);

    // Both projects are on the recent list, the one just made first, and each opens as it was.
    Restart();
    const QList<QAction*> recent = RecentEntries();
    QCOMPARE(recent.size(), 2);
    QCOMPARE(recent.at(0)->data().toString(), opened);
    QCOMPARE(recent.at(1)->data().toString(), first);
    recent.at(0)->trigger();
    QCOMPARE(Model().RowCount(), 3);
    QCOMPARE(Model().Volume(0), volumes ? int64_t(1300) : NoVolume);
    RecentEntries().at(1)->trigger();
    QCOMPARE(ShownRows(Model()), analysed);
}

// A project the user may only read opens for reading, says that answers cannot be recorded there,
// and Save project as... gives a copy that records; the file read stays as it was.
void TestProjectWindow::readOnlyProjectOffersSaveAs()
{
    AnswerEveryQuestion(false);
    Model().AppendKeywords({"kept", "also kept"});
    AnalyzeAll();
    const QStringList analysed = ShownRows(Model());
    const QString original = Window().OpenedProject()->Location();
    Restart();

    // A folder of its own that nobody may write, as on a read-only medium.
    const QString sealed = FDir->filePath(QStringLiteral("sealed"));
    QVERIFY(QDir().mkpath(sealed));
    const QString path = sealed + QStringLiteral("/shared") + ProjectFileSuffix;
    QVERIFY(QFile::copy(original, path));
    const QFileDevice::Permissions readable = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    const QFileDevice::Permissions openFolder =
        readable | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    const QFileDevice::Permissions openToAll = QFileDevice::Permissions(0x7777);
    QVERIFY(QFile::setPermissions(FDir->path(), openToAll));
    QVERIFY(QFile::setPermissions(ProgramFolder(), openToAll));
    QVERIFY(QFile::setPermissions(ProgramFolder() + QStringLiteral("engine.ini"), openToAll));
    QVERIFY(QFile::setPermissions(path, readable));
    QVERIFY(QFile::setPermissions(sealed, openFolder));
    const QByteArray bytes = ReadBytes(path);
    const QString copy = FDir->filePath(QStringLiteral("writable/mine") + ProjectFileSuffix);
    QVERIFY(QDir().mkpath(QFileInfo(copy).absolutePath()));
    QVERIFY(QFile::setPermissions(QFileInfo(copy).absolutePath(), openToAll));
    QVERIFY(QFile::setPermissions(HomeFolder(), openToAll));
    QVERIFY(QFile::setPermissions(HomeFolder() + QStringLiteral("recent-projects.txt"), openToAll));
    {
        const TUnprivileged asUser;
        TFileDialog::SetNextFileName(path);
        Window().actOpenProjectClick();
        const QList<TShownMessage> shown = TMessageBox::TakeShownMessages();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.at(0).Text.contains(QDir::toNativeSeparators(path)) &&
                     shown.at(0).Text.contains(QStringLiteral("answers cannot be recorded")) &&
                     shown.at(0).Text.contains(QStringLiteral("Save project as...")),
                 qPrintable(shown.at(0).Text));
        QVERIFY(Window().OpenedProject()->IsReadOnly());
        QVERIFY(Window().findChild<QLabel*>("lblProject")->text().endsWith(QStringLiteral("(read only)")));
        QCOMPARE(ShownRows(Model()), analysed);

        // Asked again, nothing can be recorded; the copy takes everything and records.
        TFileDialog::SetNextFileName(copy);
        Window().actSaveProjectAsClick();
        QCOMPARE(Shown(TMessageBox::TakeShownMessages()), QString());
        QCOMPARE(Window().OpenedProject()->Location(), copy);
        QVERIFY(!Window().OpenedProject()->IsReadOnly());
        QCOMPARE(ShownRows(Model()), analysed);
        Model().AppendKeywords({"added to the copy"});
        Restart();
    }
    QCOMPARE(ReadBytes(path), bytes);
    QCOMPARE(RecentEntries().first()->data().toString(), copy);
    RecentEntries().first()->trigger();
    QCOMPARE(Model().RowCount(), 3);
    QCOMPARE(Model().CellText(2, 0), QByteArray("added to the copy"));
    QVERIFY(QFile::setPermissions(sealed, openToAll));
}

void TestProjectWindow::notAProjectRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty file") << "empty.vantorel" << QByteArray();
    QTest::newRow("random bytes") << "noise.vantorel" << QByteArray::fromHex("8f03e1c47a00ff19d2b6550e3c9a77");
    QTest::newRow("zip") << "archive.zip" << QByteArray::fromHex("504b0304140000000000") + QByteArray(30, '\0');
    QTest::newRow("plain keyword list") << "keywords.txt" << QByteArray("red shoes\r\nblue shoes\r\n");
    QTest::newRow("CSV of another program") << "other.csv" << QByteArray("Name,Price\r\nshoe,12\r\n");
    QTest::newRow("SQLite header, cut short") << "cut.vantorel" << QByteArray("SQLite format 3\0\x10\x00", 18);
    QTest::newRow("SQLite database of another program") << "other.sqlite" << OtherProgramsDatabase();
}

// A file that is no project and no results file of the program is refused with a message that
// names it; its bytes and the open project stay as they were.
void TestProjectWindow::notAProjectRefused()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    Model().AppendKeywords({"already here"});
    const QString open = Window().OpenedProject()->Location();
    const QString path = FDir->filePath(name);
    QVERIFY(WriteBytes(path, bytes));
    TFileDialog::SetNextFileName(path);
    Window().actOpenProjectClick();
    const QList<TShownMessage> shown = TMessageBox::TakeShownMessages();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.at(0).Type, TMsgDlgType::mtError);
    QVERIFY2(shown.at(0).Text.contains(QDir::toNativeSeparators(path)), qPrintable(shown.at(0).Text));
    QCOMPARE(ReadBytes(path), bytes);
    QCOMPARE(Window().OpenedProject()->Location(), open);
    QCOMPARE(Model().RowCount(), 1);
    QCOMPARE(RecentEntries().size(), 1);
}

// The recent list keeps the last twenty unnamed and the last twenty named projects, the latest
// first; one opened again moves to the top.
void TestProjectWindow::recentListKeepsTwentyOfEachKind()
{
    QStringList list;
    const QString unnamedFolder = UnnamedProjectFolder();
    for (int i = 0; i < 30; ++i) {
        list =
            TRecentProjects::WithOnTop(list, unnamedFolder + QStringLiteral("unnamed-%1").arg(i) + ProjectFileSuffix);
        list = TRecentProjects::WithOnTop(list, FDir->filePath(QStringLiteral("named-%1").arg(i)) + ProjectFileSuffix);
    }
    QCOMPARE(list.size(), 40);
    QCOMPARE(list.first(), FDir->filePath(QStringLiteral("named-29")) + ProjectFileSuffix);
    QCOMPARE(list.at(1), unnamedFolder + QStringLiteral("unnamed-29") + ProjectFileSuffix);
    QVERIFY(list.contains(unnamedFolder + QStringLiteral("unnamed-10") + ProjectFileSuffix));
    QVERIFY(!list.contains(unnamedFolder + QStringLiteral("unnamed-9") + ProjectFileSuffix));
    const QString again = unnamedFolder + QStringLiteral("unnamed-15") + ProjectFileSuffix;
    const QStringList moved = TRecentProjects::WithOnTop(list, again);
    QCOMPARE(moved.size(), 40);
    QCOMPARE(moved.first(), again);
    QCOMPARE(moved.count(again), 1);

    // Written and read back through the per-user folder.
    const TRecentProjects recent;
    for (const QString& path :
         {FDir->filePath("a.vantorel"), FDir->filePath("b.vantorel"), FDir->filePath("a.vantorel")})
        QVERIFY(recent.Add(path));
    QCOMPARE(recent.Read().Value, (QStringList{FDir->filePath("a.vantorel"), FDir->filePath("b.vantorel")}));
}

// Import Items and Import Volumes go into the open project; New project starts an empty grid whose
// first keyword makes another unnamed project, and the one before keeps everything.
void TestProjectWindow::importsAndNewProject()
{
    const QString keywordFile = FDir->filePath(QStringLiteral("keywords.txt"));
    QVERIFY(WriteBytes(keywordFile, "pizza stone\r\npizza steel\r\n"));
    const QString volumeFile = FDir->filePath(QStringLiteral("volumes.csv"));
    QVERIFY(WriteBytes(volumeFile, "Keyword,Search Volume\r\npizza stone,1300\r\npizza peel,90\r\n"));
    Window().ImportItems(keywordFile);
    const QString first = Window().OpenedProject()->Location();
    Window().ImportVolumes(volumeFile);
    QCOMPARE(Shown(TMessageBox::TakeShownMessages()), QString());

    Window().actNewProjectClick();
    QCOMPARE(Model().RowCount(), 0);
    QCOMPARE(Window().OpenedProject(), nullptr);
    QCOMPARE(Window().findChild<QLabel*>("lblProject")->text(), QStringLiteral("Project: new, unnamed"));
    QCOMPARE(Window().findChild<QLabel*>("SecondStatusPanel")->text(), QStringLiteral("0 items listed"));
    Model().AppendKeywords({"second project"});
    QVERIFY(Window().OpenedProject()->Location() != first);
    QCOMPARE(UnnamedProjectFiles().size(), 2);

    Restart();
    const QList<QAction*> recent = RecentEntries();
    QCOMPARE(recent.size(), 2);
    QCOMPARE(recent.at(1)->data().toString(), first);
    recent.at(1)->trigger();
    QCOMPARE(Model().RowCount(), 3);
    QCOMPARE(Model().CellText(2, 0), QByteArray("pizza peel"));
    QCOMPARE(Model().Volume(0), int64_t(1300));
    QCOMPARE(Model().Volume(1), NoVolume);
    QCOMPARE(Model().Volume(2), int64_t(90));
}

// While a run asks, the project stays: New project and Open project... say why they wait, and
// every answer of the run goes into the project it started with.
void TestProjectWindow::projectKeptWhileARunAsks()
{
    AnswerEveryQuestion(false);
    Model().AppendKeywords({"steady"});
    const QString project = Window().OpenedProject()->Location();
    QStringList shownDuringRun;
    FServer->SetHandler([&](const LoopbackHttpServer::RawRequest& Request) {
        if (FServer->Requests().size() == 2) {
            FWindow->actNewProjectClick();
            FWindow->OpenProjectFile(project);
            shownDuringRun = Shown(TMessageBox::TakeShownMessages()).split(QLatin1Char('|'));
        }
        return LoopbackHttpServer::Response::Ok(
            "{\"total\": " +
            CountFor(QueryValue(Request.Target, "q"), int(Columns.indexOf(QueryValue(Request.Target, "c")))) + "}");
    });
    AnalyzeAll();
    QCOMPARE(shownDuringRun.size(), 2);
    for (const QString& text : shownDuringRun)
        QVERIFY2(text.contains(QStringLiteral("can't change the project")), qPrintable(text));
    QCOMPARE(Window().OpenedProject()->Location(), project);
    QCOMPARE(CountedCells(Model()), 6);
    Restart();
    RecentEntries().first()->trigger();
    QCOMPARE(CountedCells(Model()), 6);
}

// No unnamed project can be made (the per-user folder is taken by a file): the window says so
// once, and the grid works as before.
void TestProjectWindow::unnamedProjectCannotBeMade()
{
    QVERIFY(QDir().mkpath(HomeFolder()));
    QVERIFY(WriteBytes(HomeFolder() + QStringLiteral("projects"), "not a folder"));
    Model().AppendKeywords({"one"});
    Model().AppendKeywords({"two"});
    const QList<TShownMessage> shown = TMessageBox::TakeShownMessages();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.at(0).Type, TMsgDlgType::mtWarning);
    QVERIFY2(shown.at(0).Text.contains(QDir::toNativeSeparators(HomeFolder() + QStringLiteral("projects"))),
             qPrintable(shown.at(0).Text));
    QCOMPARE(Window().OpenedProject(), nullptr);
    QCOMPARE(Model().RowCount(), 2);
    QCOMPARE(ReadBytes(HomeFolder() + QStringLiteral("projects")), QByteArray("not a folder"));
}

// Project > Database server... asks for an address and opens the project on a PostgreSQL server
// (one the test starts); answers go there, the recent list offers it again, and a server that
// stops mid-run is reported in a message while the grid keeps the answers.
void TestProjectWindow::serverProjectFromTheMenu()
{
    TTestPostgres server;
    if (!server.SkipReason().isEmpty()) QSKIP(qPrintable(server.SkipReason()));
    QVERIFY2(server.Start(), qPrintable(server.ErrorText()));
    QVERIFY(server.CreateDatabase(QStringLiteral("team")));
    const QString address = server.Address(QStringLiteral("team"));
    qputenv("PGPASSWORD", server.Password().toUtf8());
    AnswerEveryQuestion(false);
    TfrmMain& window = Window();
    const auto typeAddress = WhenModalOpens([&](QWidget* Modal) {
        auto* dialog = qobject_cast<QInputDialog*>(Modal);
        QVERIFY(dialog);
        dialog->findChild<QLineEdit*>()->setText(address);
        dialog->accept();
    });
    window.findChild<QAction*>("actOpenServerProject")->trigger();
    QCOMPARE(Shown(TMessageBox::TakeShownMessages()), QString());
    QVERIFY(window.OpenedProject());
    QCOMPARE(window.OpenedProject()->Location(), address);
    QVERIFY2(window.findChild<QLabel*>("lblProject")->text().contains(QStringLiteral("team")),
             qPrintable(window.findChild<QLabel*>("lblProject")->text()));
    Model().AppendKeywords({"red shoes", "blue shoes"});
    AnalyzeAll();
    QCOMPARE(server.Value(QStringLiteral("team"), QStringLiteral("SELECT count(*) FROM answers")).toInt(), 12);
    Restart();
    const QList<QAction*> recent = RecentEntries();
    QVERIFY(!recent.isEmpty());
    QCOMPARE(recent.first()->data().toString(), address);
    recent.first()->trigger();
    QCOMPARE(CountedCells(Model()), 12);

    server.CloseConnections();
    Model().AppendKeywords({"green shoes", "grey shoes", "pink shoes"});
    FServer->ClearRequests();
    bool stopped = false;
    FServer->SetHandler([&](const LoopbackHttpServer::RawRequest& Request) {
        if (FServer->Requests().size() == 3) stopped = server.Stop();
        return LoopbackHttpServer::Response::Ok(
            "{\"total\": " +
            CountFor(QueryValue(Request.Target, "q"), int(Columns.indexOf(QueryValue(Request.Target, "c")))) + "}");
    });
    Model().SelectAll();
    Window().btnSearchClick();
    const QString shown = Shown(TMessageBox::TakeShownMessages());
    QVERIFY(stopped);
    QVERIFY2(shown.contains(QStringLiteral("connection to the database server was lost")), qPrintable(shown));
    QVERIFY2(!shown.contains(server.Password()), "the message shows the password");
    QVERIFY(FServer->Requests().size() < 18); // the run stopped asking
    // The first row was asked again: its three answers that arrived stay in the grid, the one the
    // server could no longer take among them.
    for (int column = 0; column < 3; ++column)
        QCOMPARE(Model().CellText(0, TKeywordModel::colTotal + column), CountFor("red shoes", column));
    QCOMPARE(CountedCells(Model()), 6 + 3);
    qunsetenv("PGPASSWORD");
}

QTEST_MAIN(TestProjectWindow)
#include "TestProjectWindow.moc"
