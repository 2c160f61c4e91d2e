#include "results/MeasurementTable.h"

#include "util/UUtils.h"

#include <QHash>

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace {

// An answer that listed no usable result has no signals: nought weak sites of nought results
// would read as a verdict.
bool HasResults(const std::shared_ptr<const TTopResults>& Top) { return Top && !Top->Items.empty(); }

// The text of every cell not written yet. A null QByteArray is all zero bits, so it is valid even
// before the program's static objects are built.
const QByteArray EmptyText;

// A row's sort key: the first eight bytes as a big-endian number decide most comparisons without
// touching the text; Index is the row's position before the sort.
struct TSortKey {
    uint64_t Prefix;
    const char* Data;
    uint32_t Size;
    uint32_t Index;
};

uint64_t BigEndianPrefix(const QByteArray& Text)
{
    unsigned char bytes[8] = {};
    std::memcpy(bytes, Text.constData(), size_t(std::min<qsizetype>(Text.size(), 8)));
    uint64_t prefix = 0;
    for (unsigned char b : bytes) prefix = (prefix << 8) | b;
    return prefix;
}

int CompareRaw(const char* A, size_t SizeA, const char* B, size_t SizeB)
{
    const size_t common = std::min(SizeA, SizeB);
    if (common > 0) {
        const int order = std::memcmp(A, B, common); // memcmp compares unsigned bytes
        if (order != 0) return order;
    }
    return SizeA < SizeB ? -1 : (SizeA > SizeB ? 1 : 0);
}

bool KeyLess(const TSortKey& A, const TSortKey& B)
{
    if (A.Prefix != B.Prefix) return A.Prefix < B.Prefix;
    return CompareRaw(A.Data, A.Size, B.Data, B.Size) < 0;
}

bool IsCell(int Cell) { return Cell >= 0 && Cell < ResultColumnCount; }

} // namespace

void TRowRange::Add(int Row)
{
    if (IsEmpty()) {
        First = Last = Row;
        return;
    }
    First = std::min(First, Row);
    Last = std::max(Last, Row);
}

TMeasurementTable::TMeasurementTable()
{
    // The outcomes fill the padding after the selected flag: a million rows cost nothing more.
    static_assert(sizeof(TStoredRow) <= sizeof(QByteArray) + sizeof(void*) + 8, "a stored row grew");
}

TMeasurementTable::~TMeasurementTable() = default;
TMeasurementTable::TMeasurementTable(TMeasurementTable&&) noexcept = default;
TMeasurementTable& TMeasurementTable::operator=(TMeasurementTable&&) noexcept = default;

// ---- keywords and cell texts --------------------------------------------------------------------

const QByteArray& TMeasurementTable::CellText(int Row, int Cell) const
{
    const TStoredRow& row = FRows[size_t(Row)];
    if (!row.Cells || !IsCell(Cell)) return EmptyText;
    return row.Cells->Texts[size_t(Cell)];
}

const QByteArray& TMeasurementTable::FieldText(int Row, int Field) const
{
    return Field == FieldKeyword ? Keyword(Row) : CellText(Row, Field - 1);
}

void TMeasurementTable::FieldTexts(int Row, const QByteArray* (&Texts)[FieldCount]) const
{
    const TStoredRow& row = FRows[size_t(Row)];
    Texts[FieldKeyword] = &row.Keyword;
    if (row.Cells) {
        for (int cell = 0; cell < ResultColumnCount; ++cell) Texts[1 + cell] = &row.Cells->Texts[size_t(cell)];
    } else {
        std::fill(std::begin(Texts) + 1, std::end(Texts), &EmptyText);
    }
}

void TMeasurementTable::ReserveFor(size_t ExtraRows)
{
    const size_t needed = FRows.size() + ExtraRows;
    if (needed <= FRows.capacity()) return;
    // An import into an empty table gets exactly its size; repeated additions grow geometrically.
    FRows.reserve(FRows.empty() ? needed : std::max(needed, FRows.capacity() + FRows.capacity() / 2));
}

