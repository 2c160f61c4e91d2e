// Search volumes and the keyword golden ratio: reading volume files, joining them to the grid, the
// score with its bands, the two score columns (shown, sorted, typed into, exported).

#include "keywords/CsvExport.h"
#include "keywords/KeywordModel.h"
#include "keywords/KeywordScore.h"
#include "keywords/VolumeImport.h"

#include <QAbstractItemModelTester>
#include <QBuffer>
#include <QSignalSpy>
#include <QTest>

#include <optional>

Q_DECLARE_METATYPE(std::optional<int64_t>)

namespace {

using TEntries = QList<QPair<QByteArray, qint64>>;

QByteArray Utf16(const QString& Text, bool BigEndian = false)
{
    QByteArray bytes = BigEndian ? QByteArray("\xFE\xFF", 2) : QByteArray("\xFF\xFE", 2);
    for (const QChar c : Text) {
        const char high = char(c.unicode() >> 8);
        const char low = char(c.unicode() & 0xff);
        bytes.append(BigEndian ? high : low).append(BigEndian ? low : high);
    }
    return bytes;
}

// A keyword planner export as it is downloaded: two title lines, then the header.
QByteArray PlannerExport(bool BigEndian = false)
{
    return Utf16(QStringLiteral("Keyword Stats 2024-05-01 at 09_12_44\r\n"
                                "All locations, English\r\n"
                                "Keyword\tCurrency\tAvg. monthly searches\tThree month change\r\n"
                                "best pizza dough\tUSD\t1,300\t0%\r\n"
                                "pizza stone care\tUSD\t210\t-20%\r\n"
                                "pizza\tUSD\t1M \u2013 10M\t0%\r\n"
                                "pizza oven\tUSD\t\t0%\r\n"
                                "\u00e9pices pizza\tUSD\t90\t0%\r\n"),
                 BigEndian);
}

TEntries Entries(const TVolumeFile& File)
{
    TEntries entries;
    for (const TVolumeEntry& entry : File->Entries) entries.append({entry.Keyword, qint64(entry.Volume)});
    return entries;
}

QByteArray ExportBytes(const TKeywordModel& Model)
{
    QStringList captions;
    for (int column = 0; column < TKeywordModel::ColumnCount; ++column)
        captions.append(TKeywordModel::ColumnCaption(column));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    WriteCsvExport(buffer, Model, captions, ScoreColumnsForExport(Model));
    return bytes;
}

// What a grid's rows hold, as "keyword=volume" ("keyword=" without one), top to bottom.
QByteArrayList KeywordsWithVolumes(const TKeywordModel& Model)
{
    QByteArrayList rows;
    for (int row = 0; row < Model.RowCount(); ++row)
        rows.append(Model.CellText(row, TKeywordModel::colKeyword) + '=' +
                    Model.ScoreText(row, TKeywordModel::colVolume));
    return rows;
}

// Things done to a grid that move, remove or add rows.
enum class TRowStep {
    SortByKeyword,
    SortByKeywordDescending,
    SortByVolumeDescending,
    DeleteBAndC, // selects rows b and c wherever they are, and deletes them
    DeleteDAndE,
    AppendFAndG,
    DeleteAllThenAppendFAndG,
    JoinAAndZ,          // a gets 5, z is added with 7
    SetVolumeOfLastRow, // to 3
};

void Apply(TKeywordModel& Model, TRowStep Step)
{
    const auto deleteRows = [&](const QByteArrayList& Keywords) {
        for (int row = 0; row < Model.RowCount(); ++row)
            Model.SetSelected(row, Keywords.contains(Model.CellText(row, TKeywordModel::colKeyword)));
        Model.DeleteSelected();
    };
    switch (Step) {
    case TRowStep::SortByKeyword: Model.Sort(TKeywordModel::colKeyword, true); break;
    case TRowStep::SortByKeywordDescending: Model.Sort(TKeywordModel::colKeyword, false); break;
    case TRowStep::SortByVolumeDescending: Model.Sort(TKeywordModel::colVolume, false); break;
    case TRowStep::DeleteBAndC: deleteRows({"b", "c"}); break;
    case TRowStep::DeleteDAndE: deleteRows({"d", "e"}); break;
    case TRowStep::AppendFAndG: Model.AppendKeywords(QByteArrayList{"f", "g"}); break;
    case TRowStep::DeleteAllThenAppendFAndG:
        Model.DeleteAll();
        Model.AppendKeywords(QByteArrayList{"f", "g"});
        break;
    case TRowStep::JoinAAndZ: JoinVolumes(Model, {{"a", 5}, {"z", 7}}, TNewKeywords::Add); break;
    case TRowStep::SetVolumeOfLastRow: Model.SetVolume(Model.RowCount() - 1, 3); break;
    }
}

const QByteArray SevenHeader = "\"Keyword\",\"Total Results\",\"InUrl Results\",\"InAnchor Results\","
                               "\"InTitle Results\",\"AllInTitle Results\",\"Google Ads Results\"";

} // namespace

