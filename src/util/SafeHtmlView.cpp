#include "util/SafeHtmlView.h"

#include "util/Platform.h"

#include <QUrl>

TSafeHtmlView::TSafeHtmlView(QWidget* Parent) : QTextBrowser(Parent), LinkOpener(OpenInDefaultBrowser)
{
    // Qt's own link handling would load the target into the view; clicks come to us instead.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
    connect(this, &QTextBrowser::anchorClicked, this, &TSafeHtmlView::OpenClickedLink);
}

QVariant TSafeHtmlView::loadResource(int Type, const QUrl& Name)
{
    if (Name.scheme() == QLatin1String("data")) return QTextBrowser::loadResource(Type, Name);
    return {};
}

void TSafeHtmlView::OpenClickedLink(const QUrl& Url)
{
    if (IsWebAddress(Url) && LinkOpener) LinkOpener(Url.toEncoded());
}