qsizetype TMeasurementTable::KeywordLineCount(const QByteArrayList& Lines)
{
    return std::count_if(Lines.cbegin(), Lines.cend(), [](const QByteArray& Line) { return !IsBlank(Line); });
}

template <typename LineList> int TMeasurementTable::AppendLines(LineList&& Lines)
{
    const qsizetype added = KeywordLineCount(Lines);
    if (added == 0) return 0;
    ReserveFor(size_t(added));
    for (auto& line : Lines) {
        if (IsBlank(line)) continue;
        TStoredRow& row = FRows.emplace_back();
        if constexpr (std::is_rvalue_reference_v<LineList&&>)
            row.Keyword = std::move(line);
        else
            row.Keyword = line;
    }
    ExtendVolumes();
    return int(added);
}

int TMeasurementTable::AppendKeywords(const QByteArrayList& Lines) { return AppendLines(Lines); }

int TMeasurementTable::AppendKeywords(QByteArrayList&& Lines)
{
    const int added = AppendLines(std::move(Lines));
    Lines.clear();
    return added;
}

void TMeasurementTable::AppendRow(const QByteArray& Keyword)
{
    ReserveFor(1);
    FRows.emplace_back().Keyword = Keyword;
    ExtendVolumes();
}

void TMeasurementTable::ExtendVolumes()
{
    if (!FVolumes.empty()) FVolumes.resize(FRows.size(), NoVolume);
    if (!FVolumeSourceOf.empty()) FVolumeSourceOf.resize(FRows.size(), 0);
    if (!FTops.empty()) FTops.resize(FRows.size());
}

bool TMeasurementTable::SetCellText(int Row, int Cell, const QByteArray& Text)
{
    if (Row < 0 || Row >= RowCount() || !IsCell(Cell)) return false;
    TStoredRow& row = FRows[size_t(Row)];
    if (!row.Cells) {
        if (Text.isEmpty()) return false;
        row.Cells = std::make_unique<TCells>();
    }
    row.Cells->Texts[size_t(Cell)] = Text;
    return true;
}

// ---- outcomes and sources -----------------------------------------------------------------------

TMeasurementTable::TCellDetail& TMeasurementTable::DetailFor(int Row, int Cell)
{
    TStoredRow& row = FRows[size_t(Row)];
    if (!row.Cells) row.Cells = std::make_unique<TCells>();
    if (!row.Cells->Details) row.Cells->Details = std::make_unique<TCellDetails>();
    return (*row.Cells->Details)[size_t(Cell)];
}

void TMeasurementTable::DropEmptyDetails(TStoredRow& Row)
{
    if (!Row.Cells || !Row.Cells->Details) return;
    const TCellDetails& details = *Row.Cells->Details;
    if (std::all_of(details.begin(), details.end(), [](const TCellDetail& Detail) { return Detail.IsEmpty(); }))
        Row.Cells->Details.reset();
}

void TMeasurementTable::SetCellResult(int Row, int Cell, const TCellResult& Result)
{
    if (Row < 0 || Row >= RowCount() || !IsCell(Cell)) return;
    TStoredRow& row = FRows[size_t(Row)];
    row.Outcomes[size_t(Cell)] = Result.Outcome;
    // A counted cell looks as it always did: its reason and status are not kept.
    const bool hasDetail =
        Result.Outcome != TCellOutcome::Counted && (Result.HttpStatus != 0 || !Result.Reason.isEmpty());
    if (hasDetail) {
        TCellDetail& detail = DetailFor(Row, Cell);
        detail.HttpStatus = Result.HttpStatus;
        detail.Reason = Result.Reason;
        return;
    }
    if (!row.Cells || !row.Cells->Details) return;
    TCellDetail& detail = (*row.Cells->Details)[size_t(Cell)];
    detail.HttpStatus = 0;
    detail.Reason.clear();
    DropEmptyDetails(row);
}

