// The analysis through the real main window: Analyze and Stop as the user presses them, the
// refusals and the error box, the grid, the status text and the gauge, and the user's actions
// handled while a request waits.
#include "AnalysisRig.h"
#include "OfflineUpdates.h"
#include "TestSelection.h"
#include "analysis/AnalysisSession.h"
#include "app/FMain.h"
#include "keywords/KeywordModel.h"
#include "util/MessageBox.h"

#include <QLabel>
#include <QProgressBar>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <memory>

// Drives a TfrmMain against a loopback HTTP server and reads the outcome from its keyword model,
// status panel, gauge and counters. A fresh server, folder and window are built before each test
// function and each data row. The default handler answers request n with a page carrying the
// figure n, so the value in a cell tells which request filled it. A keyword takes six requests,
// one for each sub item 0 to 5, which is where the expected totals come from. A press of Analyze
// returns only when its run has ended but handles events while it waits, so tests that act during
// a run connect to RequestReceived before pressing.
class TestAnalysisWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void refusals_data();
    void refusals();
    void stopWhenNothingRuns();
    void runFillsGridStatusAndGauge();
    void gaugeFullForPageOfUnknownSize();
    void stopDuringThirdQuery();
    void nestedRunAfterStop();
    void refusedPressDuringRunResetsCount();
    void rowsDeletedDuringRun();
    void otherRowDeletedDuringRun();
    void rowsSortedDuringRun();
    void unwritableFolderShowsErrorBox();

private:
    // Adds the keywords as rows and selects those at the given positions.
    void AddRows(const QByteArrayList& Keywords, const QList<int>& Selected);
    // Position is the row's present place in the model, so after a sort or a deletion the same
    // number can name another keyword.
    QByteArray SubItem(int Position, int SubItem) const
    {
        return FWindow->FKeywords->Row(Position).SubItems[size_t(SubItem)];
    }

    std::unique_ptr<LoopbackHttpServer> FServer;
    std::unique_ptr<QTemporaryDir> FFolder;
    std::unique_ptr<TfrmMain> FWindow;
    // Shared with the window, so a test can read the reseeds and wait bounds that the window's run
    // leaves in it.
    std::shared_ptr<TScriptedPacing> FPacing;
    // Raised before a page is built, so the first page carries 1. Handlers that replace the
    // default one count here too.
    int FAnswered = 0;
};

// Qt Test calls this before each test function and again for each data row, so refusals gets three
// separate windows.
void TestAnalysisWindow::init()
{
    KeepUpdateChecksLocal();
    TMessageBox::SetScripted(true);
    // Taking the messages also empties the list, so one left by an earlier test cannot upset the
    // counts checked here.
    TMessageBox::TakeShownMessages();
    FFolder = std::make_unique<QTemporaryDir>();
    SetExecutableFolder(FFolder->path());
    FServer = std::make_unique<LoopbackHttpServer>();
    FAnswered = 0;
    FServer->SetHandler(
        [this](const auto&) { return LoopbackHttpServer::Response::Ok(ResultPage(QByteArray::number(++FAnswered))); });
    FWindow = std::make_unique<TfrmMain>();
    if (FWindow->Timer1) FWindow->Timer1->stop(); // no publisher checks from these tests
    // Searches go to the loopback server, which makes its request list a full record of what a run
    // asked for.
    FWindow->SearchHost = HostOf(*FServer);
    FPacing = std::make_shared<TScriptedPacing>();
    FWindow->SetPacing(FPacing);
}

// Runs after a failed test as well, so a check that returns early leaves nothing behind. The
// window goes first because it still refers to the server and the folder, and the program folder
// is reset before the directory it names is deleted.
void TestAnalysisWindow::cleanup()
{
    FWindow.reset();
    FServer.reset();
    SetExecutableFolder({});
    FFolder.reset();
    TMessageBox::SetScripted(false);
}

// The positions in Selected count from the top of the grid, so they match the indexes in Keywords
// only while the grid is empty beforehand.
void TestAnalysisWindow::AddRows(const QByteArrayList& Keywords, const QList<int>& Selected)
{
    FWindow->FKeywords->AppendKeywords(Keywords);
    for (const int position : Selected) FWindow->FKeywords->SetSelected(position, true);
}

void TestAnalysisWindow::refusals_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<bool>("searching");
    QTest::addColumn<QString>("text");
    QTest::newRow("already searching") << 2 << true << true
                                       << "You can't start a new search while you are getting data. Please stop the "
                                          "search or wait until process finish.";
    QTest::newRow("empty grid") << 0 << false << false << "You have to add at least one item.";
    QTest::newRow("nothing selected") << 3 << false << false << "Please select at least one item to analyze.";
}

