// The results room: every answer of a run reaches the store, whether the window or the command
// line runs it, and a store that cannot keep an answer stops the run with its own text; the
// results files written from the table of measurements come back through the program's readers
// byte for byte.
#include "OfflineUpdates.h"
#include "SessionRig.h"
#include "TestFiles.h"
#include "app/FMain.h"
#include "cli/CliResults.h"
#include "cli/CliRows.h"
#include "keywords/CsvExport.h"
#include "keywords/KeywordModel.h"
#include "keywords/ResultsGrid.h"
#include "keywords/VolumeImport.h"
#include "results/MeasurementTable.h"
#include "results/ResultStore.h"
#include "results/ResultsFileWriter.h"
#include "util/MessageBox.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimeZone>
#include <QTimer>

#include <memory>

namespace {

// Keeps what it is given, and fails the answer numbered FailAt (from 1) with FailText.
class TFakeStore final : public TResultStore {
public:
    std::vector<TStoredRun> Runs;
    std::vector<qint64> AskedAtEnd; // QuestionsAsked of each EndRun
    std::vector<TStoredAnswer> Answers;
    int FailAt = 0;
    int Offered = 0;
    const QString FailText = QStringLiteral("The project's disk is full.");

    TResult<> AddKeywords(const QByteArrayList&) override { return TResult<>::Success(); }
    TRunStart BeginRun(const TStoredRun& Run) override
    {
        Runs.push_back(Run);
        TRunStart started = TRunStart::Success({});
        started->Run = qint64(Runs.size());
        return started;
    }
    TResult<> RecordAnswer(const TStoredAnswer& Answer) override
    {
        if (++Offered == FailAt) return TResult<>::Failure(FailText);
        Answers.push_back(Answer);
        return TResult<>::Success();
    }
    TResult<> RecordVolumes(const std::vector<TStoredVolume>&) override { return TResult<>::Success(); }
    TResult<> EndRun(qint64, qint64, qint64 QuestionsAsked) override
    {
        AskedAtEnd.push_back(QuestionsAsked);
        return TResult<>::Success();
    }
};

// What a run left in the rows it wrote to, and how it ended.
struct TRunSeen {
    const TMeasurementTable* Table = nullptr;
    QString Profile;   // the profile's name the run asked
    QString ErrorText; // as the caller was told
    qint64 StartedAt = 0;
    qint64 EndedAt = 0;
};

QByteArray JsonAnswer(int Count)
{
    return "{\"search_information\": {\"total_results\": " + QByteArray::number(Count) + "}}";
}

// A fixture of every kind of byte a results file must carry: NUL, line breaks, quotes, formulas,
// invalid UTF-8, blanks at the ends.
const QByteArrayList OddKeywords = {
    QByteArray("red shoes"),
    QByteArray("nul\0inside", 10),
    QByteArray("two\r\nlines"),
    QByteArray("lone\rreturn and\nfeed"),
    QByteArray("say \"cheese\""),
    QByteArray("=HYPERLINK(\"http://x\")"),
    QByteArray("caf\xc3\xa9 \xff\xfe invalid"),
    QByteArray("  blanks around  "),
};

// The fixture's rows: each row's cells take every outcome in turn, with texts as odd as the
// keywords (an unanswered cell keeps an old text), and every other row a volume (0 included).
TMeasurementTable OddTable(bool Volumes, bool Controls = true)
{
    QByteArrayList keywords;
    for (const QByteArray& keyword : OddKeywords)
        if (Controls || (!keyword.contains('\r') && !keyword.contains('\n') && !keyword.contains('\0')))
            keywords.append(keyword);
    TMeasurementTable table;
    for (const QByteArray& keyword : keywords) table.AppendRow(keyword);
    for (int row = 0; row < table.RowCount(); ++row) {
        for (int cell = 0; cell < ResultColumnCount; ++cell) {
            const auto outcome = TCellOutcome((row + cell) % CellOutcomeCount);
            const QByteArray text = outcome == TCellOutcome::NotAsked ? QByteArray()
                                    : cell == 2                       ? keywords[(row + 1) % keywords.size()]
                                                                      : QByteArray::number((row + 1) * 1000 + cell);
            table.SetCellText(row, cell, text);
            table.SetCellResult(row, cell, {outcome, 0, {}});
        }
        if (Volumes && row % 2 == 0) table.SetVolume(row, row * 30);
    }
    return table;
}

QByteArray CsvOf(const TMeasurementTable& Table, bool Volumes, bool StatusColumns)
{
    TResultsFileLayout layout;
    layout.Captions = ResultsCaptions();
    layout.ScoreColumns = Volumes;
    layout.StatusColumns = StatusColumns;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!WriteResultsCsv(buffer, Table, layout)) return {};
    return bytes;
}

} // namespace

