// The window's side of search engines and outcomes: the Engine choice and the key dialog over
// engine.ini, the outcome tints and tooltips of the grid, the outcome panel of the status bar, and
// the grid's menu for unanswered cells. Runs go to a loopback server.

#include "LoopbackHttpServer.h"
#include "ModalDialogs.h"
#include "OfflineUpdates.h"
#include "TestFiles.h"
#include "WindowFixture.h"
#include "analysis/AnalysisSession.h"
#include "analysis/EngineSettings.h"
#include "analysis/Pacing.h"
#include "app/FEngineKey.h"
#include "app/FMain.h"
#include "app/StatusLabel.h"
#include "keywords/KeywordModel.h"
#include "keywords/ResultsGrid.h"
#include "util/FileDialog.h"
#include "util/MessageBox.h"
#include "util/UUtils.h"

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QHelpEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <memory>

Q_DECLARE_METATYPE(TCellOutcome)

namespace {

const QByteArray SecretKey = "sk-live-5f1e2d3c4b5a69788796a5b4";

QByteArray ClassicPage(const QByteArray& Count)
{
    return "<html><font size=-1>Results 1 - 10 of about <b>" + Count + "</b> for it.</font></html>";
}

// A pacing that never waits.
// WCAG contrast ratio of two colours.
double Contrast(const QColor& A, const QColor& B)
{
    const auto luminance = [](const QColor& C) {
        const auto channel = [](double V) { return V <= 0.03928 ? V / 12.92 : std::pow((V + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(C.redF()) + 0.7152 * channel(C.greenF()) + 0.0722 * channel(C.blueF());
    };
    const double a = luminance(A) + 0.05;
    const double b = luminance(B) + 0.05;
    return std::max(a, b) / std::min(a, b);
}

QString Shown(const QList<TShownMessage>& Messages)
{
    QStringList texts;
    for (const TShownMessage& message : Messages) texts.append(message.Text);
    return texts.join(QLatin1Char('|'));
}

QFileDevice::Permissions ModeOf(const QString& Path)
{
    return QFile::permissions(Path) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
}

} // namespace

class TestEngineWindow : public QObject, private TWindowFixture {
    Q_OBJECT

private:
    QString Folder() const { return FDir->path() + QLatin1Char('/'); }
    QByteArray Host() const { return ServerHost(); }
    TfrmMain& Window()
    {
        return ShowWindow([this](TfrmMain& Made) {
            Made.SearchHost = Host();
            Made.SetPacing(std::make_shared<TNoWait>());
        });
    }
    void NewWindow() { FWindow.reset(); }
    TKeywordModel& Model() { return *Window().FKeywords; }
    QImage CellImage(int Row, int Column)
    {
        TResultsGrid* grid = Window().findChild<TResultsGrid*>("lvwResults");
        return grid->viewport()->grab(grid->visualRect(Model().index(Row, Column))).toImage();
    }
    // A profile file in engines/ whose six questions go to the loopback server as JSON requests.
    void WriteJsonProfile(const QByteArray& Name, bool NeedsKey, const QByteArray& Path = "/api")
    {
        QVERIFY(QDir(Folder()).mkpath("engines"));
        const QByteArray base = FServer->Url(Path + "?q={keyword}");
        const QByteArray key = NeedsKey ? "&key={key}" : "";
        QByteArray queries;
        for (const char* column : {"total", "inurl", "inanchor", "intitle", "allintitle", "ads"})
            queries += QByteArray(queries.isEmpty() ? "" : ",") + "{\"column\":\"" + column + "\",\"url\":\"" + base +
                       "&c=" + column + key + "\"}";
        QVERIFY(WriteBytes(Folder() + "engines/" + Name + ".json",
                           "{\"name\":\"" + Name + "\",\"title\":\"Title of " + Name + "\",\"queries\":[" + queries +
                               "],\"count\":{\"json\":\"/total\"},\"needsKey\":" + (NeedsKey ? "true" : "false") +
                               "}"));
    }
    void Choose(const QString& Name)
    {
        const int index = Window().findChild<QComboBox*>("cboEngine")->findData(Name);
        QVERIFY2(index >= 0, qPrintable(Name));
        Window().findChild<QComboBox*>("cboEngine")->setCurrentIndex(index);
        emit Window().findChild<QComboBox*>("cboEngine")->activated(index);
    }

private slots:
    void init();
    void cleanup();

    void engineControlsBesideTheFixedLayout();
    void outcomeLooks_data();
    void outcomeLooks();
    void outcomeToolTipShows();
    void tallyPanelAndAskingAgain();
    void contextMenuOnTheGrid();
    void contextMenuRemovesDuplicateRows();
    void engineChoiceInEngineIni();
    void unusableProfileListedNotChosen();
    void keyDialogStoresKeyOutOfSight();
    void keyNeededBeforeARun();
    void profileReadAfreshAtEveryAnalyze();
    void profilesOfBothFolders();
    void outcomePanelKeptUntilTheNextRun();
    void statusTextCutInTheMiddle();
    void keyNoteNamesTheRealPlace_data();
    void keyNoteNamesTheRealPlace();
    void askingAgainContinuesAStoppedRun();
    void unansweredIncludesRowsARunNeverReached_data();
    void unansweredIncludesRowsARunNeverReached();
    void exportWithStatusColumns();
};

void TestEngineWindow::init()
{
    TWindowFixtureOptions options;
    options.Server = true;
    SetUpWindowFixture(options);
}

void TestEngineWindow::cleanup() { TearDownWindowFixture(); }

// The Engine choice and its Key button sit on the top bar's button line between About and the
// icon buttons; the controls of the fixed layout keep their places (the layout tests check those).
void TestEngineWindow::engineControlsBesideTheFixedLayout()
{
    TfrmMain& window = Window();
    const QList<QWidget*> added = {window.findChild<QLabel*>("lblEngine"), window.findChild<QComboBox*>("cboEngine"),
                                   window.findChild<QPushButton*>("btnEngineKey")};
    int left = window.findChild<QPushButton*>("btnAbout")->geometry().right();
    for (QWidget* control : added) {
        QCOMPARE(control->parentWidget(), window.findChild<QWidget*>("bsSkinPanel1"));
        QCOMPARE(control->y(), window.findChild<QPushButton*>("btnAbout")->y());
        QCOMPARE(control->height(), window.findChild<QPushButton*>("btnAbout")->height());
        QVERIFY(control->x() > left);
        left = control->geometry().right();
    }
    QVERIFY(left < window.findChild<QToolButton*>("btnNews")->x());
    QCOMPARE(window.findChild<QPushButton*>("btnEngineKey")->text(), QStringLiteral("Key..."));
    QVERIFY(!window.findChild<QPushButton*>("btnEngineKey")->isEnabled()); // google-classic takes no key
    QCOMPARE(window.findChild<QComboBox*>("cboEngine")->itemData(0).toString(), QStringLiteral("google-classic"));
    QCOMPARE(window.findChild<QComboBox*>("cboEngine")->currentIndex(), 0);
    QVERIFY(!window.findChild<QLabel*>("OutcomeStatusPanel")->isVisible()); // nothing to sum before a run
}

void TestEngineWindow::outcomeLooks_data()
{
    QTest::addColumn<TCellOutcome>("outcome");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QStringList>("tipHolds");

    QTest::newRow("not asked") << TCellOutcome::NotAsked << 0 << QString() << QStringList();
    QTest::newRow("counted") << TCellOutcome::Counted << 200 << QString() << QStringList();
    QTest::newRow("no count") << TCellOutcome::NoCount << 200 << QString()
                              << QStringList{"No count (HTTP 200)", "The page held no result count.", "no results"};
    QTest::newRow("blocked") << TCellOutcome::Blocked << 429
                             << QStringLiteral("The search engine refused the question (HTTP 429).")
                             << QStringList{"Blocked (HTTP 429)", "The search engine refused the question (HTTP 429).",
                                            "keeps its old text", "longer delays, a proxy or another engine",
                                            "Analyze unanswered cells again"};
    QTest::newRow("blocked without a reason")
        << TCellOutcome::Blocked << 0 << QString() << QStringList{"Blocked", "The search engine refused the request."};
    QTest::newRow("failed") << TCellOutcome::Failed << 0 << QStringLiteral("Connection closed.")
                            << QStringList{"Failed", "Connection closed.", "Check the connection",
                                           "Analyze unanswered cells again"};
    QTest::newRow("failed with a status") << TCellOutcome::Failed << 500 << QStringLiteral("The server answered 500.")
                                          << QStringList{"Failed (HTTP 500)", "The server answered 500."};
    QTest::newRow("stopped") << TCellOutcome::Stopped << 0 << QString()
                             << QStringList{"Stopped", "The run ended before", "Analyze unanswered cells again"};
}

// Each outcome but counted and not asked tints its cell, legibly, and explains itself; counted and
// never-asked cells look exactly like a cell of a row never analysed. In a selected row the
// silver stays and a strip at the cell's right edge shows the outcome.
void TestEngineWindow::outcomeLooks()
{
    QFETCH(TCellOutcome, outcome);
    QFETCH(int, status);
    QFETCH(QString, reason);
    QFETCH(QStringList, tipHolds);
    Window();
    Model().AppendKeywords({"kw", "kw"});
    Model().SetSubItem(0, 0, "1,230");
    Model().SetSubItem(1, 0, "1,230"); // the same text, never analysed
    Model().SetCellResult(0, 0, {outcome, status, reason});

    const QColor tint = TResultsGrid::OutcomeTint(outcome);
    const QImage cell = CellImage(0, 1);
    const QImage untouched = CellImage(1, 1);
    const QString tip = TResultsGrid::CellToolTip(Model().index(0, 1));
    if (tipHolds.isEmpty()) {
        QVERIFY(!tint.isValid());
        QVERIFY(cell == untouched);
        QCOMPARE(tip, QString());
    } else {
        QVERIFY(tint.isValid());
        QCOMPARE(cell.pixelColor(cell.width() - 4, 2), tint);
        QVERIFY2(Contrast(tint, Window().findChild<TResultsGrid*>("lvwResults")->palette().color(QPalette::Text)) >=
                     7.0,
                 qPrintable(tint.name()));
        for (const QString& part : tipHolds) QVERIFY2(tip.contains(part), qPrintable(tip));
    }
    QCOMPARE(TResultsGrid::CellToolTip(Model().index(0, 0)), QString()); // the keyword has no outcome

    Model().SetSelected(0, true);
    const QImage selected = CellImage(0, 1);
    QCOMPARE(selected.pixelColor(2, 2), QColor(192, 192, 192));
    const QColor strip = selected.pixelColor(selected.width() - 3, selected.height() / 2);
    QCOMPARE(strip, tipHolds.isEmpty() ? QColor(192, 192, 192) : TResultsGrid::OutcomeMark(outcome));
}

// Hovering a blocked cell shows its tooltip; hovering a counted one shows none.
void TestEngineWindow::outcomeToolTipShows()
{
    TfrmMain& window = Window();
    Model().AppendKeywords({"kw"});
    Model().SetCellResult(0, 0, {TCellOutcome::Blocked, 429, QStringLiteral("The engine answered HTTP 429.")});
    Model().SetCellResult(0, 1, {TCellOutcome::Counted, 200, {}});
    QWidget* viewport = window.findChild<TResultsGrid*>("lvwResults")->viewport();
    const auto hover = [&](int Column) {
        const QPoint at = window.findChild<TResultsGrid*>("lvwResults")->visualRect(Model().index(0, Column)).center();
        QHelpEvent event(QEvent::ToolTip, at, viewport->mapToGlobal(at));
        QCoreApplication::sendEvent(viewport, &event);
    };
    hover(1);
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), TResultsGrid::CellToolTip(Model().index(0, 1)));
    hover(2);
    QTRY_VERIFY(!QToolTip::isVisible());
}

// A classic run over a server that refuses the inurl question and fails the inanchor one: the
// outcome panel sums the run, the refused and failed cells keep their texts, and asking again
// asks exactly those cells.
void TestEngineWindow::tallyPanelAndAskingAgain()
{
    TfrmMain& window = Window();
    bool refuse = true;
    FServer->SetHandler([&refuse](const LoopbackHttpServer::RawRequest& Request) {
        if (refuse && Request.Target.contains("inurl")) return LoopbackHttpServer::Response::Error(429);
        if (refuse && Request.Target.contains("inanchor")) {
            LoopbackHttpServer::Response drop = LoopbackHttpServer::Response::Ok("x");
            drop.DropAfter = 0;
            return drop;
        }
        return LoopbackHttpServer::Response::Ok(ClassicPage("1,230"));
    });
    Model().AppendKeywords({"alpha", "beta", "gamma"});
    for (int row : {0, 1})
        for (int sub = 0; sub < 6; ++sub) Model().SetSubItem(row, sub, "old");
    Model().SetSelected(0, true);
    Model().SetSelected(1, true);
    window.btnSearchClick();

    QCOMPARE(Shown(TMessageBox::TakeShownMessages()), QString());
    QCOMPARE(window.findChild<QLabel*>("OutcomeStatusPanel")->text(), QStringLiteral("8 counted, 2 blocked, 2 failed"));
    QVERIFY(window.findChild<QLabel*>("OutcomeStatusPanel")->isVisible());
    QCOMPARE(window.findChild<QLabel*>("SecondStatusPanel")->text(),
             QStringLiteral("0 item listed")); // the item count stays its own
    // With a long status text beside it, the item count and the gauge keep their places.
    window.findChild<QLabel*>("MainStatusPanel")
        ->setText(QStringLiteral("Connection error, check if you are connected and url exists. ").repeated(2));
    QWidget* bar = window.findChild<QLabel*>("MainStatusPanel")->parentWidget();
    bar->layout()->activate();
    QCOMPARE(bar->width(), 890);
    QCOMPARE(window.findChild<QProgressBar*>("MainGauge")->geometry().right(), 890 - 1);
    QCOMPARE(window.findChild<QProgressBar*>("MainGauge")->width(), 146);
    QCOMPARE(window.findChild<QLabel*>("SecondStatusPanel")->width(), 137);
    QVERIFY(window.findChild<QLabel*>("OutcomeStatusPanel")->geometry().right() <
            window.findChild<QLabel*>("SecondStatusPanel")->x());
    for (int row : {0, 1}) {
        QCOMPARE(Model().CellText(row, 1), QByteArray("1,230"));
        QCOMPARE(Model().CellText(row, 2), QByteArray("old"));
        QCOMPARE(Model().CellOutcome(row, 1), TCellOutcome::Blocked);
        QCOMPARE(Model().CellText(row, 3), QByteArray("old"));
        QCOMPARE(Model().CellOutcome(row, 2), TCellOutcome::Failed);
    }

    // Select the rows with unanswered cells: the two analysed ones, not gamma.
    Model().ClearSelection();
    Model().SetSelected(2, true);
    window.findChild<QAction*>("actSelectUnanswered")->trigger();
    QCOMPARE(Model().SelectedPositions(), (std::vector<int>{0, 1}));

    refuse = false;
    FServer->ClearRequests();
    window.findChild<QAction*>("actAnalyzeUnanswered")->trigger();
    QCOMPARE(FServer->Requests().size(), 4);
    for (const LoopbackHttpServer::RawRequest& request : FServer->Requests())
        QVERIFY2(request.Target.contains("inurl") || request.Target.contains("inanchor"), request.Target.constData());
    QCOMPARE(window.findChild<QLabel*>("OutcomeStatusPanel")->text(), QStringLiteral("4 counted"));
    for (int row : {0, 1})
        for (int sub = 0; sub < 6; ++sub) QCOMPARE(Model().CellOutcome(row, sub), TCellOutcome::Counted);
}

void TestEngineWindow::contextMenuOnTheGrid()
{
    TfrmMain& window = Window();
    Model().AppendKeywords({"alpha"});
    QWidget* viewport = window.findChild<TResultsGrid*>("lvwResults")->viewport();
    const QPoint at = window.findChild<TResultsGrid*>("lvwResults")->visualRect(Model().index(0, 0)).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QCoreApplication::sendEvent(viewport, &event);
    QTRY_VERIFY(window.findChild<QMenu*>("mnuResults")->isVisible());
    QStringList texts;
    for (const QAction* action : window.findChild<QMenu*>("mnuResults")->actions()) texts.append(action->text());
    QCOMPARE(texts, (QStringList{"Select rows with unanswered cells", "Analyze unanswered cells again"}));
    window.findChild<QMenu*>("mnuResults")->close();
}

// Rows that repeat a keyword are offered for removal with their number; the first row of each
// keyword stays with the answers of the others in its empty cells.
void TestEngineWindow::contextMenuRemovesDuplicateRows()
{
    TfrmMain& window = Window();
    Model().AppendKeywords({"shoes", "hats", "shoes", "hats", "shoes"});
    Model().SetSubItem(2, 0, "120");
    Model().SetSubItem(4, 0, "999");
    QWidget* viewport = window.findChild<TResultsGrid*>("lvwResults")->viewport();
    const QPoint at = window.findChild<TResultsGrid*>("lvwResults")->visualRect(Model().index(0, 0)).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QCoreApplication::sendEvent(viewport, &event);
    QTRY_VERIFY(window.findChild<QMenu*>("mnuResults")->isVisible());
    QStringList texts;
    for (const QAction* action : window.findChild<QMenu*>("mnuResults")->actions()) texts.append(action->text());
    QCOMPARE(texts.mid(0, 3), (QStringList{"Select rows with unanswered cells", "Analyze unanswered cells again",
                                           "Remove duplicate rows (3)"}));
    QVERIFY(window.findChild<QAction*>("actRemoveDuplicates")->isEnabled());
    window.findChild<QAction*>("actRemoveDuplicates")->trigger();
    window.findChild<QMenu*>("mnuResults")->close();

    QCOMPARE(Model().RowCount(), 2);
    QCOMPARE(Model().CellText(0, 0), QByteArray("shoes"));
    QCOMPARE(Model().CellText(1, 0), QByteArray("hats"));
    QCOMPARE(Model().CellText(0, 1), QByteArray("120")); // the first answer of a removed row
    // Nothing left to remove: the entry is not offered.
    QCoreApplication::sendEvent(viewport, &event);
    QTRY_VERIFY(window.findChild<QMenu*>("mnuResults")->isVisible());
    QVERIFY(
        !window.findChild<QMenu*>("mnuResults")->actions().contains(window.findChild<QAction*>("actRemoveDuplicates")));
    window.findChild<QMenu*>("mnuResults")->close();
}

// The choice goes to engine.ini (owner-only, never sett.dat), reaches the session and comes back
// in the next window.
void TestEngineWindow::engineChoiceInEngineIni()
{
    WriteJsonProfile("loop-json", false);
    // During the run the user picks another engine: refused, the run's engine stays chosen.
    QString choiceDuringRun;
    FServer->SetHandler([this, &choiceDuringRun](const LoopbackHttpServer::RawRequest&) {
        if (choiceDuringRun.isEmpty()) {
            FWindow->findChild<QComboBox*>("cboEngine")->setCurrentIndex(0);
            emit FWindow->findChild<QComboBox*>("cboEngine")->activated(0);
            choiceDuringRun = FWindow->ChosenEngine();
        }
        return LoopbackHttpServer::Response::Ok("{\"total\": 4321}");
    });
    TfrmMain& window = Window();
    QCOMPARE(window.findChild<QComboBox*>("cboEngine")->count(), 2);
    QCOMPARE(window.findChild<QComboBox*>("cboEngine")->itemText(1), QStringLiteral("Title of loop-json"));
    Choose("loop-json");

    const QString ini = Folder() + "engine.ini";
    QCOMPARE(ReadBytes(ini), QByteArray("[Engine]\r\nProfile=loop-json\r\n[Keys]\r\n"));
    QCOMPARE(ModeOf(ini), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QVERIFY(!QFile::exists(Folder() + "sett.dat"));
    QCOMPARE(window.Session().Profile().Name, QStringLiteral("loop-json"));

    Model().AppendKeywords({"alpha"});
    Model().SetSelected(0, true);
    window.btnSearchClick();
    QCOMPARE(FServer->Requests().size(), 6);
    QCOMPARE(Model().CellText(0, 1), QByteArray("4321"));
    QCOMPARE(window.findChild<QLabel*>("OutcomeStatusPanel")->text(), QStringLiteral("6 counted"));
    QCOMPARE(choiceDuringRun, QStringLiteral("loop-json"));
    const QList<TShownMessage> shown = TMessageBox::TakeShownMessages();
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown[0].Text.startsWith(QStringLiteral("You can't change the search engine while")),
             qPrintable(shown[0].Text));
    QCOMPARE(window.Session().Profile().Name, QStringLiteral("loop-json"));
    QVERIFY(ReadBytes(ini).contains("Profile=loop-json"));

    NewWindow();
    QCOMPARE(Window().ChosenEngine(), QStringLiteral("loop-json"));
    QCOMPARE(Window().Session().Profile().Name, QStringLiteral("loop-json"));
}

// A broken profile file is listed, greyed out with its reason, and a stored choice of it falls
// back to the built-in profile.
void TestEngineWindow::unusableProfileListedNotChosen()
{
    QVERIFY(QDir(Folder()).mkpath("engines"));
    QVERIFY(WriteBytes(Folder() + "engines/broken.json", "{ not json"));
    QVERIFY(WriteBytes(Folder() + "engine.ini", "[Engine]\r\nProfile=broken\r\n"));
    TfrmMain& window = Window();
    QCOMPARE(window.findChild<QComboBox*>("cboEngine")->count(), 2);
    QCOMPARE(window.findChild<QComboBox*>("cboEngine")->currentIndex(), 0);
    QCOMPARE(window.Session().Profile().Name, QStringLiteral("google-classic"));
    auto* items = qobject_cast<QStandardItemModel*>(window.findChild<QComboBox*>("cboEngine")->model());
    QVERIFY(items);
    QVERIFY(!items->item(1)->isEnabled());
    QVERIFY(window.findChild<QComboBox*>("cboEngine")->itemText(1).endsWith(QStringLiteral("(unusable)")));
    QVERIFY(!window.findChild<QComboBox*>("cboEngine")->itemData(1, Qt::ToolTipRole).toString().isEmpty());
    QCOMPARE(Shown(TMessageBox::TakeShownMessages()), QString());
}

// The key is typed into a password field, stored in engine.ini for its profile only, used in the
// requests and shown nowhere: not in the status texts, messages, the export or page files.
void TestEngineWindow::keyDialogStoresKeyOutOfSight()
{
    WriteJsonProfile("keyed", true);
    QStringList statusTexts;
    FServer->SetHandler([this, &statusTexts](const LoopbackHttpServer::RawRequest&) {
        statusTexts.append(FWindow->findChild<QLabel*>("MainStatusPanel")->text()); // what the window shows meanwhile
        return LoopbackHttpServer::Response::Ok("{\"total\": 7}");
    });
    TfrmMain& window = Window();
    Choose("keyed");
    QVERIFY(window.findChild<QPushButton*>("btnEngineKey")->isEnabled());

    bool wasPassword = false;
    auto typeKey = WhenModalOpens([&wasPassword](QWidget* Modal) {
        auto* dialog = qobject_cast<TfrmEngineKey*>(Modal);
        QVERIFY(dialog);
        wasPassword = dialog->edtKey->echoMode() == QLineEdit::Password;
        dialog->edtKey->setText(QString::fromLatin1(" " + SecretKey + " "));
        dialog->btnOk->click();
    });
    window.findChild<QPushButton*>("btnEngineKey")->click();
    QVERIFY(wasPassword);
    const QString ini = Folder() + "engine.ini";
    QVERIFY(ReadEngineSettings(ini).Value.KeyFor("keyed") == SecretKey); // never QCOMPARE: it prints
    QCOMPARE(ModeOf(ini), QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    Model().AppendKeywords({"alpha"});
    Model().SetSelected(0, true);
    window.btnSearchClick();
    QCOMPARE(FServer->Requests().size(), 6);
    QVERIFY(FServer->Requests().at(0).Target.contains("key=" + SecretKey));
    QCOMPARE(statusTexts.size(), 6);
    QVERIFY(statusTexts.join('\n').contains(QStringLiteral("***")));
    QVERIFY(!statusTexts.join('\n').contains(QString::fromLatin1(SecretKey)));
    QVERIFY(!window.findChild<QLabel*>("MainStatusPanel")->text().contains(QString::fromLatin1(SecretKey)));
    QVERIFY(!Shown(TMessageBox::TakeShownMessages()).contains(QString::fromLatin1(SecretKey)));
    const QString csv = Folder() + "out.csv";
    TFileDialog::SetNextFileName(csv);
    window.btnExportAllClick();
    QVERIFY(QFile::exists(csv));
    QVERIFY(!ReadBytes(csv).contains(SecretKey));
    for (const QString& name : QDir(Folder()).entryList(QDir::Files | QDir::Hidden)) {
        QVERIFY(!name.contains(QString::fromLatin1(SecretKey)));
        if (name != QStringLiteral("engine.ini")) QVERIFY(!ReadBytes(Folder() + name).contains(SecretKey));
    }

    // Remove Key forgets it.
    auto removeKey = WhenModalOpens([](QWidget* Modal) {
        auto* dialog = qobject_cast<TfrmEngineKey*>(Modal);
        QVERIFY(dialog);
        QVERIFY(dialog->btnRemove->isEnabled());
        QVERIFY(dialog->edtKey->text().isEmpty()); // the stored key is never put back into the field
        dialog->btnRemove->click();
    });
    window.findChild<QPushButton*>("btnEngineKey")->click();
    QVERIFY(!ReadBytes(ini).contains(SecretKey));
    QVERIFY(!window.Session().HasKey());
}

// A profile that needs a key refuses to run without one, with a message that says what to do, and
// asks nothing; a key with a control character is refused by the dialog.
void TestEngineWindow::keyNeededBeforeARun()
{
    WriteJsonProfile("keyed", true);
    TfrmMain& window = Window();
    Choose("keyed");
    Model().AppendKeywords({"alpha"});
    Model().SetSelected(0, true);
    window.btnSearchClick();
    const QList<TShownMessage> shown = TMessageBox::TakeShownMessages();
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown[0].Text.contains(QStringLiteral("key"), Qt::CaseInsensitive), qPrintable(shown[0].Text));
    QCOMPARE(FServer->Requests().size(), 0);

    auto badKey = WhenModalOpens([](QWidget* Modal) {
        auto* dialog = qobject_cast<TfrmEngineKey*>(Modal);
        QVERIFY(dialog);
        dialog->edtKey->setText(QStringLiteral("ab\tcd"));
        dialog->btnOk->click(); // refused: the dialog stays open until the watcher closes it
        QVERIFY(dialog->isVisible());
    });
    window.findChild<QPushButton*>("btnEngineKey")->click();
    QCOMPARE(TMessageBox::TakeShownMessages().size(), 1);
    QVERIFY(!QFile::exists(Folder() + "engine.ini") || !ReadBytes(Folder() + "engine.ini").contains("ab"));
}

// The chosen profile's file is read at every press of Analyze: an edited address is asked at once,
// a file that became unusable or vanished refuses the run with its reason, and the Engine box keeps
// showing that profile (not google-classic) all along.
void TestEngineWindow::profileReadAfreshAtEveryAnalyze()
{
    WriteJsonProfile("loop-json", false, "/first");
    FServer->SetHandler(
        [](const LoopbackHttpServer::RawRequest&) { return LoopbackHttpServer::Response::Ok("{\"total\": 5}"); });
    TfrmMain& window = Window();
    Choose("loop-json");
    Model().AppendKeywords({"alpha"});
    Model().SetSelected(0, true);
    window.btnSearchClick();
    QCOMPARE(FServer->Requests().size(), 6);
    QVERIFY(FServer->Requests().at(0).Target.startsWith("/first"));

    WriteJsonProfile("loop-json", false, "/second");
    FServer->ClearRequests();
    window.btnSearchClick();
    QCOMPARE(FServer->Requests().size(), 6);
    for (const LoopbackHttpServer::RawRequest& request : FServer->Requests())
        QVERIFY2(request.Target.startsWith("/second"), request.Target.constData());
    QCOMPARE(Shown(TMessageBox::TakeShownMessages()), QString());

    const QString file = Folder() + "engines/loop-json.json";
    struct TStep {
        QByteArray Content; // empty: the file is removed
        QString Says;
    };
    for (const TStep& step : {TStep{"{ \"name\": \"loop-json\", \"queries\": 7 }", "\"queries\""},
                              TStep{{}, "There is no search engine profile \"loop-json\""}}) {
        if (step.Content.isEmpty())
            QVERIFY(QFile::remove(file));
        else
            QVERIFY(WriteBytes(file, step.Content));
        window.ListEngines(); // the list opened meanwhile
        QCOMPARE(window.ChosenEngine(), QStringLiteral("loop-json"));
        FServer->ClearRequests();
        window.btnSearchClick();
        QCOMPARE(FServer->Requests().size(), 0);
        const QList<TShownMessage> shown = TMessageBox::TakeShownMessages();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown[0].Text.contains(step.Says), qPrintable(shown[0].Text));
        QVERIFY(shown[0].Type == TMsgDlgType::mtWarning);
        QCOMPARE(window.ChosenEngine(), QStringLiteral("loop-json"));
        QVERIFY2(window.findChild<QComboBox*>("cboEngine")->currentText().endsWith(QStringLiteral("(unusable)")),
                 qPrintable(window.findChild<QComboBox*>("cboEngine")->currentText()));
        QVERIFY(window.findChild<QPushButton*>("btnEngineKey")->isEnabled());
    }

