#include "util/Platform.h"

#include "util/DesktopBrowser.h"
#include "util/UUtils.h"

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
    // The browser's own start command (a Flatpak or Snap wrapper, switches) stays whole; without an
    // address the browser opens its start page.
    const QStringList command = RegisteredHttpBrowserCommand(Url.isEmpty() ? QString() : BytesToDisplay(Url));
    if (command.isEmpty()) return;
    QProcess::startDetached(command.first(), command.mid(1));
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
