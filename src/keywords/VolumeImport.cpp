#include "keywords/VolumeImport.h"

#include "keywords/KeywordModel.h"
#include "keywords/KeywordScore.h"
#include "results/ResultsFileReader.h"
#include "util/RegularFile.h"
#include "util/TextFile.h"
#include "util/UUtils.h"

#include <QBuffer>
#include <QFile>
#include <QHash>
#include <QStringList>

#include <algorithm>

#include <array>
#include <cstring>
#include <optional>

namespace {

constexpr int HeaderSearchLines = 50;
// The header is looked for in the first MiB of the file: title lines are short, and a file whose
// first line is a gigabyte long is read once, not once for each separator.
constexpr qint64 HeaderSearchBytes = 1 << 20;
// A caption is short; a longer field is no column name.
constexpr qsizetype HeaderFieldBytes = 256;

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

// Why no header was taken: none in the first lines, or the caller's progress stopped the search.
enum class THeaderMiss { NoHeader, Stopped };
using THeaderFound = TResult<THeader, THeaderMiss>;

QString StoppedText(const QString& Path) { return QStringLiteral("The import of %1 was stopped.").arg(Path); }

THeaderFound NoHeaderFound(const QString& Path)
{
    return THeaderFound::Failure(
        THeaderMiss::NoHeader,
        QStringLiteral("%1 has no header naming a keyword column (Keyword, Query or Term) and a volume column "
                       "(Volume, Search Volume or Avg. monthly searches)")
            .arg(Path.isEmpty() ? QStringLiteral("The volume file") : Path));
}

THeaderFound FindHeader(QIODevice& Device, const TTextStart& Start, char Separator, const QString& Path,
                        const std::function<bool()>& KeepGoing)
{
    Device.seek(Start.MarkBytes);
    TDelimitedReader reader(Device, Separator, Start.Encoding);
    reader.LimitFieldBytes(HeaderFieldBytes);
    bool stopped = false;
    reader.SetKeepGoing([&](qint64 Done) {
        if (!KeepGoing()) stopped = true;
        return !stopped && Done <= HeaderSearchBytes;
    });
    TDelimitedRecord fields;
    for (int record = 1; record <= HeaderSearchLines && reader.Next(fields); ++record) {
        THeader header{Separator, record, -1, -1};
        for (qsizetype i = 0; i < fields.FieldCount; ++i) {
            if (header.KeywordField < 0 && NameIs(fields.Field(i), {"keyword", "query", "term"}))
                header.KeywordField = i;
            if (header.VolumeField < 0 && NameIs(fields.Field(i), {"volume", "search volume", "avg. monthly searches"}))
                header.VolumeField = i;
        }
        if (header.KeywordField >= 0 && header.VolumeField >= 0) return THeaderFound::Success(header);
    }
    if (stopped) return THeaderFound::Failure(THeaderMiss::Stopped, StoppedText(Path));
    return NoHeaderFound(Path);
}

// The separator whose header comes first: a title line may hold commas, the header never does.
THeaderFound FindHeader(QIODevice& Device, const TTextStart& Start, const QString& Path,
                        const std::function<bool()>& KeepGoing)
{
    std::optional<THeader> best;
    for (const char separator : {'\t', ';', ','}) {
        const THeaderFound header = FindHeader(Device, Start, separator, Path, KeepGoing);
        if (!header && header.Kind == THeaderMiss::Stopped) return header;
        if (header && (!best || header->HeaderRecords < best->HeaderRecords)) best = *header;
    }
    return best ? THeaderFound::Success(*best) : NoHeaderFound(Path);
}

// About as many rows as the file holds, from the line ends of its first block: a big file then fills
// its entries without moving them again and again.
size_t EstimatedRows(QIODevice& Device, qint64 Total)
{
    const QByteArray first = Device.peek(64 * 1024);
    const qsizetype lines = std::max(first.count('\n'), first.count('\r'));
    if (lines == 0 || first.isEmpty()) return 0;
    // A first block of line ends alone must not reserve for billions: beyond the cap the vector grows.
    constexpr double MostReserved = 1 << 24;
    return size_t(std::min(MostReserved, double(Total) / double(first.size()) * double(lines) * 1.05)) + 16;
}

// A volume of plain digits (nearly every row), read without a detour through text; none for any
// other text. 18 digits stay below 2^63.
inline std::optional<int64_t> PlainDigits(QByteArrayView Text)
{
    const qsizetype size = Text.size();
    if (size == 0 || size > 18) return std::nullopt;
    const char* digits = Text.constData();
    int64_t value = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const unsigned digit = unsigned(digits[i]) - '0';
        if (digit > 9) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// A volume as files write it.
std::optional<int64_t> ReadVolume(const QByteArray& Text)
{
    if (const std::optional<int64_t> value = PlainDigits(Text)) return value;
    return ParseVolume(BytesToDisplay(Text));
}

// memchr directly: contains() goes through three calls for each of the millions of fields.
bool HoldsNul(QByteArrayView Field)
{
    return !Field.isEmpty() && std::memchr(Field.data(), 0, size_t(Field.size())) != nullptr;
}

bool IsBlankText(QByteArrayView Text)
{
    for (const char c : Text)
        if (static_cast<unsigned char>(c) > 32) return false;
    return true;
}

QString Plural(int Count, const char* One, const char* Many)
{
    return QStringLiteral("%1 %2").arg(Count).arg(QLatin1String(Count == 1 ? One : Many));
}

} // namespace

QString TVolumeFileContent::SkippedText() const
{
    if (SkippedCount() == 0) return {};
    QStringList reasons;
    if (SkippedNotWhole > 0)
        reasons.append(QStringLiteral("%1 without a whole number (a range such as \"1K – 10K\", or a fraction)")
                           .arg(SkippedNotWhole));
    if (SkippedBlankVolume > 0) reasons.append(QStringLiteral("%1 with a blank volume").arg(SkippedBlankVolume));
    if (SkippedBlankKeyword > 0) reasons.append(QStringLiteral("%1 without a keyword").arg(SkippedBlankKeyword));
    if (SkippedNul > 0)
        reasons.append(QStringLiteral("%1 with a NUL byte in the keyword or volume (first on line %2)")
                           .arg(SkippedNul)
                           .arg(FirstNulLine));
    if (SkippedUnclosedQuote > 0)
        reasons.append(QStringLiteral("%1 with a quote that never closes (opened on line %2; the lines after it "
                                      "were read as lines)")
                           .arg(SkippedUnclosedQuote)
                           .arg(FirstUnclosedQuoteLine));
    return QStringLiteral("%1 skipped: %2")
        .arg(Plural(SkippedCount(), "row", "rows"), reasons.join(QStringLiteral(", ")));
}

TVolumeFile ReadVolumeDevice(QIODevice& Device, const QString& Path, qint64 Total, const TReadProgress& Progress)
{
    TVolumeFile file;
    const auto keepGoing = [&](qint64 Done) { return !Progress || Progress(Done, Total); };
    TTextStart start = StartText(Device);
    THeaderFound header = FindHeader(Device, start, Path, [&] { return keepGoing(0); });
    // UTF-16 told by its zero bytes alone may be UTF-8 with a few NUL bytes in the wrong places:
    // the header decides.
    if (!header && header.Kind == THeaderMiss::NoHeader && start.MarkBytes == 0 &&
        start.Encoding != TTextEncoding::Utf8) {
        start = TTextStart{};
        header = FindHeader(Device, start, Path, [&] { return keepGoing(0); });
    }
    if (!header) {
        file->Stopped = header.Kind == THeaderMiss::Stopped;
        file.ErrorText = header.ErrorText;
        return file;
    }
    Device.seek(start.MarkBytes);
    TDelimitedReader reader(Device, header->Separator, start.Encoding);
    std::vector<bool> keep(size_t(std::max(header->KeywordField, header->VolumeField)) + 1, false);
    keep[size_t(header->KeywordField)] = keep[size_t(header->VolumeField)] = true;
    reader.KeepFields(std::move(keep));
    reader.SetKeepGoing(keepGoing);
    reader.SetByteLimit(MaxTableFileBytes, RegularFileTooLargeText(Path, MaxTableFileBytes));
    file->Entries.reserve(EstimatedRows(Device, Total));
    TDelimitedRecord record;
    for (int skipped = 0; skipped < header->HeaderRecords && reader.Next(record); ++skipped) {}
    while (reader.Next(record)) {
        if (record.UnclosedQuoteLine > 0) {
            if (file->SkippedUnclosedQuote++ == 0) file->FirstUnclosedQuoteLine = record.UnclosedQuoteLine;
            continue;
        }
        if (record.Blank) continue;
        // Seen where they lie in the reader's buffer: the keyword is copied once, into the entries.
        const QByteArrayView keyword = record.FieldView(header->KeywordField);
        const QByteArrayView volumeText = record.FieldView(header->VolumeField);
        // Plain digits hold no NUL and are not blank: most rows need none of the checks below.
        std::optional<int64_t> volume = PlainDigits(volumeText);
        if (HoldsNul(keyword) || (!volume && HoldsNul(volumeText))) {
            if (file->SkippedNul++ == 0) file->FirstNulLine = record.Line;
            continue;
        }
        if (IsBlankText(keyword)) {
            ++file->SkippedBlankKeyword;
            continue;
        }
        if (!volume) {
            if (IsBlankText(volumeText)) {
                ++file->SkippedBlankVolume;
                continue;
            }
            volume = ParseVolume(BytesToDisplay(record.Field(header->VolumeField)));
            if (!volume) {
                ++file->SkippedNotWhole;
                continue;
            }
        }
        // A keyword the reader's buffer can hand over (see TakeField) is moved, not copied.
        if (file->Entries.empty() && keyword.size() >= 64 * 1024)
            file->Entries.Append(TakeField(record, header->KeywordField), *volume);
        else
            file->Entries.Append(keyword, *volume);
    }
    if (const TDelimitedEnd ended = reader.Ending(); !ended) {
        file->Entries.clear();
        if (ended.Kind == TDelimitedStop::Stopped) {
            file->Stopped = true;
            file.ErrorText = StoppedText(Path);
        } else {
            file.ErrorText = !Path.isEmpty() && ended.ErrorText.contains(Path)
                                 ? ended.ErrorText
                                 : CannotReadFileText(Path, ended.ErrorText);
        }
        return file;
    }
    file.Ok = true;
    return file;
}

TVolumeFile ParseVolumeFile(const QByteArray& Bytes, const QString& Path)
{
    QByteArray bytes = Bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return ReadVolumeDevice(buffer, Path, bytes.size());
}

TVolumeFile ReadVolumeFile(const QString& Path, const TReadProgress& Progress)
{
    QFile device;
    if (const FileResult opened = OpenRegularFile(device, Path, MaxTableFileBytes); !opened) {
        TVolumeFile file;
        file.ErrorText = opened.ErrorText;
        return file;
    }
    return ReadVolumeDevice(device, Path, device.size(), Progress);
}

bool BeginsLikeFormula(const QByteArray& Keyword)
{
    if (Keyword.isEmpty()) return false;
    const char first = Keyword.front();
    return first == '=' || first == '+' || first == '-' || first == '@' || first == '\t' || first == '\r';
}

namespace {

// Appends rows to Model in batches, so that a big file costs a batch beyond the grid it builds.
class TResultsRowsToModel {
public:
    explicit TResultsRowsToModel(TKeywordModel& Model) : FModel(Model) {}