class TestKeywordScore : public QObject {
    Q_OBJECT
private slots:
    void volumeFiles_data();
    void volumeFiles();
    void skippedText();
    void joinVolumes_data();
    void joinVolumes();

    void parseVolume_data();
    void parseVolume();
    void readCount_data();
    void readCount();
    void kgr_data();
    void kgr();
    void bandWithinTheMethod_data();
    void bandWithinTheMethod();

    void scoreColumnsFollowVolumes();
    void scoreColumnsSortAsNumbers_data();
    void scoreColumnsSortAsNumbers();
    void volumesFollowTheirRows_data();
    void volumesFollowTheirRows();
    void typingAVolume_data();
    void typingAVolume();
    void kgrFollowsTheAllInTitleCell();
    void exportWithScoreColumns();
};

// ---- volume files ------------------------------------------------------------------------------

void TestKeywordScore::volumeFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<TEntries>("entries");
    QTest::addColumn<int>("notWhole");
    QTest::addColumn<int>("blankVolume");
    QTest::addColumn<int>("blankKeyword");

    const TEntries planner{{"best pizza dough", 1300}, {"pizza stone care", 210}, {"\xC3\xA9pices pizza", 90}};
    QTest::newRow("planner export, UTF-16 LE with title lines") << PlannerExport() << planner << 1 << 1 << 0;
    QTest::newRow("planner export, UTF-16 BE") << PlannerExport(true) << planner << 1 << 1 << 0;
    QTest::newRow("UTF-16 LE without a byte-order mark") << PlannerExport().mid(2) << planner << 1 << 1 << 0;
    QTest::newRow("comma, quotes, thousands separators")
        << QByteArray("Keyword,Volume,CPC\r\n\"pizza, cheap\",\"1,300\",0.5\r\nplain,\"12 500\",1\r\n")
        << TEntries{{"pizza, cheap", 1300}, {"plain", 12500}} << 0 << 0 << 0;
    QTest::newRow("semicolon, UTF-8 with BOM, any letter case")
        << QByteArray("\xEF\xBB\xBFQUERY;search volume\n\"caf\xC3\xA9 \"\"noir\"\"\";1.300\nkaffee;40\n")
        << TEntries{{"caf\xC3\xA9 \"noir\"", 1300}, {"kaffee", 40}} << 0 << 0 << 0;
    QTest::newRow("tab, volume before the keyword, CR only")
        << QByteArray("Volume\tTerm\r250\tgarden hose\r0\tgarden gnome\r")
        << TEntries{{"garden hose", 250}, {"garden gnome", 0}} << 0 << 0 << 0;
    QTest::newRow("quoted line end inside a keyword")
        << QByteArray("keyword,volume\n\"two\nlines\",5\n") << TEntries{{"two\nlines", 5}} << 0 << 0 << 0;
    QTest::newRow("ranges, fractions, blanks and a total line skipped")
        << QByteArray("Keyword,Volume\na,1K - 10K\nb,12.5\nc,\nd,  \n,900\ne,7\n,\n") << TEntries{{"e", 7}} << 2 << 2
        << 1;
    QTest::newRow("keywords keep their blanks; a repeated keyword keeps both rows")
        << QByteArray("keyword,volume\n pad ,3\nx,1\nx,2\n") << TEntries{{" pad ", 3}, {"x", 1}, {"x", 2}} << 0 << 0
        << 0;
    QTest::newRow("header only") << QByteArray("Keyword,Volume\r\n") << TEntries{} << 0 << 0 << 0;
}

