#include "CsvExport.h"

#include "KeywordModel.h"
#include "UUtils.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr int FieldCount = TKeywordModel::ColumnCount;
// Per line: two quotes around each field, a comma between fields, CR LF at the end.
constexpr qsizetype LineOverhead = 2 * FieldCount + (FieldCount - 1) + 2;

// Writes into a buffer sized up front through a plain pointer; grows only when quotes to double
// push the text beyond the estimate.
class TCsvWriter {
public:
    explicit TCsvWriter(qsizetype Estimate)
    {
        FOut.reserve(Estimate); // exactly this much; resize alone would round up the block
        FOut.resize(Estimate);
        FWrite = FOut.data();
        FLimit = FWrite + FOut.size();
    }

    void Line(const QByteArray* const (&Fields)[FieldCount])
    {
        for (int field = 0; field < FieldCount; ++field) {
            const QByteArray& text = *Fields[field];
            // Room for the worst case: every byte a quote, plus the enclosing quotes and separator.
            EnsureRoom(2 * text.size() + 4);
            *FWrite++ = '"';
            if (!text.isEmpty()) Quoted(text.constData(), text.constData() + text.size());
            *FWrite++ = '"';
            if (field + 1 < FieldCount) {
                *FWrite++ = ',';
            } else {
                *FWrite++ = '\r';
                *FWrite++ = '\n';
            }
        }
    }

    QByteArray Take()
    {
        FOut.resize(FWrite - FOut.constData());
        return std::move(FOut);
    }

private:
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
        const qsizetype used = FWrite - FOut.constData();
        FOut.resize(std::max(FOut.size() * 2, used + Bytes));
        FWrite = FOut.data() + used;
        FLimit = FOut.data() + FOut.size();
    }

    QByteArray FOut;
    char* FWrite = nullptr;
    char* FLimit = nullptr;
};

} // namespace

QByteArray BuildCsvExport(const TKeywordModel& Model, const QStringList& HeaderCaptions)
{
    std::array<QByteArray, FieldCount> header;
    for (int field = 0; field < FieldCount && field < HeaderCaptions.size(); ++field)
        header[size_t(field)] = DisplayToBytes(HeaderCaptions[field]);

    // The size without doubled quotes; the rare quote grows the buffer.
    qsizetype size = LineOverhead;
    for (const QByteArray& caption : header) size += caption.size();
    const int rows = Model.RowCount();
    const QByteArray* fields[FieldCount];
    for (int position = 0; position < rows; ++position) {
        if (!Model.IsSelected(position)) continue;
        Model.CellTexts(position, fields);
        size += LineOverhead;
        for (const QByteArray* text : fields) size += text->size();
    }

    TCsvWriter writer(size);
    for (int field = 0; field < FieldCount; ++field) fields[field] = &header[size_t(field)];
    writer.Line(fields);
    for (int position = 0; position < rows; ++position) {
        if (!Model.IsSelected(position)) continue;
        Model.CellTexts(position, fields);
        writer.Line(fields);
    }
    return writer.Take();
}

FileResult WriteCsvExport(const QString& Path, const TKeywordModel& Model, const QStringList& HeaderCaptions)
{
    return WriteFileAtomically(Path, BuildCsvExport(Model, HeaderCaptions));
}

QString ApplyDefaultExtension(const QString& Name, const QString& Extension)
{
    const QString suffix = QLatin1Char('.') + Extension;
    if (Name.endsWith(suffix, Qt::CaseInsensitive)) return Name;
    return Name + suffix;
}

bool IsAcceptableSaveName(const QString& Name)
{
    return !Name.isEmpty() && !Name.contains(QLatin1Char('*'));
}
