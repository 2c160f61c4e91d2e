#pragma once
// A status bar panel whose text, when it does not fit, is cut in the middle with an ellipsis: the
// start says what is happening and the end (the keyword of "Getting URL: ...") stays readable.
// text() keeps the whole text; the tooltip shows it while it is cut.

#include <QLabel>

class TStatusLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

    // The text as it is drawn in the room the panel has now.
    QString ShownText() const;

protected:
    void paintEvent(QPaintEvent* Event) override;
    bool event(QEvent* Event) override;

private:
    QRect TextRoom() const;
};
