#pragma once
// The keyword list: the rows of the results grid. Each row has a caption (the keyword), six
// result sub-items and its own selected state. Rows are addressed by their current position,
// 0 being the top row. Texts are bytes; they are shown through BytesToDisplay.
//
// The selection lives here rather than in a QItemSelectionModel, so that selecting, deleting and
// sorting a million rows stays a single pass; the grid paints and edits it through this model.
//
// Every result cell also has an outcome (what became of the question when the engine was asked)
// and, for a cell that was not answered, the reason and the HTTP status. A run's answers come in
// through TKeywordRunRows (below); how each cell then looks, the model says (TintRole, MarkRole,
// Qt::ToolTipRole), so that the grid only draws.
//
// The rows themselves live in a TMeasurementTable (results/MeasurementTable.h, where their memory
// is described: a million imported 20-byte keywords take about 90 MB); this model shows that
// table to Qt's views, signals its changes and keeps the sort column.

#include "results/CellOutcome.h"
#include "results/KeywordScore.h"
#include "results/MeasurementTable.h"
#include "results/ResultColumns.h"
#include "results/SessionRows.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QByteArrayList>
#include <QPersistentModelIndex>
#include <QString>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

constexpr int KeywordSubItemCount = ResultColumnCount;

// A row as a value: what Row() hands out. The model stores rows in a more compact form.
struct TKeywordRow {
    QByteArray Caption;
    std::array<QByteArray, KeywordSubItemCount> SubItems;
    bool Selected = false;
    std::array<TCellOutcome, KeywordSubItemCount> Outcomes{};
};

class TKeywordModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Column indexes as the program addresses them, whatever order the user dragged them into.
    enum Column { colKeyword, colTotal, colInUrl, colInAnchor, colInTitle, colAllInTitle, colGoogleAds, ColumnCount };
    // The two score columns: shown after the seven, and only while a row has a search volume.
    // They sort as numbers; the search volume can be typed into its cell.
    static constexpr int colVolume = ColumnCount;
    static constexpr int colKgr = ColumnCount + 1;
    static constexpr int ColumnCountWithScore = ColumnCount + 2;
    // The two signals of the top results ("Weak Spots", "Title Misses"): after the score columns,
    // and only while a row has top results (the score columns are then shown too). They sort as
    // numbers; KgrBandRole gives their band as the KGR band of the same tint (4 or more: Easy, 3:
    // Possible, 0 to 2: Competitive), and Qt::ToolTipRole the ten hosts, the weak ones marked.
    static constexpr int colWeakSpots = ColumnCount + 2;
    static constexpr int colTitleMisses = ColumnCount + 3;
    static constexpr int ColumnCountWithSignals = ColumnCount + 4;
    // Extra data roles: SelectedRole gives the row's selected state (bool), BytesRole the cell's
    // raw bytes (QByteArray). Qt::DisplayRole gives the cell shown through BytesToDisplay. For
    // result cells: OutcomeRole the TCellOutcome as int, OutcomeReasonRole the reason (QString,
    // empty when none), HttpStatusRole the HTTP status (int, 0 when none); nothing for the keyword.
    // For the KGR cell KgrBandRole gives the shown TKgrBand as int (OutsideMethod for a volume
    // above the method's limit; nothing without a score), and
    // Qt::ToolTipRole what the band means.
    // How a cell looks, for the grid to draw as it is told: TintRole its background and MarkRole
    // the strip that marks it in a selected row (0xRRGGBB as uint; nothing for none), from the
    // outcome of a result cell (results/CellOutcome.h) or the band of a KGR or signal cell; and
    // Qt::ToolTipRole of a result cell what became of it and when and by whom it was answered.
    // The colours are numbers, not QColor, so that the model stays free of Qt's GUI library.
    enum Role {
        SelectedRole = Qt::UserRole + 1,
        BytesRole,
        OutcomeRole,
        OutcomeReasonRole,
        HttpStatusRole,
        KgrBandRole,
        AnsweredAtRole, // when the result cell was answered: ms since 1970, UTC (qint64); nothing when not known
        AnsweredByRole, // the engine profile that answered it (QString); nothing when not known
        TintRole,
        MarkRole
    };

    explicit TKeywordModel(QObject* Parent = nullptr);
    ~TKeywordModel() override;

    // "Keyword", "Total Results", ... in column order; empty for an index out of range.
    static QString ColumnCaption(int Column);

    // --- QAbstractTableModel ---
    int rowCount(const QModelIndex& Parent = {}) const override;
    int columnCount(const QModelIndex& Parent = {}) const override;
    QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;
    // Enabled and selectable; only the search volume is editable.
    Qt::ItemFlags flags(const QModelIndex& Index) const override;
    // Typing into the search volume cell: a whole number ("1,300" too) sets it, an empty text
    // clears it; anything else is refused.
    bool setData(const QModelIndex& Index, const QVariant& Value, int Role = Qt::EditRole) override;

    // --- rows ---
    int RowCount() const { return FTable.RowCount(); }
    // A copy of the row at Position (cheap: the texts are shared, not copied).
    TKeywordRow Row(int Position) const;
    // Caption for column 0, sub-item Column - 1 otherwise; an empty text for a sub-item never set.
    const QByteArray& CellText(int Position, int Column) const;
    // Appends one row per line whose trimmed form (bytes 0 to 32 removed from both ends) is not
    // empty; the caption keeps the line as it stands, the six sub-items are empty, the row is not
    // selected. One insertion signal for the whole batch. Returns the number of rows added.
    int AppendKeywords(const QByteArrayList& Lines);
    // The same, taking the lines over instead of sharing them (faster for a big import).
    int AppendKeywords(QByteArrayList&& Lines);
    // Writes sub-item SubItem (0 to 5) of the row at Position and signals the changed cell.
    void SetSubItem(int Position, int SubItem, const QByteArray& Value);

    // --- outcomes ---
    // Sets the outcome (with reason and HTTP status) of sub-item SubItem of the row at Row; the
    // text stays. A counted cell keeps no reason or status. Outcomes travel with their row when the grid is sorted or
    // rows are deleted.
    void SetCellResult(int Row, int SubItem, const TCellResult& Result);
    TCellResult CellResult(int Row, int SubItem) const;
    TCellOutcome CellOutcome(int Row, int SubItem) const;
    // When and by which engine profile sub-item SubItem of the row at Row was answered (shown in
    // the cell's tooltip); an empty source forgets it.
    void SetCellSource(int Row, int SubItem, const TCellSource& Source);
    TCellSource CellSource(int Row, int SubItem) const;
    // The row has an unanswered cell (see IsUnanswered) among AskedColumns (bit N: result column N).
    bool HasCellsToAskAgain(int Row, unsigned AskedColumns = AllResultColumns) const;
    // Selects exactly the rows with an unanswered cell among AskedColumns; returns how many.
    int SelectRowsWithCellsToAskAgain(unsigned AskedColumns = AllResultColumns);
    // A run was given these rows (positions now): their cells never asked become unanswered.
    void MarkGivenToRun(const std::vector<int>& Rows) { FTable.MarkGivenToRun(Rows); }

    // --- search volumes and the score ---
    // The score columns are shown (columnCount() is ColumnCountWithScore) while a row has a volume.
    bool ShowsScoreColumns() const { return FScoreColumnsShown; }
    int64_t Volume(int Position) const;
    // Sets (or, with NoVolume, clears) the volume of one row.
    void SetVolume(int Position, int64_t Volume);
    // Sets many rows' volumes with one change signal: (position, volume) pairs.
    void SetVolumes(const std::vector<std::pair<int, int64_t>>& Volumes);
    // What a volume service said about the rows at Positions (their keyword's): the volume with its
    // source, or none (the one they had goes) with the reason, which the volume cell's tooltip
    // shows. One change signal.
    void SetServiceVolume(const std::vector<int>& Positions, std::optional<int64_t> Volume, const TVolumeSource& Source,
                          const QString& Reason);
    // The row's score from its allintitle cell and volume; nothing when either is missing or 0.
    std::optional<TKgr> Kgr(int Position) const;
    // Selects exactly the rows that are easy within the method (KGR below 0.25, volume at most
    // 250); returns how many.
    int SelectEasyWithinMethod();
    // The text of a score cell: the volume in digits, the KGR with two decimals; empty without.
    QByteArray ScoreText(int Position, int Column) const;

    // --- top results and their signals ---
    bool ShowsSignalColumns() const { return FSignalColumnsShown; }
    // The first results of the row's plain question (null forgets them); shows the signal columns
    // with the first row that has them.
    void SetTopResults(int Position, std::shared_ptr<const TTopResults> Top);
    // The list Weak Spots are counted with; every row's count follows it.
    void SetWeakSites(std::shared_ptr<const TWeakSiteList> List);
    QByteArray SignalText(int Position, int Column) const;

    // --- selection ---
    // Each change emits dataChanged over the changed rows (one signal per call) and then
    // SelectionChanged; a call that changes nothing emits nothing.
    bool IsSelected(int Position) const { return FTable.IsSelected(Position); }
    void SetSelected(int Position, bool Selected);
    // Positions First to Last inclusive; the range is clipped to the rows.
    void SetRangeSelected(int First, int Last, bool Selected);
    void SelectAll();
    void ClearSelection();
    int SelectedCount() const { return FTable.SelectedCount(); }
    // Positions of the selected rows, top to bottom.
    std::vector<int> SelectedPositions() const;

    // --- deletion ---
    // Both reset the model (one signal, whatever the number of rows removed) and emit
    // SelectionChanged; nothing happens when there is nothing to delete. The sort column and
    // direction stay.
    void DeleteSelected();
    void DeleteAll();
    // The rows that repeat a keyword listed above them, and their removal (the table's rules; the
    // rows kept keep their persistent indexes); nothing happens when there is none.
    int DuplicateRowCount() const { return FTable.DuplicateRowCount(); }
    void RemoveDuplicateRows();

    // --- sorting ---
    // A click on a column header: the first sort is ascending, the sort column again reverses,
    // another column keeps the direction. Texts compare byte by byte as unsigned values, a text
    // that is the start of a longer one first (numbers sort as text, "100" before "99"). The score
    // columns sort as numbers, rows without a value first. Equal values keep their order. The selection moves with the
    // rows; the model signals a layout change and moves persistent indexes with their rows.
    void HeaderClicked(int Column);
    void Sort(int Column, bool Ascending);
    int SortColumn() const { return FSortColumn; } // -1 before the first sort
    bool SortAscending() const { return FSortAscending; }

    // The rows as the results room holds them: for writing files, drawing the chart, a project.
    const TMeasurementTable& Table() const { return FTable; }

