#include "keywords/ResultsGrid.h"

#include "keywords/KeywordModel.h"
#include "util/Platform.h"
#include "util/UUtils.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolTip>
#include <QUrl>

#include <algorithm>

namespace {

constexpr int KeywordColumnWidth = 180;

constexpr int VolumeColumnWidth = 90;
constexpr int KgrColumnWidth = 60;
constexpr int SignalColumnWidth = 85;

// The keyword column, then the result columns' own widths, then the score columns.
int ColumnWidth(int Column)
{
    if (Column == TKeywordModel::colKeyword) return KeywordColumnWidth;
    if (Column == TKeywordModel::colVolume) return VolumeColumnWidth;
    if (Column == TKeywordModel::colKgr) return KgrColumnWidth;
    if (Column >= TKeywordModel::colWeakSpots) return SignalColumnWidth;
    return ResultColumns[size_t(Column - TKeywordModel::colTotal)].Width;
}

// A colour of the cell as the model gives it (TintRole, MarkRole); invalid for none.
QColor ColourOf(const QModelIndex& Index, int Role)
{
    const QVariant colour = Index.data(Role);
    return colour.isValid() ? QColor::fromRgb(colour.toUInt()) : QColor();
}

// A colour of the outcome table; invalid for none.
QColor TableColour(quint32 Rgb) { return Rgb != 0 ? QColor::fromRgb(Rgb) : QColor(); }

// Paints the model's selection (silver, black text) and link cells (underlined) itself; the
// view's own selection is switched off.
class TResultsDelegate : public QStyledItemDelegate {
public:
    TResultsDelegate(const TKeywordModel* Model, QObject* Parent) : QStyledItemDelegate(Parent), FKeywords(Model) {}

    void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override
    {
        QStyleOptionViewItem option = Option;
        initStyleOption(&option, Index);
        option.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
        option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
        option.textElideMode = Qt::ElideRight;

        if (FKeywords->IsSelected(Index.row())) {
            Painter->fillRect(option.rect, QColor(192, 192, 192));
            // The silver stays; a strip at the right edge keeps the outcome in sight.
            if (const QColor mark = ColourOf(Index, TKeywordModel::MarkRole); mark.isValid())
                Painter->fillRect(StripRect(option.rect), mark);
            option.backgroundBrush = Qt::NoBrush;
            option.palette.setColor(QPalette::Text, Qt::black);
        } else {
            if (const QColor tint = ColourOf(Index, TKeywordModel::TintRole); tint.isValid()) {
                Painter->fillRect(option.rect, tint);
                option.backgroundBrush = Qt::NoBrush;
            }
            if (TResultsGrid::IsLinkText(FKeywords->CellText(Index.row(), Index.column()))) {
                option.font.setUnderline(true);
                option.palette.setColor(QPalette::Text, QColor(0, 0, 192));
            }
        }
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : nullptr;
        if (style) style->drawControl(QStyle::CE_ItemViewItem, &option, Painter, widget);
        // A count that looks wrong: a corner mark, beside whatever tint the outcome gives.
        if (const auto* grid = qobject_cast<const TResultsGrid*>(parent());
            grid && !grid->CellNotes(Index, false).Flag.isEmpty()) {
            const QRect cell = option.rect;
            const int size = cell.height() / 2;
            const QPoint corner[] = {cell.topRight() + QPoint(1, 0), cell.topRight() + QPoint(1 - size, 0),
                                     cell.topRight() + QPoint(1, size)};
            Painter->save();
            Painter->setPen(Qt::NoPen);
            Painter->setBrush(TResultsGrid::FlagMark());
            Painter->drawPolygon(corner, 3);
            Painter->restore();
        }
    }

