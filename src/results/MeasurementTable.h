#pragma once
// The table of measurements: a row per keyword with its bytes, its six result cells and its search
// volume. Each cell has a text, an outcome (what became of the question), for a cell that was not
// answered the reason and the HTTP status, and for an answered one when (UTC) and by which engine
// profile it was answered. The volume carries where it came from and when. Each row also has the
// selected flag the window's grid works with.
//
// The window's keyword model is a thin Qt adapter over this table; the command line fills one for
// its run and writes it with the results file writer. No widgets, no signals: whoever shows the
// table tells its views what changed.
//
// Rows are addressed by their current position, 0 being the top row. "Field" numbers the keyword
// (0) and the six cells (1 to 6) as the grid's columns do; "cell" numbers the six cells alone (0 to
// 5, in the order of ResultColumns).
//
// Memory: a stored row is the keyword plus a pointer to its cells, which are allocated only once a
// text is written into the row, the selected flag and one byte of outcome per cell (40 bytes per
// row plus the keyword's heap block). Reasons and statuses, and the cells' sources (72 bytes a
// row, the profiles numbered in a short list), live beside the cell texts, only for rows that
// have one. A million imported 20-byte keywords take about 90 MB. Volumes live
// in a vector of their own beside the rows, 8 bytes a row, there only while a row has one; their
// sources are numbered in a short list, 4 bytes a row while a volume has a source. Top results
// likewise: 24 bytes a row while a row has them, plus each row's list (ten hosts and titles, about
// 1 KB).

#include "results/CellOutcome.h"
#include "results/KeywordScore.h"
#include "results/ResultColumns.h"
#include "results/TopResults.h"
#include "results/WeakSites.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QHash>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// When and by which engine profile a cell was answered; AnsweredAtMs 0: not known (a cell filled
// from a file, or typed).
struct TCellSource {
    qint64 AnsweredAtMs = 0; // UTC, milliseconds since 1970
    QString Profile;
    bool IsKnown() const { return AnsweredAtMs != 0 || !Profile.isEmpty(); }
    bool operator==(const TCellSource&) const = default;
};

// Where a search volume came from: a file's name, "typed", or a volume service's profile name.
struct TVolumeSource {
    QString Source;
    qint64 AtMs = 0; // UTC, milliseconds since 1970; 0 when not known
    bool operator==(const TVolumeSource&) const = default;
};

// Rows First to Last inclusive; empty when Last < First.
struct TRowRange {
    int First = 0;
    int Last = -1;
    bool IsEmpty() const { return Last < First; }
    void Add(int Row);
};

class TMeasurementTable {
public:
    static constexpr int FieldKeyword = 0;
    static constexpr int FieldCount = 1 + ResultColumnCount; // the keyword and the six cells
    // The two score fields, after the seven: they sort as numbers.
    static constexpr int FieldVolume = FieldCount;
    static constexpr int FieldKgr = FieldCount + 1;
    // The two signals of the top results, after the score: they sort as numbers too.
    static constexpr int FieldWeakSpots = FieldCount + 2;
    static constexpr int FieldTitleMisses = FieldCount + 3;
    static constexpr int AllInTitleCell = int(TResultColumnId::AllInTitle);

    TMeasurementTable();
    ~TMeasurementTable();
    TMeasurementTable(TMeasurementTable&&) noexcept;
    TMeasurementTable& operator=(TMeasurementTable&&) noexcept;

    int RowCount() const { return int(FRows.size()); }

    // --- keywords and cell texts ---
    const QByteArray& Keyword(int Row) const { return FRows[size_t(Row)].Keyword; }
    // An empty text for a cell never written.
    const QByteArray& CellText(int Row, int Cell) const;
    // The keyword for field 0, cell Field - 1 for 1 to 6, an empty text otherwise.
    const QByteArray& FieldText(int Row, int Field) const;
    // Points Texts at the row's seven fields, without copying them (for writing many rows at once).
    void FieldTexts(int Row, const QByteArray* (&Texts)[FieldCount]) const;
    // Appends one row per line whose trimmed form (bytes 0 to 32 removed from both ends) is not
    // empty; the keyword keeps the line as it stands. Returns the number of rows added.
    int AppendKeywords(const QByteArrayList& Lines);
    // The same, taking the lines over instead of sharing them (faster for a big import).
    int AppendKeywords(QByteArrayList&& Lines);
    // Appends one row for Keyword as it is, blank or not.
    void AppendRow(const QByteArray& Keyword);
    // The lines AppendKeywords would add.
    static qsizetype KeywordLineCount(const QByteArrayList& Lines);
    // Writes cell Cell's text; false when nothing changed that anyone could see (an empty text
    // into a row without cells).
    bool SetCellText(int Row, int Cell, const QByteArray& Text);