void TestKeywordScore::volumeFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(TEntries, entries);
    const TVolumeFile file = ParseVolumeFile(bytes, QStringLiteral("volumes.csv"));
    QVERIFY2(file.Ok, qPrintable(file.ErrorText));
    QCOMPARE(Entries(file), entries);
    QTEST(file->SkippedNotWhole, "notWhole");
    QTEST(file->SkippedBlankVolume, "blankVolume");
    QTEST(file->SkippedBlankKeyword, "blankKeyword");
}

void TestKeywordScore::skippedText()
{
    const TVolumeFile file = ParseVolumeFile("Keyword,Volume\na,1K - 10K\nb,\nc,3\nd,1.5\n");
    QCOMPARE(file->SkippedCount(), 3);
    QCOMPARE(file->SkippedText(), QStringLiteral("3 rows skipped: 2 without a whole number (a range such as "
                                                 "\"1K \u2013 10K\", or a fraction), 1 with a blank volume"));
    QCOMPARE(ParseVolumeFile("Keyword,Volume\nc,3\n")->SkippedText(), QString());

    // A file without the two columns is refused, naming the file; a plain keyword list is one.
    for (const QByteArray& bytes : {QByteArray("alpha\nbeta\n"), QByteArray("Keyword,Clicks\na,1\n"), QByteArray()}) {
        const TVolumeFile refused = ParseVolumeFile(bytes, QStringLiteral("list.txt"));
        QVERIFY(!refused.Ok);
        QVERIFY2(refused.ErrorText.contains(QStringLiteral("list.txt")), qPrintable(refused.ErrorText));
    }
    const TVolumeFile missing = ReadVolumeFile(QStringLiteral("/nonexistent/volumes.csv"));
    QVERIFY(!missing.Ok);
    QVERIFY(!missing.ErrorText.isEmpty());
}

void TestKeywordScore::joinVolumes_data()
{
    QTest::addColumn<QByteArrayList>("grid");
    QTest::addColumn<TEntries>("file");
    QTest::addColumn<bool>("addNew");
    QTest::addColumn<QByteArrayList>("rows");
    QTest::addColumn<QList<qint64>>("volumes");
    QTest::addColumn<int>("matched");
    QTest::addColumn<int>("added");

    const QByteArrayList grid{"a", "b", "a", "c "};
    const TEntries file{{"b", 10}, {"a", 20}, {"d", 30}, {"c", 5}, {"d", 40}, {"e", 1}};
    QTest::newRow("matches, duplicates in the grid, new keywords added once with their last volume")
        << grid << file << true << QByteArrayList{"a", "b", "a", "c ", "d", "c", "e"}
        << QList<qint64>{20, 10, 20, NoVolume, 40, 5, 1} << 3 << 3;
    QTest::newRow("new keywords ignored")
        << grid << file << false << grid << QList<qint64>{20, 10, 20, NoVolume} << 3 << 0;
    QTest::newRow("empty grid") << QByteArrayList{} << TEntries{{"x", 0}} << true << QByteArrayList{"x"}
                                << QList<qint64>{0} << 0 << 1;
}

void TestKeywordScore::joinVolumes()
{
    QFETCH(QByteArrayList, grid);
    QFETCH(TEntries, file);
    QFETCH(bool, addNew);
    TKeywordModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.AppendKeywords(grid);
    std::vector<TVolumeEntry> entries;
    for (const auto& [keyword, volume] : file) entries.push_back({keyword, volume});

    const TVolumeJoin join = JoinVolumes(model, entries, addNew ? TNewKeywords::Add : TNewKeywords::Ignore);
    QByteArrayList rows;
    QList<qint64> volumes;
    for (int row = 0; row < model.RowCount(); ++row) {
        rows.append(model.CellText(row, TKeywordModel::colKeyword));
        volumes.append(model.Volume(row));
    }
    QTEST(rows, "rows");
    QTEST(volumes, "volumes");
    QTEST(join.MatchedRows, "matched");
    QTEST(join.AddedRows, "added");
    QCOMPARE(join.IgnoredKeywords, addNew ? 0 : 3); // "c" is not "c "
}

// ---- numbers and the score ---------------------------------------------------------------------

