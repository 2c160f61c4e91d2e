// Volume files and results files that a third party or an accident can hand the program: special
// files, stray and unclosed quotes, NUL bytes, UTF-16 without a mark, formula keywords; and the one
// reader of the program's own results files in every layout it writes.

#include "CsvExportBytes.h"
#include "TestFiles.h"

#include "keywords/CsvExport.h"
#include "keywords/KeywordModel.h"
#include "keywords/VolumeImport.h"
#include "results/ResultsFileReader.h"

#include <QElapsedTimer>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using TEntries = QList<QPair<QByteArray, qint64>>;

// Reduces the parsed entries to plain pairs, in file order, so that QCOMPARE can hold a whole file
// against one expected list; a missing, extra or swapped row fails it.
TEntries Entries(const TVolumeFile& File)
{
    TEntries entries;
    for (const TVolumeEntry& entry : File->Entries) entries.append({entry.Keyword, qint64(entry.Volume)});
    return entries;
}

// The encoder converts only when its result becomes a QByteArray. The return type forces that
// here, while the local encoder still exists.
QByteArray Utf16(const QString& Text, QStringConverter::Encoding Encoding)
{
    QStringEncoder encoder(Encoding); // no byte-order mark
    return encoder.encode(Text);
}

// Data rows without a header: RowsAfter(2) gives "k0,0\nk1,1\n". The number is both keyword and
// volume, so a volume that lands on another row's keyword shows up.
QByteArray RowsAfter(int Count)
{
    QByteArray rows;
    for (int i = 0; i < Count; ++i) rows += "k" + QByteArray::number(i) + "," + QByteArray::number(i) + "\n";
    return rows;
}

// What RowsAfter(Count) must parse to; the two loops have to change together.
TEntries EntriesAfter(int Count)
{
    TEntries entries;
    for (int i = 0; i < Count; ++i) entries.append({"k" + QByteArray::number(i), i});
    return entries;
}

} // namespace

// Lets addColumn and QFETCH carry the list. The macro specialises a Qt template, so it has to
// stand outside the unnamed namespace and before the first use of the type as a column.
Q_DECLARE_METATYPE(TEntries)

class TestHostileFiles : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs the slots in the order declared here and pairs each one with its "_data" slot
    // by name, so a test and its data function must be renamed together.
    void initTestCase();
    void volumeFileContents_data();
    void volumeFileContents();
    void specialFiles_data();
    void specialFiles();
    void formulaKeywords_data();
    void formulaKeywords();
    void resultsFiles_data();
    void resultsFiles();
    void resultsFilesRefusedForResume_data();
    void resultsFilesRefusedForResume();
    void stopEndsTheRead();
    void headerSearchEnds_data();
    void headerSearchEnds();
    void stopEndsTheJoinBeforeTheGridChanges();
    void stopWhileFillingKeepsTheRowsSoFar();

private:
    QString Path(const QString& Name) const { return FDir.filePath(Name); }
    // One folder for the whole run, removed with the object. Tests share it, and a data-driven
    // test writes the same file name again for each of its rows, so no test may count on a file
    // that another left there.
    QTemporaryDir FDir;
};

// A failure here keeps Qt Test from running the other tests, which would have nowhere to write.
void TestHostileFiles::initTestCase() { QVERIFY(FDir.isValid()); }