    // --- outcomes and sources ---
    // The outcome, with reason and HTTP status, of a cell; the text stays. A counted cell keeps no
    // reason or status, so rows with counts only cost nothing more.
    void SetCellResult(int Row, int Cell, const TCellResult& Result);
    TCellResult CellResult(int Row, int Cell) const;
    TCellOutcome CellOutcome(int Row, int Cell) const;
    const std::array<TCellOutcome, ResultColumnCount>& CellOutcomes(int Row) const
    {
        return FRows[size_t(Row)].Outcomes;
    }
    void SetCellSource(int Row, int Cell, const TCellSource& Source);
    TCellSource CellSource(int Row, int Cell) const;
    // The row has an unanswered cell (see IsUnanswered) among the columns of AskedColumns (bit N
    // for result column N): those the profile has questions for.
    bool HasCellsToAskAgain(int Row, unsigned AskedColumns = AllResultColumns) const;
    // A run was given these rows: from now on their cells never asked count as unanswered.
    void MarkGivenToRun(const std::vector<int>& Rows);

    // --- search volumes and the score ---
    int64_t Volume(int Row) const;
    // Sets (NoVolume, or any negative number: clears) the volume of one row; a cleared volume
    // loses its source. Returns whether the volume changed.
    bool SetVolume(int Row, int64_t Volume);
    void SetVolumeSource(int Row, const TVolumeSource& Source);
    // Empty for a row without a volume or without a known source.
    TVolumeSource VolumeSource(int Row) const;
    int VolumeRowCount() const { return FVolumeRows; }
    // Why a volume service gave no volume for Keyword (every row of it); an empty text forgets it.
    // Kept by keyword, so sorting and deleting rows leave it with its keyword.
    void SetVolumeNote(const QByteArray& Keyword, const QString& Reason);
    // The note of the row's keyword while the row has no volume; empty otherwise.
    QString VolumeNote(int Row) const;
    // The row's score from its allintitle cell and volume: the one place it is computed. Nothing
    // when either is missing or the volume is 0.
    std::optional<TKgr> Kgr(int Row) const;
    // The volume in digits and the KGR with two decimals; empty without.
    QByteArray VolumeText(int Row) const;
    QByteArray KgrText(int Row) const;

    // --- top results and their signals ---
    // The first results of the row's plain question (null: forgets them); the signals are
    // computed here, once, with the weak-site list. A list without a usable result (an answer
    // without results, or with none that has an http(s) address) is kept for its reasons but gives
    // no signals, and such rows alone do not count in TopRowCount().
    void SetTopResults(int Row, std::shared_ptr<const TTopResults> Top);
    std::shared_ptr<const TTopResults> TopResults(int Row) const;
    int TopRowCount() const { return FTopRows; }
    // "Weak Spots" and "Title Misses"; nothing for a row without top results.
    std::optional<int> WeakSpots(int Row) const;
    std::optional<int> TitleMisses(int Row) const;
    QByteArray WeakSpotsText(int Row) const;
    QByteArray TitleMissesText(int Row) const;
    // The list Weak Spots are counted with (the shipped one until set); the rows' counts follow it.
    void SetWeakSites(std::shared_ptr<const TWeakSiteList> List);
    const TWeakSiteList& WeakSites() const { return *FWeakSites; }

    // --- selection ---
    bool IsSelected(int Row) const { return FRows[size_t(Row)].Selected; }
    int SelectedCount() const { return FSelectedCount; }
    // Rows First to Last inclusive, clipped to the rows; returns the rows whose flag changed.
    TRowRange SetRangeSelected(int First, int Last, bool Selected);
    // Selects exactly the rows with an unanswered cell among AskedColumns; returns the changed rows.
    TRowRange SelectRowsWithCellsToAskAgain(unsigned AskedColumns = AllResultColumns);
    // Selects exactly the rows whose score is easy within the method: KGR below 0.25 and a volume
    // of at most 250. Returns the changed rows.
    TRowRange SelectEasyWithinMethod();
    std::vector<int> SelectedPositions() const;

