#include "Platform.h"

#include "DesktopBrowser.h"
#include "UUtils.h"

#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

bool IsWebAddress(const QUrl& Url)
{
    const QString scheme = Url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

void OpenInDefaultBrowser(const QByteArray& Url)
{
    const QString browser = RegisteredHttpBrowserProgram();
    if (browser.isEmpty()) return;
    // The address is the browser's only argument; without one the browser opens its start page.
    QStringList arguments;
    if (!Url.isEmpty()) arguments.append(BytesToDisplay(Url));
    QProcess::startDetached(browser, arguments);
}

namespace {

std::function<void(const QByteArray&)>& DesktopOpenerForTesting()
{
    static std::function<void(const QByteArray&)> opener;
    return opener;
}

} // namespace

void SetDesktopOpenerForTesting(std::function<void(const QByteArray&)> Opener)
{
    DesktopOpenerForTesting() = std::move(Opener);
}

void OpenWithDesktop(const QByteArray& Target)
{
    if (const auto& testOpener = DesktopOpenerForTesting()) {
        testOpener(Target);
        return;
    }
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) return;
    QProcess::startDetached(opener, {BytesToDisplay(Target)});
}