    // Mended again, it is asked again.
    WriteJsonProfile("loop-json", false, "/third");
    FServer->ClearRequests();
    window.btnSearchClick();
    QCOMPARE(FServer->Requests().size(), 6);
    QVERIFY(FServer->Requests().at(0).Target.startsWith("/third"));
    QCOMPARE(window.findChild<QComboBox*>("cboEngine")->currentText(), QStringLiteral("Title of loop-json"));
}

// A portable copy (its folder writable) lists the profiles of engines/ beside it and of the
// per-user data folder, as the command line does.
void TestEngineWindow::profilesOfBothFolders()
{
    QTemporaryDir home;
    SetPerUserDataFolder(home.path());
    WriteJsonProfile("beside", false);
    QVERIFY(QDir(home.path()).mkpath("engines"));
    QVERIFY(QFile::copy(Folder() + "engines/beside.json", home.filePath("engines/mine.json")));
    QVERIFY(WriteBytes(home.filePath("engines/mine.json"),
                       ReadBytes(home.filePath("engines/mine.json")).replace("\"beside\"", "\"mine\"")));
    TfrmMain& window = Window();
    QStringList names;
    for (int index = 0; index < window.findChild<QComboBox*>("cboEngine")->count(); ++index)
        names.append(window.findChild<QComboBox*>("cboEngine")->itemData(index).toString());
    SetPerUserDataFolder({});
    QCOMPARE(names, (QStringList{"google-classic", "beside", "mine"}));
}