    // --- deletion and order ---
    // Removes the selected rows; returns the new position of each old one (-1: deleted).
    std::vector<int> DeleteSelected();
    // Removes every row and gives the memory back.
    void Clear();
    // The rows whose keyword, byte for byte, a row above them has already.
    int DuplicateRowCount() const;
    // Removes those rows and keeps the first row of each keyword: each of its cells without a text
    // takes the text, outcome and source of the first removed row of its keyword that has one
    // there, and a missing volume that of the first with a volume. The kept rows keep their
    // selected flags. Returns the new position of each old row (-1: removed).
    std::vector<int> RemoveDuplicateRows();
    // The order a sort by Field (0 to 6 byte by byte, FieldVolume and FieldKgr as numbers, rows
    // without a value first) would give: Order[i] is the old position of the row that comes to
    // position i. Texts compare as unsigned bytes, a text that is the start of a longer one first;
    // equal values keep their order.
    std::vector<uint32_t> SortOrder(int Field, bool Ascending) const;
    // Puts the rows in Order (as SortOrder gives it).
    void Reorder(const std::vector<uint32_t>& Order);

private:
    struct TCellDetail {
        int HttpStatus = 0;
        QString Reason;
        bool IsEmpty() const { return HttpStatus == 0 && Reason.isEmpty(); }
    };
    using TCellDetails = std::array<TCellDetail, ResultColumnCount>;
    // When each cell was answered and by which profile: 1 + an index into FProfiles, 0 for none.
    // A few profiles answer a whole table, so a row's sources take 72 bytes, not six strings.
    struct TCellSources {
        std::array<qint64, ResultColumnCount> AnsweredAtMs{};
        std::array<uint32_t, ResultColumnCount> Profile{};
        bool IsEmpty() const;
    };
    struct TCells {
        std::array<QByteArray, ResultColumnCount> Texts;
        std::unique_ptr<TCellDetails> Details; // null while no cell has a reason or status
        std::unique_ptr<TCellSources> Sources; // null while no cell has a source
    };
    struct TStoredRow {
        QByteArray Keyword;
        std::unique_ptr<TCells> Cells; // null while every cell is empty and without detail
        bool Selected = false;
        bool GivenToRun = false;                                // a run was given the row (see IsUnanswered)
        std::array<TCellOutcome, ResultColumnCount> Outcomes{}; // fills the row's padding
    };

    template <typename LineList> int AppendLines(LineList&& Lines);
    void ReserveFor(size_t ExtraRows);
    // The cell's detail, made when missing.
    TCellDetail& DetailFor(int Row, int Cell);
    // Lets the details go once no cell has one.
    static void DropEmptyDetails(TStoredRow& Row);
    // The number FProfiles gives Profile (1 up), added when new; 0 for no profile.
    uint32_t ProfileNumber(const QString& Profile);
    std::vector<uint32_t> NumberOrder(int Field, bool Ascending) const;
    // Keeps the volumes and top results in step with the rows after rows were added.
    void ExtendVolumes();
    // For each row the row above it with the same keyword that comes first, or -1.
    std::vector<int> FirstRowsOfKeywords() const;
    // Fills Kept's empty cells and missing volume from Other.
    void TakeAnswersOf(int Kept, int Other);

    std::vector<TStoredRow> FRows;
    // The volume of each row, in step with FRows (NoVolume for a row without); empty while no row
    // has one, so that a list without volumes costs nothing more.
    std::vector<int64_t> FVolumes;
    // For each row 0 (no source) or 1 + an index into FVolumeSources; empty while no volume has a
    // source.
    std::vector<uint32_t> FVolumeSourceOf;
    std::vector<TVolumeSource> FVolumeSources;
    std::vector<QString> FProfiles;          // the profiles named by the cells' sources
    QHash<QByteArray, QString> FVolumeNotes; // by keyword: few, only after a volume service's answer
    // The top results of each row with their signals, in step with FRows; empty while no row has
    // any, so that a table without them costs nothing more.
    struct TRowTop {
        std::shared_ptr<const TTopResults> Top;
        qint16 WeakSpots = -1;
        qint16 TitleMisses = -1;
    };
    std::vector<TRowTop> FTops;
    int FTopRows = 0;  // rows whose list holds a result: those with signals
    int FTopLists = 0; // rows with a list
    std::shared_ptr<const TWeakSiteList> FWeakSites = TWeakSiteList::Default();
    int FSelectedCount = 0;
    int FVolumeRows = 0;
};
