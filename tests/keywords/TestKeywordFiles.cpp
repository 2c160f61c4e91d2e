// The keyword list's files: reading an import file, the CSV export with its save-name rules, and
// the delay settings file.

#include "CsvExportBytes.h"
#include "TestFiles.h"
#include "keywords/CsvExport.h"
#include "keywords/DelaySettings.h"
#include "keywords/KeywordImport.h"
#include "keywords/KeywordModel.h"
#include "util/UUtils.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

Q_DECLARE_METATYPE(std::optional<int32_t>)

namespace {

const QStringList Captions{"Keyword",         "Total Results",      "InUrl Results",     "InAnchor Results",
                           "InTitle Results", "AllInTitle Results", "Google Ads Results"};
const QByteArray HeaderLine = "\"Keyword\",\"Total Results\",\"InUrl Results\",\"InAnchor Results\","
                              "\"InTitle Results\",\"AllInTitle Results\",\"Google Ads Results\"\r\n";

// Rows given as their caption followed by up to six sub-items, and the positions to select.
struct TRowsFixture {
    QList<QByteArrayList> Rows;
    QList<int> Selected;
};

void Fill(TKeywordModel& Model, const TRowsFixture& Fixture)
{
    QByteArrayList captions;
    for (const QByteArrayList& row : Fixture.Rows) captions.append(row.value(0));
    QCOMPARE(Model.AppendKeywords(captions), Fixture.Rows.size());
    for (int position = 0; position < Fixture.Rows.size(); ++position)
        for (int sub = 1; sub < Fixture.Rows[position].size(); ++sub)
            Model.SetSubItem(position, sub - 1, Fixture.Rows[position][sub]);
    for (int position : Fixture.Selected) Model.SetSelected(position, true);
}

// Files cannot be written below a path whose parent is a regular file, even by root.
QString UnwritablePath(const QTemporaryDir& Dir)
{
    WriteBytesOrFail(Dir.filePath("plainfile"), "x");
    return Dir.filePath("plainfile/target.csv");
}

} // namespace

Q_DECLARE_METATYPE(TRowsFixture)

class TestKeywordFiles : public QObject {
    Q_OBJECT
private slots:
    void importLines_data();
    void importLines();
    void importMissingFile();
    void importUnreadableFile();

    void csvBytes_data();
    void csvBytes();
    void csvWriteReplacesFile();
    void csvWriteFailsWithoutFolder();
    void csvWriteFailureKeepsPreviousFile();
    void defaultExtension_data();
    void defaultExtension();
    void acceptableSaveName_data();
    void acceptableSaveName();

    void parseDelayLine_data();
    void parseDelayLine();
    void readDelaySettings_data();
    void readDelaySettings();
    void delayFileMissing();
    void delayFileRoundTrip();
    void delayWriteFailure();
    void delayFileIsNeverALinkOrFifo_data();
    void delayFileIsNeverALinkOrFifo();

    void savesInAFolderThatCannotBeWritten_data();
    void savesInAFolderThatCannotBeWritten();
};

// --- import ---------------------------------------------------------------------------------

void TestKeywordFiles::importLines_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArrayList>("captions");

    QTest::newRow("blank lines skipped, trailing blanks kept")
        << QByteArray("alpha\r\n\r\n   \r\nbeta  \r\n") << QByteArrayList{"alpha", "beta  "};
    QTest::newRow("CR only") << QByteArray("one\rtwo\rthree\r") << QByteArrayList{"one", "two", "three"};
    QTest::newRow("LF only, no final line end") << QByteArray("one\ntwo") << QByteArrayList{"one", "two"};
    QTest::newRow("mixed line ends") << QByteArray("a\r\nb\rc\nd") << QByteArrayList{"a", "b", "c", "d"};
    QTest::newRow("text ends at NUL") << QByteArray("alpha\r\nbe\0ta\r\ngamma\r\n", 20)
                                      << QByteArrayList{"alpha", "be"};
    QTest::newRow("empty file") << QByteArray() << QByteArrayList{};
    QTest::newRow("only blank lines") << QByteArray("\r\n \t\r\n\r\n") << QByteArrayList{};
    QTest::newRow("binary bytes kept") << QByteArray("\xff\xfe\x80\x01x\r\n") << QByteArrayList{"\xff\xfe\x80\x01x"};
}