// Each row gives the file's bytes, the entries that must survive and the exact report of skipped
// rows; an empty report means that nothing was skipped.
void TestHostileFiles::volumeFileContents_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<TEntries>("entries");
    QTest::addColumn<QString>("skipped");

    // A quote opens a quoted field only at the field's start. Later in the field it is kept as it
    // stands, so c"" keeps both of its quotes instead of having them joined into one.
    QTest::newRow("a quote inside an unquoted field is a character")
        << QByteArray("Keyword,Volume\n12\" pizza pan,100\nb,2\r\nc\"\",3\n")
        << TEntries{{"12\" pizza pan", 100}, {"b", 2}, {"c\"\"", 3}} << QString();
    QTest::newRow("an unclosed quote costs its own row, the 1,001 rows after it are read")
        << QByteArray("Keyword,Volume\n\"never closed,5\n") + RowsAfter(1001) << EntriesAfter(1001)
        << QStringLiteral("1 row skipped: 1 with a quote that never closes (opened on line 2; the lines after it "
                          "were read as lines)");
    // CR LF has to count as one line end: header 1, a 2, the open quote 3. Counting CR and LF
    // apart would report a later line.
    QTest::newRow("an unclosed quote after a CR LF, its lines counted")
        << QByteArray("Keyword;Volume\r\na;1\r\n\"b\r\nc;2\r\nd;3\r\n") << TEntries{{"a", 1}, {"c", 2}, {"d", 3}}
        << QStringLiteral("1 row skipped: 1 with a quote that never closes (opened on line 3; the lines after it "
                          "were read as lines)");
    // The size is passed because the bytes contain NULs, at which a plain C string would end; it
    // must be counted anew when the text changes. Row c keeps its entry since its NUL is in the
    // Note column, which the import does not need.
    QTest::newRow("rows after a NUL are read, the row holding it is reported")
        << QByteArray("Keyword,Volume,Note\na,1,x\nb\0b,2,x\nc,3,n\0te\nd,4,x\n", 49)
        << TEntries{{"a", 1}, {"c", 3}, {"d", 4}}
        << QStringLiteral("1 row skipped: 1 with a NUL byte in the keyword or volume (first on line 3)");
    // In little-endian order U+4E00 is 00 4E while the letter K is 4B 00, so zeros turn up on both
    // sides of the byte pairs. A guess at the byte order has to weigh them, not trust a single
    // one.
    const QString lowZero = QStringLiteral("Keyword,Volume\n\u4E00\u0100,5\n\u4E00,6\n");
    QTest::newRow("UTF-16 LE without a mark, characters with a zero low byte")
        << Utf16(lowZero, QStringConverter::Utf16LE) << TEntries{{"\xE4\xB8\x80\xC4\x80", 5}, {"\xE4\xB8\x80", 6}}
        << QString();
    QTest::newRow("UTF-16 BE without a mark, characters with a zero low byte")
        << Utf16(lowZero, QStringConverter::Utf16BE) << TEntries{{"\xE4\xB8\x80\xC4\x80", 5}, {"\xE4\xB8\x80", 6}}
        << QString();
    // Nine CJK characters per line leave few zero bytes: the line for i = 0 has 13 code units, 26
    // bytes, and only the tab, the digit, CR and LF bring a zero, 4 in all. The text must still be
    // recognised as UTF-16.
    QString cjk = QStringLiteral("Keyword\tVolume\r\n");
    TEntries cjkEntries;
    for (int i = 0; i < 60; ++i) {
        // The last character makes each keyword different. It starts at U+4E01, so no character of
        // the keyword has a zero byte of its own.
        const QString keyword = QStringLiteral("\u5173\u952E\u8BCD\u641C\u7D22\u91CF\u4E2D\u6587") + QChar(0x4E01 + i);
        cjk += keyword + QStringLiteral("\t%1\r\n").arg(i);
        cjkEntries.append({keyword.toUtf8(), i});
    }
    QTest::newRow("UTF-16 LE without a mark, CJK without blanks")
        << Utf16(cjk, QStringConverter::Utf16LE) << cjkEntries << QString();
    QTest::newRow("UTF-8 with a NUL after a line end stays UTF-8")
        << QByteArray("Keyword,Volume\n\0x\n,\0\na,1\n", 25) << TEntries{{"a", 1}}
        << QStringLiteral("1 row skipped: 1 with a NUL byte in the keyword or volume (first on line 2)");
}

