#include "keywords/VolumeImport.h"

#include "keywords/KeywordModel.h"
#include "keywords/KeywordScore.h"
#include "util/TextFile.h"
#include "util/UUtils.h"

#include <QHash>
#include <QStringDecoder>
#include <QStringList>

#include <array>
#include <optional>

namespace {

constexpr int HeaderSearchLines = 50;

// The text as UTF-8 (or the file's own single-byte encoding), without a byte-order mark.
QByteArray DecodeVolumeText(const QByteArray& Bytes)
{
    const auto fromUtf16 = [](QByteArrayView Data, QStringConverter::Encoding Encoding) {
        QStringDecoder decoder(Encoding, QStringConverter::Flag::Stateless);
        return QString(decoder(Data)).toUtf8();
    };
    if (Bytes.startsWith("\xFF\xFE")) return fromUtf16(Bytes.mid(2), QStringConverter::Utf16LE);
    if (Bytes.startsWith("\xFE\xFF")) return fromUtf16(Bytes.mid(2), QStringConverter::Utf16BE);
    if (Bytes.startsWith("\xEF\xBB\xBF")) return Bytes.mid(3);
    // UTF-16 without a mark: text of ASCII letters has a zero byte in every other place.
    const qsizetype sample = std::min<qsizetype>(Bytes.size(), 512) & ~qsizetype(1);
    int evenZeros = 0;
    int oddZeros = 0;
    for (qsizetype i = 0; i < sample; ++i)
        if (Bytes[i] == 0) ++((i % 2) ? oddZeros : evenZeros);
    if (sample >= 4 && oddZeros > sample / 4 && evenZeros == 0) return fromUtf16(Bytes, QStringConverter::Utf16LE);
    if (sample >= 4 && evenZeros > sample / 4 && oddZeros == 0) return fromUtf16(Bytes, QStringConverter::Utf16BE);
    return Bytes;
}

// Splits delimited text into records of fields. Quotes enclose a field; inside them a doubled
// quote is one quote and separators and line ends are text. A record ends at CR LF, CR or LF.
class TRecordReader {
public:
    TRecordReader(const QByteArray& Text, char Separator) : FText(Text), FSeparator(Separator) {}

    bool AtEnd() const { return FPos >= FText.size(); }

    QByteArrayList Next()
    {
        QByteArrayList fields;
        QByteArray field;
        bool quoted = false;
        while (FPos < FText.size()) {
            const char c = FText[FPos++];
            if (quoted) {
                if (c != '"') {
                    field += c;
                } else if (FPos < FText.size() && FText[FPos] == '"') {
                    field += '"';
                    ++FPos;
                } else {
                    quoted = false;
                }
                continue;
            }
            if (c == '"') {
                quoted = true;
            } else if (c == FSeparator) {
                fields.append(field);
                field.clear();
            } else if (c == '\r' || c == '\n') {
                if (c == '\r' && FPos < FText.size() && FText[FPos] == '\n') ++FPos;
                break;
            } else {
                field += c;
            }
        }
        fields.append(field);
        return fields;
    }

private:
    const QByteArray& FText;
    char FSeparator;
    qsizetype FPos = 0;
};

bool NameIs(const QByteArray& Field, std::initializer_list<const char*> Names)
{
    const QByteArray name = TrimBlanks(Field).toLower();
    for (const char* candidate : Names)
        if (name == candidate) return true;
    return false;
}

struct THeader {
    char Separator = 0;
    int HeaderRecords = 0; // records up to and including the header
    qsizetype KeywordField = -1;
    qsizetype VolumeField = -1;
};

std::optional<THeader> FindHeader(const QByteArray& Text, char Separator)
{
    TRecordReader reader(Text, Separator);
    for (int record = 1; record <= HeaderSearchLines && !reader.AtEnd(); ++record) {
        const QByteArrayList fields = reader.Next();
        THeader header{Separator, record, -1, -1};
        for (qsizetype i = 0; i < fields.size(); ++i) {
            if (header.KeywordField < 0 && NameIs(fields[i], {"keyword", "query", "term"})) header.KeywordField = i;
            if (header.VolumeField < 0 && NameIs(fields[i], {"volume", "search volume", "avg. monthly searches"}))
                header.VolumeField = i;
        }
        if (header.KeywordField >= 0 && header.VolumeField >= 0) return header;
    }
    return std::nullopt;
}

// The separator whose header comes first: a title line may hold commas, the header never does.
std::optional<THeader> FindHeader(const QByteArray& Text)
{
    std::optional<THeader> best;
    for (const char separator : {'\t', ';', ','}) {
        const std::optional<THeader> header = FindHeader(Text, separator);
        if (header && (!best || header->HeaderRecords < best->HeaderRecords)) best = header;
    }
    return best;
}

QString Plural(int Count, const char* One, const char* Many)
{
    return QStringLiteral("%1 %2").arg(Count).arg(QLatin1String(Count == 1 ? One : Many));
}

} // namespace

