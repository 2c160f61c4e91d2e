#include "keywords/KeywordModel.h"

#include "util/UUtils.h"

#include <QDateTime>
#include <QTimeZone>

#include <utility>

namespace {

// The text of a column the table has no field for.
const QByteArray EmptyText;

// "Answered 2027-01-02 09:15:00 UTC by serpapi-google.": the last line of a result cell's tooltip;
// empty when not known.
QString AnsweredText(const TCellSource& Source)
{
    if (!Source.IsKnown()) return {};
    QString text = QStringLiteral("Answered");
    if (Source.AnsweredAtMs != 0)
        text += QDateTime::fromMSecsSinceEpoch(Source.AnsweredAtMs, QTimeZone::utc())
                    .toString(QStringLiteral(" yyyy-MM-dd HH:mm:ss 'UTC'"));
    if (!Source.Profile.isEmpty()) text += QStringLiteral(" by %1").arg(Source.Profile);
    return text + QLatin1Char('.');
}

} // namespace

TKeywordModel::TKeywordModel(QObject* Parent) : QAbstractTableModel(Parent) {}

TKeywordModel::~TKeywordModel() = default;

static_assert(TKeywordModel::ColumnCount == TMeasurementTable::FieldCount, "one grid column per field of the table");
static_assert(TKeywordModel::colVolume == TMeasurementTable::FieldVolume &&
              TKeywordModel::colKgr == TMeasurementTable::FieldKgr);
static_assert(TKeywordModel::colAllInTitle == 1 + TMeasurementTable::AllInTitleCell);
static_assert(TKeywordModel::colWeakSpots == TMeasurementTable::FieldWeakSpots &&
              TKeywordModel::colTitleMisses == TMeasurementTable::FieldTitleMisses);

QString TKeywordModel::ColumnCaption(int Column)
{
    if (Column == colKeyword) return QLatin1String(KeywordCaption);
    if (Column == colVolume) return QLatin1String(VolumeCaption);
    if (Column == colKgr) return QLatin1String(KgrCaption);
    if (Column == colWeakSpots) return QLatin1String(WeakSpotsCaption);
    if (Column == colTitleMisses) return QLatin1String(TitleMissesCaption);
    if (Column < colTotal || Column >= ColumnCount) return {};
    return QLatin1String(ResultColumns[size_t(Column - colTotal)].Caption);
}

int TKeywordModel::rowCount(const QModelIndex& Parent) const { return Parent.isValid() ? 0 : RowCount(); }

int TKeywordModel::columnCount(const QModelIndex& Parent) const
{
    if (Parent.isValid()) return 0;
    return ShownColumnCount();
}

int TKeywordModel::ShownColumnCount() const
{
    if (FSignalColumnsShown) return ColumnCountWithSignals;
    return FScoreColumnsShown ? ColumnCountWithScore : ColumnCount;
}