void TestKeywordFiles::importLines()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArrayList, captions);

    QTemporaryDir dir;
    const QString path = dir.filePath("items.txt");
    QVERIFY(WriteBytes(path, content));
    KeywordImportResult read = ReadKeywordImportFile(path);
    QVERIFY(read);
    QVERIFY(read.ErrorText.isEmpty());

    TKeywordModel model;
    QCOMPARE(model.AppendKeywords(std::move(read.Value)), captions.size());
    for (int row = 0; row < captions.size(); ++row) QCOMPARE(model.CellText(row, 0), captions[row]);
}

void TestKeywordFiles::importMissingFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("vanished.txt");
    QVERIFY(WriteBytes(path, "chosen, then removed\r\n"));
    QVERIFY(QFile::remove(path));

    const KeywordImportResult read = ReadKeywordImportFile(path);
    QCOMPARE(read.Kind, TKeywordFileOutcome::NoFile);
    QVERIFY(read.Value.isEmpty());
    QVERIFY(read.ErrorText.isEmpty());
}

void TestKeywordFiles::importUnreadableFile()
{
    // A folder under the name is not a file to import; a file that may not be read is an error
    // that names it.
    QTemporaryDir dir;
    const QString folder = dir.filePath("folder.txt");
    QVERIFY(QDir().mkdir(folder));
    QCOMPARE(ReadKeywordImportFile(folder).Kind, TKeywordFileOutcome::NoFile);

    const QString path = dir.filePath("locked.txt");
    QVERIFY(WriteBytes(path, "alpha\r\n"));
    QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                                  QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                                  QFileDevice::ReadOther | QFileDevice::ExeOther));
    KeywordImportResult read;
    {
        const TUnprivileged user;
        read = ReadKeywordImportFile(path);
    }
    QCOMPARE(read.Kind, TKeywordFileOutcome::ReadFailed);
    QVERIFY(read.Value.isEmpty());
    QVERIFY2(read.ErrorText.contains(QDir::toNativeSeparators(path)), qPrintable(read.ErrorText));
}

// --- CSV export -----------------------------------------------------------------------------

void TestKeywordFiles::csvBytes_data()
{
    QTest::addColumn<TRowsFixture>("fixture");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("only selected rows, top down")
        << TRowsFixture{{{"r0"}, {"r1", "10"}, {"r2"}, {"r3", "30"}, {"r4"}}, {3, 1}}
        << HeaderLine + "\"r1\",\"10\",\"\",\"\",\"\",\"\",\"\"\r\n\"r3\",\"30\",\"\",\"\",\"\",\"\",\"\"\r\n";
    QTest::newRow("sub-items in column order") << TRowsFixture{{{"kw", "t", "u", "a", "i", "all", "ads"}}, {0}}
                                               << HeaderLine + "\"kw\",\"t\",\"u\",\"a\",\"i\",\"all\",\"ads\"\r\n";
    QTest::newRow("quotes doubled, commas and tabs kept")
        << TRowsFixture{{{"say \"hi\", then\tgo", "\"", "1,000"}}, {0}}
        << HeaderLine + "\"say \"\"hi\"\", then\tgo\",\"\"\"\",\"1,000\",\"\",\"\",\"\",\"\"\r\n";
    QTest::newRow("bytes kept as they are")
        << TRowsFixture{{{"caf\xe9 \xff\x80 ", " 5 "}}, {0}}
        << HeaderLine + "\"caf\xe9 \xff\x80 \",\" 5 \",\"\",\"\",\"\",\"\",\"\"\r\n";
    const QByteArray longKeyword(10240, 'k');
    QTest::newRow("10 KB keyword") << TRowsFixture{{{longKeyword}}, {0}}
                                   << HeaderLine + "\"" + longKeyword + "\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n";
    const QByteArray quotes(5000, '"');
    QTest::newRow("text of quotes only") << TRowsFixture{{{"a"}, {quotes, quotes}}, {0, 1}}
                                         << HeaderLine + "\"a\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n\"" + quotes + quotes +
                                                "\",\"" + quotes + quotes + "\",\"\",\"\",\"\",\"\",\"\"\r\n";
    QTest::newRow("nothing selected: header only") << TRowsFixture{{{"a"}}, {}} << HeaderLine;
}