void TestAnalysisWindow::refusals()
{
    QFETCH(int, rows);
    QFETCH(bool, selected);
    QFETCH(bool, searching);
    QFETCH(QString, text);
    QByteArrayList keywords;
    for (int i = 0; i < rows; ++i) keywords.append("k" + QByteArray::number(i));
    AddRows(keywords, selected ? QList<int>{0} : QList<int>{});
    FWindow->Session().State().FSearching = searching;
    FWindow->Session().State().FAbortRequested = true;
    FWindow->Session().State().FFetchCount = 41;
    FWindow->btnSearchClick();

    const QList<TShownMessage> shown = TMessageBox::TakeShownMessages();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].Text, text);
    QCOMPARE(shown[0].Type, TMsgDlgType::mtWarning);
    QCOMPARE(shown[0].Buttons, TMsgDlgButtons::mbOK);
    // The count starts afresh and the generator is reseeded even for a refused press.
    QCOMPARE(FWindow->Session().State().FFetchCount, 0);
    QCOMPARE(FPacing->Reseeds, 1);
    QCOMPARE(FWindow->Session().State().FSearching, searching);
    QVERIFY(FWindow->Session().State().FAbortRequested);
    QCOMPARE(FServer->Requests().size(), 0);
}

void TestAnalysisWindow::stopWhenNothingRuns()
{
    FWindow->findChild<QLabel*>("MainStatusPanel")->setText("Last status");
    FWindow->findChild<QProgressBar*>("MainGauge")->setValue(55);
    FWindow->btnStopClick();
    QCOMPARE(FWindow->findChild<QLabel*>("MainStatusPanel")->text(), QStringLiteral("Last status"));
    QCOMPARE(FWindow->findChild<QProgressBar*>("MainGauge")->value(), 55);
    QVERIFY(!FWindow->Session().State().FAbortRequested);
}

void TestAnalysisWindow::runFillsGridStatusAndGauge()
{
    FServer->SetHandler(
        [](const auto&) { return LoopbackHttpServer::Response::Ok(TestDataFile("classic_results.html")); });
    FWindow->findChild<QSpinBox*>("speDelays")->setValue(3);
    FWindow->findChild<QSpinBox*>("spe100Delays")->setValue(20);
    AddRows({"red shoes", "blue shoes"}, {1});
    FWindow->btnSearchClick();

    QCOMPARE(FServer->Requests().size(), 6);
    QCOMPARE(FServer->Requests()[0].Target, QByteArray("/search?q=blue+shoes"));
    for (int subItem = 0; subItem < 5; ++subItem) QCOMPARE(SubItem(1, subItem), QByteArray("1,230"));
    QCOMPARE(SubItem(1, 5), QByteArray("1230"));
    QCOMPARE(SubItem(0, 0), QByteArray());
    QCOMPARE(FWindow->findChild<QLabel*>("MainStatusPanel")->text(), QStringLiteral("Process completed sucessfull!"));
    QVERIFY(FWindow->findChild<QProgressBar*>("MainGauge")->maximum() > 0);
    QCOMPARE(FWindow->findChild<QProgressBar*>("MainGauge")->value(),
             FWindow->findChild<QProgressBar*>("MainGauge")->maximum());
    QVERIFY(!FWindow->Session().State().FSearching);
    QCOMPARE(FWindow->Session().State().FFetchCount, 6);
    // The delays come from the two spin edits: six short waits.
    for (size_t fetch = 0; fetch < 6; ++fetch) QCOMPARE(FPacing->Bounds[2 * fetch], qint64(3000));
    QVERIFY(TMessageBox::TakeShownMessages().isEmpty());
}

void TestAnalysisWindow::gaugeFullForPageOfUnknownSize()
{
    // A chunked page announces no size; the gauge must still end at 100%, not spin as busy.
    FServer->SetHandler([](const auto&) {
        LoopbackHttpServer::Response page = LoopbackHttpServer::Response::Ok(TestDataFile("classic_results.html"));
        page.Chunked = true;
        return page;
    });
    AddRows({"red shoes"}, {0});
    FWindow->btnSearchClick();

    QCOMPARE(SubItem(0, 0), QByteArray("1,230"));
    QVERIFY(FWindow->findChild<QProgressBar*>("MainGauge")->maximum() >
            FWindow->findChild<QProgressBar*>("MainGauge")->minimum());
    QCOMPARE(FWindow->findChild<QProgressBar*>("MainGauge")->value(),
             FWindow->findChild<QProgressBar*>("MainGauge")->maximum());
    QCOMPARE(FWindow->findChild<QProgressBar*>("MainGauge")->text(), QStringLiteral("100%"));
}