// The outcome panel keeps the last run's sums through a refused press of Analyze, goes when the
// next run starts and with Delete All; a right-click below the rows keeps the selection, so the
// menu's "Analyze unanswered cells again" works from there.
void TestEngineWindow::outcomePanelKeptUntilTheNextRun()
{
    bool panelShownDuringRun = true;
    FServer->SetHandler([&](const LoopbackHttpServer::RawRequest&) {
        if (FServer->Requests().size() == 1)
            panelShownDuringRun = FWindow->findChild<QLabel*>("OutcomeStatusPanel")->isVisible();
        return LoopbackHttpServer::Response::Ok(ClassicPage("1,230"));
    });
    TfrmMain& window = Window();
    Model().AppendKeywords({"alpha", "beta"});
    Model().SetSelected(0, true);
    window.btnSearchClick();
    QCOMPARE(window.findChild<QLabel*>("OutcomeStatusPanel")->text(), QStringLiteral("6 counted"));

    Model().ClearSelection();
    window.btnSearchClick(); // refused: nothing selected
    QCOMPARE(Shown(TMessageBox::TakeShownMessages()), QStringLiteral("Please select at least one item to analyze."));
    QCOMPARE(window.findChild<QLabel*>("OutcomeStatusPanel")->text(), QStringLiteral("6 counted"));
    QVERIFY(window.findChild<QLabel*>("OutcomeStatusPanel")->isVisible());

    // Right-click on the empty space below the rows.
    Model().SetSelected(1, true);
    QWidget* viewport = window.findChild<TResultsGrid*>("lvwResults")->viewport();
    const QPoint below(20, viewport->height() - 5);
    QVERIFY(!window.findChild<TResultsGrid*>("lvwResults")->indexAt(below).isValid());
    QTest::mousePress(viewport, Qt::RightButton, {}, below);
    QTest::mouseRelease(viewport, Qt::RightButton, {}, below);
    window.findChild<QMenu*>("mnuResults")->close();
    QCOMPARE(Model().SelectedPositions(), std::vector<int>{1});
    FServer->ClearRequests();
    window.findChild<QAction*>("actAnalyzeUnanswered")->trigger(); // beta was never asked
    QCOMPARE(Shown(TMessageBox::TakeShownMessages()), QString());
    QCOMPARE(FServer->Requests().size(), 6);
    QVERIFY(!panelShownDuringRun); // the earlier sums went when the run started
    QCOMPARE(window.findChild<QLabel*>("OutcomeStatusPanel")->text(), QStringLiteral("6 counted"));

    window.btnDelAllClick();
    QCOMPARE(Model().RowCount(), 0);
    QVERIFY(!window.findChild<QLabel*>("OutcomeStatusPanel")->isVisible());
    QCOMPARE(window.findChild<QLabel*>("OutcomeStatusPanel")->text(), QString());
}