    void SetLayout(const TResultsFileColumns& Layout) { FLayout = Layout; }

    bool Add(TResultsFileRow&& Row)
    {
        FRows.push_back(std::move(Row));
        if (FRows.size() >= BatchRows) Flush();
        return true;
    }

    void Flush()
    {
        if (FRows.empty()) return;
        QByteArrayList keywords;
        keywords.reserve(qsizetype(FRows.size()));
        for (TResultsFileRow& row : FRows) keywords.append(std::move(row.Keyword));
        const int first = FModel.RowCount();
        FModel.AppendKeywords(std::move(keywords));
        std::vector<std::pair<int, int64_t>> volumes;
        for (size_t i = 0; i < FRows.size(); ++i) {
            const TResultsFileRow& row = FRows[i];
            const int position = first + int(i);
            for (int cell = 0; cell < ResultColumnCount; ++cell) {
                if (FLayout.HasColumn[size_t(cell)]) FModel.SetSubItem(position, cell, row.Texts[size_t(cell)]);
                if (FLayout.HasStatusColumns && row.Outcomes[size_t(cell)] != TCellOutcome::NotAsked)
                    FModel.SetCellResult(position, cell, TCellResult{row.Outcomes[size_t(cell)], 0, {}});
            }
            if (!FLayout.HasVolume) continue;
            if (const std::optional<int64_t> volume = ReadVolume(row.VolumeText))
                volumes.emplace_back(position, *volume);
        }
        FModel.SetVolumes(volumes);
        FRows.clear();
    }

private:
    static constexpr size_t BatchRows = 4096;
    TKeywordModel& FModel;
    TResultsFileColumns FLayout;
    std::vector<TResultsFileRow> FRows;
};

TResult<>
LoadResults(const std::function<TResultsFileRead(const TResultsRowSink&,
                                                 const std::function<void(const TResultsFileColumns&)>&)>& Read,
            TKeywordModel& Model)
{
    TResultsRowsToModel rows(Model);
    const TResultsFileRead read = Read([&](TResultsFileRow&& Row) { return rows.Add(std::move(Row)); },
                                       [&](const TResultsFileColumns& Layout) { rows.SetLayout(Layout); });
    rows.Flush();
    if (!read) return TResult<>::Failure(read.ErrorText);
    return TResult<>::Success();
}

} // namespace

TResult<> LoadResultsCsv(const QByteArray& Bytes, TKeywordModel& Model)
{
    QByteArray bytes = Bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return LoadResults(
        [&](const TResultsRowSink& OnRow, const std::function<void(const TResultsFileColumns&)>& OnLayout) {
            return ReadResultsDevice(buffer, {}, bytes.size(), TResultsFileKind::AnyResults, OnRow, {}, OnLayout);
        },
        Model);
}

TResult<> LoadResultsFile(const QString& Path, TKeywordModel& Model)
{
    return LoadResults(
        [&](const TResultsRowSink& OnRow, const std::function<void(const TResultsFileColumns&)>& OnLayout) {
            return ReadResultsFile(Path, TResultsFileKind::AnyResults, OnRow, {}, OnLayout);
        },
        Model);
}

namespace {

// The grid's part of the join, in steps of RowsPerStep rows: the matched rows' volumes, then the
// new rows with theirs. Between steps KeepGoing is told how far; false ends the filling with the
// rows and volumes so far kept (FilledBeforeStop), so that a long update never holds the window.
constexpr size_t RowsPerStep = 65536;

// The new rows come as AddedCount keywords, KeywordsOf(from, count) giving a step's copies and
// VolumeOf(index) their volumes.
void FillGrid(TKeywordModel& Model, const std::vector<std::pair<int, int64_t>>& Matched, size_t AddedCount,
              const std::function<QByteArrayList(size_t From, size_t Count)>& KeywordsOf,
              const std::function<int64_t(size_t Index)>& VolumeOf, const TReadProgress& KeepGoing, TVolumeJoin& Join)
{
    const qint64 total = qint64(Matched.size()) + qint64(AddedCount);
    qint64 done = 0;
    const auto goOn = [&] {
        if (!KeepGoing || done == 0 || done >= total || KeepGoing(done, total)) return true;
        Join.FilledBeforeStop = true;
        return false;
    };
    Join.MatchedRows = 0;
    for (size_t from = 0; from < Matched.size(); from += RowsPerStep) {
        if (!goOn()) return;
        const size_t to = std::min(Matched.size(), from + RowsPerStep);
        Model.SetVolumes({Matched.begin() + qsizetype(from), Matched.begin() + qsizetype(to)});
        Join.MatchedRows += int(to - from);
        done += qint64(to - from);
    }
    for (size_t from = 0; from < AddedCount; from += RowsPerStep) {
        if (!goOn()) return;
        const size_t count = std::min(AddedCount - from, RowsPerStep);
        const int first = Model.RowCount();
        const int appended = Model.AppendKeywords(KeywordsOf(from, count));
        std::vector<std::pair<int, int64_t>> volumes;
        volumes.reserve(size_t(appended));
        for (int i = 0; i < appended; ++i) volumes.emplace_back(first + i, VolumeOf(from + size_t(i)));
        Model.SetVolumes(volumes);
        Join.AddedRows += appended;
        done += qint64(count);
        if (size_t(appended) < count) return; // the grid took no more
    }
}

// The join over any list of entries that gives each entry's keyword as a view and its volume.
template <typename TEntryList>
TVolumeJoin JoinEntries(TKeywordModel& Model, const TEntryList& Entries, TNewKeywords NewKeywords,
                        const TFormulaChoice& OnFormulas, const TReadProgress& KeepGoing)
{
    constexpr size_t EntriesPerStep = 65536;
    // Keyword -> index of its first entry, which carries the volume of its last one: one hash
    // lookup per entry and per row, none more.
    QHash<QByteArrayView, size_t> byKeyword;
    byKeyword.reserve(qsizetype(Entries.size()));
    std::vector<int64_t> volumeOf(Entries.size());
    std::vector<bool> isFirst(Entries.size(), false);
    for (size_t i = 0; i < Entries.size(); ++i) {
        if (KeepGoing && i % EntriesPerStep == EntriesPerStep - 1 && !KeepGoing(qint64(i), qint64(Entries.size()))) {
            TVolumeJoin stopped;
            stopped.Stopped = true;
            return stopped;
        }
        const qsizetype before = byKeyword.size();
        size_t& first = byKeyword[Entries.KeywordAt(i)];
        if (byKeyword.size() != before) {
            first = i;
            isFirst[i] = true;
        }
        volumeOf[first] = Entries.VolumeAt(i);
    }
    std::vector<bool> matched(Entries.size(), false);

    TVolumeJoin join;
    std::vector<std::pair<int, int64_t>> volumes;
    volumes.reserve(std::min(Entries.size(), size_t(Model.RowCount())));
    for (int row = 0; row < Model.RowCount(); ++row) {
        const auto found = byKeyword.constFind(QByteArrayView(Model.CellText(row, TKeywordModel::colKeyword)));
        if (found == byKeyword.cend()) continue;
        volumes.emplace_back(row, volumeOf[found.value()]);
        matched[found.value()] = true;
    }
    join.MatchedRows = int(volumes.size());

    // The file's other keywords, once each, in the order they first appear; copied into the grid
    // step by step, not all at once before it.
    const auto keywordAt = [&](size_t Index) {
        const QByteArrayView keyword = Entries.KeywordAt(Index);
        return QByteArray::fromRawData(keyword.data(), keyword.size());
    };
    std::vector<size_t> added;
    for (size_t i = 0; i < Entries.size(); ++i) {
        if (!isFirst[i] || matched[i]) continue;
        if (NewKeywords == TNewKeywords::Ignore) {
            ++join.IgnoredKeywords;
            continue;
        }
        added.push_back(i);
    }
    QByteArrayList formulas;
    for (const size_t index : added)
        if (BeginsLikeFormula(keywordAt(index))) formulas.append(Entries.KeywordAt(index).toByteArray());
    if (!formulas.isEmpty() && OnFormulas && OnFormulas(formulas) == TFormulaKeywords::Skip) {
        added.erase(std::remove_if(added.begin(), added.end(),
                                   [&](size_t Index) { return BeginsLikeFormula(keywordAt(Index)); }),
                    added.end());
        join.FormulaKeywordsSkipped = int(formulas.size());
    } else {
        join.FormulaKeywordsAdded = int(formulas.size());
    }
    FillGrid(
        Model, volumes, added.size(),
        [&](size_t From, size_t Count) {
            QByteArrayList keywords;
            keywords.reserve(qsizetype(Count));
            for (size_t i = From; i < From + Count; ++i) keywords.append(Entries.KeywordAt(added[i]).toByteArray());
            return keywords;
        },
        [&](size_t Index) { return volumeOf[added[Index]]; }, KeepGoing, join);
    return join;
}

// A plain list of entries seen the way the join reads them.
struct TEntryVector {
    const std::vector<TVolumeEntry>& Entries;
    size_t size() const { return Entries.size(); }
    QByteArrayView KeywordAt(size_t Index) const { return Entries[Index].Keyword; }
    int64_t VolumeAt(size_t Index) const { return Entries[Index].Volume; }
};

} // namespace

TVolumeJoin JoinVolumes(TKeywordModel& Model, const std::vector<TVolumeEntry>& Entries, TNewKeywords NewKeywords,
                        const TFormulaChoice& OnFormulas, const TReadProgress& KeepGoing)
{
    return JoinEntries(Model, TEntryVector{Entries}, NewKeywords, OnFormulas, KeepGoing);
}

TVolumeJoin JoinVolumes(TKeywordModel& Model, const TVolumeEntries& Entries, TNewKeywords NewKeywords,
                        const TFormulaChoice& OnFormulas, const TReadProgress& KeepGoing)
{
    return JoinEntries(Model, Entries, NewKeywords, OnFormulas, KeepGoing);
}