// Runs each row through the parser in memory and then through the file reader, which must arrive
// at the same entries. QVERIFY2 returns on failure, so the result is used only after Ok has been
// checked.
void TestHostileFiles::volumeFileContents()
{
    QFETCH(QByteArray, bytes);
    QFETCH(TEntries, entries);
    const TVolumeFile parsed = ParseVolumeFile(bytes, QStringLiteral("volumes.csv"));
    QVERIFY2(parsed.Ok, qPrintable(parsed.ErrorText));
    QCOMPARE(Entries(parsed), entries);
    // QTEST looks up the expected value in the named column itself, which is why "skipped" has no
    // QFETCH.
    QTEST(parsed->SkippedText(), "skipped");
    // The same from a file.
    QVERIFY(WriteBytes(Path(QStringLiteral("contents.csv")), bytes));
    const TVolumeFile read = ReadVolumeFile(Path(QStringLiteral("contents.csv")));
    QVERIFY2(read.Ok, qPrintable(read.ErrorText));
    QCOMPARE(Entries(read), entries);
}

// Creates the files as well as the rows. A QVERIFY that fails here returns before any row is
// added.
void TestHostileFiles::specialFiles_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("reason");
    // Opening a FIFO for reading normally blocks until someone opens it for writing, so a reader
    // has to find out what it is before it waits on it.
    const QString fifo = Path(QStringLiteral("volumes.fifo"));
    QVERIFY(mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    // The link has an ordinary .csv name; the refusal must come from what it points to.
    const QString link = Path(QStringLiteral("zero-link.csv"));
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), link));
    // Sparse: larger than the cap without taking the disk.
    const QString huge = Path(QStringLiteral("huge.csv"));
    QVERIFY(WriteBytes(huge, "Keyword,Volume\n"));
    // Extends the file to one byte over the cap, the smallest size that is too large. The valid
    // header at its start leaves the size as the only reason to refuse it.
    QVERIFY(truncate(QFile::encodeName(huge).constData(), MaxTableFileBytes + 1) == 0);
    QTest::newRow("a FIFO no one writes") << fifo << QStringLiteral("not a regular file");
    QTest::newRow("/dev/zero") << QStringLiteral("/dev/zero") << QStringLiteral("not a regular file");
    QTest::newRow("a link to /dev/zero") << link << QStringLiteral("not a regular file");
    QTest::newRow("larger than the cap") << huge << QStringLiteral("larger than 4 GiB");
}

// Hands the same path to the three readers: volume import, the loader into a model and the row
// reader. Each must fail with the same reason, and the volume import must name the path too.
void TestHostileFiles::specialFiles()
{
    QFETCH(QString, path);
    QFETCH(QString, reason);
    QElapsedTimer clock;
    clock.start();
    const TVolumeFile volumes = ReadVolumeFile(path);
    QVERIFY(!volumes.Ok);
    QVERIFY2(volumes.ErrorText.contains(reason) && volumes.ErrorText.contains(path), qPrintable(volumes.ErrorText));
    TKeywordModel model;
    const TResult<> loaded = LoadResultsFile(path, model);
    QVERIFY(!loaded);
    QVERIFY2(loaded.ErrorText.contains(reason), qPrintable(loaded.ErrorText));
    const TResultsFileRead results =
        ReadResultsFile(path, TResultsFileKind::WithStatusColumns, [](TResultsFileRow&&) { return true; });
    QVERIFY(!results.Ok);
    QVERIFY2(results.ErrorText.contains(reason), qPrintable(results.ErrorText));
    // Catches a reader that gives up only after a long read. One that blocks for good never gets
    // this far and is ended by the test's own timeout.
    QVERIFY2(clock.elapsed() < 5000, "refused at once, never waiting or reading on");
}

// "rows" is the whole keyword column after the join, with the "known" that was in the model
// beforehand at its head.
void TestHostileFiles::formulaKeywords_data()
{
    QTest::addColumn<TFormulaKeywords>("choice");
    QTest::addColumn<QByteArrayList>("rows");
    QTest::addColumn<int>("added");
    QTest::addColumn<int>("skipped");
    // Six of the nine begin with =, +, -, @, a tab or a CR and count as formulas. In a=b the sign
    // is not the first character, so it is kept under either choice.
    const QByteArrayList all{
        "known", "=HYPERLINK(\"http://x\",\"y\")", "+cmd|' /C calc'!A0", "-2+3", "@SUM(A1)", "\tx", "\rx", "plain",
        "a=b"};
    QTest::newRow("added as they are, counted") << TFormulaKeywords::Add << all << 6 << 0;
    QTest::newRow("skipped") << TFormulaKeywords::Skip << QByteArrayList{"known", "plain", "a=b"} << 0 << 6;
}