// A status text too long for its panel is cut in the middle: its start and the keyword at its
// end stay readable.
void TestEngineWindow::statusTextCutInTheMiddle()
{
    TfrmMain& window = Window();
    auto* panel = qobject_cast<TStatusLabel*>(window.findChild<QLabel*>("MainStatusPanel"));
    QVERIFY(panel);
    const QString text = QStringLiteral("Getting URL: http://127.0.0.1:8080/search?q=") +
                         QStringLiteral("x").repeated(200) + QStringLiteral("inurl%3Azz-slow+seven...");
    panel->setText(text);
    QCOMPARE(panel->text(), text); // the whole text is kept
    const QString shown = panel->ShownText();
    QVERIFY2(shown.startsWith(QStringLiteral("Getting URL: http")), qPrintable(shown));
    QVERIFY2(shown.endsWith(QStringLiteral("slow+seven...")), qPrintable(shown));
    QVERIFY2(shown.contains(QChar(0x2026)), qPrintable(shown));
    QVERIFY(panel->fontMetrics().horizontalAdvance(shown) <= panel->contentsRect().width());
    panel->setText(QStringLiteral("Completed!"));
    QCOMPARE(panel->ShownText(), QStringLiteral("Completed!"));
}

void TestEngineWindow::keyNoteNamesTheRealPlace_data()
{
    QTest::addColumn<bool>("installed");
    QTest::newRow("portable: beside the program") << false;
    QTest::newRow("installed: the per-user data folder") << true;
}