    bool helpEvent(QHelpEvent* Event, QAbstractItemView* View, const QStyleOptionViewItem& Option,
                   const QModelIndex& Index) override
    {
        if (Event->type() != QEvent::ToolTip) return QStyledItemDelegate::helpEvent(Event, View, Option, Index);
        QString tip = TResultsGrid::CellToolTip(Index);
        if (const auto* grid = qobject_cast<const TResultsGrid*>(View)) {
            const TResultsGrid::TCellNotes notes = grid->CellNotes(Index, true);
            for (const QString& note : {notes.Flag, notes.History})
                if (!note.isEmpty()) tip = tip.isEmpty() ? note : tip + QStringLiteral("\n\n") + note;
        }
        if (tip.isEmpty()) {
            QToolTip::hideText();
            Event->ignore();
            return false;
        }
        QToolTip::showText(Event->globalPos(), tip, View, View->visualRect(Index));
        return true;
    }

    static constexpr int StripWidth = 5;

private:
    static QRect StripRect(const QRect& Cell)
    {
        return QRect(Cell.right() - StripWidth + 1, Cell.top(), StripWidth, Cell.height());
    }

private:
    const TKeywordModel* FKeywords;
};

QPixmap DrawTriangle(bool PointingUp)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(64, 64, 64), 1.0));
    QPainterPath path;
    if (PointingUp) {
        path.moveTo(8, 4.5);
        path.lineTo(12.5, 10.5);
        path.lineTo(3.5, 10.5);
    } else {
        path.moveTo(3.5, 5.5);
        path.lineTo(12.5, 5.5);
        path.lineTo(8, 11.5);
    }
    path.closeSubpath();
    painter.drawPath(path);
    return pixmap;
}

} // namespace

// ---- header ------------------------------------------------------------------------------------

