// Random bytes as a volume file and as a results file, through the streaming readers. Properties:
// no crash; the records are the same whatever the size of the blocks the device is read in; a field
// seen in place (FieldView) is the field copied (Field); and every keyword given back comes from the
// input: with its quotes taken out it is a piece of the input's text (decoded, for UTF-16) with the
// quotes taken out, since a field holds the bytes of one stretch of the text minus the quotes that
// open, close or double.

#include "FuzzInput.h"
#include "FuzzTargets.h"

#include "keywords/VolumeImport.h"
#include "results/ResultsFileReader.h"
#include "util/DelimitedReader.h"

#include <QBuffer>
#include <QStringDecoder>

#include <array>
#include <vector>

namespace {

QByteArray WithoutQuotes(QByteArray Text) { return Text.replace('"', QByteArray()); }

// The text as the readers see it: after the mark, UTF-16 turned into UTF-8.
QByteArray DecodedText(const QByteArray& Bytes)
{
    const TTextStart start = DetectTextStart(Bytes);
    const QByteArray text = Bytes.mid(start.MarkBytes);
    if (start.Encoding == TTextEncoding::Utf8) return text;
    QStringDecoder decoder(start.Encoding == TTextEncoding::Utf16BE ? QStringConverter::Utf16BE
                                                                    : QStringConverter::Utf16LE);
    return QString(decoder.decode(text)).toUtf8();
}

struct TSeenRecord {
    qint64 Line;
    qint64 Unclosed;
    std::vector<QByteArray> Fields;
    bool operator==(const TSeenRecord&) const = default;
};

std::vector<TSeenRecord> Records(const QByteArray& Bytes, char Separator, qsizetype BlockBytes)
{
    QByteArray bytes = Bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const TTextStart start = StartText(buffer);
    TDelimitedReader reader(buffer, Separator, start.Encoding);
    reader.SetBlockBytes(BlockBytes);
    std::vector<TSeenRecord> records;
    TDelimitedRecord record;
    qint64 line = 0;
    while (reader.Next(record)) {
        FUZZ_CHECK(record.Line > line || record.UnclosedQuoteLine > 0);
        line = record.Line;
        TSeenRecord seen{record.Line, record.UnclosedQuoteLine, {}};
        for (qsizetype i = 0; i < record.FieldCount; ++i) {
            // The view of a field (a plain line's bytes in the buffer) and its copy agree.
            const QByteArray viewed = record.FieldView(i).toByteArray();
            seen.Fields.push_back(record.Field(i));
            FUZZ_CHECK(viewed == seen.Fields.back());
        }
        records.push_back(std::move(seen));
        FUZZ_CHECK(records.size() <= size_t(Bytes.size()) + 1);
    }
    FUZZ_CHECK(bool(reader.Ending()));
    return records;
}

// Texts is the input as UTF-8 and as the encoding its zero bytes suggest (the header decides
// between the two), each without quotes.
void CheckComesFromInput(const QByteArray& Keyword, const std::array<QByteArray, 2>& Texts)
{
    const QByteArray piece = WithoutQuotes(Keyword);
    FUZZ_CHECK(Texts[0].contains(piece) || Texts[1].contains(piece));
}

} // namespace

int FuzzVolumeFile(const uint8_t* Data, size_t Size)
{
    TFuzzInput input(Data, Size);
    const QByteArray bytes = input.Rest();
    const std::array<QByteArray, 2> text = {WithoutQuotes(bytes), WithoutQuotes(DecodedText(bytes))};

    // Block ends anywhere: inside a CR LF, a doubled quote, a UTF-16 unit or surrogate pair.
    const qsizetype block = bytes.isEmpty() ? 1 : 1 + static_cast<unsigned char>(bytes[0]) % 7;
    FUZZ_CHECK(Records(bytes, ',', block) == Records(bytes, ',', 1 << 16));

    const TVolumeFile volumes = ParseVolumeFile(bytes, QStringLiteral("fuzz.csv"));
    FUZZ_CHECK(volumes.Ok || !volumes.ErrorText.isEmpty());
    for (const TVolumeEntry& entry : volumes->Entries) {
        FUZZ_CHECK(!entry.Keyword.contains('\0'));
        CheckComesFromInput(entry.Keyword, text);
    }

    for (const TResultsFileKind kind : {TResultsFileKind::AnyResults, TResultsFileKind::WithStatusColumns}) {
        QByteArray copy = bytes;
        QBuffer buffer(&copy);
        buffer.open(QIODevice::ReadOnly);
        qint64 rows = 0;
        const TResultsFileRead read =
            ReadResultsDevice(buffer, QStringLiteral("fuzz.csv"), copy.size(), kind, [&](TResultsFileRow&& Row) {
                ++rows;
                CheckComesFromInput(Row.Keyword, text);
                for (const QByteArray& cell : Row.Texts) CheckComesFromInput(cell, text);
                return true;
            });
        FUZZ_CHECK(read.Ok || !read.ErrorText.isEmpty());
        if (read.Ok) FUZZ_CHECK(read->Rows == rows);
    }
    return 0;
}