TCellResult TMeasurementTable::CellResult(int Row, int Cell) const
{
    if (Row < 0 || Row >= RowCount() || !IsCell(Cell)) return {};
    const TStoredRow& row = FRows[size_t(Row)];
    TCellResult result;
    result.Outcome = row.Outcomes[size_t(Cell)];
    if (row.Cells && row.Cells->Details) {
        const TCellDetail& detail = (*row.Cells->Details)[size_t(Cell)];
        result.HttpStatus = detail.HttpStatus;
        result.Reason = detail.Reason;
    }
    return result;
}

TCellOutcome TMeasurementTable::CellOutcome(int Row, int Cell) const
{
    if (Row < 0 || Row >= RowCount() || !IsCell(Cell)) return TCellOutcome::NotAsked;
    return FRows[size_t(Row)].Outcomes[size_t(Cell)];
}

bool TMeasurementTable::TCellSources::IsEmpty() const
{
    return std::all_of(AnsweredAtMs.begin(), AnsweredAtMs.end(), [](qint64 At) { return At == 0; }) &&
           std::all_of(Profile.begin(), Profile.end(), [](uint32_t Number) { return Number == 0; });
}

uint32_t TMeasurementTable::ProfileNumber(const QString& Profile)
{
    if (Profile.isEmpty()) return 0;
    const auto known = std::find(FProfiles.begin(), FProfiles.end(), Profile);
    if (known != FProfiles.end()) return uint32_t(known - FProfiles.begin()) + 1;
    FProfiles.push_back(Profile);
    return uint32_t(FProfiles.size());
}

void TMeasurementTable::SetCellSource(int Row, int Cell, const TCellSource& Source)
{
    if (Row < 0 || Row >= RowCount() || !IsCell(Cell)) return;
    TStoredRow& row = FRows[size_t(Row)];
    if (Source.IsKnown()) {
        if (!row.Cells) row.Cells = std::make_unique<TCells>();
        if (!row.Cells->Sources) row.Cells->Sources = std::make_unique<TCellSources>();
        row.Cells->Sources->AnsweredAtMs[size_t(Cell)] = Source.AnsweredAtMs;
        row.Cells->Sources->Profile[size_t(Cell)] = ProfileNumber(Source.Profile);
        return;
    }
    if (!row.Cells || !row.Cells->Sources) return;
    row.Cells->Sources->AnsweredAtMs[size_t(Cell)] = 0;
    row.Cells->Sources->Profile[size_t(Cell)] = 0;
    if (row.Cells->Sources->IsEmpty()) row.Cells->Sources.reset();
}

TCellSource TMeasurementTable::CellSource(int Row, int Cell) const
{
    if (Row < 0 || Row >= RowCount() || !IsCell(Cell)) return {};
    const TStoredRow& row = FRows[size_t(Row)];
    if (!row.Cells || !row.Cells->Sources) return {};
    const TCellSources& sources = *row.Cells->Sources;
    const uint32_t profile = sources.Profile[size_t(Cell)];
    return {sources.AnsweredAtMs[size_t(Cell)], profile == 0 ? QString() : FProfiles[profile - 1]};
}

bool TMeasurementTable::HasCellsToAskAgain(int Row, unsigned AskedColumns) const
{
    if (Row < 0 || Row >= RowCount()) return false;
    const TStoredRow& row = FRows[size_t(Row)];
    for (int cell = 0; cell < ResultColumnCount; ++cell)
        if ((AskedColumns & (1u << cell)) && IsUnanswered(row.Outcomes[size_t(cell)], row.GivenToRun)) return true;
    return false;
}

void TMeasurementTable::MarkGivenToRun(const std::vector<int>& Rows)
{
    for (const int row : Rows)
        if (row >= 0 && row < RowCount()) FRows[size_t(row)].GivenToRun = true;
}