QString TVolumeFile::SkippedText() const
{
    if (SkippedCount() == 0) return {};
    QStringList reasons;
    if (SkippedNotWhole > 0)
        reasons.append(QStringLiteral("%1 without a whole number (a range such as \"1K – 10K\", or a fraction)")
                           .arg(SkippedNotWhole));
    if (SkippedBlankVolume > 0) reasons.append(QStringLiteral("%1 with a blank volume").arg(SkippedBlankVolume));
    if (SkippedBlankKeyword > 0) reasons.append(QStringLiteral("%1 without a keyword").arg(SkippedBlankKeyword));
    return QStringLiteral("%1 skipped: %2")
        .arg(Plural(SkippedCount(), "row", "rows"), reasons.join(QStringLiteral(", ")));
}

TVolumeFile ParseVolumeFile(const QByteArray& Bytes, const QString& Path)
{
    TVolumeFile file;
    QByteArray text = DecodeVolumeText(Bytes);
    if (const qsizetype nul = text.indexOf('\0'); nul >= 0) text.truncate(nul);
    const std::optional<THeader> header = FindHeader(text);
    if (!header) {
        file.ErrorText =
            QStringLiteral("%1 has no header naming a keyword column (Keyword, Query or Term) and a volume column "
                           "(Volume, Search Volume or Avg. monthly searches)")
                .arg(Path.isEmpty() ? QStringLiteral("The volume file") : Path);
        return file;
    }
    TRecordReader reader(text, header->Separator);
    for (int record = 0; record < header->HeaderRecords; ++record) reader.Next();
    while (!reader.AtEnd()) {
        const QByteArrayList fields = reader.Next();
        const bool blankRecord =
            std::all_of(fields.begin(), fields.end(), [](const QByteArray& Field) { return IsBlank(Field); });
        if (blankRecord) continue;
        const QByteArray keyword = fields.value(header->KeywordField);
        const QByteArray volumeText = fields.value(header->VolumeField);
        if (IsBlank(keyword)) {
            ++file.SkippedBlankKeyword;
            continue;
        }
        if (IsBlank(volumeText)) {
            ++file.SkippedBlankVolume;
            continue;
        }
        const std::optional<int64_t> volume = ParseVolume(BytesToDisplay(volumeText));
        if (!volume) {
            ++file.SkippedNotWhole;
            continue;
        }
        file.Entries.push_back({keyword, *volume});
    }
    file.Ok = true;
    return file;
}

TVolumeFile ReadVolumeFile(const QString& Path)
{
    const FileReadResult read = ReadWholeFile(Path);
    if (!read) {
        TVolumeFile file;
        file.ErrorText = read.ErrorText;
        return file;
    }
    return ParseVolumeFile(read.Data, Path);
}

QList<QByteArrayList> ReadDelimitedRecords(const QByteArray& Bytes, char Separator)
{
    const QByteArray text = DecodeVolumeText(Bytes);
    QList<QByteArrayList> records;
    TRecordReader reader(text, Separator);
    while (!reader.AtEnd()) records.append(reader.Next());
    return records;
}

