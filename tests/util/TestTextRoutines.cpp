#include "TestFiles.h"
#include "util/TextFile.h"
#include "util/UUtils.h"

#include <QDir>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using Steps = QList<QByteArrayList>; // each step: start marker, end marker, expected result, buffer after

// Qt Test finds the tests through the meta-object, as private slots. A _data slot is tied to its
// test by name alone, so both must be renamed together.
class TestTextRoutines : public QObject {
    Q_OBJECT
private slots:
    void extractBetweenWalksTheBuffer_data();
    void extractBetweenWalksTheBuffer();
    void extractBetweenFoldsOnlyAsciiLetters_data();
    void extractBetweenFoldsOnlyAsciiLetters();
    void extractBetweenChainedMarkers();

    void splitRoutines_data();
    void splitRoutines();
    void splitByStringAppendsAndHandlesLongTexts();
    void splitByStringEmptySeparator();

    void decodeDollarHex_data();
    void decodeDollarHex();

    void trimBlanksRemovesCodesUpTo32();
    void bytesToDisplayKeepsEveryByte();
    void bytesToDisplayReadsAnsiAsWindows1252_data();
    void bytesToDisplayReadsAnsiAsWindows1252();
    void bytesToDisplayGivesEveryByteItsOwnCharacter();

    void splitTextLines_data();
    void splitTextLines();
    void writtenLinesEndWithCrLf();
    void readMissingFileGivesErrorText();
    void atomicWriteFailureKeepsOldFile();
    void atomicWriteNoticesRefusedSmallWrite();

    void programFilesAreRegularFiles_data();
    void programFilesAreRegularFiles();
    void programFileAccess_data();
    void programFileAccess();
};

// Each step states what is returned and what stays in the buffer. In the first row, finding {a}
// drops everything up to and including it, "cd" is returned, and the buffer then begins with the
// end marker {B}, which is not consumed. The third step finds no {a} and leaves the buffer alone;
// the fourth finds {b} but no {x}, so the marker is consumed and nothing is returned.
void TestTextRoutines::extractBetweenWalksTheBuffer_data()
{
    QTest::addColumn<QByteArray>("buffer");
    QTest::addColumn<Steps>("steps");

    QTest::newRow("walk in order") << QByteArray("ab{A}cd{B}ef{A}gh{B}")
                                   << Steps{{"{a}", "{b}", "cd", "{B}ef{A}gh{B}"},
                                            {"{a}", "{b}", "gh", "{B}"},
                                            {"{a}", "{b}", "", "{B}"},
                                            {"{b}", "{x}", "", ""}};
    QTest::newRow("end marker missing consumes to start marker")
        << QByteArray("abc{A}def") << Steps{{"{A}", "{B}", "", "def"}};
    QTest::newRow("start marker missing consumes nothing") << QByteArray("abc") << Steps{{"<x>", "</x>", "", "abc"}};
    QTest::newRow("empty buffer") << QByteArray() << Steps{{"{A}", "{B}", "", ""}};
    // An empty start marker counts as not found: nothing is returned and nothing consumed,
    // although "b" does occur in the text.
    QTest::newRow("empty start marker") << QByteArray("abc") << Steps{{"", "b", "", "abc"}};
    QTest::newRow("start marker at the very end") << QByteArray("xyz{A}") << Steps{{"{A}", "{B}", "", ""}};
    QTest::newRow("end marker right after start") << QByteArray("{A}{B}rest") << Steps{{"{A}", "{B}", "", "{B}rest"}};
    // The search only moves forward. Looking for <1> throws away the whole <2> element before it,
    // so the later request for <2> finds nothing and leaves the rest as it was.
    QTest::newRow("out-of-order element is lost")
        << QByteArray("<2>b</2><1>a</1>") << Steps{{"<1>", "</1>", "a", "</1>"}, {"<2>", "</2>", "", "</1>"}};
    // The length 12 is needed because the text starts with a NUL, at which a plain literal would
    // end. The NUL between the markers must come back as part of the three-byte result.
    QTest::newRow("binary bytes pass through") << QByteArray("\x00\xff<a>\x01\x00\x80</a>", 12)
                                               << Steps{{"<A>", "</A>", QByteArray("\x01\x00\x80", 3), "</a>"}};
}

