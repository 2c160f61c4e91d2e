#pragma once
// An HTML view in browse mode for pages that come from outside the program (a brand's welcome
// page, a news item): it loads nothing itself, neither from the network nor from local files,
// only what the document carries inside itself (data: addresses), and hands clicked http and https
// links to the user's browser. Every other link does nothing, so the page always stays.

#include <QByteArray>
#include <QTextBrowser>

#include <functional>

class TSafeHtmlView : public QTextBrowser {
    Q_OBJECT
public:
    explicit TSafeHtmlView(QWidget* Parent = nullptr);

    QVariant loadResource(int Type, const QUrl& Name) override;

    // Where clicked http and https links go; tests replace it.
    std::function<void(const QByteArray& Url)> LinkOpener;

private:
    void OpenClickedLink(const QUrl& Url);
};