// Joins the file into a model that holds only "known" and answers the question about formula
// keywords with the row's choice. The question must list exactly the new keywords that look like
// formulas.
void TestHostileFiles::formulaKeywords()
{
    QFETCH(TFormulaKeywords, choice);
    // The doubled quotes inside the quoted field read as single ones, and the quotes around the
    // tab and the CR keep those characters as part of the keyword.
    QByteArray file =
        "Keyword,Volume\nknown,1\n\"=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\",2\n\"+cmd|' /C calc'!A0\",3\n"
        "-2+3,4\n@SUM(A1),5\n\"\tx\",6\n\"\rx\",7\nplain,8\na=b,9\n";
    const TVolumeFile parsed = ParseVolumeFile(file);
    QVERIFY(parsed.Ok);
    TKeywordModel model;
    model.AppendKeywords(QByteArrayList{"known"});
    QByteArrayList offered;
    const TVolumeJoin join =
        JoinVolumes(model, parsed->Entries, TNewKeywords::Add, [&](const QByteArrayList& Keywords) {
            offered = Keywords;
            return choice;
        });
    QCOMPARE(offered.size(), 6); // "known" is matched, not added; "a=b" is no formula
    QByteArrayList rows;
    for (int row = 0; row < model.RowCount(); ++row) rows.append(model.CellText(row, TKeywordModel::colKeyword));
    QTEST(rows, "rows");
    QTEST(join.FormulaKeywordsAdded, "added");
    QTEST(join.FormulaKeywordsSkipped, "skipped");

    // The export stays byte for byte: the formula is written as it was read.
    model.SelectAll();
    QStringList captions;
    for (int column = 0; column < TKeywordModel::ColumnCount; ++column)
        captions.append(TKeywordModel::ColumnCaption(column));
    // The expected text starts at the line break before the row, so a character put in front of
    // the = to disarm it would fail the check. After Skip the keyword is not in the model, so
    // there is nothing to look for.
    const QByteArray exported = BuildCsvExport(model, captions);
    if (choice == TFormulaKeywords::Add)
        QVERIFY(exported.contains("\r\n\"=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\",\"\","));
}

// Builds the layouts from shared pieces. Search volume and KGR, when present, stand between the
// six results and the status columns, so the status columns have no fixed position and must be
// found through the header.
void TestHostileFiles::resultsFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("statusColumns");
    QTest::addColumn<QByteArray>("volume");
    const QByteArray seven = "\"Keyword\",\"Total Results\",\"InUrl Results\",\"InAnchor Results\",\"InTitle Results\","
                             "\"AllInTitle Results\",\"Google Ads Results\"";
    const QByteArray status = ",\"Total Results Status\",\"InUrl Results Status\",\"InAnchor Results Status\","
                              "\"InTitle Results Status\",\"AllInTitle Results Status\",\"Google Ads Results Status\"";
    // The keyword holds doubled quotes and a CR LF inside its quotes, so this one record covers
    // two lines of the file.
    const QByteArray row = "\"a \"\"b\"\"\r\nc\",\"1\",\"\",\"3\",\"4\",\"5\",\"6\"";
    const QByteArray outcomes = ",\"counted\",\"blocked\",\"counted\",\"failed\",\"no-count\",\"stopped\"";
    QTest::newRow("plain export") << seven + "\r\n" + row + "\r\n" << false << QByteArray();
    QTest::newRow("with status columns") << seven + status + "\r\n" + row + outcomes + "\r\n" << true << QByteArray();
    QTest::newRow("with volumes and KGR") << seven + ",\"Search Volume\",\"KGR\"\r\n" + row + ",\"1300\",\"0.00\"\r\n"
                                          << false << QByteArray("1300");
    QTest::newRow("with volumes, KGR and status columns")
        << seven + ",\"Search Volume\",\"KGR\"" + status + "\r\n" + row + ",\"1300\",\"0.00\"" + outcomes + "\r\n"
        << true << QByteArray("1300");
    // Only the record ends become a bare LF; the CR LF inside the keyword remains and must come
    // back unchanged.
    QTest::newRow("UTF-16 and LF only, as a spreadsheet may save it")
        << Utf16(QString::fromUtf8(seven + status + "\n" + row + outcomes + "\n"), QStringConverter::Utf16LE) << true
        << QByteArray();
}