TResultsHeader::TResultsHeader(QWidget* Parent) : QHeaderView(Qt::Horizontal, Parent)
{
    setSectionsClickable(true);
    setSectionsMovable(true);
    setHighlightSections(false);
    setStretchLastSection(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setAttribute(Qt::WA_Hover); // hot tracking
    setFixedHeight(TResultsGrid::HeaderHeight);
    QFont small = font();
    small.setPixelSize(11);
    setFont(small);
}

TSortMark TResultsHeader::SortMarkFor(int LogicalIndex) const
{
    if (!FKeywords || FKeywords->SortColumn() != LogicalIndex) return TSortMark::None;
    return FKeywords->SortAscending() ? TSortMark::Up : TSortMark::Down;
}

QPixmap TResultsHeader::HeaderImage(TSortMark Mark)
{
    static const QPixmap up = DrawTriangle(true);
    static const QPixmap down = DrawTriangle(false);
    return Mark == TSortMark::Up ? up : Mark == TSortMark::Down ? down : QPixmap();
}

void TResultsHeader::initStyleOptionForIndex(QStyleOptionHeader* Option, int LogicalIndex) const
{
    QHeaderView::initStyleOptionForIndex(Option, LogicalIndex);
    Option->sortIndicator = QStyleOptionHeader::None; // our own triangle, at the left
    const TSortMark mark = SortMarkFor(LogicalIndex);
    if (mark != TSortMark::None) {
        Option->icon = QIcon(HeaderImage(mark));
        Option->iconAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    }
}

int TResultsHeader::FrozenWidth() const { return offset() > 0 ? sectionSize(FrozenSection()) : 0; }

void TResultsHeader::paintEvent(QPaintEvent* Event)
{
    QHeaderView::paintEvent(Event);
    const int width = FrozenWidth();
    if (width == 0) return;
    QPainter painter(viewport());
    paintSection(&painter, QRect(0, 0, width, viewport()->height()), FrozenSection());
}

void TResultsHeader::mousePressEvent(QMouseEvent* Event)
{
    // No dragging or resizing from the frozen section: it only sorts.
    FFrozenPressed = Event->button() == Qt::LeftButton && InFrozenSection(Event->position().toPoint());
    if (!FFrozenPressed) QHeaderView::mousePressEvent(Event);
}

void TResultsHeader::mouseMoveEvent(QMouseEvent* Event)
{
    if (FFrozenPressed) return;
    if (Event->buttons() == Qt::NoButton && InFrozenSection(Event->position().toPoint())) {
        unsetCursor(); // no resize cursor for a section boundary hidden beneath it
        return;
    }
    QHeaderView::mouseMoveEvent(Event);
}

void TResultsHeader::mouseReleaseEvent(QMouseEvent* Event)
{
    if (!FFrozenPressed) {
        QHeaderView::mouseReleaseEvent(Event);
        return;
    }
    FFrozenPressed = false;
    if (InFrozenSection(Event->position().toPoint())) emit sectionClicked(FrozenSection());
}

void TResultsHeader::mouseDoubleClickEvent(QMouseEvent* Event)
{
    if (!InFrozenSection(Event->position().toPoint())) QHeaderView::mouseDoubleClickEvent(Event);
}

bool TResultsHeader::viewportEvent(QEvent* Event)
{
    if (Event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(Event);
        if (InFrozenSection(help->pos())) {
            const QString tip =
                model() ? model()->headerData(FrozenSection(), orientation(), Qt::ToolTipRole).toString() : QString();
            if (tip.isEmpty())
                QToolTip::hideText();
            else
                QToolTip::showText(help->globalPos(), tip, this);
            return true;
        }
    }
    return QHeaderView::viewportEvent(Event);
}

// ---- grid --------------------------------------------------------------------------------------

TResultsGrid::TResultsGrid(TKeywordModel* Model, QWidget* Parent)
    : QTableView(Parent), FKeywords(Model), FHeader(new TResultsHeader(this))
{
    FHeader->SetKeywordModel(Model);
    setHorizontalHeader(FHeader);
    setModel(Model);

    setSelectionMode(QAbstractItemView::NoSelection); // the model holds the selection
    // Only the search volume cell is editable (the model says which); typing or F2 opens it.
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    setItemDelegate(new TResultsDelegate(Model, this));
    setShowGrid(true);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);

    QHeaderView* rows = verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setMinimumSectionSize(1);
    rows->setDefaultSectionSize(RowHeight);
    rows->hide();

    for (int column = 0; column < TKeywordModel::ColumnCount; ++column)
        FHeader->resizeSection(column, ColumnWidth(column));
    connect(Model, &QAbstractItemModel::columnsInserted, this, [this](const QModelIndex&, int First, int Last) {
        for (int column = First; column <= Last; ++column) FHeader->resizeSection(column, ColumnWidth(column));
        // The score columns just appeared: bring them into sight (once the layout has settled).
        if (Last >= TKeywordModel::colVolume) QTimer::singleShot(0, this, &TResultsGrid::ScrollToLastColumn);
    });
    // The header scrolls its pixels; the frozen section drawn over them must be drawn again.
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, FHeader->viewport(), qOverload<>(&QWidget::update));

    connect(FHeader, &QHeaderView::sectionClicked, this, [this](int LogicalIndex) {
        FKeywords->HeaderClicked(LogicalIndex);
        FHeader->viewport()->update();
    });
    connect(FKeywords, &TKeywordModel::SelectionChanged, viewport(), qOverload<>(&QWidget::update));
}

QModelIndex TResultsGrid::indexAt(const QPoint& Pos) const
{
    if (Pos.x() >= 0 && Pos.x() < FHeader->FrozenWidth()) {
        const int row = rowAt(Pos.y());
        return row < 0 ? QModelIndex() : model()->index(row, FHeader->FrozenSection());
    }
    return QTableView::indexAt(Pos);
}

QRect TResultsGrid::visualRect(const QModelIndex& Index) const
{
    const int width = FHeader->FrozenWidth();
    if (width == 0 || !Index.isValid() || Index.column() != FHeader->FrozenSection())
        return QTableView::visualRect(Index);
    return QRect(0, rowViewportPosition(Index.row()), width, rowHeight(Index.row()));
}

