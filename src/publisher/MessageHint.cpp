#include "publisher/MessageHint.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPolygon>
#include <QRegion>
#include <QScreen>
#include <QTimer>

namespace {

constexpr int TextMargin = 6;
constexpr int TailInset = 16; // from the body's right edge to the tail's tip
constexpr int TailWidth = 10;

QFont HintFont()
{
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return font;
}

} // namespace

TMessageHint::TMessageHint(QWidget* Parent)
    : QWidget(Parent, Qt::ToolTip | Qt::FramelessWindowHint), FHideTimer(new QTimer(this))
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFont(HintFont());
    setForegroundRole(QPalette::ToolTipText);
    setBackgroundRole(QPalette::ToolTipBase);
    FHideTimer->setSingleShot(true);
    FHideTimer->setInterval(ShowMilliseconds);
    connect(FHideTimer, &QTimer::timeout, this, &TMessageHint::HideMessage);
}

void TMessageHint::ShowMessage(const QString& Text, const QPoint& ScreenPoint)
{
    HideMessage();
    FText = Text;
    FShownText =
        QString(Text).replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    FAnchor = ScreenPoint;

    const QFontMetrics metrics(font());
    const QSize textSize = metrics.boundingRect(QRect(0, 0, 400, 1000), Qt::TextWordWrap, FShownText).size();
    const int bodyWidth = qMax(textSize.width() + 2 * TextMargin, TailInset + TailWidth + 8);
    const int bodyHeight = textSize.height() + 2 * TextMargin;
    resize(bodyWidth + ShadowDepth, TailHeight + bodyHeight + ShadowDepth);

    // Below and to the left: the tail's tip sits on the point, near the body's right end.
    move(ScreenPoint.x() - (bodyWidth - TailInset), ScreenPoint.y());
    setMask(QRegion(BalloonOutline(1)) + QRegion(BodyRect().translated(ShadowDepth, ShadowDepth)));
    show();
    raise();
    FHideTimer->start();
}

void TMessageHint::HideMessage()
{
    FHideTimer->stop();
    hide();
}

QRect TMessageHint::BodyRect() const
{
    return QRect(0, TailHeight, width() - ShadowDepth, height() - TailHeight - ShadowDepth);
}

QPolygon TMessageHint::BalloonOutline(int Outer) const
{
    const QRect body = BodyRect();
    const int right = body.right() + Outer;
    const int bottom = body.bottom() + Outer;
    const int tipX = body.right() + 1 - TailInset;
    QPolygon outline;
    outline << body.topLeft() << QPoint(tipX - TailWidth, body.top()) << QPoint(tipX, 0) << QPoint(tipX, body.top())
            << QPoint(right, body.top()) << QPoint(right, bottom) << QPoint(body.left(), bottom);
    return outline;
}

QRect TMessageHint::TextRect() const { return BodyRect().adjusted(TextMargin, TextMargin, -TextMargin, -TextMargin); }

void TMessageHint::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(BodyRect().translated(ShadowDepth, ShadowDepth), QColor(96, 96, 96));
    painter.setPen(palette().color(QPalette::ToolTipText));
    painter.setBrush(palette().color(QPalette::ToolTipBase));
    painter.drawPolygon(BalloonOutline(0));
    painter.drawText(TextRect(), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, FShownText);
}

void TMessageHint::mousePressEvent(QMouseEvent*) { HideMessage(); }