void TestHostileFiles::resultsFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, statusColumns);
    QFETCH(QByteArray, volume);
    QVERIFY(WriteBytes(Path(QStringLiteral("results.csv")), bytes));
    for (const TResultsFileKind kind : {TResultsFileKind::AnyResults, TResultsFileKind::WithStatusColumns}) {
        std::vector<TResultsFileRow> rows;
        const TResultsFileRead read =
            ReadResultsFile(Path(QStringLiteral("results.csv")), kind, [&](TResultsFileRow&& Row) {
                rows.push_back(std::move(Row));
                return true;
            });
        if (kind == TResultsFileKind::WithStatusColumns && !statusColumns) {
            QVERIFY(!read.Ok);
            QVERIFY2(read.ErrorText.contains(QStringLiteral("not a CSV written with --status-columns (line 1)")),
                     qPrintable(read.ErrorText));
            continue;
        }
        QVERIFY2(read.Ok, qPrintable(read.ErrorText));
        QCOMPARE(read->Layout.HasStatusColumns, statusColumns);
        QCOMPARE(read->Layout.HasVolume, !volume.isEmpty());
        // One row also shows that the line break inside the keyword did not split the record.
        QCOMPARE(rows.size(), size_t(1));
        const TResultsFileRow& row = rows.front();
        QCOMPARE(row.Keyword, QByteArray("a \"b\"\r\nc"));
        QCOMPARE(row.Texts, (std::array<QByteArray, 6>{"1", "", "3", "4", "5", "6"}));
        QCOMPARE(row.VolumeText, volume);
        using O = TCellOutcome;
        // Value-initialised, so each element is the enumerator with value 0; rows of a file
        // without status columns must carry exactly that.
        const std::array<O, 6> none{};
        const std::array<O, 6> outcomes{O::Counted, O::Blocked, O::Counted, O::Failed, O::NoCount, O::Stopped};
        QVERIFY(row.Outcomes == (statusColumns ? outcomes : none));
    }
    // The window's and the chart's loader over the same reader.
    TKeywordModel model;
    const TResult<> loaded = LoadResultsFile(Path(QStringLiteral("results.csv")), model);
    QVERIFY2(loaded, qPrintable(loaded.ErrorText));
    QCOMPARE(model.RowCount(), 1);
    QCOMPARE(model.CellText(0, TKeywordModel::colAllInTitle), QByteArray("5"));
    // A file without a volume column must leave the row at NoVolume, which is kept apart from a
    // volume that was read.
    QCOMPARE(model.Volume(0), volume.isEmpty() ? NoVolume : volume.toLongLong());
    // Cell 1 is the second result, InUrl, whose word in the file is "blocked". It tells a loader
    // that passes the outcomes on from one that drops them.
    QCOMPARE(model.CellOutcome(0, 1), statusColumns ? TCellOutcome::Blocked : TCellOutcome::NotAsked);
}

void TestHostileFiles::resultsFilesRefusedForResume_data()
{
    QTest::addColumn<QByteArray>("rows");
    QTest::addColumn<int>("line");
    const QByteArray good =
        "\"a\",\"1\",\"\",\"\",\"\",\"\",\"\",\"counted\",\"not-asked\",\"not-asked\",\"not-asked\","
        "\"not-asked\",\"not-asked\"\r\n";
    QTest::newRow("a field short") << good + "\"b\",\"1\"\r\n" << 3;
    // replace() changes its object in place, hence the copy of the good row. With its quotes,
    // "counted" matches just one field; "not-asked" stays as it is.
    QTest::newRow("no outcome word") << good + QByteArray(good).replace("\"counted\"", "\"maybe\"") << 3;
    QTest::newRow("an unclosed quote") << good + good + "\"c,\"1\"\r\n" + good << 4;
}