// ---- search volumes and the score ---------------------------------------------------------------

int64_t TMeasurementTable::Volume(int Row) const
{
    if (Row < 0 || Row >= RowCount() || FVolumes.empty()) return NoVolume;
    return FVolumes[size_t(Row)];
}

bool TMeasurementTable::SetVolume(int Row, int64_t Volume)
{
    if (Row < 0 || Row >= RowCount()) return false;
    if (Volume < 0) Volume = NoVolume;
    const int64_t old = this->Volume(Row);
    if (old == Volume) return false;
    if (FVolumes.empty()) FVolumes.assign(FRows.size(), NoVolume);
    FVolumes[size_t(Row)] = Volume;
    FVolumeRows += (Volume != NoVolume ? 1 : 0) - (old != NoVolume ? 1 : 0);
    if (Volume == NoVolume && !FVolumeSourceOf.empty()) FVolumeSourceOf[size_t(Row)] = 0;
    if (FVolumeRows == 0) {
        // The last volume takes its vectors with it.
        std::vector<int64_t>().swap(FVolumes);
        std::vector<uint32_t>().swap(FVolumeSourceOf);
        FVolumeSources.clear();
    }
    return true;
}

void TMeasurementTable::SetVolumeSource(int Row, const TVolumeSource& Source)
{
    if (Row < 0 || Row >= RowCount() || Volume(Row) == NoVolume) return;
    // Volumes come in batches from one file or service: the list of distinct sources stays short.
    auto known = std::find(FVolumeSources.begin(), FVolumeSources.end(), Source);
    if (known == FVolumeSources.end()) {
        FVolumeSources.push_back(Source);
        known = FVolumeSources.end() - 1;
    }
    if (FVolumeSourceOf.empty()) FVolumeSourceOf.assign(FRows.size(), 0);
    FVolumeSourceOf[size_t(Row)] = uint32_t(known - FVolumeSources.begin()) + 1;
}

void TMeasurementTable::SetVolumeNote(const QByteArray& Keyword, const QString& Reason)
{
    if (Reason.isEmpty())
        FVolumeNotes.remove(Keyword);
    else
        FVolumeNotes.insert(Keyword, Reason);
}

QString TMeasurementTable::VolumeNote(int Row) const
{
    if (FVolumeNotes.isEmpty() || Row < 0 || Row >= RowCount() || Volume(Row) != NoVolume) return {};
    return FVolumeNotes.value(Keyword(Row));
}

TVolumeSource TMeasurementTable::VolumeSource(int Row) const
{
    if (Row < 0 || Row >= RowCount() || FVolumeSourceOf.empty()) return {};
    const uint32_t index = FVolumeSourceOf[size_t(Row)];
    return index == 0 ? TVolumeSource{} : FVolumeSources[index - 1];
}

std::optional<TKgr> TMeasurementTable::Kgr(int Row) const
{
    const int64_t volume = Volume(Row);
    if (volume <= 0) return std::nullopt;
    return ComputeKgr(CellText(Row, AllInTitleCell), volume);
}

QByteArray TMeasurementTable::VolumeText(int Row) const
{
    const int64_t volume = Volume(Row);
    return volume == NoVolume ? QByteArray() : QByteArray::number(qint64(volume));
}

QByteArray TMeasurementTable::KgrText(int Row) const
{
    const std::optional<TKgr> kgr = Kgr(Row);
    return kgr ? kgr->Text() : QByteArray();
}

// ---- selection ----------------------------------------------------------------------------------

TRowRange TMeasurementTable::SetRangeSelected(int First, int Last, bool Selected)
{
    First = std::max(First, 0);
    Last = std::min(Last, RowCount() - 1);
    TRowRange changed;
    for (int row = First; row <= Last; ++row) {
        bool& flag = FRows[size_t(row)].Selected;
        if (flag == Selected) continue;
        flag = Selected;
        changed.Add(row);
        FSelectedCount += Selected ? 1 : -1;
    }
    return changed;
}

