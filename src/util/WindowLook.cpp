#include "util/WindowLook.h"

#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScreen>
#include <QWidget>

void CentreOnScreen(QWidget& Window)
{
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        Window.move(screen->availableGeometry().center() - Window.rect().center());
}

void ApplyMemoLook(QPlainTextEdit& Memo)
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(14);
    Memo.setFont(font);
    QPalette palette = Memo.palette();
    palette.setColor(QPalette::Text, Qt::black);
    Memo.setPalette(palette);
}