void TestKeywordFiles::csvBytes()
{
    QFETCH(TRowsFixture, fixture);
    QFETCH(QByteArray, expected);

    TKeywordModel model;
    Fill(model, fixture);
    QCOMPARE(BuildCsvExport(model, Captions), expected);
}

void TestKeywordFiles::csvWriteReplacesFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("report.csv");
    QVERIFY(WriteBytes(path, "an older and longer export that must not leave a tail behind\r\n"));
    TKeywordModel model;
    Fill(model, {{{"a\"b", "1"}}, {0}});

    const FileResult written = WriteCsvExport(path, model, Captions);
    QVERIFY2(written, qPrintable(written.ErrorText));
    QCOMPARE(ReadBytes(path), HeaderLine + "\"a\"\"b\",\"1\",\"\",\"\",\"\",\"\",\"\"\r\n");
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"report.csv"});
}

void TestKeywordFiles::csvWriteFailsWithoutFolder()
{
    QTemporaryDir dir;
    const QString path = UnwritablePath(dir);
    TKeywordModel model;
    Fill(model, {{{"a"}}, {0}});

    const FileResult written = WriteCsvExport(path, model, Captions);
    QVERIFY(!written);
    QVERIFY2(written.ErrorText.contains(QDir::toNativeSeparators(path)), qPrintable(written.ErrorText));
}

void TestKeywordFiles::csvWriteFailureKeepsPreviousFile()
{
    // A file size limit makes the write fail halfway, whoever runs the test.
    QTemporaryDir dir;
    const QString path = dir.filePath("report.csv");
    const QByteArray previous = "\"Keyword\"\r\n\"kept\"\r\n";
    QVERIFY(WriteBytes(path, previous));
    TKeywordModel model;
    Fill(model, {{{QByteArray(200000, 'k')}}, {0}});

    FileResult written;
    {
        const TFileSizeLimit small(4096);
        written = WriteCsvExport(path, model, Captions);
    }

    QVERIFY(!written);
    QVERIFY2(written.ErrorText.contains(QDir::toNativeSeparators(path)), qPrintable(written.ErrorText));
    QCOMPARE(ReadBytes(path), previous);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"report.csv"}); // no temporary left
}

void TestKeywordFiles::defaultExtension_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");

    QTest::newRow("no extension") << "report"
                                  << "report.csv";
    QTest::newRow("csv kept") << "report.csv"
                              << "report.csv";
    QTest::newRow("other case kept") << "report.CSV"
                                     << "report.CSV";
    QTest::newRow("mixed case kept") << "/home/u/report.cSv"
                                     << "/home/u/report.cSv";
    QTest::newRow("other extension") << "report.txt"
                                     << "report.txt.csv";
    QTest::newRow("csv inside the name") << "report.csv.bak"
                                         << "report.csv.bak.csv";
    QTest::newRow("dot in the folder") << "/data.csv/report"
                                       << "/data.csv/report.csv";
    QTest::newRow("letters without dot") << "reportcsv"
                                         << "reportcsv.csv";
}