void TestTextRoutines::extractBetweenWalksTheBuffer()
{
    QFETCH(QByteArray, buffer);
    QFETCH(Steps, steps);
    // One buffer runs through all steps of a row, so each step starts from what the previous one
    // left, and a wrong remainder fails at the step that caused it.
    for (const QByteArrayList& step : steps) {
        QCOMPARE(ExtractBetween(step[0], step[1], 0, buffer), step[2]);
        QCOMPARE(buffer, step[3]);
    }
}

// The last two rows use pairs that differ just in bit 0x20, as ASCII upper and lower case do: 0xC9
// and 0xE9, or '[' (0x5B) and '{' (0x7B). A comparison that ignored this bit without checking for
// a letter would match them.
void TestTextRoutines::extractBetweenFoldsOnlyAsciiLetters_data()
{
    QTest::addColumn<QByteArray>("buffer");
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("upper marker, lower text") << QByteArray("<tag>v</tag>") << QByteArray("<TAG>") << QByteArray("v");
    QTest::newRow("lower marker, upper text") << QByteArray("<TAG>v</tag>") << QByteArray("<tag>") << QByteArray("v");
    QTest::newRow("latin-1 letters are not folded")
        << QByteArray("<\xe9>v</tag>") << QByteArray("<\xc9>") << QByteArray();
    QTest::newRow("bracket vs brace not folded") << QByteArray("[a]v</tag>") << QByteArray("{A}") << QByteArray();
}

void TestTextRoutines::extractBetweenFoldsOnlyAsciiLetters()
{
    QFETCH(QByteArray, buffer);
    QFETCH(QByteArray, start);
    QFETCH(QByteArray, expected);
    // The end marker is in upper case while the rows have it in lower case, so a returned "v"
    // shows that the end marker is folded as well.
    QCOMPARE(ExtractBetween(start, "</TAG>", 0, buffer), expected);
}

void TestTextRoutines::extractBetweenChainedMarkers()
{
    // The first call parks the buffer on the second marker; the second call reads after it.
    QByteArray page = "of about <b>9</b> junk <font size=-1>Results <b>1</b> - <b>10</b> of about <b>1,230</b>.";
    // Searching for "of about <b>" at once would return the 9 near the start. This call is made
    // for its effect on the buffer, which afterwards begins with the second "of about <b>", so its
    // result is dropped.
    ExtractBetween("<font size=-1>Results", "of about <b>", 0, page);
    QCOMPARE(ExtractBetween("of about <b>", "</b>", 0, page), QByteArray("1,230"));
}

// The two columns differ in the last piece: SplitByChar leaves out an empty piece at the end,
// SplitByString keeps it. So "^^" gives two pieces by character and three by string, and an empty
// text gives none and one.
void TestTextRoutines::splitRoutines_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArrayList>("byChar");
    QTest::addColumn<QByteArrayList>("byString");

    QTest::newRow("two pieces") << QByteArray("a^b") << QByteArrayList{"a", "b"} << QByteArrayList{"a", "b"};
    QTest::newRow("inner and final empty")
        << QByteArray("a^b^^c^") << QByteArrayList{"a", "b", "", "c"} << QByteArrayList{"a", "b", "", "c", ""};
    QTest::newRow("leading separator") << QByteArray("^a") << QByteArrayList{"", "a"} << QByteArrayList{"", "a"};
    QTest::newRow("separators only") << QByteArray("^^") << QByteArrayList{"", ""} << QByteArrayList{"", "", ""};
    QTest::newRow("empty text") << QByteArray() << QByteArrayList{} << QByteArrayList{""};
    QTest::newRow("case matters") << QByteArray("a^A") << QByteArrayList{"a", "A"} << QByteArrayList{"a", "A"};
}

void TestTextRoutines::splitRoutines()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArrayList, byChar);
    QFETCH(QByteArrayList, byString);

    // The entry already in the list must disappear, since SplitByChar replaces the content.
    // SplitByString appends, so it gets an empty list below.
    QByteArrayList list{"left over"};
    SplitByChar('^', text, list);
    QCOMPARE(list, byChar);

    QByteArrayList appended;
    SplitByString(text, "^", appended);
    QCOMPARE(appended, byString);
}