void TestKeywordScore::parseVolume_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<int64_t>>("volume");
    const std::optional<int64_t> none;
    QTest::newRow("digits") << "250" << std::optional<int64_t>(250);
    QTest::newRow("blanks around") << "  90 " << std::optional<int64_t>(90);
    QTest::newRow("comma groups") << "1,300,000" << std::optional<int64_t>(1300000);
    QTest::newRow("blank group") << "1 300" << std::optional<int64_t>(1300);
    QTest::newRow("no-break blank") << QStringLiteral("1\u00a0300") << std::optional<int64_t>(1300);
    QTest::newRow("dot groups") << "1.300" << std::optional<int64_t>(1300);
    QTest::newRow("zero") << "0" << std::optional<int64_t>(0);
    QTest::newRow("blank") << "" << none;
    QTest::newRow("range") << QStringLiteral("1K \u2013 10K") << none;
    QTest::newRow("fraction") << "12.5" << none;
    QTest::newRow("short group") << "1,30" << none;
    QTest::newRow("long first group") << "1300,000" << none;
    QTest::newRow("mixed separators") << "1,300.000" << none;
    QTest::newRow("separator at the end") << "1,300," << none;
    QTest::newRow("negative") << "-5" << none;
    QTest::newRow("too large") << "99999999999999999999" << none;
}

void TestKeywordScore::parseVolume()
{
    QFETCH(QString, text);
    QTEST(ParseVolume(text), "volume");
}

void TestKeywordScore::readCount_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<std::optional<int64_t>>("count");
    QTest::newRow("grouped") << QByteArray("54,312") << std::optional<int64_t>(54312);
    QTest::newRow("plain") << QByteArray("54312") << std::optional<int64_t>(54312);
    QTest::newRow("with words") << QByteArray("About 1,230 results") << std::optional<int64_t>(1230);
    QTest::newRow("blank groups") << QByteArray("1 230 000") << std::optional<int64_t>(1230000);
    QTest::newRow("zero") << QByteArray("0") << std::optional<int64_t>(0);
    QTest::newRow("empty") << QByteArray() << std::optional<int64_t>();
    QTest::newRow("no digits") << QByteArray("n/a") << std::optional<int64_t>();
}

void TestKeywordScore::readCount()
{
    QFETCH(QByteArray, text);
    QTEST(ReadCount(text), "count");
}

void TestKeywordScore::kgr_data()
{
    QTest::addColumn<QByteArray>("allInTitle");
    QTest::addColumn<qint64>("volume");
    QTest::addColumn<QByteArray>("text"); // empty: no score
    QTest::addColumn<int>("band");
    QTest::addColumn<bool>("aboveLimit");
    const int easy = int(TKgrBand::Easy);
    const int possible = int(TKgrBand::Possible);
    const int competitive = int(TKgrBand::Competitive);
    QTest::newRow("easy") << QByteArray("20") << qint64(100) << QByteArray("0.20") << easy << false;
    QTest::newRow("no allintitle page at all") << QByteArray("0") << qint64(90) << QByteArray("0.00") << easy << false;
    QTest::newRow("0.25 is possible") << QByteArray("25") << qint64(100) << QByteArray("0.25") << possible << false;
    QTest::newRow("shown 0.25, yet below it")
        << QByteArray("About 1,230") << qint64(4936) << QByteArray("0.25") << easy << true;
    QTest::newRow("1 is possible") << QByteArray("250") << qint64(250) << QByteArray("1.00") << possible << false;
    QTest::newRow("above 1") << QByteArray("54,312") << qint64(250) << QByteArray("217.25") << competitive << false;
    QTest::newRow("just above 1") << QByteArray("101") << qint64(100) << QByteArray("1.01") << competitive << false;
    QTest::newRow("volume above 250") << QByteArray("10") << qint64(251) << QByteArray("0.04") << easy << true;
    QTest::newRow("no volume") << QByteArray("10") << qint64(NoVolume) << QByteArray() << 0 << false;
    QTest::newRow("volume 0") << QByteArray("10") << qint64(0) << QByteArray() << 0 << false;
    QTest::newRow("allintitle not counted") << QByteArray() << qint64(100) << QByteArray() << 0 << false;
}

void TestKeywordScore::kgr()
{
    QFETCH(QByteArray, allInTitle);
    QFETCH(qint64, volume);
    QFETCH(QByteArray, text);
    const std::optional<TKgr> kgr = ComputeKgr(allInTitle, volume);
    QCOMPARE(kgr.has_value(), !text.isEmpty());
    if (!kgr) return;
    QCOMPARE(kgr->Text(), text);
    QTEST(int(kgr->Band()), "band");
    QTEST(kgr->AboveVolumeLimit(), "aboveLimit");
    QTEST(KgrToolTip(*kgr).contains(QStringLiteral("not meant for it")), "aboveLimit");
}