void TestKeywordFiles::defaultExtension()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(ApplyDefaultExtension(name, "csv"), expected);
}

void TestKeywordFiles::acceptableSaveName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("plain") << "report" << true;
    QTest::newRow("star") << "*.csv" << false;
    QTest::newRow("star inside") << "rep*ort" << false;
    QTest::newRow("empty") << "" << false;
}

void TestKeywordFiles::acceptableSaveName()
{
    QFETCH(QString, name);
    QFETCH(bool, accepted);
    QCOMPARE(IsAcceptableSaveName(name), accepted);
}

// --- delay settings -------------------------------------------------------------------------

void TestKeywordFiles::parseDelayLine_data()
{
    using Value = std::optional<int32_t>;
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<Value>("value");

    QTest::newRow("plain") << QByteArray("7") << Value(7);
    QTest::newRow("leading blank") << QByteArray(" 7") << Value(7);
    QTest::newRow("leading tab is not a blank") << QByteArray("\t 7") << std::optional<int32_t>();
    QTest::newRow("trailing blank") << QByteArray("7 ") << Value();
    QTest::newRow("letters") << QByteArray("abc") << Value();
    QTest::newRow("digits then letter") << QByteArray("12a") << Value();
    QTest::newRow("empty") << QByteArray() << Value();
    QTest::newRow("blanks only") << QByteArray("   ") << Value();
    QTest::newRow("sign only") << QByteArray("-") << Value();
    QTest::newRow("minus") << QByteArray("-5") << Value(-5);
    QTest::newRow("plus") << QByteArray("+5") << Value(5);
    QTest::newRow("blank between sign and digits") << QByteArray("- 5") << Value();
    QTest::newRow("leading zeros decimal") << QByteArray("010") << Value(10);
    QTest::newRow("dollar hex") << QByteArray("$1F") << Value(31);
    QTest::newRow("0x hex") << QByteArray("0x1f") << Value(31);
    QTest::newRow("0X hex") << QByteArray("0X1F") << Value(31);
    QTest::newRow("x hex") << QByteArray("x10") << Value(16);
    QTest::newRow("X hex") << QByteArray("X10") << Value(16);
    QTest::newRow("prefix without digits") << QByteArray("$") << Value();
    QTest::newRow("0x without digits") << QByteArray("0x") << Value();
    QTest::newRow("hex letter without prefix") << QByteArray("1F") << Value();
    QTest::newRow("sign before prefix") << QByteArray("-$10") << Value(-16);
    QTest::newRow("sign after prefix") << QByteArray("$-1") << Value();
    QTest::newRow("largest") << QByteArray("2147483647") << Value(2147483647);
    QTest::newRow("one above largest") << QByteArray("2147483648") << Value();
    QTest::newRow("smallest") << QByteArray("-2147483648") << Value(INT32_MIN);
    QTest::newRow("one below smallest") << QByteArray("-2147483649") << Value();
    QTest::newRow("huge") << QByteArray("99999999999999999999999") << Value();
    QTest::newRow("largest hex") << QByteArray("$7FFFFFFF") << Value(2147483647);
    QTest::newRow("hex does not wrap") << QByteArray("$FFFFFFFF") << Value();
    QTest::newRow("smallest hex") << QByteArray("-0x80000000") << Value(INT32_MIN);
}

void TestKeywordFiles::parseDelayLine()
{
    QFETCH(QByteArray, line);
    QFETCH(std::optional<int32_t>, value);
    QCOMPARE(ParseDelayLine(line), value);
}