class TestResults : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void everyAnswerIsRecorded_data();
    void everyAnswerIsRecorded();
    void sharedAnswersAreRecordedForEachCell();
    void topResultsReachTheGridAndTheStore();
    void filesComeBackByteForByte_data();
    void filesComeBackByteForByte();
    void jsonLinesHoldOneRowALine();
    void tableKeepsSourcesThroughSortAndDelete();
    void tableCountsDuplicateRows_data();
    void tableCountsDuplicateRows();
    void tableRemovesDuplicateRows();
    void toolTipEndsWithTheSource_data();
    void toolTipEndsWithTheSource();

private:
    TRunSeen RunInWindow(TFakeStore& Store);
    TRunSeen RunOnCommandLine(TFakeStore& Store);

    std::unique_ptr<LoopbackHttpServer> FServer;
    std::unique_ptr<QTemporaryDir> FFolder;
    std::unique_ptr<TfrmMain> FWindow;
    std::unique_ptr<TCliRows> FCliRows;
    int FAnswered = 0;
};

void TestResults::init()
{
    KeepUpdateChecksLocal();
    TMessageBox::SetScripted(true);
    TMessageBox::TakeShownMessages();
    FFolder = std::make_unique<QTemporaryDir>();
    SetExecutableFolder(FFolder->path());
    FServer = std::make_unique<LoopbackHttpServer>();
    FAnswered = 0;
}

void TestResults::cleanup()
{
    FWindow.reset();
    FCliRows.reset();
    FServer.reset();
    SetExecutableFolder({});
    FFolder.reset();
    TMessageBox::SetScripted(false);
}

// The window's own Analyze over two keywords, with the built-in profile against the loopback engine.
TRunSeen TestResults::RunInWindow(TFakeStore& Store)
{
    FServer->SetHandler(
        [this](const auto&) { return LoopbackHttpServer::Response::Ok(ResultPage(QByteArray::number(++FAnswered))); });
    FWindow = std::make_unique<TfrmMain>();
    if (FWindow->Timer1) FWindow->Timer1->stop();
    FWindow->SearchHost = HostOf(*FServer);
    FWindow->SetPacing(std::make_shared<TScriptedPacing>());
    FWindow->Session().SetStore(&Store, QStringLiteral("window"));
    FWindow->FKeywords->AppendKeywords({"alpha", "beta"});
    FWindow->FKeywords->SelectAll();

    TRunSeen seen;
    seen.StartedAt = QDateTime::currentMSecsSinceEpoch();
    FWindow->btnSearchClick();
    seen.EndedAt = QDateTime::currentMSecsSinceEpoch();
    seen.Table = &FWindow->FKeywords->Table();
    seen.Profile = FWindow->Session().Profile().Name;
    for (const TShownMessage& message : TMessageBox::TakeShownMessages()) seen.ErrorText += message.Text;
    return seen;
}

// vantorel-cli's rows over the same two keywords, with a JSON profile asked one question at a time.
TRunSeen TestResults::RunOnCommandLine(TFakeStore& Store)
{
    FServer->SetHandler([this](const auto&) { return LoopbackHttpServer::Response::Ok(JsonAnswer(++FAnswered)); });
    QJsonObject profileJson = JsonApiProfile(*FServer);
    profileJson.insert("parallel", 1);
    const TEngineProfile profile = ProfileFrom(profileJson);
    FCliRows = std::make_unique<TCliRows>();
    FCliRows->AddKeyword("alpha");
    FCliRows->AddKeyword("beta");

    TRecordingView view;
    TAnalysisSession session(view);
    session.SetPacing(std::make_shared<TScriptedPacing>());
    session.SetProfile(profile);
    session.SetStore(&Store, QStringLiteral("command line"));
    const QByteArray key;
    TCliSessionRows rows(*FCliRows, key, profile.Name, {});

    TRunSeen seen;
    seen.StartedAt = QDateTime::currentMSecsSinceEpoch();
    seen.ErrorText = session.AnalyzeSelected(rows, TRunScope::CellsToAskAgain).ErrorText;
    seen.EndedAt = QDateTime::currentMSecsSinceEpoch();
    seen.Table = &FCliRows->Table();
    seen.Profile = profile.Name;
    return seen;
}