void TestTextRoutines::splitByStringAppendsAndHandlesLongTexts()
{
    QByteArrayList list{"kept"};
    SplitByString("x--y", "--", list);
    QCOMPARE(list, (QByteArrayList{"kept", "x", "y"}));

    QByteArray longText;
    QByteArrayList expected;
    // Piece 12 is "12" seven times over, and no two pieces are equal, so a lost, doubled or
    // swapped piece shows. The text comes to 7630 bytes of pieces and 2000 bytes of separators.
    for (int i = 0; i < 400; ++i) {
        const QByteArray piece = QByteArray::number(i).repeated(7);
        longText += piece + "<sep>";
        expected << piece;
    }
    // The text ends with a separator, so one empty piece follows the 400 others.
    expected << QByteArray();
    QByteArrayList pieces;
    SplitByString(longText, "<sep>", pieces);
    QCOMPARE(pieces, expected);
}

void TestTextRoutines::splitByStringEmptySeparator()
{
    // An empty separator would match at every position; the rule is that the text then comes back
    // whole, as a single piece.
    QByteArrayList list;
    SplitByString("a^b", "", list);
    QCOMPARE(list, QByteArrayList{"a^b"});
}

// Decoding is all or nothing: one bad escape empties the result, even when earlier escapes were
// good, as in "$41$4 " where the decoded "A" is given up because a space is no hex digit. An empty
// result therefore stands for a bad escape as well as for empty input.
void TestTextRoutines::decodeDollarHex_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("output");

    QTest::newRow("escape between letters") << QByteArray("a$41b") << QByteArray("aAb");
    QTest::newRow("either case") << QByteArray("$4a$4A") << QByteArray("JJ");
    QTest::newRow("percent") << QByteArray("100$25") << QByteArray("100%");
    // The expected value is built from a count and a character, because a literal holding just a
    // NUL would turn into an empty array.
    QTest::newRow("nul byte") << QByteArray("$00") << QByteArray(1, '\0');
    QTest::newRow("high byte") << QByteArray("$ff") << QByteArray("\xff");
    // A single digit is accepted only where the text ends, and gives its own value: "$4" becomes
    // the byte 0x04. A dollar with no digit at all is an error.
    QTest::newRow("single digit at the end") << QByteArray("ab$4") << QByteArray("ab\x04");
    QTest::newRow("dollar at the end") << QByteArray("x$") << QByteArray();
    QTest::newRow("bad first digit") << QByteArray("$G1") << QByteArray();
    QTest::newRow("bad second digit") << QByteArray("$4G") << QByteArray();
    QTest::newRow("bad escape discards earlier output") << QByteArray("$41$4 ") << QByteArray();
    QTest::newRow("plain") << QByteArray("abc") << QByteArray("abc");
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TestTextRoutines::decodeDollarHex()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, output);
    QCOMPARE(DecodeDollarHex(input), output);
}

void TestTextRoutines::trimBlanksRemovesCodesUpTo32()
{
    // The length 13 takes in the written NUL and the literal's own terminator, so two NULs are
    // trimmed at the end. The space inside "ab c" stays, since only the ends are cut.
    QCOMPARE(TrimBlanks(QByteArray("\x01\t \r\nab c\x1f \x00", 13)), QByteArray("ab c"));
    // 0x7F is a control character too, but lies above 32 and is kept.
    QCOMPARE(TrimBlanks("\x7f!"), QByteArray("\x7f!"));
    QVERIFY(IsBlank(QByteArray("\t\t \x00", 4)));
    // 0xA0 is negative where char is signed, so a plain signed comparison with 32 would take it
    // for a blank. Codes have to be compared as unsigned values.
    QVERIFY(!IsBlank("\xa0"));
}

void TestTextRoutines::bytesToDisplayKeepsEveryByte()
{
    const QByteArray utf8 = "caf\xc3\xa9";
    QCOMPARE(BytesToDisplay(utf8), QString::fromUtf8(utf8));
    const QByteArray latin1 = "caf\xe9";
    // 0xE9 followed by nothing is not valid UTF-8, so the text is read byte by byte. Converting
    // back to Latin-1 must restore the input.
    QCOMPARE(BytesToDisplay(latin1).toLatin1(), latin1);
}

