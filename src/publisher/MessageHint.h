#pragma once
// A balloon hint: a small frameless popup with a tail that points at a screen position. The
// balloon hangs below and to the left of that point, casts a shadow 4 pixels deep, and uses the
// tooltip colours with a small sans-serif font. Showing a new balloon removes one still on screen;
// a click, or a few seconds, dismiss it.

#include <QPoint>
#include <QString>
#include <QWidget>

class QTimer;

class TMessageHint : public QWidget {
    Q_OBJECT
public:
    explicit TMessageHint(QWidget* Parent = nullptr);

    void ShowMessage(const QString& Text, const QPoint& ScreenPoint);
    void HideMessage();

    QString Text() const { return FText; }
    // The screen point the tail points at.
    QPoint Anchor() const { return FAnchor; }

    static constexpr int ShadowDepth = 4;
    static constexpr int TailHeight = 10;
    static constexpr int ShowMilliseconds = 15000;

protected:
    void paintEvent(QPaintEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;

private:
    QRect BodyRect() const;
    // The body with its tail; Outer 1 gives the region it covers, 0 the line drawn around it.
    QPolygon BalloonOutline(int Outer) const;
    QRect TextRect() const;

    QString FText;
    QString FShownText; // FText with its line breaks as the painter expects them
    QPoint FAnchor;
    QTimer* FHideTimer;
};