// The Key dialog's note names the file the key goes to and is shown whole.
void TestEngineWindow::keyNoteNamesTheRealPlace()
{
    QFETCH(bool, installed);
    QTemporaryDir home;
    QVERIFY(QFile::setPermissions(home.path(), QFileDevice::Permissions(0x7777)));
    SetPerUserDataFolder(home.filePath(QStringLiteral("a-rather-long-folder-name/of-the-user/vantorel")));
    // An ordinary user may write the program's folder (portable) or only read it (installed).
    const QFileDevice::Permissions readOnly =
        QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther | QFileDevice::ExeOther;
    QVERIFY(QFile::setPermissions(Folder(), installed ? readOnly : QFileDevice::Permissions(0x7777)));
    QString note;
    QRect noteRect;
    int buttonsTop = 0;
    QString expected;
    {
        const TUnprivileged asUser;
        expected = QDir::toNativeSeparators(EngineSettingsPath());
        TfrmEngineKey dialog(QStringLiteral("Some API"), false);
        dialog.show();
        note = dialog.lblNote->text().remove(QChar(0x200B));
        noteRect = dialog.lblNote->geometry();
        buttonsTop = dialog.btnOk->y();
        QVERIFY(dialog.lblNote->wordWrap());
        QVERIFY(noteRect.height() >= dialog.lblNote->heightForWidth(noteRect.width()));
        QVERIFY(dialog.rect().contains(dialog.btnCancel->geometry()));
    }
    QFile::setPermissions(Folder(), QFileDevice::Permissions(0x7777));
    SetPerUserDataFolder({});
    QVERIFY2(note.contains(expected), qPrintable(note + " / " + expected));
    QVERIFY(expected.startsWith(installed ? home.path() : FDir->path()));
    QVERIFY(!note.contains(QStringLiteral("beside the program")));
    QVERIFY(noteRect.bottom() < buttonsTop);
}