void TResultsGrid::scrollTo(const QModelIndex& Index, ScrollHint Hint)
{
    QScrollBar* sideways = horizontalScrollBar();
    if (Index.isValid() && Index.column() == FHeader->FrozenSection()) {
        const int kept = sideways->value();
        QTableView::scrollTo(Index, Hint);
        sideways->setValue(kept);
        return;
    }
    QTableView::scrollTo(Index, Hint);
    if (!Index.isValid()) return;
    // A cell scrolled to the left edge would lie beneath the frozen column.
    const int hidden = FHeader->FrozenWidth() - columnViewportPosition(Index.column());
    if (hidden > 0) sideways->setValue(sideways->value() - hidden);
}

void TResultsGrid::ScrollToLastColumn()
{
    updateGeometries();
    horizontalScrollBar()->setValue(horizontalScrollBar()->maximum());
}

void TResultsGrid::scrollContentsBy(int Dx, int Dy)
{
    QTableView::scrollContentsBy(Dx, Dy);
    // Scrolled pixels would carry the frozen column sideways.
    if (Dx != 0) viewport()->update();
}

void TResultsGrid::paintEvent(QPaintEvent* Event)
{
    QTableView::paintEvent(Event);
    if (FHeader->FrozenWidth() == 0) return;
    QPainter painter(viewport());
    PaintFrozenColumn(painter);
}

void TResultsGrid::PaintFrozenColumn(QPainter& Painter)
{
    const int width = FHeader->FrozenWidth();
    const int column = FHeader->FrozenSection();
    const int height = viewport()->height();
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QColor gridColour = QColor::fromRgb(QRgb(style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this)));
    const int first = rowAt(0);
    int last = rowAt(height - 1);
    if (last < 0) last = model()->rowCount() - 1;
    int bottom = 0; // of the last row drawn
    for (int row = std::max(first, 0); first >= 0 && row <= last; ++row) {
        const QModelIndex index = model()->index(row, column);
        option.rect = QRect(0, rowViewportPosition(row), width - 1, rowHeight(row) - 1);
        Painter.fillRect(option.rect, palette().base());
        bottom = option.rect.bottom() + 1;
        itemDelegate()->paint(&Painter, option, index);
        Painter.setPen(gridColour);
        Painter.drawLine(0, option.rect.bottom() + 1, width - 1, option.rect.bottom() + 1);
    }
    // A darker edge shows where the columns pass beneath it.
    Painter.setPen(QColor(0x9a, 0xa6, 0xb6));
    Painter.drawLine(width - 1, 0, width - 1, bottom);
    // Below the rows, only the empty grid's background.
    if (bottom < height) Painter.fillRect(QRect(0, bottom + 1, width, height - bottom), palette().base());
}

bool TResultsGrid::IsLinkText(const QByteArray& Text) { return Text.contains("://") || Text.contains("mailto:"); }

bool TResultsGrid::OpensOnClick(const QByteArray& Text)
{
    const QByteArray lower = Text.left(8).toLower();
    if (!lower.startsWith("http://") && !lower.startsWith("https://")) return false;
    const QUrl url(BytesToDisplay(Text), QUrl::TolerantMode);
    return url.isValid() && IsWebAddress(url) && !url.host().isEmpty();
}

QColor TResultsGrid::OutcomeTint(TCellOutcome Outcome) { return TableColour(LookOf(Outcome).Tint); }

QColor TResultsGrid::OutcomeMark(TCellOutcome Outcome) { return TableColour(LookOf(Outcome).Mark); }

QString TResultsGrid::OutcomeToolTip(const TCellResult& Result) { return ::OutcomeToolTip(Result); }

QString TResultsGrid::CellToolTip(const QModelIndex& Index) { return Index.data(Qt::ToolTipRole).toString(); }

