// The delimited reader cuts a plain line in one quick pass when the whole line lies in its buffer and
// falls back to its byte-by-byte parser for anything else. Each text below is read in blocks so
// small that no line is ever whole in the buffer (the parser alone) and in the default blocks (the
// quick pass wherever it applies): both must give the same records.

#include "util/DelimitedReader.h"

#include <QBuffer>
#include <QTest>

#include <functional>

namespace {

// A record as one line of text: its line, "unclosed N" when a quote never closed, the kept fields
// between bars.
QByteArray Shown(const TDelimitedRecord& Record)
{
    QByteArray shown = QByteArray::number(Record.Line) + ":";
    if (Record.UnclosedQuoteLine != 0) return shown + "unclosed " + QByteArray::number(Record.UnclosedQuoteLine);
    QByteArrayList fields;
    for (qsizetype i = 0; i < Record.FieldCount; ++i) fields.append(Record.Field(i));
    return shown + fields.join('|') + (Record.Blank ? " (blank)" : "");
}

struct TReadOptions {
    qsizetype BlockBytes = 0; // 0: the reader's default
    std::vector<bool> Keep;   // empty: every field
    qsizetype FieldLimit = 0;
};

QByteArrayList ReadAll(const QByteArray& Bytes, char Separator, const TReadOptions& Options)
{
    QByteArray text = Bytes;
    QBuffer buffer(&text);
    buffer.open(QIODevice::ReadOnly);
    const TTextStart start = StartText(buffer);
    TDelimitedReader reader(buffer, Separator, start.Encoding);
    if (Options.BlockBytes > 0) reader.SetBlockBytes(Options.BlockBytes);
    if (!Options.Keep.empty()) reader.KeepFields(Options.Keep);
    reader.LimitFieldBytes(Options.FieldLimit);
    QByteArrayList records;
    TDelimitedRecord record;
    while (reader.Next(record)) records.append(Shown(record));
    if (!reader.Ending()) records.append("status not End");
    return records;
}

QByteArray LongKeyword(qsizetype Bytes)
{
    QByteArray keyword(Bytes, 'k');
    for (qsizetype i = 0; i < Bytes; i += 97) keyword[i] = char('a' + i % 26);
    return keyword;
}

} // namespace

class TestDelimitedReader : public QObject {
    Q_OBJECT
private slots:
    void quickPassAndParserAgree_data();
    void quickPassAndParserAgree();
    void quickPassAcrossItsWindows_data();
    void quickPassAcrossItsWindows();
};

void TestDelimitedReader::quickPassAndParserAgree_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<char>("separator");
    QTest::addColumn<QByteArrayList>("records");
    QTest::addColumn<QList<bool>>("keep"); // empty: every field
    QTest::addColumn<int>("fieldLimit");

    const QList<bool> all;
    QTest::newRow("plain lines, LF") << QByteArray("a,b,c\nd,e,f\n") << ',' << QByteArrayList{"1:a|b|c", "2:d|e|f"}
                                     << all << 0;
    QTest::newRow("CR LF, a lone CR, a last line without an end")
        << QByteArray("a,1\r\nb,2\rc,3\r\n\r\nd,4") << ','
        << QByteArrayList{"1:a|1", "2:b|2", "3:c|3", "4: (blank)", "5:d|4"} << all << 0;
    QTest::newRow("a CR at the very end") << QByteArray("a;1\r") << ';' << QByteArrayList{"1:a|1"} << all << 0;
    QTest::newRow("empty fields and blank ones")
        << QByteArray(",,\n, ,\t\nx,,\n") << ',' << QByteArrayList{"1:|| (blank)", "2:| |\t (blank)", "3:x||"} << all
        << 0;
    QTest::newRow("a quote mid-field is a character") << QByteArray("12\" pan,100\nab\"\"c,\"d\"\n") << ','
                                                      << QByteArrayList{"1:12\" pan|100", "2:ab\"\"c|d"} << all << 0;
    QTest::newRow("quoted fields with separators, doubled quotes and line ends")
        << QByteArray("\"a,b\",1\n\"say \"\"hi\"\"\",2\n\"two\r\nlines\",3\nx,\"y\"z,4\n") << ','
        << QByteArrayList{"1:a,b|1", "2:say \"hi\"|2", "3:two\r\nlines|3", "5:x|yz|4"} << all << 0;
    QTest::newRow("an unclosed quote, the lines after it read as lines")
        << QByteArray("a,1\n\"b,2\nc,3\nd,4\n") << ',' << QByteArrayList{"1:a|1", "2:unclosed 2", "3:c|3", "4:d|4"}
        << all << 0;
    QTest::newRow("a byte-order mark") << QByteArray("\xEF\xBB\xBFKeyword\tVolume\nk\t5\n") << '\t'
                                       << QByteArrayList{"1:Keyword|Volume", "2:k|5"} << all << 0;
    QTest::newRow("invalid UTF-8 and NUL bytes are bytes of the field")
        << QByteArray("\xFF\xC3(,\x80\nn\0l,1\n", 12) << ','
        << QByteArrayList{"1:\xFF\xC3(|\x80", QByteArray("2:n\0l|1", 7)} << all << 0;
    QTest::newRow("kept fields only, the others passed over")
        << QByteArray("a,b,c,d\ne\nf,g,h\n") << ',' << QByteArrayList{"1:|b||d", "2:", "3:|g|"}
        << QList<bool>{false, true, false, true} << 0;
    QTest::newRow("each field cut to the limit")
        << QByteArray("abcdef,gh\n\"ijklmn\",o\n") << ',' << QByteArrayList{"1:abc|gh", "2:ijk|o"} << all << 3;
    const QByteArray longKeyword = LongKeyword(200 * 1024);
    QTest::newRow("lines crossing the default block")
        << QByteArray("a,1\n") + longKeyword + ",2\r\n" + longKeyword + "\"q,3\nb,4\n"
        << ',' << QByteArrayList{"1:a|1", "2:" + longKeyword + "|2", "3:" + longKeyword + "\"q|3", "4:b|4"} << all << 0;
}