void TestTextRoutines::bytesToDisplayReadsAnsiAsWindows1252_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::newRow("brand name with trade mark and curly quotes")
        << QByteArray("Lantern\x99 Pro \x93Keywords\x94") << QStringLiteral(u"Lantern\u2122 Pro \u201cKeywords\u201d");
    QTest::newRow("euro, dashes, ellipsis, apostrophe") << QByteArray("\x80 5 \x96 6 \x97 \x85 it\x92s")
                                                        << QStringLiteral(u"\u20ac 5 \u2013 6 \u2014 \u2026 it\u2019s");
    QTest::newRow("first and last of the range") << QByteArray("\x80\x9f") << QStringLiteral(u"\u20ac\u0178");
    // Windows-1252 assigns no character to these five bytes. They show as the control characters
    // of the same number, so they stay distinct and are not replaced by a common placeholder.
    QTest::newRow("bytes the code page leaves undefined")
        << QByteArray("x\x81\x8d\x8f\x90\x9d") << QStringLiteral(u"x\u0081\u008d\u008f\u0090\u009d");
    QTest::newRow("upper half as Latin-1")
        << QByteArray("caf\xe9 \xa0\xff") << QStringLiteral(u"caf\u00e9 \u00a0\u00ff");
    QTest::newRow("valid UTF-8 stays UTF-8") << QByteArray("Lantern\xe2\x84\xa2 \xe2\x80\x9cPro\xe2\x80\x9d")
                                             << QStringLiteral(u"Lantern\u2122 \u201cPro\u201d");
    // 0xE2 announces a three-byte sequence but only two bytes are present. Both are then read on
    // their own: 0xE2 as U+00E2 and 0x84 as U+201E.
    QTest::newRow("UTF-8 cut short is ANSI") << QByteArray("\xe2\x84") << QStringLiteral(u"\u00e2\u201e");
}

void TestTextRoutines::bytesToDisplayReadsAnsiAsWindows1252()
{
    QFETCH(QByteArray, bytes);
    QTEST(BytesToDisplay(bytes), "shown");
}

// Every byte of a text that is not UTF-8 shows as a character no other byte gives, so the shown
// text still tells every byte apart.
void TestTextRoutines::bytesToDisplayGivesEveryByteItsOwnCharacter()
{
    QByteArray everyByte(256, Qt::Uninitialized);
    for (int b = 0; b < 256; ++b) everyByte[b] = char(b);
    // The sequence cannot pass as UTF-8, because 0x80 after 0x7F is a continuation byte with no
    // lead byte. That sends the whole array down the single-byte path.
    const QString shown = BytesToDisplay(everyByte);
    QCOMPARE(shown.size(), 256);
    QSet<QChar> distinct(shown.cbegin(), shown.cend());
    QCOMPARE(distinct.size(), 256);
    QCOMPARE(shown.left(128), QString::fromLatin1(everyByte.left(128)));
}

// CR LF, CR and LF each end a line, and an end at the very end of the text opens no further line.
// A NUL ends the text: what follows it is ignored, while an unfinished line before it still
// counts, as "b" does in the "stops at nul" row.
void TestTextRoutines::splitTextLines_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArrayList>("lines");

    QTest::newRow("crlf") << QByteArray("a\r\nb\r\n") << QByteArrayList{"a", "b"};
    QTest::newRow("cr only") << QByteArray("a\rb\r") << QByteArrayList{"a", "b"};
    QTest::newRow("lf only, no final end") << QByteArray("a\nb") << QByteArrayList{"a", "b"};
    // Only CR followed by LF is one line end. In the reverse order LF ends "a" and CR ends an
    // empty line.
    QTest::newRow("lf cr is two ends") << QByteArray("a\n\rb") << QByteArrayList{"a", "", "b"};
    QTest::newRow("empty lines kept") << QByteArray("\r\n\r\nx") << QByteArrayList{"", "", "x"};
    QTest::newRow("stops at nul") << QByteArray("a\r\nb\0c\r\nd", 9) << QByteArrayList{"a", "b"};
    QTest::newRow("empty") << QByteArray() << QByteArrayList{};
    QTest::newRow("cr at end before nul") << QByteArray("a\r\0\n", 4) << QByteArrayList{"a"};
}

void TestTextRoutines::splitTextLines()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArrayList, lines);
    QCOMPARE(SplitTextLines(text), lines);
    // Normalizing a text must give the same bytes as splitting it and joining the lines again, so
    // each row checks this as well, including the stop at a NUL.
    QCOMPARE(NormalizeLineEnds(text), JoinTextLines(lines));
}