TResultsGrid::TCellNotes TResultsGrid::CellNotes(const QModelIndex& Index, bool WithHistory) const
{
    const int cell = Index.column() - TKeywordModel::colTotal;
    if (!FCellNotes || cell < 0 || cell >= CellOutcomeCount) return {};
    return FCellNotes(Index.row(), cell, WithHistory);
}

QColor TResultsGrid::FlagMark() { return QColor(230, 120, 0); }

void TResultsGrid::SelectOnly(int Row)
{
    FKeywords->ClearSelection();
    FKeywords->SetSelected(Row, true);
    FAnchorRow = Row;
}

void TResultsGrid::SelectRange(int To, bool KeepOthers)
{
    // A range starts at the anchor; without one that still names a row it is just this row.
    const int from = FAnchorRow >= 0 && FAnchorRow < FKeywords->RowCount() ? FAnchorRow : To;
    if (!KeepOthers) FKeywords->ClearSelection();
    FKeywords->SetRangeSelected(std::min(from, To), std::max(from, To), true);
}

void TResultsGrid::ToggleRow(int Row)
{
    FKeywords->SetSelected(Row, !FKeywords->IsSelected(Row));
    FAnchorRow = Row;
}

void TResultsGrid::mousePressEvent(QMouseEvent* Event)
{
    if (Event->button() != Qt::LeftButton && Event->button() != Qt::RightButton) {
        QTableView::mousePressEvent(Event);
        return;
    }
    const Qt::KeyboardModifiers modifiers = Event->modifiers();
    const QModelIndex index = indexAt(Event->position().toPoint());
    if (!index.isValid()) {
        // A click below the rows clears the selection; a right-click there keeps it for the menu.
        if (Event->button() == Qt::LeftButton && !(modifiers & (Qt::ControlModifier | Qt::ShiftModifier)))
            FKeywords->ClearSelection();
        return;
    }
    const int row = index.row();
    setCurrentIndex(index);

    if (Event->button() == Qt::RightButton) {
        if (!FKeywords->IsSelected(row)) SelectOnly(row);
        return;
    }
    if (modifiers & Qt::ShiftModifier) {
        SelectRange(row, modifiers & Qt::ControlModifier);
        return;
    }
    if (modifiers & Qt::ControlModifier) {
        ToggleRow(row);
        return;
    }
    SelectOnly(row);
    const QByteArray& text = FKeywords->CellText(row, index.column());
    if (IsLinkText(text) && OpensOnClick(text)) OpenWithDesktop(text);
}

void TResultsGrid::mouseDoubleClickEvent(QMouseEvent* Event)
{
    // The row was selected by the first click; a double click on a search volume edits it.
    const QModelIndex index = indexAt(Event->position().toPoint());
    if (Event->button() == Qt::LeftButton && index.isValid() && (index.flags() & Qt::ItemIsEditable)) {
        setCurrentIndex(index);
        edit(index);
        return;
    }
    QTableView::mouseDoubleClickEvent(Event);
}

void TResultsGrid::keyPressEvent(QKeyEvent* Event)
{
    if (Event->matches(QKeySequence::SelectAll)) {
        FKeywords->SelectAll();
        return;
    }
    const Qt::KeyboardModifiers modifiers = Event->modifiers();
    if (Event->key() == Qt::Key_Space && (modifiers & Qt::ControlModifier) && currentIndex().isValid()) {
        ToggleRow(currentIndex().row());
        return;
    }

    const int before = currentIndex().isValid() ? currentIndex().row() : -1;
    QTableView::keyPressEvent(Event);
    const int after = currentIndex().isValid() ? currentIndex().row() : -1;
    if (after < 0 || after == before) return;

    if (modifiers & Qt::ShiftModifier)
        SelectRange(after, modifiers & Qt::ControlModifier);
    else if (!(modifiers & Qt::ControlModifier))
        SelectOnly(after); // Ctrl alone moves the current row without selecting
}
