#pragma once
// The results grid: a read-only report view over the keyword model. Rows are selected whole and
// the selected state is the model's (a million rows select, delete and sort in one pass); the
// view only paints it and turns clicks and keys into model calls. Clicking a header sorts by that
// column; headers can be dragged, which changes the display order only. Cells that hold an
// address are drawn as links and open on a click. A cell is tinted, marked in a selected row and
// explained in its tooltip as the model says (a result cell the engine did not answer with a count
// by its outcome, a KGR or signal cell by its band); the grid adds only the window's notes. The
// first column (the keyword, unless another was dragged there) stays in view while the grid is
// scrolled sideways, and the grid scrolls to the score columns when they appear, so that at the
// window's size both the keywords and their scores are in sight.

#include "results/CellOutcome.h"

#include <QByteArray>
#include <QColor>
#include <QHeaderView>
#include <QPixmap>
#include <QTableView>

#include <functional>

class TKeywordModel;

enum class TSortMark { None, Up, Down };

// The grid's column header: shows the sort triangle at the left of the sorted column's caption.
class TResultsHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit TResultsHeader(QWidget* Parent = nullptr);

    void SetKeywordModel(const TKeywordModel* Model) { FKeywords = Model; }
    TSortMark SortMarkFor(int LogicalIndex) const;
    // The section drawn at the left edge while the view is scrolled sideways, and its width there
    // (0 while it stands in its own place).
    int FrozenSection() const { return logicalIndex(0); }
    int FrozenWidth() const;

    // The two 16 x 16 sort images (an up and a down triangle outline).
    static QPixmap HeaderImage(TSortMark Mark);

protected:
    void initStyleOptionForIndex(QStyleOptionHeader* Option, int LogicalIndex) const override;
    void paintEvent(QPaintEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void mouseDoubleClickEvent(QMouseEvent* Event) override;
    bool viewportEvent(QEvent* Event) override;

private:
    bool InFrozenSection(const QPoint& Pos) const { return Pos.x() >= 0 && Pos.x() < FrozenWidth(); }

    const TKeywordModel* FKeywords = nullptr;
    bool FFrozenPressed = false; // a click on the frozen section is under way
};

class TResultsGrid : public QTableView {
    Q_OBJECT
public:
    static constexpr int RowHeight = 20;
    static constexpr int HeaderHeight = 13;

    explicit TResultsGrid(TKeywordModel* Model, QWidget* Parent = nullptr);

    TResultsHeader* Header() const { return FHeader; }

    // The frozen first column: cells there belong to it, not to the column scrolled beneath.
    QModelIndex indexAt(const QPoint& Pos) const override;
    QRect visualRect(const QModelIndex& Index) const override;
    // Scrolling to a cell keeps it clear of the frozen column; to a cell of it, only up or down.
    void scrollTo(const QModelIndex& Index, ScrollHint Hint = EnsureVisible) override;

    // A cell drawn as a link: its text holds "://" or "mailto:".
    static bool IsLinkText(const QByteArray& Text);
    // A link cell that a click opens: an http or https address with a host.
    // Count texts come from pages anyone can serve, so no other scheme reaches the desktop's
    // opener (it would start whatever program is registered for that scheme).
    static bool OpensOnClick(const QByteArray& Text);

    // The grid draws a cell as the model says (its TintRole, MarkRole and Qt::ToolTipRole, from the
    // outcome table of results/CellOutcome.h); these read the same table as colours and text.
    // The background of an unselected cell with this outcome; invalid (no tint) for a counted cell
    // and one never asked, which look as they always did.
    static QColor OutcomeTint(TCellOutcome Outcome);
    // The stronger colour of the strip that marks the outcome in a selected (silver) row.
    static QColor OutcomeMark(TCellOutcome Outcome);
    // What the cell's tooltip says: the outcome, the reason, the HTTP status and what the user can
    // do; empty for a counted cell and one never asked.
    static QString OutcomeToolTip(const TCellResult& Result);
    // The tooltip of the cell at Index as the model gives it, before the window's notes.
    static QString CellToolTip(const QModelIndex& Index);

    // What the window knows of a result cell beyond the model (from the open project): why its
    // count looks wrong (the cell gets a mark) and its last answers (added to its tooltip).
    struct TCellNotes {
        QString Flag;
        QString History;
    };
    using TCellNotesSource = std::function<TCellNotes(int Row, int Cell, bool WithHistory)>;
    // None by default; Row is the model's position, Cell 0 to 5.
    void SetCellNotes(TCellNotesSource Notes) { FCellNotes = std::move(Notes); }
    TCellNotes CellNotes(const QModelIndex& Index, bool WithHistory) const;
    // The corner mark of a cell whose count looks wrong.
    static QColor FlagMark();

protected:
    void paintEvent(QPaintEvent* Event) override;
    void scrollContentsBy(int Dx, int Dy) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseDoubleClickEvent(QMouseEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;

private:
    void SelectOnly(int Row);
    // Selects from the anchor row to To; KeepOthers keeps the rows selected outside the range.
    void SelectRange(int To, bool KeepOthers);
    // Flips one row's selection and makes it the anchor (Ctrl-click, Ctrl+Space).
    void ToggleRow(int Row);
    // Draws the frozen column's visible cells over the columns scrolled beneath it.
    void PaintFrozenColumn(QPainter& Painter);
    // Shows the last column, the keyword column staying frozen at the left.
    void ScrollToLastColumn();

    TKeywordModel* FKeywords;
    TResultsHeader* FHeader;
    int FAnchorRow = -1; // where a Shift-extended selection starts
    TCellNotesSource FCellNotes;
};