// A keyword listed twice is asked once: the store keeps an answer for every cell of both rows,
// and the run's record counts the requests sent.
void TestResults::sharedAnswersAreRecordedForEachCell()
{
    FServer->SetHandler([this](const auto&) { return LoopbackHttpServer::Response::Ok(JsonAnswer(++FAnswered)); });
    const TEngineProfile profile = ProfileFrom(JsonApiProfile(*FServer));
    TCliRows cliRows;
    cliRows.AddKeyword("alpha");
    cliRows.AddKeyword("alpha");
    TFakeStore store;
    TRecordingView view;
    TAnalysisSession session(view);
    session.SetPacing(std::make_shared<TScriptedPacing>());
    session.SetProfile(profile);
    session.SetStore(&store, QStringLiteral("command line"));
    TCliSessionRows rows(cliRows, {}, profile.Name, {});
    QVERIFY(session.AnalyzeSelected(rows, TRunScope::CellsToAskAgain).ErrorText.isEmpty());

    QCOMPARE(FServer->Requests().size(), ResultColumnCount);
    QCOMPARE(store.Answers.size(), size_t(2 * ResultColumnCount));
    QCOMPARE(store.AskedAtEnd, std::vector<qint64>{ResultColumnCount});
    QCOMPARE(store.Runs[0].QuestionsPlanned, qint64(ResultColumnCount));
    for (int cell = 0; cell < ResultColumnCount; ++cell)
        QCOMPARE(cliRows.Table().CellText(1, cell), cliRows.Table().CellText(0, cell));
}