void TestKeywordFiles::readDelaySettings_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("delay");
    QTest::addColumn<int>("delay100");

    QTest::newRow("two lines") << QByteArray("5\r\n60\r\n") << 5 << 60;
    QTest::newRow("one line") << QByteArray("7\r\n") << 7 << 0;
    QTest::newRow("extra lines ignored") << QByteArray("5\r\n60\r\n99\r\njunk\r\n") << 5 << 60;
    QTest::newRow("junk line gives 0") << QByteArray("abc\r\n12\r\n") << 0 << 12;
    QTest::newRow("hex and negative, no final line end") << QByteArray("$1F\n-3") << 31 << -3;
    QTest::newRow("empty file") << QByteArray() << 0 << 0;
    QTest::newRow("huge number gives 0") << QByteArray("4294967296\r\n1\r\n") << 0 << 1;
    QTest::newRow("binary") << QByteArray("\xff\xfe\x01\r\n\x80") << 0 << 0;
}

void TestKeywordFiles::readDelaySettings()
{
    QFETCH(QByteArray, content);
    QFETCH(int, delay);
    QFETCH(int, delay100);

    QTemporaryDir dir;
    const QString path = dir.filePath("sett.dat");
    QVERIFY(WriteBytes(path, content));
    const DelayReadResult read = ReadDelaySettings(path);
    QVERIFY(read);
    QCOMPARE(read.Value, (DelayValues{delay, delay100}));
}

void TestKeywordFiles::delayFileMissing()
{
    QTemporaryDir dir;
    SetExecutableFolder(dir.path());
    QCOMPARE(DelaySettingsPath(), dir.filePath("sett.dat"));

    const DelayReadResult read = ReadDelaySettings();
    QCOMPARE(read.Kind, TDelayFileOutcome::NoFile);
    QCOMPARE(read.Value, DelayValues{});
    QVERIFY(!QFile::exists(dir.filePath("sett.dat")));
    SetExecutableFolder({});
}

void TestKeywordFiles::delayFileRoundTrip()
{
    // A file with the single line 7 loads 7 and 0 and is then rewritten with both lines.
    QTemporaryDir dir;
    SetExecutableFolder(dir.path());
    QVERIFY(WriteBytes(DelaySettingsPath(), "7"));
    const DelayReadResult read = ReadDelaySettings();
    QCOMPARE(read.Value, (DelayValues{7, 0}));
    QVERIFY(WriteDelaySettings(read.Value));
    QCOMPARE(ReadBytes(dir.filePath("sett.dat")), QByteArray("7\r\n0\r\n"));

    QVERIFY(WriteDelaySettings({-1, INT32_MIN}));
    QCOMPARE(ReadBytes(dir.filePath("sett.dat")), QByteArray("-1\r\n-2147483648\r\n"));
    QCOMPARE(ReadDelaySettings().Value, (DelayValues{-1, INT32_MIN}));
    SetExecutableFolder({});
}

void TestKeywordFiles::delayWriteFailure()
{
    QTemporaryDir dir;
    const QString path = UnwritablePath(dir);
    const FileResult written = WriteDelaySettings(path, {5, 60});
    QVERIFY(!written);
    QVERIFY2(written.ErrorText.contains(QDir::toNativeSeparators(path)), qPrintable(written.ErrorText));

    // A folder in the way of the file is reported when reading, not taken as a missing file.
    QVERIFY(QDir().mkdir(dir.filePath("sett.dat")));
    const DelayReadResult read = ReadDelaySettings(dir.filePath("sett.dat"));
    QCOMPARE(read.Kind, TDelayFileOutcome::ReadFailed);
    QVERIFY(!read.ErrorText.isEmpty());
}

// sett.dat as a link to a file outside the folder is neither read nor written through; a FIFO
// named sett.dat does not make the read wait for a writer.
void TestKeywordFiles::delayFileIsNeverALinkOrFifo_data()
{
    QTest::addColumn<bool>("fifo");
    QTest::newRow("link to a decoy outside the folder") << false;
    QTest::newRow("FIFO") << true;
}