// After Stop, "Analyze unanswered cells again" asks what the run never reached: the stopped cells
// and the rows left not asked, and nothing that was answered.
void TestEngineWindow::askingAgainContinuesAStoppedRun()
{
    // The third question hangs until Stop.
    FServer->SetHandler([this](const LoopbackHttpServer::RawRequest&) {
        if (FServer->Requests().size() < 3) return LoopbackHttpServer::Response::Ok(ClassicPage("1,230"));
        QTimer::singleShot(10, FWindow.get(), [this] { FWindow->btnStopClick(); });
        return LoopbackHttpServer::Response::Stalled();
    });
    TfrmMain& window = Window();
    Model().AppendKeywords({"alpha", "beta", "gamma"});
    window.btnSelectAllClick();
    window.btnSearchClick();
    QCOMPARE(FServer->Requests().size(), 3);
    QCOMPARE(Model().CellOutcome(0, 1), TCellOutcome::Counted);
    QCOMPARE(Model().CellOutcome(0, 2), TCellOutcome::Stopped);
    QCOMPARE(Model().CellOutcome(2, 0), TCellOutcome::NotAsked);

    FServer->ClearRequests();
    FServer->SetHandler(
        [](const LoopbackHttpServer::RawRequest&) { return LoopbackHttpServer::Response::Ok(ClassicPage("7")); });
    window.findChild<QAction*>("actAnalyzeUnanswered")->trigger(); // the selection of the run is still there
    QCOMPARE(FServer->Requests().size(), 4 + 6 + 6);
    for (int row = 0; row < 3; ++row)
        for (int sub = 0; sub < 6; ++sub) QCOMPARE(Model().CellOutcome(row, sub), TCellOutcome::Counted);
}

