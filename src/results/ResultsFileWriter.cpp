#include "results/ResultsFileWriter.h"

#include "results/ResultColumns.h"
#include "util/UUtils.h"

#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <array>
#include <cstring>

namespace {

constexpr int FieldCount = TMeasurementTable::FieldCount;

// Writes lines of the CSV format: fills a chunk through a plain pointer and hands it to the device
// whenever the next field might not fit, so that a million rows stream through a cache-sized
// buffer instead of one huge block.
class TCsvWriter {
public:
    explicit TCsvWriter(QIODevice& Device) : FDevice(Device)
    {
        FChunk.resize(ChunkSize);
        FWrite = FChunk.data();
        FLimit = FWrite + FChunk.size();
    }

    // The seven fields, then the extra ones, if any.
    void Line(const QByteArray* const (&Fields)[FieldCount], const QByteArrayList& Extra = {})
    {
        const qsizetype last = FieldCount + Extra.size() - 1;
        for (int field = 0; field < FieldCount; ++field) Field(*Fields[field], field == last);
        for (qsizetype extra = 0; extra < Extra.size(); ++extra) Field(Extra[extra], FieldCount + extra == last);
    }

    bool Finish()
    {
        Flush();
        return FOk;
    }

private:
    static constexpr qsizetype ChunkSize = 1 << 20;

    void Field(const QByteArray& Text, bool LastOfLine)
    {
        // Room for the worst case: every byte a quote, plus the enclosing quotes and separator.
        EnsureRoom(2 * Text.size() + 4);
        *FWrite++ = '"';
        if (!Text.isEmpty()) Quoted(Text.constData(), Text.constData() + Text.size());
        *FWrite++ = '"';
        if (!LastOfLine) {
            *FWrite++ = ',';
        } else {
            *FWrite++ = '\r';
            *FWrite++ = '\n';
        }
    }

    // A quote inside the text is written twice; the text between quotes is copied in one piece.
    void Quoted(const char* Data, const char* End)
    {
        while (const char* quote = static_cast<const char*>(std::memchr(Data, '"', size_t(End - Data)))) {
            Copy(Data, quote + 1);
            *FWrite++ = '"';
            Data = quote + 1;
        }
        Copy(Data, End);
    }

    void Copy(const char* From, const char* To)
    {
        std::memcpy(FWrite, From, size_t(To - From));
        FWrite += To - From;
    }

    void EnsureRoom(qsizetype Bytes)
    {
        if (FLimit - FWrite >= Bytes) return;
        Flush();
        if (FChunk.size() < Bytes) { // a text longer than a chunk
            FChunk.resize(Bytes);
            FWrite = FChunk.data();
            FLimit = FWrite + FChunk.size();
        }
    }

    void Flush()
    {
        const qsizetype used = FWrite - FChunk.constData();
        if (FOk && used > 0 && FDevice.write(FChunk.constData(), used) != used) FOk = false;
        FWrite = FChunk.data();
    }