TRowRange TMeasurementTable::SelectRowsWithCellsToAskAgain(unsigned AskedColumns)
{
    int selected = 0;
    TRowRange changed;
    for (int row = 0; row < RowCount(); ++row) {
        const bool wanted = HasCellsToAskAgain(row, AskedColumns);
        selected += wanted ? 1 : 0;
        bool& flag = FRows[size_t(row)].Selected;
        if (flag == wanted) continue;
        flag = wanted;
        changed.Add(row);
    }
    FSelectedCount = selected;
    return changed;
}

TRowRange TMeasurementTable::SelectEasyWithinMethod()
{
    int selected = 0;
    TRowRange changed;
    for (int row = 0; row < RowCount(); ++row) {
        const std::optional<TKgr> kgr = Kgr(row);
        const bool wanted = kgr && kgr->ShownBand() == TKgrBand::Easy;
        selected += wanted ? 1 : 0;
        bool& flag = FRows[size_t(row)].Selected;
        if (flag == wanted) continue;
        flag = wanted;
        changed.Add(row);
    }
    FSelectedCount = selected;
    return changed;
}

std::vector<int> TMeasurementTable::SelectedPositions() const
{
    std::vector<int> positions;
    positions.reserve(size_t(FSelectedCount));
    for (int row = 0; row < RowCount(); ++row)
        if (FRows[size_t(row)].Selected) positions.push_back(row);
    return positions;
}

// ---- deletion and order -------------------------------------------------------------------------

std::vector<int> TMeasurementTable::DeleteSelected()
{
    std::vector<int> newPosition(FRows.size(), -1);
    const bool hasVolumes = !FVolumes.empty();
    const bool hasSources = !FVolumeSourceOf.empty();
    const bool hasTops = !FTops.empty();
    size_t kept = 0;
    for (size_t position = 0; position < FRows.size(); ++position) {
        TStoredRow& row = FRows[position];
        if (row.Selected) {
            if (hasVolumes && FVolumes[position] != NoVolume) --FVolumeRows;
            if (hasTops && FTops[position].Top) --FTopLists;
            if (hasTops && HasResults(FTops[position].Top)) --FTopRows;
            continue;
        }
        newPosition[position] = int(kept);
        if (kept != position) {
            FRows[kept] = std::move(row);
            if (hasVolumes) FVolumes[kept] = FVolumes[position];
            if (hasSources) FVolumeSourceOf[kept] = FVolumeSourceOf[position];
            if (hasTops) FTops[kept] = std::move(FTops[position]);
        }
        ++kept;
    }
    FRows.resize(kept);
    if (FRows.size() < FRows.capacity() / 4) FRows.shrink_to_fit();
    if (hasVolumes) {
        FVolumes.resize(kept);
        if (FVolumes.size() < FVolumes.capacity() / 4) FVolumes.shrink_to_fit();
    }
    if (hasSources) FVolumeSourceOf.resize(kept);
    if (hasTops) FTops.resize(kept);
    if (FTopLists == 0) std::vector<TRowTop>().swap(FTops);
    if (FVolumeRows == 0) {
        std::vector<int64_t>().swap(FVolumes);
        std::vector<uint32_t>().swap(FVolumeSourceOf);
        FVolumeSources.clear();
    }
    FSelectedCount = 0;
    return newPosition;
}

std::vector<int> TMeasurementTable::FirstRowsOfKeywords() const
{
    std::vector<int> first(FRows.size(), -1);
    QHash<QByteArray, int> seen; // the keywords share their bytes with the rows
    seen.reserve(qsizetype(FRows.size()));
    for (size_t position = 0; position < FRows.size(); ++position) {
        const auto found = seen.constFind(FRows[position].Keyword);
        if (found != seen.constEnd())
            first[position] = *found;
        else
            seen.insert(FRows[position].Keyword, int(position));
    }
    return first;
}

