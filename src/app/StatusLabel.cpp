#include "app/StatusLabel.h"

#include <QEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

QRect TStatusLabel::TextRoom() const
{
    const int inset = margin() + qMax(0, indent());
    return contentsRect().adjusted(inset, margin(), -inset, -margin());
}

QString TStatusLabel::ShownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, TextRoom().width());
}

void TStatusLabel::paintEvent(QPaintEvent*)
{
    // The frame and background as any label draws them, then the text cut to the room.
    QPainter painter(this);
    drawFrame(&painter);
    style()->drawItemText(&painter, TextRoom(), int(alignment()), palette(), isEnabled(), ShownText(),
                          foregroundRole());
}

bool TStatusLabel::event(QEvent* Event)
{
    if (Event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        // Only a cut text needs its whole form shown.
        const auto* help = static_cast<QHelpEvent*>(Event);
        if (ShownText() != text())
            QToolTip::showText(help->globalPos(), text(), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QLabel::event(Event);
}