void TestKeywordScore::bandWithinTheMethod_data()
{
    QTest::addColumn<QByteArray>("allInTitle");
    QTest::addColumn<qint64>("volume");
    QTest::addColumn<int>("shownBand");
    QTest::addColumn<bool>("easyWithinMethod"); // chosen by "Select easy keywords within the method"
    const int easy = int(TKgrBand::Easy);
    const int possible = int(TKgrBand::Possible);
    const int competitive = int(TKgrBand::Competitive);
    const int outside = int(TKgrBand::OutsideMethod);
    QTest::newRow("100, easy") << QByteArray("10") << qint64(100) << easy << true;
    QTest::newRow("250, easy: the limit is inside") << QByteArray("62") << qint64(250) << easy << true;
    QTest::newRow("250, possible") << QByteArray("63") << qint64(250) << possible << false;
    QTest::newRow("100, competitive") << QByteArray("101") << qint64(100) << competitive << false;
    QTest::newRow("251, easy ratio: outside") << QByteArray("10") << qint64(251) << outside << false;
    QTest::newRow("2400, easy ratio: outside") << QByteArray("120") << qint64(2400) << outside << false;
    QTest::newRow("2400, competitive ratio: outside") << QByteArray("9,000") << qint64(2400) << outside << false;
}

void TestKeywordScore::bandWithinTheMethod()
{
    QFETCH(QByteArray, allInTitle);
    QFETCH(qint64, volume);
    QFETCH(int, shownBand);
    QFETCH(bool, easyWithinMethod);
    const std::optional<TKgr> kgr = ComputeKgr(allInTitle, volume);
    QVERIFY(kgr);
    QCOMPARE(int(kgr->ShownBand()), shownBand);
    QCOMPARE(KgrToolTip(*kgr).startsWith(QStringLiteral("Outside the method")),
             shownBand == int(TKgrBand::OutsideMethod));
    // The grid and the chart colour it by the shown band; green is the easy band's alone.
    QCOMPARE(KgrBandTint(kgr->ShownBand()) == KgrBandTint(TKgrBand::Easy), shownBand == int(TKgrBand::Easy));

    // The row between two that are easy within the method; the other three bands select none.
    TKeywordModel model;
    model.AppendKeywords(QByteArrayList{"before", "row", "after", "no score"});
    for (int row : {0, 2}) {
        model.SetSubItem(row, TKeywordModel::colAllInTitle - 1, "1");
        model.SetVolume(row, 50);
    }
    model.SetSubItem(1, TKeywordModel::colAllInTitle - 1, allInTitle);
    model.SetVolume(1, volume);
    QCOMPARE(model.index(1, TKeywordModel::colKgr).data(TKeywordModel::KgrBandRole).toInt(), shownBand);
    model.SetSelected(3, true);
    QSignalSpy changed(&model, &TKeywordModel::SelectionChanged);
    QCOMPARE(model.SelectEasyWithinMethod(), easyWithinMethod ? 3 : 2);
    QCOMPARE(model.SelectedPositions(), easyWithinMethod ? (std::vector<int>{0, 1, 2}) : (std::vector<int>{0, 2}));
    QCOMPARE(changed.size(), 1);
    QCOMPARE(model.SelectedCount(), easyWithinMethod ? 3 : 2);
}

// ---- the score columns in the model -------------------------------------------------------------