int TMeasurementTable::DuplicateRowCount() const
{
    const std::vector<int> first = FirstRowsOfKeywords();
    return int(std::count_if(first.begin(), first.end(), [](int Row) { return Row >= 0; }));
}

void TMeasurementTable::TakeAnswersOf(int Kept, int Other)
{
    for (int cell = 0; cell < ResultColumnCount; ++cell) {
        const QByteArray& text = CellText(Other, cell);
        if (!CellText(Kept, cell).isEmpty() || text.isEmpty()) continue;
        SetCellText(Kept, cell, text);
        SetCellResult(Kept, cell, CellResult(Other, cell));
        SetCellSource(Kept, cell, CellSource(Other, cell));
    }
    if (!TopResults(Kept) && TopResults(Other)) SetTopResults(Kept, TopResults(Other));
    if (Volume(Kept) == NoVolume && Volume(Other) != NoVolume) {
        SetVolume(Kept, Volume(Other));
        SetVolumeSource(Kept, VolumeSource(Other));
    }
}

std::vector<int> TMeasurementTable::RemoveDuplicateRows()
{
    const std::vector<int> first = FirstRowsOfKeywords();
    // The removal is DeleteSelected's over the duplicates, the selection put back afterwards.
    std::vector<bool> selected(FRows.size());
    for (size_t position = 0; position < FRows.size(); ++position) {
        selected[position] = FRows[position].Selected;
        if (first[position] >= 0) TakeAnswersOf(first[position], int(position));
        FRows[position].Selected = first[position] >= 0;
    }
    const std::vector<int> newPosition = DeleteSelected();
    for (size_t position = 0; position < newPosition.size(); ++position) {
        if (newPosition[position] < 0 || !selected[position]) continue;
        FRows[size_t(newPosition[position])].Selected = true;
        ++FSelectedCount;
    }
    return newPosition;
}

void TMeasurementTable::Clear()
{
    std::vector<TStoredRow>().swap(FRows); // gives the memory back
    std::vector<int64_t>().swap(FVolumes);
    std::vector<uint32_t>().swap(FVolumeSourceOf);
    FVolumeSources.clear();
    std::vector<TRowTop>().swap(FTops);
    FProfiles.clear();
    FVolumeNotes.clear();
    FSelectedCount = 0;
    FVolumeRows = 0;
    FTopRows = 0;
    FTopLists = 0;
}

std::vector<uint32_t> TMeasurementTable::SortOrder(int Field, bool Ascending) const
{
    if (Field >= FieldCount) return NumberOrder(Field, Ascending);
    const size_t count = FRows.size();
    std::vector<TSortKey> keys(count);
    for (size_t i = 0; i < count; ++i) {
        const QByteArray& text = FieldText(int(i), Field);
        keys[i] = {BigEndianPrefix(text), text.constData(), uint32_t(text.size()), uint32_t(i)};
    }
    if (Ascending)
        std::stable_sort(keys.begin(), keys.end(), KeyLess);
    else
        std::stable_sort(keys.begin(), keys.end(), [](const TSortKey& A, const TSortKey& B) { return KeyLess(B, A); });
    std::vector<uint32_t> order(count);
    for (size_t i = 0; i < count; ++i) order[i] = keys[i].Index;
    return order;
}