    QIODevice& FDevice;
    QByteArray FChunk;
    char* FWrite = nullptr;
    char* FLimit = nullptr;
    bool FOk = true;
};

bool Takes(const TResultsFileLayout& Layout, int Row) { return !Layout.Takes || Layout.Takes(Row); }

// What comes after the seven fields of a row: score columns, status columns, further columns.
void ExtraFieldsOf(const TMeasurementTable& Table, int Row, const TResultsFileLayout& Layout, QByteArrayList& Fields)
{
    Fields.clear();
    if (Layout.ScoreColumns || Layout.SignalColumns) Fields += ScoreFieldsOf(Table, Row);
    if (Layout.SignalColumns) Fields += SignalFieldsOf(Table, Row);
    if (Layout.StatusColumns) Fields += StatusFieldsOf(Table, Row);
    if (Layout.Extra.RowFields) {
        QByteArrayList more;
        Layout.Extra.RowFields(Row, more);
        Fields += more;
    }
}

void WriteRows(TCsvWriter& Writer, const TMeasurementTable& Table, const TResultsFileLayout& Layout)
{
    const QByteArray* fields[FieldCount];
    QByteArrayList extra;
    const bool hasExtra = Layout.ScoreColumns || Layout.SignalColumns || Layout.StatusColumns || Layout.Extra.RowFields;
    for (int row = 0; row < Table.RowCount(); ++row) {
        if (!Takes(Layout, row)) continue;
        Table.FieldTexts(row, fields);
        if (hasExtra) ExtraFieldsOf(Table, row, Layout, extra);
        Writer.Line(fields, extra);
    }
}

// The key of a value in a JSON line: the column's id, as in profile files.
QByteArray JsonKey(int Cell) { return ResultColumns[size_t(Cell)].Name; }

QByteArray JsonString(const QByteArray& Bytes)
{
    const QByteArray array = QJsonDocument(QJsonArray{BytesToDisplay(Bytes)}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2); // without the brackets
}

QByteArray JsonNumber(const QByteArray& Text) { return Text.isEmpty() ? QByteArray("null") : Text; }

QByteArray JsonTop(const TMeasurementTable& Table, int Row)
{
    const std::shared_ptr<const TTopResults> top = Table.TopResults(Row);
    if (!top) return "null";
    QJsonArray items;
    for (const TTopResult& result : top->Items)
        items.append(QJsonObject{{QStringLiteral("host"), ShownHost(result.Host)},
                                 {QStringLiteral("title"), BytesToDisplay(result.Title)}});
    return QJsonDocument(items).toJson(QJsonDocument::Compact);
}

QByteArray JsonLine(const TMeasurementTable& Table, int Row, const TResultsFileLayout& Layout)
{
    QByteArray line = "{\"keyword\":" + JsonString(Table.Keyword(Row));
    for (int cell = 0; cell < ResultColumnCount; ++cell)
        line += ",\"" + JsonKey(cell) + "\":" + JsonString(Table.CellText(Row, cell));
    line += ",\"outcomes\":{";
    for (int cell = 0; cell < ResultColumnCount; ++cell)
        line += (cell ? ",\"" : "\"") + JsonKey(cell) + "\":\"" + OutcomeWord(Table.CellOutcome(Row, cell)).toLatin1() +
                '"';
    line += "},\"reasons\":{";
    bool first = true;
    for (int cell = 0; cell < ResultColumnCount; ++cell) {
        if (IsAnswered(Table.CellOutcome(Row, cell))) continue;
        const QString reason = Layout.ReasonOf ? Layout.ReasonOf(Row, cell) : Table.CellResult(Row, cell).Reason;
        line += (first ? "\"" : ",\"") + JsonKey(cell) + "\":" + JsonString(reason.toUtf8());
        first = false;
    }
    line += '}';
    if (Layout.ScoreColumns || Layout.SignalColumns)
        line += ",\"volume\":" + JsonNumber(Table.VolumeText(Row)) + ",\"kgr\":" + JsonNumber(Table.KgrText(Row));
    if (Layout.SignalColumns)
        line += ",\"weakSpots\":" + JsonNumber(Table.WeakSpotsText(Row)) +
                ",\"titleMisses\":" + JsonNumber(Table.TitleMissesText(Row)) + ",\"top\":" + JsonTop(Table, Row);
    line += "}\n";
    return line;
}

} // namespace

QStringList ResultsCaptions()
{
    QStringList captions{QLatin1String(KeywordCaption)};
    for (const TResultColumn& column : ResultColumns) captions.append(QLatin1String(column.Caption));
    return captions;
}

QByteArrayList ScoreColumnCaptions() { return {VolumeCaption, KgrCaption}; }

QByteArrayList ScoreFieldsOf(const TMeasurementTable& Table, int Row)
{
    return {Table.VolumeText(Row), Table.KgrText(Row)};
}

QByteArrayList SignalColumnCaptions() { return {WeakSpotsCaption, TitleMissesCaption}; }

QByteArrayList SignalFieldsOf(const TMeasurementTable& Table, int Row)
{
    return {Table.WeakSpotsText(Row), Table.TitleMissesText(Row)};
}

QByteArrayList StatusColumnCaptions()
{
    QByteArrayList captions;
    for (const TResultColumn& column : ResultColumns) captions.append(QByteArray(column.Caption) + " Status");
    return captions;
}

QByteArrayList StatusFieldsOf(const TMeasurementTable& Table, int Row)
{
    QByteArrayList words;
    for (TCellOutcome outcome : Table.CellOutcomes(Row)) words.append(OutcomeWord(outcome).toLatin1());
    return words;
}

bool WriteResultsCsv(QIODevice& Device, const TMeasurementTable& Table, const TResultsFileLayout& Layout)
{
    std::array<QByteArray, FieldCount> header;
    for (int field = 0; field < FieldCount && field < Layout.Captions.size(); ++field)
        header[size_t(field)] = DisplayToBytes(Layout.Captions[field]);
    const QByteArray* fields[FieldCount];
    for (int field = 0; field < FieldCount; ++field) fields[field] = &header[size_t(field)];
    QByteArrayList extra;
    if (Layout.ScoreColumns || Layout.SignalColumns) extra += ScoreColumnCaptions();
    if (Layout.SignalColumns) extra += SignalColumnCaptions();
    if (Layout.StatusColumns) extra += StatusColumnCaptions();
    extra += Layout.Extra.Header;

    TCsvWriter writer(Device);
    writer.Line(fields, extra);
    WriteRows(writer, Table, Layout);
    return writer.Finish();
}

bool WriteResultsJsonLines(QIODevice& Device, const TMeasurementTable& Table, const TResultsFileLayout& Layout)
{
    for (int row = 0; row < Table.RowCount(); ++row) {
        if (!Takes(Layout, row)) continue;
        const QByteArray line = JsonLine(Table, row, Layout);
        if (Device.write(line) != line.size()) return false;
    }
    return true;
}
