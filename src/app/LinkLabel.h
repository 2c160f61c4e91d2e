#pragma once
// A link label: underlined text with the hand cursor that opens its address in the browser.

#include <QByteArray>
#include <QLabel>

class TLinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit TLinkLabel(const QString& Caption, const QByteArray& Address, QWidget* Parent = nullptr);

    QByteArray Url;

protected:
    void mouseReleaseEvent(QMouseEvent* Event) override;
};