// One bad row refuses the whole file, even though the rows before it are sound.
void TestHostileFiles::resultsFilesRefusedForResume()
{
    QFETCH(QByteArray, rows);
    QFETCH(int, line);
    QByteArray header = "\"Keyword\",\"Total Results\",\"InUrl Results\",\"InAnchor Results\",\"InTitle Results\","
                        "\"AllInTitle Results\",\"Google Ads Results\"";
    // Takes the captions from the program itself, so that the header passes and the refusal can
    // come only from the rows.
    for (const QByteArray& caption : StatusColumnCaptions()) header += ",\"" + caption + "\"";
    QVERIFY(WriteBytes(Path(QStringLiteral("earlier.csv")), header + "\r\n" + rows));
    const TResultsFileRead read =
        ReadResultsFile(Path(QStringLiteral("earlier.csv")), TResultsFileKind::WithStatusColumns,
                        [](TResultsFileRow&&) { return true; });
    QVERIFY(!read.Ok);
    QVERIFY2(read.ErrorText.endsWith(QStringLiteral("not a CSV written with --status-columns (line %1)").arg(line)),
             qPrintable(read.ErrorText));
}

void TestHostileFiles::stopEndsTheRead()
{
    // Several blocks' worth, so that the reader asks more than once.
    QVERIFY(WriteBytes(Path(QStringLiteral("many.csv")), "Keyword,Volume\n" + RowsAfter(100000)));
    // The callback asks to stop once half of the total is reached. More than two calls show that
    // it is asked along the way and not just at the start and end.
    int asked = 0;
    const TVolumeFile stopped = ReadVolumeFile(Path(QStringLiteral("many.csv")), [&](qint64 Done, qint64 Total) {
        ++asked;
        return Done < Total / 2;
    });
    QVERIFY(stopped->Stopped);
    QVERIFY(!stopped.Ok);
    // Half of the file had been read by then, but a stopped read hands over none of it, so a
    // caller cannot mistake a part for the whole.
    QVERIFY(stopped->Entries.empty());
    QVERIFY(asked > 2);
    // The same file read to its end, to show that the stop alone caused the empty result.
    const TVolumeFile whole = ReadVolumeFile(Path(QStringLiteral("many.csv")), [](qint64, qint64) { return true; });
    QCOMPARE(whole->Entries.size(), size_t(100000));
}

// "keepGoing" is the answer to every progress call. The rows keep two endings apart: stopped on
// request, and refused for want of a header.
void TestHostileFiles::headerSearchEnds_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("keepGoing");
    QTest::addColumn<bool>("stopped");
    QTest::addColumn<QString>("said"); // "%1" stands for the file's path
    // Copies the code units in the machine's own byte order, without a mark. The size is doubled
    // because QString counts 16-bit units and QByteArray counts bytes.
    const auto utf16 = [](const QString& Text) {
        return QByteArray(reinterpret_cast<const char*>(Text.utf16()), Text.size() * 2);
    };

    QTest::newRow("stopped before the header: the import was stopped")
        << "Keyword,Volume\n" + RowsAfter(10) << false << true << "The import of %1 was stopped.";
    QTest::newRow("no header: refused, naming the columns it needs")
        << QByteArray("alpha\nbeta\n") << true << false
        << "%1 has no header naming a keyword column (Keyword, Query or Term) and a volume column (Volume, Search "
           "Volume or Avg. monthly searches)";
    // Zero bytes alone (no byte-order mark) suggest UTF-16; without a header so read, the search
    // tries UTF-8 as well.
    QTest::newRow("stopped before the header of a text that looks like UTF-16")
        << utf16("Keyword,Volume\na,1\n") << false << true << "The import of %1 was stopped.";
    QTest::newRow("no header in a text that looks like UTF-16")
        << utf16("alpha\nbeta\n") << true << false
        << "%1 has no header naming a keyword column (Keyword, Query or Term) and a volume column (Volume, Search "
           "Volume or Avg. monthly searches)";
}