void TestAnalysisWindow::stopDuringThirdQuery()
{
    FServer->SetHandler([this](const auto&) {
        ++FAnswered;
        return FAnswered == 3 ? LoopbackHttpServer::Response::Stalled()
                              : LoopbackHttpServer::Response::Ok(ResultPage(QByteArray::number(FAnswered)));
    });
    connect(FServer.get(), &LoopbackHttpServer::RequestReceived, this, [this] {
        if (FServer->Requests().size() == 3) QTimer::singleShot(10, FWindow.get(), [this] { FWindow->btnStopClick(); });
    });
    AddRows({"first", "second"}, {0, 1});
    for (int subItem = 0; subItem < 6; ++subItem)
        FWindow->FKeywords->SetSubItem(0, subItem, "old" + QByteArray::number(subItem));
    FWindow->btnSearchClick();

    QCOMPARE(FServer->Requests().size(), 3);
    const QByteArrayList expected = {"1", "2", "old2", "old3", "old4", "old5"};
    for (int subItem = 0; subItem < 6; ++subItem) QCOMPARE(SubItem(0, subItem), expected[subItem]);
    QCOMPARE(SubItem(1, 0), QByteArray());
    QVERIFY(!FWindow->Session().State().FSearching);
    QCOMPARE(FWindow->findChild<QLabel*>("MainStatusPanel")->text(), QStringLiteral("Proccess aborted by user."));
    QCOMPARE(FWindow->findChild<QProgressBar*>("MainGauge")->value(), 0);
    QVERIFY(TMessageBox::TakeShownMessages().isEmpty());
}

void TestAnalysisWindow::nestedRunAfterStop()
{
    // The first request stalls; the user presses Stop and then Analyze again while it waits. The
    // second run is accepted, runs to its end, and the stopped run then carries on.
    FServer->SetHandler([this](const auto&) {
        ++FAnswered;
        return FAnswered == 1 ? LoopbackHttpServer::Response::Stalled()
                              : LoopbackHttpServer::Response::Ok(ResultPage(QByteArray::number(FAnswered)));
    });
    connect(FServer.get(), &LoopbackHttpServer::RequestReceived, this, [this] {
        if (FServer->Requests().size() == 1)
            QTimer::singleShot(10, FWindow.get(), [this] {
                FWindow->btnStopClick();
                FWindow->btnSearchClick();
            });
    });
    AddRows({"kw"}, {0});
    FWindow->btnSearchClick();

    QCOMPARE(FServer->Requests().size(), 12);
    const QByteArrayList expected = {"2", "8", "9", "10", "11", "12"};
    for (int subItem = 0; subItem < 6; ++subItem) QCOMPARE(SubItem(0, subItem), expected[subItem]);
    QVERIFY(!FWindow->Session().State().FSearching);
    QCOMPARE(FWindow->Session().State().FFetchCount, 11);
    QCOMPARE(FWindow->findChild<QLabel*>("MainStatusPanel")->text(), QStringLiteral("Process completed sucessfull!"));
    QVERIFY(TMessageBox::TakeShownMessages().isEmpty());
}

void TestAnalysisWindow::refusedPressDuringRunResetsCount()
{
    connect(FServer.get(), &LoopbackHttpServer::RequestReceived, this, [this] {
        if (FServer->Requests().size() == 3)
            QTimer::singleShot(0, FWindow.get(), [this] { FWindow->btnSearchClick(); });
    });
    AddRows({"kw"}, {0});
    FWindow->btnSearchClick();

    const QList<TShownMessage> shown = TMessageBox::TakeShownMessages();
    QCOMPARE(shown.size(), 1);
    QVERIFY(shown[0].Text.startsWith("You can't start a new search"));
    QCOMPARE(FServer->Requests().size(), 6);
    QCOMPARE(SubItem(0, 5), QByteArray("6"));
    QCOMPARE(FWindow->Session().State().FFetchCount, 3);
    QVERIFY(!FWindow->Session().State().FSearching);
}

