#include "CsvExport.h"

#include "KeywordModel.h"
#include "UUtils.h"

#include <cstring>

namespace {

constexpr int FieldCount = TKeywordModel::ColumnCount;
// Per line: two quotes around each field, a comma between fields, CR LF at the end.
constexpr qsizetype LineOverhead = 2 * FieldCount + (FieldCount - 1) + 2;

void AppendQuoted(QByteArray& Out, const QByteArray& Field)
{
    Out.append('"');
    const char* data = Field.constData();
    const char* end = data + Field.size();
    // A quote inside the text is written twice; the text between quotes is copied in one piece.
    while (const char* quote = static_cast<const char*>(std::memchr(data, '"', size_t(end - data)))) {
        Out.append(data, quote - data + 1);
        Out.append('"');
        data = quote + 1;
    }
    Out.append(data, end - data);
    Out.append('"');
}

void AppendFieldSeparator(QByteArray& Out, int Field)
{
    if (Field + 1 < FieldCount)
        Out.append(',');
    else
        Out.append("\r\n", 2);
}

} // namespace

QByteArray BuildCsvExport(const TKeywordModel& Model, const QStringList& HeaderCaptions)
{
    QByteArrayList header;
    for (int field = 0; field < FieldCount; ++field)
        header.append(field < HeaderCaptions.size() ? DisplayToBytes(HeaderCaptions[field]) : QByteArray());

    // The size without doubled quotes; the rare quote grows the buffer.
    qsizetype size = LineOverhead;
    for (const QByteArray& caption : header) size += caption.size();
    const int rows = Model.RowCount();
    for (int position = 0; position < rows; ++position) {
        if (!Model.IsSelected(position)) continue;
        size += LineOverhead;
        for (int field = 0; field < FieldCount; ++field) size += Model.CellText(position, field).size();
    }

    QByteArray out;
    out.reserve(size);
    for (int field = 0; field < FieldCount; ++field) {
        AppendQuoted(out, header[field]);
        AppendFieldSeparator(out, field);
    }
    for (int position = 0; position < rows; ++position) {
        if (!Model.IsSelected(position)) continue;
        for (int field = 0; field < FieldCount; ++field) {
            AppendQuoted(out, Model.CellText(position, field));
            AppendFieldSeparator(out, field);
        }
    }
    return out;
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