// A run that ends early leaves rows it was given but never reached. Their cells are unanswered
// for both entries of the context menu: "Select rows with unanswered cells" finds them (and not a
// row no run was given) and "Analyze unanswered cells again" asks exactly their cells.
void TestEngineWindow::unansweredIncludesRowsARunNeverReached_data()
{
    QTest::addColumn<QString>("ending");
    QTest::addColumn<int>("askedAgain");
    // Stop on the third question: alpha's first two are counted, the rest of the run's three rows waits.
    QTest::newRow("stopped") << "stop" << 4 + 6 + 6;
    // The first answer refuses the key: nothing of the three rows is answered.
    QTest::newRow("key refused") << "key" << 6 + 6 + 6;
}

void TestEngineWindow::unansweredIncludesRowsARunNeverReached()
{
    QFETCH(QString, ending);
    QFETCH(int, askedAgain);
    bool ending_ = true;
    if (ending == "key") {
        QVERIFY(QDir(Folder()).mkpath("engines"));
        QByteArray queries;
        for (const char* column : {"total", "inurl", "inanchor", "intitle", "allintitle", "ads"})
            queries += QByteArray(queries.isEmpty() ? "" : ",") + "{\"column\":\"" + column + "\",\"url\":\"" +
                       FServer->Url("/api?q={keyword}&c=") + column + "\"}";
        QVERIFY(WriteBytes(Folder() + "engines/refusing.json",
                           "{\"name\":\"refusing\",\"title\":\"Refusing\",\"queries\":[" + queries +
                               "],\"count\":{\"json\":\"/total\"},\"keyRefused\":{\"status\":[401]}}"));
        FServer->SetHandler([&ending_](const LoopbackHttpServer::RawRequest&) {
            return ending_ ? LoopbackHttpServer::Response::Error(401)
                           : LoopbackHttpServer::Response::Ok(R"({"total": 7})");
        });
        Window();
        Choose("refusing");
    } else {
        FServer->SetHandler([this, &ending_](const LoopbackHttpServer::RawRequest&) {
            if (!ending_ || FServer->Requests().size() < 3) return LoopbackHttpServer::Response::Ok(ClassicPage("7"));
            QTimer::singleShot(10, FWindow.get(), [this] { FWindow->btnStopClick(); });
            return LoopbackHttpServer::Response::Stalled();
        });
    }
    TfrmMain& window = Window();
    Model().AppendKeywords({"alpha", "beta", "gamma", "delta"});
    for (int row : {0, 1, 2}) Model().SetSelected(row, true);
    window.btnSearchClick();
    TMessageBox::TakeShownMessages();
    QCOMPARE(Model().CellOutcome(2, 0), TCellOutcome::NotAsked); // never reached

    Model().ClearSelection();
    window.findChild<QAction*>("actSelectUnanswered")->trigger();
    QCOMPARE(Model().SelectedPositions(), (std::vector<int>{0, 1, 2})); // delta was given to no run

    ending_ = false;
    FServer->ClearRequests();
    window.findChild<QAction*>("actAnalyzeUnanswered")->trigger();
    QCOMPARE(FServer->Requests().size(), askedAgain);
    for (int row = 0; row < 3; ++row)
        for (int sub = 0; sub < 6; ++sub) QCOMPARE(Model().CellOutcome(row, sub), TCellOutcome::Counted);
    QCOMPARE(Model().CellOutcome(3, 0), TCellOutcome::NotAsked);
    Model().ClearSelection();
    window.findChild<QAction*>("actSelectUnanswered")->trigger();
    QCOMPARE(Model().SelectedCount(), 0);
}