QVariant TKeywordModel::data(const QModelIndex& Index, int Role) const
{
    if (!checkIndex(Index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    if (Role == TintRole || Role == MarkRole) return CellColour(Index, Role);
    if (Index.column() >= colWeakSpots) return SignalData(Index.row(), Index.column(), Role);
    if (Index.column() >= ColumnCount) return ScoreData(Index.row(), Index.column(), Role);
    switch (Role) {
    case Qt::DisplayRole: return BytesToDisplay(CellText(Index.row(), Index.column()));
    case BytesRole: return CellText(Index.row(), Index.column());
    case SelectedRole: return IsSelected(Index.row());
    default: break;
    }
    if (Index.column() < colTotal) return {};
    return ResultCellData(Index.row(), Index.column() - colTotal, Role);
}

QVariant TKeywordModel::ResultCellData(int Position, int Cell, int Role) const
{
    switch (Role) {
    case OutcomeRole: return int(CellOutcome(Position, Cell));
    case OutcomeReasonRole: return CellResult(Position, Cell).Reason;
    case HttpStatusRole: return CellResult(Position, Cell).HttpStatus;
    case Qt::ToolTipRole: return ResultCellToolTip(Position, Cell);
    default: break;
    }
    const TCellSource source = FTable.CellSource(Position, Cell);
    if (Role == AnsweredAtRole && source.AnsweredAtMs != 0) return source.AnsweredAtMs;
    if (Role == AnsweredByRole && !source.Profile.isEmpty()) return source.Profile;
    return {};
}

QVariant TKeywordModel::ResultCellToolTip(int Position, int Cell) const
{
    const QString outcome = OutcomeToolTip(CellResult(Position, Cell));
    const QString source = AnsweredText(FTable.CellSource(Position, Cell));
    if (source.isEmpty()) return outcome.isEmpty() ? QVariant() : QVariant(outcome);
    return outcome.isEmpty() ? source : outcome + QLatin1Char('\n') + source;
}

// A result cell looks as its outcome; where the outcome gives no colour (and in the KGR and signal
// cells) the band of the cell's score shows.
QVariant TKeywordModel::CellColour(const QModelIndex& Index, int Role) const
{
    const bool mark = Role == MarkRole;
    if (Index.column() >= colTotal && Index.column() < ColumnCount) {
        const TOutcomeLook& look = LookOf(CellOutcome(Index.row(), Index.column() - colTotal));
        if (const quint32 colour = mark ? look.Mark : look.Tint; colour != 0) return colour;
    }
    const QVariant band = data(Index, KgrBandRole);
    if (!band.isValid()) return {};
    const TKgrBand kgrBand = TKgrBand(band.toInt());
    return quint32(mark ? KgrBandColour(kgrBand) : KgrBandTint(kgrBand));
}

QVariant TKeywordModel::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
    if (Orientation == Qt::Horizontal && Role == Qt::DisplayRole && Section >= 0 && Section < columnCount())
        return ColumnCaption(Section);
    return QAbstractTableModel::headerData(Section, Orientation, Role);
}

Qt::ItemFlags TKeywordModel::flags(const QModelIndex& Index) const
{
    if (!Index.isValid()) return Qt::NoItemFlags;
    const Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    return Index.column() == colVolume ? flags | Qt::ItemIsEditable : flags;
}

bool TKeywordModel::setData(const QModelIndex& Index, const QVariant& Value, int Role)
{
    if (Role != Qt::EditRole || !checkIndex(Index, CheckIndexOption::IndexIsValid) || Index.column() != colVolume)
        return false;
    const QString text = Value.toString();
    if (text.trimmed().isEmpty()) {
        SetVolume(Index.row(), NoVolume);
        return true;
    }
    const std::optional<int64_t> volume = ParseVolume(text);
    if (!volume) return false;
    SetVolume(Index.row(), *volume);
    return true;
}

QVariant TKeywordModel::ScoreData(int Position, int Column, int Role) const
{
    switch (Role) {
    case Qt::DisplayRole:
    case Qt::EditRole: return QString::fromLatin1(ScoreText(Position, Column));
    case BytesRole: return ScoreText(Position, Column);
    case SelectedRole: return IsSelected(Position);
    default: break;
    }
    if (Column == colVolume && Role == Qt::ToolTipRole) return VolumeToolTip(Position);
    if (Column != colKgr) return {};
    const std::optional<TKgr> kgr = Kgr(Position);
    if (!kgr) return {};
    if (Role == KgrBandRole) return int(kgr->ShownBand());
    if (Role == Qt::ToolTipRole) return KgrToolTip(*kgr);
    return {};
}

// ---- search volumes and the score ---------------------------------------------------------------

QVariant TKeywordModel::VolumeToolTip(int Position) const
{
    if (const QString note = FTable.VolumeNote(Position); !note.isEmpty())
        return QStringLiteral("No search volume: %1").arg(note);
    const TVolumeSource source = FTable.VolumeSource(Position);
    if (source.Source.isEmpty() || source.AtMs == 0) return {};
    return QStringLiteral("Search volume from %1, %2")
        .arg(source.Source, QDateTime::fromMSecsSinceEpoch(source.AtMs).toString(QStringLiteral("yyyy-MM-dd HH:mm")));
}

int64_t TKeywordModel::Volume(int Position) const { return FTable.Volume(Position); }

void TKeywordModel::SetVolume(int Position, int64_t Volume)
{
    if (Position < 0 || Position >= RowCount()) return;
    SetVolumes({{Position, Volume}});
}

void TKeywordModel::SetVolumes(const std::vector<std::pair<int, int64_t>>& Volumes)
{
    TRowRange changed;
    for (const auto& [position, volume] : Volumes)
        if (FTable.SetVolume(position, volume)) changed.Add(position);
    if (changed.IsEmpty()) return;
    const bool wasShown = FScoreColumnsShown;
    UpdateScoreColumns();
    // Newly shown columns come with their contents; otherwise the changed rows' score cells.
    if (wasShown && FScoreColumnsShown)
        emit dataChanged(index(changed.First, colVolume), index(changed.Last, colKgr),
                         {Qt::DisplayRole, BytesRole, KgrBandRole, TintRole, MarkRole});
}

void TKeywordModel::SetServiceVolume(const std::vector<int>& Positions, std::optional<int64_t> Volume,
                                     const TVolumeSource& Source, const QString& Reason)
{
    if (Positions.empty()) return;
    std::vector<std::pair<int, int64_t>> volumes;
    for (const int position : Positions) volumes.emplace_back(position, Volume.value_or(NoVolume));
    FTable.SetVolumeNote(FTable.Keyword(Positions.front()), Volume ? QString() : Reason);
    SetVolumes(volumes);
    if (Volume)
        for (const int position : Positions) FTable.SetVolumeSource(position, Source);
    if (FScoreColumnsShown)
        for (const int position : Positions)
            emit dataChanged(index(position, colVolume), index(position, colVolume), {Qt::ToolTipRole});
}

void TKeywordModel::UpdateScoreColumns()
{
    const int before = ShownColumnCount();
    const bool scoreWanted = FTable.VolumeRowCount() > 0;
    const bool signalsWanted = FTable.TopRowCount() > 0;
    if (scoreWanted == FScoreColumnsShown && signalsWanted == FSignalColumnsShown) return;
    const int after = signalsWanted ? ColumnCountWithSignals : scoreWanted ? ColumnCountWithScore : ColumnCount;
    if (after > before) beginInsertColumns({}, before, after - 1);
    if (after < before) beginRemoveColumns({}, after, before - 1);
    FScoreColumnsShown = scoreWanted;
    FSignalColumnsShown = signalsWanted;
    if (after > before) endInsertColumns();
    if (after < before) endRemoveColumns();
}

// ---- top results and their signals --------------------------------------------------------------

void TKeywordModel::SetTopResults(int Position, std::shared_ptr<const TTopResults> Top)
{
    if (Position < 0 || Position >= RowCount()) return;
    FTable.SetTopResults(Position, std::move(Top));
    const bool wasShown = FSignalColumnsShown;
    UpdateScoreColumns();
    if (wasShown && FSignalColumnsShown)
        emit dataChanged(index(Position, colWeakSpots), index(Position, colTitleMisses),
                         {Qt::DisplayRole, BytesRole, KgrBandRole, TintRole, MarkRole, Qt::ToolTipRole});
}

void TKeywordModel::SetWeakSites(std::shared_ptr<const TWeakSiteList> List)
{
    FTable.SetWeakSites(std::move(List));
    if (FSignalColumnsShown && RowCount() > 0)
        emit dataChanged(index(0, colWeakSpots), index(RowCount() - 1, colWeakSpots),
                         {Qt::DisplayRole, BytesRole, KgrBandRole, TintRole, MarkRole, Qt::ToolTipRole});
}

QByteArray TKeywordModel::SignalText(int Position, int Column) const
{
    if (Position < 0 || Position >= RowCount()) return {};
    if (Column == colWeakSpots) return FTable.WeakSpotsText(Position);
    if (Column == colTitleMisses) return FTable.TitleMissesText(Position);
    return {};
}

namespace {

TKgrBand SameTint(TSignalBand Band)
{
    switch (Band) {
    case TSignalBand::Opening: return TKgrBand::Easy;
    case TSignalBand::Some: return TKgrBand::Possible;
    case TSignalBand::Crowded: return TKgrBand::Competitive;
    }
    return TKgrBand::OutsideMethod;
}

} // namespace

QVariant TKeywordModel::SignalData(int Position, int Column, int Role) const
{
    switch (Role) {
    case Qt::DisplayRole: return QString::fromLatin1(SignalText(Position, Column));
    case BytesRole: return SignalText(Position, Column);
    case SelectedRole: return IsSelected(Position);
    default: break;
    }
    const std::optional<int> count = Column == colWeakSpots ? FTable.WeakSpots(Position) : FTable.TitleMisses(Position);
    if (Role == KgrBandRole && count) return int(SameTint(SignalBand(*count)));
    // A list without a usable result still says why in the tooltip.
    if (Role == Qt::ToolTipRole && FTable.TopResults(Position))
        return TopResultsToolTip(*FTable.TopResults(Position), FTable.WeakSites(), FTable.Keyword(Position),
                                 Column == colWeakSpots);
    return {};
}

std::optional<TKgr> TKeywordModel::Kgr(int Position) const { return FTable.Kgr(Position); }

QByteArray TKeywordModel::ScoreText(int Position, int Column) const
{
    if (Position < 0 || Position >= RowCount()) return {};
    if (Column == colVolume) return FTable.VolumeText(Position);
    if (Column == colKgr) return FTable.KgrText(Position);
    return {};
}

// ---- rows ---------------------------------------------------------------------------------------

TKeywordRow TKeywordModel::Row(int Position) const
{
    TKeywordRow row;
    row.Caption = FTable.Keyword(Position);
    for (int sub = 0; sub < KeywordSubItemCount; ++sub) row.SubItems[size_t(sub)] = FTable.CellText(Position, sub);
    row.Selected = FTable.IsSelected(Position);
    row.Outcomes = FTable.CellOutcomes(Position);
    return row;
}

const QByteArray& TKeywordModel::CellText(int Position, int Column) const
{
    if (Column < colKeyword || Column >= ColumnCount) return EmptyText;
    return FTable.FieldText(Position, Column);
}

int TKeywordModel::AppendKeywords(const QByteArrayList& Lines)
{
    const qsizetype added = TMeasurementTable::KeywordLineCount(Lines);
    if (added == 0) return 0;
    beginInsertRows({}, RowCount(), RowCount() + int(added) - 1);
    FTable.AppendKeywords(Lines);
    endInsertRows();
    return int(added);
}

int TKeywordModel::AppendKeywords(QByteArrayList&& Lines)
{
    const qsizetype added = TMeasurementTable::KeywordLineCount(Lines);
    if (added == 0) {
        Lines.clear();
        return 0;
    }
    beginInsertRows({}, RowCount(), RowCount() + int(added) - 1);
    FTable.AppendKeywords(std::move(Lines));
    endInsertRows();
    return int(added);
}

void TKeywordModel::SetSubItem(int Position, int SubItem, const QByteArray& Value)
{
    if (!FTable.SetCellText(Position, SubItem, Value)) return;
    const QModelIndex cell = index(Position, colTotal + SubItem);
    emit dataChanged(cell, cell, {Qt::DisplayRole, BytesRole});
    if (FScoreColumnsShown && colTotal + SubItem == colAllInTitle) {
        const QModelIndex score = index(Position, colKgr);
        emit dataChanged(score, score, {Qt::DisplayRole, BytesRole, KgrBandRole, TintRole, MarkRole});
    }
}

// ---- outcomes and sources -----------------------------------------------------------------------

void TKeywordModel::SetCellResult(int Row, int SubItem, const TCellResult& Result)
{
    if (Row < 0 || Row >= RowCount() || SubItem < 0 || SubItem >= KeywordSubItemCount) return;
    FTable.SetCellResult(Row, SubItem, Result);
    const QModelIndex cell = index(Row, colTotal + SubItem);
    emit dataChanged(cell, cell, {OutcomeRole, OutcomeReasonRole, HttpStatusRole, TintRole, MarkRole, Qt::ToolTipRole});
}

TCellResult TKeywordModel::CellResult(int Row, int SubItem) const { return FTable.CellResult(Row, SubItem); }

TCellOutcome TKeywordModel::CellOutcome(int Row, int SubItem) const { return FTable.CellOutcome(Row, SubItem); }

void TKeywordModel::SetCellSource(int Row, int SubItem, const TCellSource& Source)
{
    if (Row < 0 || Row >= RowCount() || SubItem < 0 || SubItem >= KeywordSubItemCount) return;
    FTable.SetCellSource(Row, SubItem, Source);
    const QModelIndex cell = index(Row, colTotal + SubItem);
    emit dataChanged(cell, cell, {AnsweredAtRole, AnsweredByRole, Qt::ToolTipRole});
}

TCellSource TKeywordModel::CellSource(int Row, int SubItem) const { return FTable.CellSource(Row, SubItem); }

bool TKeywordModel::HasCellsToAskAgain(int Row, unsigned AskedColumns) const
{
    return FTable.HasCellsToAskAgain(Row, AskedColumns);
}

int TKeywordModel::SelectRowsWithCellsToAskAgain(unsigned AskedColumns)
{
    EmitRowsChanged(FTable.SelectRowsWithCellsToAskAgain(AskedColumns));
    return FTable.SelectedCount();
}

int TKeywordModel::SelectEasyWithinMethod()
{
    EmitRowsChanged(FTable.SelectEasyWithinMethod());
    return FTable.SelectedCount();
}

// ---- selection ----------------------------------------------------------------------------------

void TKeywordModel::EmitRowsChanged(const TRowRange& Rows)
{
    if (Rows.IsEmpty()) return;
    emit dataChanged(index(Rows.First, 0), index(Rows.Last, ColumnCount - 1), {SelectedRole});
    emit SelectionChanged();
}

void TKeywordModel::SetSelected(int Position, bool Selected) { SetRangeSelected(Position, Position, Selected); }

void TKeywordModel::SetRangeSelected(int First, int Last, bool Selected)
{
    EmitRowsChanged(FTable.SetRangeSelected(First, Last, Selected));
}

void TKeywordModel::SelectAll() { SetRangeSelected(0, RowCount() - 1, true); }

void TKeywordModel::ClearSelection() { SetRangeSelected(0, RowCount() - 1, false); }

std::vector<int> TKeywordModel::SelectedPositions() const { return FTable.SelectedPositions(); }

// ---- deletion -----------------------------------------------------------------------------------

// The rows that stay keep their persistent indexes (a running analysis follows the row it took,
// the view its current row); those of deleted rows become invalid. One layout change, not one
// removal per run of selected rows, keeps deleting every other row of a million a single pass.
void TKeywordModel::DeleteSelected()
{
    if (SelectedCount() == 0) return;
    RemoveRows([this] { return FTable.DeleteSelected(); });
}

void TKeywordModel::RemoveDuplicateRows()
{
    if (DuplicateRowCount() == 0) return;
    RemoveRows([this] { return FTable.RemoveDuplicateRows(); });
}

void TKeywordModel::RemoveRows(const std::function<std::vector<int>()>& Remove)
{
    emit layoutAboutToBeChanged();
    const QModelIndexList persistent = persistentIndexList();
    const std::vector<int> newPosition = Remove();
    if (!persistent.isEmpty()) {
        QModelIndexList moved;
        moved.reserve(persistent.size());
        for (const QModelIndex& old : persistent) {
            const int row = newPosition[size_t(old.row())];
            moved.append(row < 0 ? QModelIndex() : index(row, old.column()));
        }
        changePersistentIndexList(persistent, moved);
    }
    emit layoutChanged();
    UpdateScoreColumns();
    emit SelectionChanged();
}

void TKeywordModel::DeleteAll()
{
    if (RowCount() == 0) return;
    beginResetModel();
    const bool hadSelection = SelectedCount() > 0;
    FTable.Clear();
    FScoreColumnsShown = false;
    FSignalColumnsShown = false;
    endResetModel();
    if (hadSelection) emit SelectionChanged();
}

// ---- sorting ------------------------------------------------------------------------------------

void TKeywordModel::HeaderClicked(int Column)
{
    if (Column < 0 || Column >= columnCount()) return;
    if (FSortColumn < 0)
        Sort(Column, true);
    else if (Column == FSortColumn)
        Sort(Column, !FSortAscending);
    else
        Sort(Column, FSortAscending);
}

void TKeywordModel::Sort(int Column, bool Ascending)
{
    if (Column < 0 || Column >= columnCount()) return;
    FSortColumn = Column;
    FSortAscending = Ascending;
    if (RowCount() < 2) return;
    ApplyOrder(FTable.SortOrder(Column, Ascending));
}

// Order[i] is the old position of the row that comes to position i.
void TKeywordModel::ApplyOrder(const std::vector<uint32_t>& Order)
{
    const size_t count = Order.size();
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    FTable.Reorder(Order);
    const QModelIndexList persistent = persistentIndexList();
    if (!persistent.isEmpty()) {
        std::vector<uint32_t> newPosition(count);
        for (size_t i = 0; i < count; ++i) newPosition[Order[i]] = uint32_t(i);
        QModelIndexList moved;
        moved.reserve(persistent.size());
        for (const QModelIndex& old : persistent)
            moved.append(index(int(newPosition[size_t(old.row())]), old.column()));
        changePersistentIndexList(persistent, moved);
    }
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// ---- the rows of a run --------------------------------------------------------------------------

TKeywordRunRows::TKeywordRunRows(TKeywordModel& Model, QString Profile) : FModel(Model), FProfile(std::move(Profile)) {}

bool TKeywordRunRows::TakeRow(int Position, TTakenRow& Row)
{
    if (Position < 0 || Position >= FModel.RowCount()) return false;
    Row.Handle = FNextHandle++;
    Row.Caption = FModel.CellText(Position, TKeywordModel::colKeyword);
    for (int sub = 0; sub < ResultColumnCount; ++sub) Row.Outcomes[size_t(sub)] = FModel.CellOutcome(Position, sub);
    FTaken.emplace(Row.Handle, QPersistentModelIndex(FModel.index(Position, 0)));
    return true;
}

void TKeywordRunRows::SetCellAnswer(TRowHandle Row, const TCellAnswer& Answer)
{
    const auto taken = FTaken.find(Row);
    if (taken == FTaken.end() || !taken->second.isValid() || taken->second.row() >= FModel.RowCount()) return;
    const int position = taken->second.row();
    if (Answer.Text) FModel.SetSubItem(position, Answer.SubItem, *Answer.Text);
    FModel.SetCellResult(position, Answer.SubItem, Answer.Result);
    if (Answer.Text) FModel.SetCellSource(position, Answer.SubItem, {QDateTime::currentMSecsSinceEpoch(), FProfile});
    if (Answer.Top && Answer.SubItem == int(TResultColumnId::Total)) FModel.SetTopResults(position, Answer.Top);
}