void TestKeywordFiles::delayFileIsNeverALinkOrFifo()
{
    QFETCH(bool, fifo);
    QTemporaryDir outside;
    const QString decoy = outside.filePath("decoy");
    QVERIFY(WriteBytes(decoy, "7\r\n9\r\n"));
    QTemporaryDir dir;
    const QString path = dir.filePath("sett.dat");
    QVERIFY(fifo ? MakeFifo(path) : QFile::link(decoy, path));

    DelayReadResult read;
    {
        const TFifoWatchdog watchdog(path);
        read = ReadDelaySettings(path);
        QVERIFY2(!watchdog.Released(), "the read waited on the FIFO");
    }
    QCOMPARE(read.Kind, TDelayFileOutcome::ReadFailed);
    QVERIFY2(read.ErrorText.contains(QDir::toNativeSeparators(path)), qPrintable(read.ErrorText));

    const FileResult written = WriteDelaySettings(path, {5, 60});
    QVERIFY(!written);
    QVERIFY2(written.ErrorText.contains(QDir::toNativeSeparators(path)), qPrintable(written.ErrorText));
    QCOMPARE(EntryType(path), mode_t(fifo ? S_IFIFO : S_IFLNK));
    QCOMPARE(ReadBytes(decoy), QByteArray("7\r\n9\r\n"));
}

// A folder the user may not write (a program installed by an administrator) can hold a file the
// user may write: that file is still saved, in place; one the user may not write is left as it was.
void TestKeywordFiles::savesInAFolderThatCannotBeWritten_data()
{
    QTest::addColumn<bool>("csv");
    QTest::addColumn<bool>("fileWritable");
    QTest::newRow("sett.dat anyone may write") << false << true;
    QTest::newRow("sett.dat read-only") << false << false;
    QTest::newRow("export over a CSV anyone may write") << true << true;
    QTest::newRow("export over a read-only CSV") << true << false;
}

void TestKeywordFiles::savesInAFolderThatCannotBeWritten()
{
    QFETCH(bool, csv);
    QFETCH(bool, fileWritable);
    const QFileDevice::Permissions readAll = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    const QFileDevice::Permissions writeAll =
        QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    const QFileDevice::Permissions enterAll = QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;

    // TUnprivileged makes even root an ordinary user, who must be able to reach the folder.
    QTemporaryDir dir;
    QVERIFY(QFile::setPermissions(dir.path(), readAll | enterAll | QFileDevice::WriteOwner));
    const QString locked = dir.filePath("locked");
    QVERIFY(QDir().mkdir(locked));
    const QString name = csv ? "report.csv" : "sett.dat";
    const QString path = locked + '/' + name;
    const QByteArray old = "an older and longer file that must not leave a tail behind\r\n";
    QVERIFY(WriteBytes(path, old));
    QVERIFY(QFile::setPermissions(path, fileWritable ? readAll | writeAll : readAll));
    QVERIFY(QFile::setPermissions(locked, readAll | enterAll));

    TKeywordModel model;
    Fill(model, {{{"kw", "1"}}, {0}});
    FileResult written;
    {
        const TUnprivileged user;
        written = csv ? WriteCsvExport(path, model, Captions) : WriteDelaySettings(path, {5, 60});
    }
    QVERIFY(QFile::setPermissions(locked, readAll | enterAll | QFileDevice::WriteOwner));

    QCOMPARE(bool(written), fileWritable);
    const QByteArray saved = csv ? HeaderLine + "\"kw\",\"1\",\"\",\"\",\"\",\"\",\"\"\r\n" : QByteArray("5\r\n60\r\n");
    QCOMPARE(ReadBytes(path), fileWritable ? saved : old);
    if (!fileWritable)
        QVERIFY2(written.ErrorText.contains(QDir::toNativeSeparators(path)), qPrintable(written.ErrorText));
    QCOMPARE(QDir(locked).entryList(QDir::Files | QDir::Hidden), QStringList{name});
}

QTEST_GUILESS_MAIN(TestKeywordFiles)
#include "TestKeywordFiles.moc"