void TestTextRoutines::writtenLinesEndWithCrLf()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("out.txt");
    QVERIFY(WriteFileAtomically(path, JoinTextLines({"5", "", "60"})));
    FileReadResult read = ReadWholeFile(path);
    QVERIFY(read);
    QCOMPARE(read.Value, QByteArray("5\r\n\r\n60\r\n"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"out.txt"}); // no temporary left
}

void TestTextRoutines::readMissingFileGivesErrorText()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("missing.txt");
    LinesReadResult read = ReadTextFileLines(path);
    QVERIFY(!read);
    // Only the opening words and the file name are fixed here; the rest of the message may vary.
    QVERIFY2(read.ErrorText.startsWith("Cannot open file \"") && read.ErrorText.contains("missing.txt"),
             qPrintable(read.ErrorText));
}

void TestTextRoutines::atomicWriteFailureKeepsOldFile()
{
    QTemporaryDir dir;
    // A folder in place of the target cannot be replaced by a file.
    const QString blocked = dir.filePath("blocked");
    QVERIFY(QDir(dir.path()).mkdir("blocked"));
    FileResult result = WriteFileAtomically(blocked, "data");
    QVERIFY(!result);
    QVERIFY(result.ErrorText.contains("blocked"));
    QVERIFY(QFileInfo(blocked).isDir());

    // A path under a regular file cannot be created at all.
    const QString file = dir.filePath("plain");
    QVERIFY(WriteFileAtomically(file, "old"));
    QVERIFY(!WriteFileAtomically(file + "/child.txt", "new"));
    QCOMPARE(ReadWholeFile(file).Value, QByteArray("old"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"plain"});

    // An existing file that anyone may write, in a folder where no temporary can be created: the
    // write must fail rather than overwrite the file in place. The folder's group bits grant no
    // write either, since an unprivileged root keeps its group.
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                  QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                                  QFile::ExeOther));
    QVERIFY(QDir(dir.path()).mkdir("locked"));
    const QString locked = dir.filePath("locked");
    const QString target = locked + "/sett.dat";
    QVERIFY(WriteBytes(target, "old content"));
    const QFile::Permissions anyone = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup |
                                      QFile::ReadOther | QFile::WriteOther;
    const QFile::Permissions readOnlyFolder =
        QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    QVERIFY(QFile::setPermissions(target, anyone));
    QVERIFY(QFile::setPermissions(locked, readOnlyFolder));
    FileResult refused;
    {
        const TUnprivileged asUser;
        refused = WriteFileAtomically(target, "new content");
    }
    QVERIFY(QFile::setPermissions(locked, readOnlyFolder | QFile::WriteOwner));
    QVERIFY(!refused);
    QVERIFY2(refused.ErrorText.contains("sett.dat"), qPrintable(refused.ErrorText));
    QCOMPARE(ReadWholeFile(target).Value, QByteArray("old content"));
    QCOMPARE(QDir(locked).entryList(QDir::Files | QDir::Hidden), QStringList{"sett.dat"});
}

void TestTextRoutines::atomicWriteNoticesRefusedSmallWrite()
{
    // A small write stays in the file's buffer until commit; a refused flush there must not pass
    // for success and replace the good file with a cut-short one.
    QTemporaryDir dir;
    const QString path = dir.filePath("sett.dat");
    QVERIFY(WriteFileAtomically(path, "previous"));

    FileResult written;
    {
        const TFileSizeLimit noRoom(0);
        written = WriteFileAtomically(path, JoinTextLines({"7", "0"}));
    }

    QVERIFY(!written);
    QCOMPARE(ReadWholeFile(path).Value, QByteArray("previous"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"sett.dat"});
}

// The program's own files are read and written only as regular files: a link (to a decoy outside
// the folder, or to nothing) is neither followed nor replaced, a FIFO does not make a read wait.
void TestTextRoutines::programFilesAreRegularFiles_data()
{
    QTest::addColumn<mode_t>("entry");
    QTest::addColumn<bool>("dangling");
    QTest::newRow("regular file") << mode_t(S_IFREG) << false;
    QTest::newRow("link to a decoy outside the folder") << mode_t(S_IFLNK) << false;
    QTest::newRow("link to nothing") << mode_t(S_IFLNK) << true;
    QTest::newRow("FIFO") << mode_t(S_IFIFO) << false;
    QTest::newRow("folder") << mode_t(S_IFDIR) << false;
}