std::vector<uint32_t> TMeasurementTable::NumberOrder(int Field, bool Ascending) const
{
    // A row without a value sorts before every number, as an empty text does.
    std::vector<std::pair<double, uint32_t>> keys(FRows.size());
    for (size_t i = 0; i < FRows.size(); ++i) {
        double value = -1;
        if (Field == FieldVolume) {
            value = double(Volume(int(i)));
        } else if (Field == FieldWeakSpots || Field == FieldTitleMisses) {
            value = (Field == FieldWeakSpots ? WeakSpots(int(i)) : TitleMisses(int(i))).value_or(-1);
        } else if (const std::optional<TKgr> kgr = Kgr(int(i))) {
            value = kgr->Ratio();
        }
        keys[i] = {value, uint32_t(i)};
    }
    const auto less = [](const auto& A, const auto& B) { return A.first < B.first; };
    if (Ascending)
        std::stable_sort(keys.begin(), keys.end(), less);
    else
        std::stable_sort(keys.begin(), keys.end(), [&](const auto& A, const auto& B) { return less(B, A); });
    std::vector<uint32_t> order(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) order[i] = keys[i].second;
    return order;
}

void TMeasurementTable::Reorder(const std::vector<uint32_t>& Order)
{
    const size_t count = Order.size();
    std::vector<TStoredRow> sorted;
    sorted.reserve(count);
    for (const uint32_t from : Order) sorted.push_back(std::move(FRows[from]));
    FRows.swap(sorted);
    const auto reorder = [&](auto& Values) {
        if (Values.empty()) return;
        std::remove_reference_t<decltype(Values)> moved(count);
        for (size_t i = 0; i < count; ++i) moved[i] = Values[Order[i]];
        Values.swap(moved);
    };
    reorder(FVolumes);
    reorder(FVolumeSourceOf);
    reorder(FTops);
}

// ---- top results and their signals --------------------------------------------------------------

void TMeasurementTable::SetTopResults(int Row, std::shared_ptr<const TTopResults> Top)
{
    if (Row < 0 || Row >= RowCount() || (!Top && FTops.empty())) return;
    if (FTops.empty()) FTops.resize(FRows.size());
    TRowTop& stored = FTops[size_t(Row)];
    FTopRows += (HasResults(Top) ? 1 : 0) - (HasResults(stored.Top) ? 1 : 0);
    FTopLists += (Top ? 1 : 0) - (stored.Top ? 1 : 0);
    stored.Top = std::move(Top);
    stored.WeakSpots = HasResults(stored.Top) ? qint16(FWeakSites->WeakSpotCount(*stored.Top)) : qint16(-1);
    stored.TitleMisses = HasResults(stored.Top) ? qint16(TitleMissCount(*stored.Top, Keyword(Row))) : qint16(-1);
    if (FTopLists == 0) std::vector<TRowTop>().swap(FTops);
}

std::shared_ptr<const TTopResults> TMeasurementTable::TopResults(int Row) const
{
    if (Row < 0 || Row >= RowCount() || FTops.empty()) return {};
    return FTops[size_t(Row)].Top;
}

std::optional<int> TMeasurementTable::WeakSpots(int Row) const
{
    if (Row < 0 || Row >= RowCount() || FTops.empty() || FTops[size_t(Row)].WeakSpots < 0) return std::nullopt;
    return FTops[size_t(Row)].WeakSpots;
}

std::optional<int> TMeasurementTable::TitleMisses(int Row) const
{
    if (Row < 0 || Row >= RowCount() || FTops.empty() || FTops[size_t(Row)].TitleMisses < 0) return std::nullopt;
    return FTops[size_t(Row)].TitleMisses;
}

QByteArray TMeasurementTable::WeakSpotsText(int Row) const
{
    const std::optional<int> count = WeakSpots(Row);
    return count ? QByteArray::number(*count) : QByteArray();
}

QByteArray TMeasurementTable::TitleMissesText(int Row) const
{
    const std::optional<int> count = TitleMisses(Row);
    return count ? QByteArray::number(*count) : QByteArray();
}

void TMeasurementTable::SetWeakSites(std::shared_ptr<const TWeakSiteList> List)
{
    FWeakSites = List ? std::move(List) : TWeakSiteList::Default();
    for (TRowTop& stored : FTops)
        if (HasResults(stored.Top)) stored.WeakSpots = qint16(FWeakSites->WeakSpotCount(*stored.Top));
}