// The Export dialog's second file type writes the command line's --status-columns format.
void TestEngineWindow::exportWithStatusColumns()
{
    TfrmMain& window = Window();
    Model().AppendKeywords({"alpha", "beta"});
    Model().SetSubItem(0, 0, "12");
    Model().SetCellResult(0, 0, {TCellOutcome::Counted, 200, {}});
    Model().SetCellResult(0, 1, {TCellOutcome::Blocked, 429, QStringLiteral("refused")});
    Model().SetCellResult(0, 5, {TCellOutcome::NoCount, 200, {}});
    window.btnSelectAllClick();
    const QString csv = Folder() + "status.csv";
    TFileDialog::SetNextFileName(csv, 1);
    window.btnExportAllClick();
    QCOMPARE(
        ReadBytes(csv),
        QByteArray("\"Keyword\",\"Total Results\",\"InUrl Results\",\"InAnchor Results\",\"InTitle Results\","
                   "\"AllInTitle Results\",\"Google Ads Results\",\"Total Results Status\",\"InUrl Results Status\","
                   "\"InAnchor Results Status\",\"InTitle Results Status\",\"AllInTitle Results Status\","
                   "\"Google Ads Results Status\"\r\n"
                   "\"alpha\",\"12\",\"\",\"\",\"\",\"\",\"\",\"counted\",\"blocked\",\"not-asked\",\"not-asked\","
                   "\"not-asked\",\"no-count\"\r\n"
                   "\"beta\",\"\",\"\",\"\",\"\",\"\",\"\",\"not-asked\",\"not-asked\",\"not-asked\",\"not-asked\","
                   "\"not-asked\",\"not-asked\"\r\n"));
    // The first type stays the plain export.
    TFileDialog::SetNextFileName(Folder() + "plain.csv");
    window.btnExportAllClick();
    QVERIFY(ReadBytes(Folder() + "plain.csv")
                .startsWith("\"Keyword\",\"Total Results\",\"InUrl Results\",\"InAnchor "
                            "Results\",\"InTitle Results\",\"AllInTitle Results\",\"Google "
                            "Ads Results\"\r\n\"alpha\""));
}

QTEST_MAIN(TestEngineWindow)
#include "TestEngineWindow.moc"