void TestKeywordScore::scoreColumnsFollowVolumes()
{
    TKeywordModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.AppendKeywords(QByteArrayList{"a", "b", "c"});
    QCOMPARE(model.columnCount(), 7);

    QSignalSpy inserted(&model, &QAbstractItemModel::columnsInserted);
    model.SetVolume(1, 90);
    QCOMPARE(inserted.size(), 1);
    QCOMPARE(model.columnCount(), 9);
    QCOMPARE(model.headerData(7, Qt::Horizontal).toString(), QStringLiteral("Search Volume"));
    QCOMPARE(model.headerData(8, Qt::Horizontal).toString(), QStringLiteral("KGR"));
    model.SetSubItem(1, TKeywordModel::colAllInTitle - 1, "9");
    QCOMPARE(model.index(1, TKeywordModel::colVolume).data().toString(), QStringLiteral("90"));
    QCOMPARE(model.index(1, TKeywordModel::colKgr).data().toString(), QStringLiteral("0.10"));
    QCOMPARE(model.index(1, TKeywordModel::colKgr).data(TKeywordModel::KgrBandRole).toInt(), int(TKgrBand::Easy));
    QVERIFY(model.index(1, TKeywordModel::colKgr).data(Qt::ToolTipRole).toString().contains("below 0.25"));
    QCOMPARE(model.index(0, TKeywordModel::colKgr).data().toString(), QString());
    QVERIFY(!model.index(0, TKeywordModel::colKgr).data(TKeywordModel::KgrBandRole).isValid());

    // The columns go when the last row with a volume goes, by deletion or by clearing it.
    model.SetVolume(2, 5);
    model.SetSelected(1, true);
    model.DeleteSelected();
    QCOMPARE(model.columnCount(), 9);
    model.SetVolume(1, NoVolume); // the former row 2
    QCOMPARE(model.columnCount(), 7);
    model.SetVolume(0, 1);
    model.DeleteAll();
    QCOMPARE(model.columnCount(), 7);
    QVERIFY(!model.ShowsScoreColumns());
}

void TestKeywordScore::scoreColumnsSortAsNumbers_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("ascending");
    QTest::addColumn<QByteArrayList>("order");
    // Rows: keyword, allintitle, volume (-1: none).
    QTest::newRow("volume ascending, missing first")
        << TKeywordModel::colVolume << true << QByteArrayList{"none", "v99", "v100", "v1300"};
    QTest::newRow("volume descending") << TKeywordModel::colVolume << false
                                       << QByteArrayList{"v1300", "v100", "v99", "none"};
    QTest::newRow("kgr ascending") << TKeywordModel::colKgr << true << QByteArrayList{"none", "v1300", "v100", "v99"};
    QTest::newRow("text columns still sort as text")
        << int(TKeywordModel::colAllInTitle) << true << QByteArrayList{"none", "v1300", "v100", "v99"};
}

void TestKeywordScore::scoreColumnsSortAsNumbers()
{
    QFETCH(int, column);
    QFETCH(bool, ascending);
    TKeywordModel model;
    model.AppendKeywords(QByteArrayList{"v100", "none", "v1300", "v99"});
    // KGR: 50/100 = 0.5, none, 100/1300 = 0.08, 90/99 = 0.91; as text "100" < "50" < "90".
    const QByteArrayList allInTitle{"50", "", "100", "90"};
    const QList<qint64> volumes{100, NoVolume, 1300, 99};
    for (int row = 0; row < 4; ++row) {
        model.SetSubItem(row, TKeywordModel::colAllInTitle - 1, allInTitle[row]);
        model.SetVolume(row, volumes[row]);
    }
    model.SetSelected(2, true); // the selection moves with its row
    model.Sort(column, ascending);
    QByteArrayList order;
    for (int row = 0; row < model.RowCount(); ++row) order.append(model.CellText(row, 0));
    QTEST(order, "order");
    QCOMPARE(model.SelectedCount(), 1);
    QCOMPARE(model.CellText(model.SelectedPositions().front(), 0), QByteArray("v1300"));
}

void TestKeywordScore::volumesFollowTheirRows_data()
{
    QTest::addColumn<QList<TRowStep>>("steps");
    QTest::addColumn<QByteArrayList>("rows");
    QTest::addColumn<bool>("scoreShown");
    // The grid starts as c=30, a, d=40, b=10, e.
    using S = TRowStep;
    QTest::newRow("sort by keyword") << QList{S::SortByKeyword} << QByteArrayList{"a=", "b=10", "c=30", "d=40", "e="}
                                     << true;
    QTest::newRow("sort descending, then by volume") << QList{S::SortByKeywordDescending, S::SortByVolumeDescending}
                                                     << QByteArrayList{"d=40", "c=30", "b=10", "e=", "a="} << true;
    QTest::newRow("delete selected") << QList{S::DeleteBAndC} << QByteArrayList{"a=", "d=40", "e="} << true;
    QTest::newRow("sort, delete, sort back") << QList{S::SortByKeyword, S::DeleteDAndE, S::SortByVolumeDescending}
                                             << QByteArrayList{"c=30", "b=10", "a="} << true;
    QTest::newRow("appended rows have none") << QList{S::DeleteBAndC, S::AppendFAndG, S::SetVolumeOfLastRow}
                                             << QByteArrayList{"a=", "d=40", "e=", "f=", "g=3"} << true;
    QTest::newRow("join into a grid with volumes")
        << QList{S::SortByKeyword, S::JoinAAndZ} << QByteArrayList{"a=5", "b=10", "c=30", "d=40", "e=", "z=7"} << true;
    QTest::newRow("rows after Delete All have none")
        << QList{S::DeleteAllThenAppendFAndG} << QByteArrayList{"f=", "g="} << false;
    QTest::newRow("delete every row with a volume, then set one")
        << QList{S::DeleteBAndC, S::DeleteDAndE, S::AppendFAndG, S::SetVolumeOfLastRow}
        << QByteArrayList{"a=", "f=", "g=3"} << true;
    QTest::newRow("delete every row with a volume")
        << QList{S::DeleteBAndC, S::DeleteDAndE} << QByteArrayList{"a="} << false;
}