void TestAnalysisWindow::rowsDeletedDuringRun()
{
    connect(FServer.get(), &LoopbackHttpServer::RequestReceived, this, [this] {
        if (FServer->Requests().size() == 7) FWindow->FKeywords->DeleteAll();
    });
    AddRows({"k0", "k1", "k2", "k3"}, {0, 1, 2, 3});
    FWindow->btnSearchClick();

    // The second keyword's queries still run; the positions after it hold no row any more.
    QCOMPARE(FServer->Requests().size(), 12);
    QCOMPARE(FWindow->FKeywords->RowCount(), 0);
    QVERIFY(!FWindow->Session().State().FSearching);
    QVERIFY(TMessageBox::TakeShownMessages().isEmpty());
}

void TestAnalysisWindow::otherRowDeletedDuringRun()
{
    // Deleting a row the run is not working on must not cost the current keyword its results.
    connect(FServer.get(), &LoopbackHttpServer::RequestReceived, this, [this] {
        if (FServer->Requests().size() == 2) {
            // DeleteSelected removes what is selected at that moment, so the selection moves from
            // the row being analysed to row 3 first. Taking the selection off row 0 must not end
            // its queries either.
            FWindow->FKeywords->SetSelected(0, false);
            FWindow->FKeywords->SetSelected(3, true);
            FWindow->FKeywords->DeleteSelected();
        }
    });
    AddRows({"k0", "k1", "k2", "k3"}, {0});
    FWindow->btnSearchClick();

    QCOMPARE(FServer->Requests().size(), 6);
    QCOMPARE(FWindow->FKeywords->RowCount(), 3);
    const QByteArrayList expected = {"1", "2", "3", "4", "5", "6"};
    for (int subItem = 0; subItem < 6; ++subItem) QCOMPARE(SubItem(0, subItem), expected[subItem]);
}

void TestAnalysisWindow::rowsSortedDuringRun()
{
    connect(FServer.get(), &LoopbackHttpServer::RequestReceived, this, [this] {
        if (FServer->Requests().size() == 8) FWindow->FKeywords->Sort(TKeywordModel::colKeyword, true);
    });
    AddRows({"d", "c", "b", "a"}, {0, 1, 2, 3});
    FWindow->btnSearchClick();

    // d, then c (whose row moves from position 1 to 2 while its queries run), then whatever
    // holds positions 2 and 3 by then: c and d again.
    QByteArrayList searched;
    for (const auto& request : FServer->Requests())
        if (request.Target.startsWith("/search?q=") && !request.Target.contains("%3A"))
            searched.append(request.Target.mid(10));
    QCOMPARE(searched, (QByteArrayList{"d", "c", "c", "d"}));
    QCOMPARE(FServer->Requests().size(), 24);
    // Rows a and b were never analysed; c kept its own results through the move.
    QCOMPARE(FWindow->FKeywords->Row(0).Caption, QByteArray("a"));
    for (int subItem = 0; subItem < 6; ++subItem) {
        QCOMPARE(SubItem(0, subItem), QByteArray());
        QCOMPARE(SubItem(1, subItem), QByteArray());
    }
    QCOMPARE(SubItem(2, 5), QByteArray("18"));
    QCOMPARE(SubItem(3, 5), QByteArray("24"));
    QVERIFY(!FWindow->Session().State().FSearching);
}

void TestAnalysisWindow::unwritableFolderShowsErrorBox()
{
    QFile blocker(FFolder->filePath("blocker"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString folder = FFolder->filePath("blocker/bin/");
    SetExecutableFolder(folder);
    AddRows({"kw"}, {0});
    FWindow->btnSearchClick();

    const QList<TShownMessage> shown = TMessageBox::TakeShownMessages();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].Type, TMsgDlgType::mtError);
    QCOMPARE(shown[0].Buttons, TMsgDlgButtons::mbOK);
    QVERIFY2(shown[0].Text.contains(QDir::toNativeSeparators(folder)), qPrintable(shown[0].Text));
    QVERIFY2(shown[0].Text.contains("Not a directory"), qPrintable(shown[0].Text));
    QVERIFY(!FWindow->Session().State().FSearching);
    QCOMPARE(FServer->Requests().size(), 0);

    // Analyze works again at once once the folder can be written.
    SetExecutableFolder(FFolder->path());
    FWindow->btnSearchClick();
    QCOMPARE(FServer->Requests().size(), 6);
    QVERIFY(TMessageBox::TakeShownMessages().isEmpty());
}

int RunAnalysisWindowTests(int Argc, char** Argv)
{
    TestAnalysisWindow tests;
    return RunIfSelected(tests, Argc, Argv);
}

#include "TestAnalysisWindow.moc"