signals:
    void SelectionChanged();

private:
    // Removes rows as Remove does (it returns the new position of each old row, -1: removed) in one
    // layout change.
    void RemoveRows(const std::function<std::vector<int>()>& Remove);
    void EmitRowsChanged(const TRowRange& Rows);
    // Shows or hides the score columns after the rows' volumes changed.
    void UpdateScoreColumns();
    // Puts the rows in Order and moves the persistent indexes with them.
    void ApplyOrder(const std::vector<uint32_t>& Order);
    QVariant ScoreData(int Position, int Column, int Role) const;
    QVariant VolumeToolTip(int Position) const;
    QVariant SignalData(int Position, int Column, int Role) const;
    // The columns shown after the seven: none, the score's, or the score's and the signals'.
    int ShownColumnCount() const;
    QVariant ResultCellData(int Position, int Cell, int Role) const;
    QVariant ResultCellToolTip(int Position, int Cell) const;
    // TintRole or MarkRole of any cell.
    QVariant CellColour(const QModelIndex& Index, int Role) const;

    TMeasurementTable FTable;
    bool FScoreColumnsShown = false;
    bool FSignalColumnsShown = false;
    int FSortColumn = -1;
    bool FSortAscending = true;
};

// The model's rows for one run: the way a run's answers reach the grid. A row taken for its
// questions is followed by a persistent index, so its results still reach it when the grid is
// re-sorted meanwhile, and are dropped once it is deleted. The index is let go when the run is done
// with the row. A cell given a new text also gets its source: when and by which profile it was
// answered.
class TKeywordRunRows final : public TSessionRows {
public:
    TKeywordRunRows(TKeywordModel& Model, QString Profile);

    int RowCount() const override { return FModel.RowCount(); }
    std::vector<int> SelectedPositions() const override { return FModel.SelectedPositions(); }
    bool TakeRow(int Position, TTakenRow& Row) override;
    void SetCellAnswer(TRowHandle Row, const TCellAnswer& Answer) override;
    void ReleaseRow(TRowHandle Row) override { FTaken.erase(Row); }
    void GivenToRun(const std::vector<int>& Positions) override { FModel.MarkGivenToRun(Positions); }

private:
    TKeywordModel& FModel;
    QString FProfile; // one copy, shared by every cell it answers
    std::map<TRowHandle, QPersistentModelIndex> FTaken;
    TRowHandle FNextHandle = 0;
};