bool LoadResultsCsv(const QByteArray& Bytes, TKeywordModel& Model, QString& ErrorText)
{
    const QList<QByteArrayList> records = ReadDelimitedRecords(Bytes, ',');
    const QByteArrayList header = records.value(0);
    std::array<qsizetype, TKeywordModel::ColumnCount> fields;
    for (int column = 0; column < TKeywordModel::ColumnCount; ++column)
        fields[size_t(column)] = header.indexOf(TKeywordModel::ColumnCaption(column).toLatin1());
    const qsizetype volumeField = header.indexOf(TKeywordModel::ColumnCaption(TKeywordModel::colVolume).toLatin1());
    if (fields[TKeywordModel::colKeyword] < 0 || fields[TKeywordModel::colAllInTitle] < 0) {
        ErrorText = QStringLiteral("the header has no \"Keyword\" and \"AllInTitle Results\" columns");
        return false;
    }
    QByteArrayList keywords;
    QList<const QByteArrayList*> rows;
    for (qsizetype record = 1; record < records.size(); ++record) {
        const QByteArray& keyword = records[record].value(fields[TKeywordModel::colKeyword]);
        if (IsBlank(keyword)) continue;
        keywords.append(keyword);
        rows.append(&records[record]);
    }
    const int first = Model.RowCount();
    Model.AppendKeywords(keywords);
    std::vector<std::pair<int, int64_t>> volumes;
    for (int i = 0; i < int(rows.size()); ++i) {
        for (int column = TKeywordModel::colTotal; column < TKeywordModel::ColumnCount; ++column)
            if (fields[size_t(column)] >= 0)
                Model.SetSubItem(first + i, column - TKeywordModel::colTotal, rows[i]->value(fields[size_t(column)]));
        if (volumeField < 0) continue;
        if (const std::optional<int64_t> volume = ParseVolume(BytesToDisplay(rows[i]->value(volumeField))))
            volumes.emplace_back(first + i, *volume);
    }
    Model.SetVolumes(volumes);
    return true;
}

TVolumeJoin JoinVolumes(TKeywordModel& Model, const std::vector<TVolumeEntry>& Entries, TNewKeywords NewKeywords)
{
    // Keyword -> index of its first entry, which carries the volume of its last one: one hash
    // lookup per entry and per row, none more.
    QHash<QByteArray, size_t> byKeyword;
    byKeyword.reserve(qsizetype(Entries.size()));
    std::vector<int64_t> volumeOf(Entries.size());
    std::vector<bool> isFirst(Entries.size(), false);
    for (size_t i = 0; i < Entries.size(); ++i) {
        const qsizetype before = byKeyword.size();
        size_t& first = byKeyword[Entries[i].Keyword];
        if (byKeyword.size() != before) {
            first = i;
            isFirst[i] = true;
        }
        volumeOf[first] = Entries[i].Volume;
    }
    std::vector<bool> matched(Entries.size(), false);

    TVolumeJoin join;
    std::vector<std::pair<int, int64_t>> volumes;
    volumes.reserve(std::min(Entries.size(), size_t(Model.RowCount())));
    for (int row = 0; row < Model.RowCount(); ++row) {
        const auto found = byKeyword.constFind(Model.CellText(row, TKeywordModel::colKeyword));
        if (found == byKeyword.cend()) continue;
        volumes.emplace_back(row, volumeOf[found.value()]);
        matched[found.value()] = true;
    }
    join.MatchedRows = int(volumes.size());

    // The file's other keywords, once each, in the order they first appear.
    QByteArrayList added;
    std::vector<int64_t> addedVolumes;
    for (size_t i = 0; i < Entries.size(); ++i) {
        if (!isFirst[i] || matched[i]) continue;
        if (NewKeywords == TNewKeywords::Ignore) {
            ++join.IgnoredKeywords;
            continue;
        }
        added.append(Entries[i].Keyword);
        addedVolumes.push_back(volumeOf[i]);
    }
    const int firstAdded = Model.RowCount();
    join.AddedRows = Model.AppendKeywords(std::move(added));
    for (int i = 0; i < join.AddedRows; ++i) volumes.emplace_back(firstAdded + i, addedVolumes[size_t(i)]);
    Model.SetVolumes(volumes);
    return join;
}