void TestDelimitedReader::quickPassAndParserAgree()
{
    QFETCH(QByteArray, bytes);
    QFETCH(char, separator);
    QFETCH(QByteArrayList, records);
    QFETCH(QList<bool>, keep);
    QFETCH(int, fieldLimit);
    for (const qsizetype block : {qsizetype(1), qsizetype(2), qsizetype(5), qsizetype(0)}) {
        const TReadOptions options{block, std::vector<bool>(keep.begin(), keep.end()), fieldLimit};
        const QByteArrayList read = ReadAll(bytes, separator, options);
        if (read != records) qWarning("read in blocks of %lld bytes (0: the default)", qlonglong(block));
        QCOMPARE(read, records);
    }
}

// The quick pass looks at 64 bytes at a time, in four parts of 16: separators, quotes and line ends
// at and around the edges of those parts, on lines beginning at every offset, against the parser.
void TestDelimitedReader::quickPassAcrossItsWindows_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArrayList>("records");

    const auto add = [](const char* Name, const std::function<QByteArrayList(int Shift)>& LineFields,
                        const QByteArray& LineEnd) {
        QByteArray bytes;
        QByteArrayList records;
        for (int shift = 0; shift <= 130; ++shift) {
            const QByteArrayList fields = LineFields(shift);
            bytes += fields.join(',') + LineEnd;
            records.append(QByteArray::number(shift + 1) + ":" + fields.join('|'));
        }
        QTest::newRow(Name) << bytes << records;
    };
    add(
        "separators at every offset",
        [](int Shift) {
            QByteArrayList fields{QByteArray(Shift, 'p')};
            for (int length = 1; length <= 20; ++length) fields.append(QByteArray(length, char('a' + length)));
            return fields;
        },
        "\n");
    add(
        "a quote inside a field at every offset",
        [](int Shift) {
            return QByteArrayList{QByteArray(Shift + 1, 'a') + "\"b", "c"};
        },
        "\r\n");
    add(
        "line ends at every offset",
        [](int Shift) {
            return QByteArrayList{"k", QByteArray(Shift, 'v')};
        },
        "\r");

    QByteArray quoted;
    QByteArrayList quotedRecords;
    for (int shift = 0; shift <= 130; ++shift) {
        quoted += QByteArray(shift, 'x') + ",\"q,r\"\"s\",z\r\n";
        quotedRecords.append(QByteArray::number(shift + 1) + ":" + QByteArray(shift, 'x') + "|q,r\"s|z");
    }
    QTest::newRow("quoted fields beginning at every offset") << quoted << quotedRecords;
}

void TestDelimitedReader::quickPassAcrossItsWindows()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArrayList, records);
    for (const qsizetype block : {qsizetype(1), qsizetype(100), qsizetype(0)}) {
        const QByteArrayList read = ReadAll(bytes, ',', TReadOptions{block, {}, 0});
        if (read != records) qWarning("read in blocks of %lld bytes (0: the default)", qlonglong(block));
        QCOMPARE(read, records);
    }
}

QTEST_GUILESS_MAIN(TestDelimitedReader)
#include "TestDelimitedReader.moc"