void TestTextRoutines::programFilesAreRegularFiles()
{
    QFETCH(mode_t, entry);
    QFETCH(bool, dangling);
    QTemporaryDir outside;
    const QString decoy = outside.filePath(dangling ? "missing" : "decoy");
    if (!dangling) QVERIFY(WriteBytes(decoy, "decoy"));
    QTemporaryDir dir;
    const QString path = dir.filePath("sett.dat");
    if (entry == S_IFREG) QVERIFY(WriteBytes(path, "mine"));
    if (entry == S_IFLNK) QVERIFY(QFile::link(decoy, path));
    if (entry == S_IFIFO) QVERIFY(MakeFifo(path));
    if (entry == S_IFDIR) QVERIFY(QDir(dir.path()).mkdir("sett.dat"));
    const bool regular = entry == S_IFREG;
    const QString quoted = '"' + QDir::toNativeSeparators(path) + "\". ";

    FileReadResult read;
    {
        const TFifoWatchdog watchdog(path);
        read = ReadProgramFile(path);
        QVERIFY2(!watchdog.Released(), "the read waited on the FIFO");
    }
    QCOMPARE(read.Ok, regular);
    QCOMPARE(read.Value, regular ? QByteArray("mine") : QByteArray());
    if (!regular) QVERIFY2(read.ErrorText.startsWith("Cannot open file " + quoted), qPrintable(read.ErrorText));

    const FileResult written = WriteProgramFile(path, "new");
    QCOMPARE(bool(written), regular);
    if (!regular) QVERIFY2(written.ErrorText.startsWith("Cannot create file " + quoted), qPrintable(written.ErrorText));
    QCOMPARE(EntryType(path), entry);
    if (regular) QCOMPARE(ReadBytes(path), QByteArray("new"));
    if (dangling)
        QVERIFY(!QFile::exists(decoy));
    else
        QCOMPARE(ReadBytes(decoy), QByteArray("decoy"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList{"sett.dat"}); // no temporary left
}

// A new file takes the usual access of new files, a replaced one keeps its own; a file written for
// its owner only is private from the moment it is created.
void TestTextRoutines::programFileAccess_data()
{
    QTest::addColumn<int>("existing"); // -1: no file yet
    QTest::addColumn<bool>("ownerOnly");
    QTest::addColumn<int>("expected");
    QTest::newRow("new") << -1 << false << 0666;
    QTest::newRow("new, owner only") << -1 << true << 0600;
    QTest::newRow("replaced keeps its access") << 0640 << false << 0640;
    QTest::newRow("replaced, owner only") << 0644 << true << 0600;
}

void TestTextRoutines::programFileAccess()
{
    QFETCH(int, existing);
    QFETCH(bool, ownerOnly);
    QTemporaryDir dir;
    const QString path = dir.filePath("dbsettings.sim");
    // chmod and stat take the path in the file system's encoding, not as a QString.
    const QByteArray name = QFile::encodeName(path);
    if (existing >= 0) {
        QVERIFY(WriteBytes(path, "old"));
        // chmod sets the exact bits, whereas the mode given when a file is created is reduced by
        // the umask.
        QCOMPARE(chmod(name.constData(), mode_t(existing)), 0);
    }
    const mode_t savedMask = umask(0); // nothing is taken away from what the file is created with
    const FileResult written = WriteProgramFile(path, "secret", {.OwnerOnly = ownerOnly});
    // Restored before the first check, since a failing check returns from the function and would
    // leave later tests with a umask of 0.
    umask(savedMask);
    QVERIFY2(written, qPrintable(written.ErrorText));
    struct stat status {};
    QCOMPARE(stat(name.constData(), &status), 0);
    // The mask removes the file type and keeps the permission bits: a regular file's 0100600
    // becomes 0600.
    QTEST(int(status.st_mode & 07777), "expected");
    QCOMPARE(ReadBytes(path), QByteArray("secret"));
}

// Runs the tests with a QCoreApplication, so no display is needed. The .moc include below is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestTextRoutines)
#include "TestTextRoutines.moc"