// The window's run with a profile that reads its plain answer's results: the grid gains both
// signal columns, and the store keeps the list with that answer alone.
void TestResults::topResultsReachTheGridAndTheStore()
{
    FServer->SetHandler([](const auto&) {
        return LoopbackHttpServer::Response::Ok(
            R"({"search_information": {"total_results": 5}, "organic_results": [)"
            R"({"link": "https://old.reddit.com/r/a", "title": "Alpha thread"}, {"link": "https://shop.example/", "title": "Shop"}]})");
    });
    QJsonObject profile = JsonApiProfile(*FServer);
    profile.insert("results", QJsonObject{{"items", "/organic_results"}, {"url", "/link"}, {"title", "/title"}});
    QVERIFY(QDir(FFolder->path()).mkdir(QStringLiteral("engines")));
    WriteBytesOrFail(FFolder->filePath(QStringLiteral("engines/api.json")), QJsonDocument(profile).toJson());
    WriteBytesOrFail(FFolder->filePath(QStringLiteral("engine.ini")), "[Engine]\r\nProfile=api\r\n");
    FWindow = std::make_unique<TfrmMain>();
    if (FWindow->Timer1) FWindow->Timer1->stop();
    FWindow->SetPacing(std::make_shared<TScriptedPacing>());
    TFakeStore store;
    FWindow->Session().SetStore(&store, QStringLiteral("window"));
    FWindow->FKeywords->AppendKeywords({"alpha"});
    FWindow->FKeywords->SelectAll();
    FWindow->btnSearchClick();
    QCOMPARE(FWindow->Session().Profile().Name, QStringLiteral("api"));

    const TKeywordModel& model = *FWindow->FKeywords;
    QCOMPARE(model.columnCount(), int(TKeywordModel::ColumnCountWithSignals));
    QCOMPARE(model.index(0, TKeywordModel::colWeakSpots).data().toString(), QStringLiteral("1"));
    QCOMPARE(model.index(0, TKeywordModel::colTitleMisses).data().toString(), QStringLiteral("1"));
    QCOMPARE(store.Answers.size(), size_t(ResultColumnCount));
    for (const TStoredAnswer& answer : store.Answers) {
        QCOMPARE(bool(answer.Top), answer.Column == int(TResultColumnId::Total));
        if (answer.Top) QCOMPARE(answer.Top->Items[0].Host, QByteArray("old.reddit.com"));
    }
}

void TestResults::everyAnswerIsRecorded_data()
{
    QTest::addColumn<bool>("window");
    QTest::addColumn<int>("failAt"); // the answer the store cannot keep; 0: none
    QTest::newRow("window") << true << 0;
    QTest::newRow("command line") << false << 0;
    QTest::newRow("window, the store fails") << true << 3;
    QTest::newRow("command line, the store fails") << false << 3;
}

// Each answer reaches the store as the rows show it: keyword, column, outcome, text, the run's
// profile and a time inside the run. The first answer the store cannot keep stops the run: no
// further question is asked, and the caller is told the store's own text.
void TestResults::everyAnswerIsRecorded()
{
    QFETCH(bool, window);
    QFETCH(int, failAt);
    TFakeStore store;
    store.FailAt = failAt;
    const TRunSeen seen = window ? RunInWindow(store) : RunOnCommandLine(store);
    QVERIFY(seen.Table);
    const TMeasurementTable& table = *seen.Table;
    QCOMPARE(table.RowCount(), 2);

    QCOMPARE(store.Runs.size(), size_t(1));
    QCOMPARE(store.Runs[0].Where, window ? QStringLiteral("window") : QStringLiteral("command line"));
    QCOMPARE(store.Runs[0].Profile, seen.Profile);
    QVERIFY(!seen.Profile.isEmpty());
    if (failAt > 0) {
        QVERIFY2(seen.ErrorText.contains(store.FailText), qPrintable(seen.ErrorText));
        QCOMPARE(FServer->Requests().size(), failAt); // one at a time: nothing asked after it
        QCOMPARE(store.Answers.size(), size_t(failAt - 1));
    } else {
        QVERIFY2(seen.ErrorText.isEmpty(), qPrintable(seen.ErrorText));
        QCOMPARE(store.Answers.size(), size_t(2 * ResultColumnCount));
        QCOMPARE(store.AskedAtEnd, std::vector<qint64>{2 * ResultColumnCount});
    }
    QSet<QPair<QByteArray, int>> cells;
    for (const TStoredAnswer& answer : store.Answers) {
        const int row = answer.Keyword == "alpha" ? 0 : 1;
        QCOMPARE(answer.Keyword, table.Keyword(row));
        QVERIFY(answer.Column >= 0 && answer.Column < ResultColumnCount);
        QCOMPARE(answer.Result.Outcome, table.CellOutcome(row, answer.Column));
        QVERIFY(IsAnswered(answer.Result.Outcome));
        QCOMPARE(answer.Text, table.CellText(row, answer.Column));
        QCOMPARE(answer.Profile, seen.Profile);
        QCOMPARE(answer.Run, qint64(1));
        QVERIFY(answer.AnsweredAtMs >= seen.StartedAt && answer.AnsweredAtMs <= seen.EndedAt);
        // The rows keep the same source, for the grid's tooltip and the files.
        const TCellSource source = table.CellSource(row, answer.Column);
        QCOMPARE(source.Profile, seen.Profile);
        QVERIFY(source.AnsweredAtMs >= seen.StartedAt && source.AnsweredAtMs <= seen.EndedAt);
        cells.insert({answer.Keyword, answer.Column});
    }
    QCOMPARE(cells.size(), qsizetype(store.Answers.size())); // no answer recorded twice
    if (window && failAt == 0) {
        const QString tip = TResultsGrid::CellToolTip(FWindow->FKeywords->index(0, TKeywordModel::colTotal));
        QVERIFY2(tip.endsWith(QStringLiteral(" UTC by %1.").arg(seen.Profile)), qPrintable(tip));
        QVERIFY2(tip.startsWith(QStringLiteral("Answered ")), qPrintable(tip));
    }
}

void TestResults::filesComeBackByteForByte_data()
{
    QTest::addColumn<bool>("volumes");
    QTest::addColumn<bool>("statusColumns");
    QTest::addColumn<bool>("controls"); // NUL and line breaks
    QTest::newRow("plain") << false << false << true;
    QTest::newRow("with volumes") << true << false << true;
    QTest::newRow("with status columns") << false << true << false;
    QTest::newRow("with status columns, NUL and line breaks") << false << true << true;
}

// The table is written, the program's reader of that file reads it back into a table, and that
// table written again gives the same bytes: every outcome (status columns), volumes (0 included),
// and keywords and texts with NUL, line breaks, quotes, formulas and invalid UTF-8.
void TestResults::filesComeBackByteForByte()
{
    QFETCH(bool, volumes);
    QFETCH(bool, statusColumns);
    QFETCH(bool, controls);
    const TMeasurementTable table = OddTable(volumes, controls);
    const QByteArray written = CsvOf(table, volumes, statusColumns);
    QVERIFY(written.startsWith("\"Keyword\",\"Total Results\","));

    QByteArray again;
    if (statusColumns) {
        // --resume's reader of a file written with --status-columns.
        const QString path = FFolder->filePath(QStringLiteral("out.csv"));
        QVERIFY(WriteFile(path, written));
        const TEarlierRead read = ReadEarlierOutput(path);
        QVERIFY2(read.Ok, qPrintable(read.ErrorText));
        TCliRows rows;
        for (const TEarlierRow& row : read->Rows) rows.AddEarlierRow(row);
        again = CsvOf(rows.Table(), false, true);
    } else {
        // Open project... and the chart's reader of an export.
        TKeywordModel model;
        const TResult<> loaded = LoadResultsCsv(written, model);
        QVERIFY2(loaded, qPrintable(loaded.ErrorText));
        QCOMPARE(model.ShowsScoreColumns(), volumes);
        again = CsvOf(model.Table(), model.ShowsScoreColumns(), false);
    }
    QCOMPARE(again, written);
}

// JSON lines: one object a line whatever the texts hold, the keyword and cells as people read
// them, every outcome word, the volume and KGR as numbers or null.
void TestResults::jsonLinesHoldOneRowALine()
{
    const TMeasurementTable table = OddTable(true);
    TResultsFileLayout layout;
    layout.ScoreColumns = true;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(WriteResultsJsonLines(buffer, table, layout));
    QVERIFY(bytes.endsWith('\n'));
    const QByteArrayList lines = bytes.chopped(1).split('\n');
    QCOMPARE(lines.size(), table.RowCount());
    for (int row = 0; row < table.RowCount(); ++row) {
        QJsonParseError error;
        const QJsonObject object = QJsonDocument::fromJson(lines[row], &error).object();
        QVERIFY2(error.error == QJsonParseError::NoError, lines[row].constData());
        QCOMPARE(object.value("keyword").toString(), BytesToDisplay(table.Keyword(row)));
        const QJsonObject outcomes = object.value("outcomes").toObject();
        for (int cell = 0; cell < ResultColumnCount; ++cell) {
            const QString name = QLatin1String(ResultColumns[size_t(cell)].Name);
            QCOMPARE(object.value(name).toString(), BytesToDisplay(table.CellText(row, cell)));
            QCOMPARE(outcomes.value(name).toString(), OutcomeWord(table.CellOutcome(row, cell)));
        }
        if (table.Volume(row) == NoVolume) {
            QVERIFY(object.value("volume").isNull());
            QVERIFY(object.value("kgr").isNull());
        } else {
            QCOMPARE(object.value("volume").toInteger(), table.Volume(row));
        }
    }
}

void TestResults::tableCountsDuplicateRows_data()
{
    QTest::addColumn<QByteArrayList>("keywords");
    QTest::addColumn<int>("duplicates");
    QTest::addColumn<std::vector<int>>("moved");
    QTest::newRow("none") << QByteArrayList{} << 0 << std::vector<int>{};
    QTest::newRow("distinct") << QByteArrayList{"a", "b"} << 0 << std::vector<int>{0, 1};
    QTest::newRow("three times") << QByteArrayList{"a", "a", "a"} << 2 << std::vector<int>{0, -1, -1};
    QTest::newRow("byte for byte: case and blanks count")
        << QByteArrayList{"shoes", "Shoes", "shoes ", "caf\xE9", "caf\xC3\xA9"} << 0 << std::vector<int>{0, 1, 2, 3, 4};
    QTest::newRow("interleaved") << QByteArrayList{"x", "y", "x", "y", "x"} << 3 << std::vector<int>{0, 1, -1, -1, -1};
}

void TestResults::tableCountsDuplicateRows()
{
    QFETCH(QByteArrayList, keywords);
    QFETCH(int, duplicates);
    QFETCH(std::vector<int>, moved);
    TMeasurementTable table;
    for (const QByteArray& keyword : keywords) table.AppendRow(keyword);
    QCOMPARE(table.DuplicateRowCount(), duplicates);
    QCOMPARE(table.RemoveDuplicateRows(), moved);
    QCOMPARE(table.RowCount(), int(keywords.size()) - duplicates);
    QCOMPARE(table.DuplicateRowCount(), 0);
}

// The first row of a keyword stays; its empty cells and missing volume take what the rows removed
// have, the first that has it winning; what it has itself stays; the selection stays on the rows kept.
void TestResults::tableRemovesDuplicateRows()
{
    TMeasurementTable table;
    table.AppendKeywords({"shoes", "hats", "shoes", "shoes"});
    table.SetCellText(0, 0, "10");
    table.SetCellResult(0, 0, {TCellOutcome::Counted, 0, {}});
    table.SetCellResult(0, 1, {TCellOutcome::Failed, 500, QStringLiteral("Server error.")});
    table.SetCellText(2, 0, "99");
    table.SetCellText(2, 1, "20");
    table.SetCellResult(2, 1, {TCellOutcome::Counted, 0, {}});
    table.SetCellSource(2, 1, {222, QStringLiteral("serpapi-google")});
    table.SetVolume(2, 50);
    table.SetVolumeSource(2, {QStringLiteral("planner.csv"), 333});
    table.SetCellText(3, 1, "30");
    table.SetCellText(3, 2, "40");
    table.SetCellResult(3, 2, {TCellOutcome::NoCount, 0, {}});
    table.SetVolume(3, 70);
    table.SetRangeSelected(1, 1, true);
    table.SetRangeSelected(3, 3, true);

    QCOMPARE(table.DuplicateRowCount(), 2);
    QCOMPARE(table.RemoveDuplicateRows(), (std::vector<int>{0, 1, -1, -1}));
    QCOMPARE(table.RowCount(), 2);
    QCOMPARE(table.Keyword(0), "shoes");
    QCOMPARE(table.Keyword(1), "hats");
    QCOMPARE(table.CellText(0, 0), "10"); // its own count stays
    QCOMPARE(table.CellText(0, 1), "20"); // the first removed row with a text there
    QCOMPARE(table.CellOutcome(0, 1), TCellOutcome::Counted);
    QCOMPARE(table.CellResult(0, 1).Reason, QString());
    QCOMPARE(table.CellSource(0, 1), (TCellSource{222, QStringLiteral("serpapi-google")}));
    QCOMPARE(table.CellText(0, 2), "40");
    QCOMPARE(table.CellOutcome(0, 2), TCellOutcome::NoCount);
    QCOMPARE(table.CellText(0, 3), QByteArray());
    QCOMPARE(table.Volume(0), int64_t(50));
    QCOMPARE(table.VolumeSource(0), (TVolumeSource{QStringLiteral("planner.csv"), 333}));
    QCOMPARE(table.VolumeRowCount(), 1);
    QCOMPARE(table.SelectedPositions(), std::vector<int>{1});
    QCOMPARE(table.SelectedCount(), 1);
}

// Sources, statuses and volume sources travel with their rows when the table is sorted and rows
// are deleted, and a row that loses its last detail gives its memory back.
void TestResults::tableKeepsSourcesThroughSortAndDelete()
{
    TMeasurementTable table;
    table.AppendKeywords({"c", "a", "b"});
    table.SetCellText(0, 1, "30");
    table.SetCellSource(0, 1, {111, QStringLiteral("serpapi-google")});
    table.SetCellResult(2, 4, {TCellOutcome::Blocked, 429, QStringLiteral("Too many requests.")});
    table.SetVolume(1, 40);
    table.SetVolumeSource(1, {QStringLiteral("planner.csv"), 222});

    table.Reorder(table.SortOrder(TMeasurementTable::FieldKeyword, true)); // a, b, c
    QCOMPARE(table.Keyword(0), "a");
    QCOMPARE(table.VolumeSource(0), (TVolumeSource{QStringLiteral("planner.csv"), 222}));
    QCOMPARE(table.CellResult(1, 4).HttpStatus, 429);
    QCOMPARE(table.CellSource(2, 1), (TCellSource{111, QStringLiteral("serpapi-google")}));
    QCOMPARE(table.CellText(2, 1), "30");

    table.SetRangeSelected(0, 1, true);
    const std::vector<int> moved = table.DeleteSelected();
    QCOMPARE(moved, (std::vector<int>{-1, -1, 0}));
    QCOMPARE(table.RowCount(), 1);
    QCOMPARE(table.VolumeRowCount(), 0);
    QCOMPARE(table.VolumeSource(0), TVolumeSource{});
    QCOMPARE(table.CellSource(0, 1).Profile, QStringLiteral("serpapi-google"));

    // A counted answer keeps its source but no reason or status.
    table.SetCellResult(0, 1, {TCellOutcome::Counted, 200, QStringLiteral("ignored")});
    QCOMPARE(table.CellResult(0, 1).Reason, QString());
    QCOMPARE(table.CellResult(0, 1).HttpStatus, 0);
    QCOMPARE(table.CellSource(0, 1).AnsweredAtMs, qint64(111));
}

void TestResults::toolTipEndsWithTheSource_data()
{
    QTest::addColumn<int>("outcome");
    QTest::addColumn<qint64>("at");
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("sourceLine"); // empty: no source is shown
    const qint64 at = QDateTime(QDate(2027, 1, 2), QTime(9, 15, 7), QTimeZone::utc()).toMSecsSinceEpoch();
    QTest::newRow("counted") << int(TCellOutcome::Counted) << at << "serpapi-google"
                             << "Answered 2027-01-02 09:15:07 UTC by serpapi-google.";
    QTest::newRow("no count") << int(TCellOutcome::NoCount) << at << "google-classic"
                              << "Answered 2027-01-02 09:15:07 UTC by google-classic.";
    QTest::newRow("profile only") << int(TCellOutcome::Counted) << qint64(0) << "api"
                                  << "Answered by api.";
    QTest::newRow("no source") << int(TCellOutcome::NoCount) << qint64(0) << ""
                               << "";
}

// The result cell's tooltip says what it said before, then when (UTC) and by which profile the
// cell was answered; the model signals the change of source.
void TestResults::toolTipEndsWithTheSource()
{
    QFETCH(int, outcome);
    QFETCH(qint64, at);
    QFETCH(QString, profile);
    QFETCH(QString, sourceLine);
    TKeywordModel model;
    model.AppendKeywords({"kw"});
    model.SetSubItem(0, 1, "12");
    model.SetCellResult(0, 1, {TCellOutcome(outcome), 0, {}});
    const QString before = TResultsGrid::OutcomeToolTip(model.CellResult(0, 1));
    int changed = 0;
    connect(&model, &TKeywordModel::dataChanged, this,
            [&](const QModelIndex& From, const QModelIndex&, const QList<int>& Roles) {
                changed +=
                    From == model.index(0, TKeywordModel::colInUrl) && Roles.contains(TKeywordModel::AnsweredAtRole);
            });
    model.SetCellSource(0, 1, {at, profile});
    QCOMPARE(changed, 1);
    const QString tip = TResultsGrid::CellToolTip(model.index(0, TKeywordModel::colInUrl));
    if (sourceLine.isEmpty())
        QCOMPARE(tip, before);
    else if (before.isEmpty())
        QCOMPARE(tip, sourceLine);
    else
        QCOMPARE(tip, before + QLatin1Char('\n') + sourceLine);
    QCOMPARE(TResultsGrid::CellToolTip(model.index(0, TKeywordModel::colTotal)), QString()); // no source there
}

QTEST_MAIN(TestResults)
#include "TestResults.moc"
