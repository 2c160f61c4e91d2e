#include "Platform.h"

#include "UUtils.h"

#include <QProcess>
#include <QStandardPaths>

// A first version: the desktop's opener. The registered-browser lookup replaces it.
void OpenInDefaultBrowser(const QByteArray& Url) { OpenWithDesktop(Url); }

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