// Both endings leave Ok false and no entries; only Stopped and the text tell them apart. The text
// is compared in full, so rewording a message means changing the rows above.
void TestHostileFiles::headerSearchEnds()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, keepGoing);
    QFETCH(bool, stopped);
    QFETCH(QString, said);
    const QString path = Path(QStringLiteral("volumes.csv"));
    QVERIFY(WriteBytes(path, bytes));
    const TVolumeFile read = ReadVolumeFile(path, [&](qint64, qint64) { return keepGoing; });
    QVERIFY(!read.Ok);
    QCOMPARE(read->Stopped, stopped);
    QCOMPARE(read.ErrorText, said.arg(path));
    QVERIFY(read->Entries.empty());
}

// A stop during the indexing of the entries must leave the model as it was, and the callback must
// not be asked again after it has said no.
void TestHostileFiles::stopEndsTheJoinBeforeTheGridChanges()
{
    std::vector<TVolumeEntry> entries;
    for (int i = 0; i < 200000; ++i) entries.push_back({"k" + QByteArray::number(i), i});
    TKeywordModel model;
    model.AppendKeywords(QByteArrayList{"k5"});
    int asked = 0;
    const TVolumeJoin stopped =
        JoinVolumes(model, entries, TNewKeywords::Add, {}, [&](qint64, qint64) { return ++asked < 2; });
    QVERIFY(stopped.Stopped);
    QCOMPARE(asked, 2);
    QCOMPARE(model.RowCount(), 1);
    QCOMPARE(model.Volume(0), NoVolume);
    // The same join without a stop. k5 is matched to the row already there, so 200,000 entries
    // give 200,000 rows and not 200,001.
    const TVolumeJoin whole = JoinVolumes(model, entries, TNewKeywords::Add, {}, [](qint64, qint64) { return true; });
    QVERIFY(!whole.Stopped);
    QCOMPARE(model.RowCount(), 200000);
    QCOMPARE(model.Volume(0), 5);
}

// Once rows are being added, a stop keeps the finished steps. That is reported through
// FilledBeforeStop, while Stopped stays false because the grid has changed.
void TestHostileFiles::stopWhileFillingKeepsTheRowsSoFar()
{
    std::vector<TVolumeEntry> entries;
    for (int i = 0; i < 200000; ++i) entries.push_back({"k" + QByteArray::number(i), i});
    TKeywordModel model;
    model.AppendKeywords(QByteArrayList{"k5"});
    // Three calls while indexing, then one before each step of 65,536 new rows: the fifth comes
    // after the first such step.
    int asked = 0;
    const TVolumeJoin stopped =
        JoinVolumes(model, entries, TNewKeywords::Add, {}, [&](qint64, qint64) { return ++asked < 5; });
    QVERIFY(!stopped.Stopped);
    QVERIFY(stopped.FilledBeforeStop);
    QCOMPARE(stopped.MatchedRows, 1);
    QCOMPARE(stopped.AddedRows, 65536);
    // The k5 that was there from the start, plus one full step of new rows.
    QCOMPARE(model.RowCount(), 1 + 65536);
    QCOMPARE(model.Volume(0), 5);
    // Every kept row has its own keyword's volume: the steps never shift one against another.
    for (const int row : {1, 5, 65535, 65536}) {
        // Row 0 is k5, so rows 1 to 5 hold k0 to k4, and from row 6 on the row number equals the
        // keyword's number. Cutting off the k leaves the expected volume; the rows chosen are the
        // step's two ends and the places next to the gap and the end.
        const QByteArray keyword = model.CellText(row, TKeywordModel::colKeyword);
        QCOMPARE(model.Volume(row), keyword.mid(1).toLongLong());
    }
    QCOMPARE(model.CellText(65536, TKeywordModel::colKeyword), QByteArray("k65536"));
}

// Starts without a GUI application, so these tests need no display; the model has to keep working
// without one.
QTEST_GUILESS_MAIN(TestHostileFiles)
#include "TestHostileFiles.moc"
