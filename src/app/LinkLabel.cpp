#include "app/LinkLabel.h"

#include "util/Platform.h"

#include <QMouseEvent>

TLinkLabel::TLinkLabel(const QString& Caption, const QByteArray& Address, QWidget* Parent)
    : QLabel(Caption, Parent), Url(Address)
{
    setTextFormat(Qt::PlainText);
    setCursor(Qt::PointingHandCursor);
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* Event)
{
    QLabel::mouseReleaseEvent(Event);
    if (Event->button() != Qt::LeftButton || !rect().contains(Event->position().toPoint())) return;
    OpenInDefaultBrowser(Url);
}