void TestKeywordScore::volumesFollowTheirRows()
{
    QFETCH(QList<TRowStep>, steps);
    TKeywordModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.AppendKeywords(QByteArrayList{"c", "a", "d", "b", "e"});
    model.SetVolumes({{0, 30}, {2, 40}, {3, 10}});
    for (const TRowStep step : steps) Apply(model, step);
    QTEST(KeywordsWithVolumes(model), "rows");
    QTEST(model.ShowsScoreColumns(), "scoreShown");
    QCOMPARE(model.columnCount(), model.ShowsScoreColumns() ? 9 : 7);
}

void TestKeywordScore::typingAVolume_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<qint64>("volume");
    QTest::newRow("digits") << "480" << true << qint64(480);
    QTest::newRow("thousands") << "1,300" << true << qint64(1300);
    QTest::newRow("empty clears") << "" << true << qint64(NoVolume);
    QTest::newRow("range refused") << "10 - 100" << false << qint64(70);
    QTest::newRow("word refused") << "many" << false << qint64(70);
}

void TestKeywordScore::typingAVolume()
{
    QFETCH(QString, typed);
    TKeywordModel model;
    model.AppendKeywords(QByteArrayList{"a"});
    model.SetVolume(0, 70);
    const QModelIndex cell = model.index(0, TKeywordModel::colVolume);
    QVERIFY(model.flags(cell) & Qt::ItemIsEditable);
    QVERIFY(!(model.flags(model.index(0, TKeywordModel::colKgr)) & Qt::ItemIsEditable));
    QVERIFY(!(model.flags(model.index(0, TKeywordModel::colTotal)) & Qt::ItemIsEditable));
    QTEST(model.setData(cell, typed), "accepted");
    QTEST(qint64(model.Volume(0)), "volume");
}

void TestKeywordScore::kgrFollowsTheAllInTitleCell()
{
    TKeywordModel model;
    model.AppendKeywords(QByteArrayList{"a"});
    model.SetVolume(0, 200);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.SetSubItem(0, TKeywordModel::colAllInTitle - 1, "About 100");
    const bool kgrSignalled = std::any_of(changed.begin(), changed.end(), [](const QList<QVariant>& Signal) {
        return Signal[0].toModelIndex().column() <= TKeywordModel::colKgr &&
               Signal[1].toModelIndex().column() >= TKeywordModel::colKgr;
    });
    QVERIFY(kgrSignalled);
    QCOMPARE(model.ScoreText(0, TKeywordModel::colKgr), QByteArray("0.50"));
}

void TestKeywordScore::exportWithScoreColumns()
{
    TKeywordModel model;
    model.AppendKeywords(QByteArrayList{"a", "b"});
    model.SetSubItem(0, TKeywordModel::colAllInTitle - 1, "12");
    model.SelectAll();
    // Without a volume the export is the seven columns, exactly.
    QCOMPARE(ExportBytes(model), SevenHeader + "\r\n\"a\",\"\",\"\",\"\",\"\",\"12\",\"\"\r\n"
                                               "\"b\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n");
    model.SetVolume(0, 1300);
    QCOMPARE(ExportBytes(model), SevenHeader + ",\"Search Volume\",\"KGR\"\r\n"
                                               "\"a\",\"\",\"\",\"\",\"\",\"12\",\"\",\"1300\",\"0.01\"\r\n"
                                               "\"b\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n");
}

QTEST_GUILESS_MAIN(TestKeywordScore)
#include "TestKeywordScore.moc"
