#include "Platform.h"

#include "UUtils.h"

#include <QProcess>
#include <QStandardPaths>

// A first version: the desktop's opener. The registered-browser lookup replaces it.
void OpenInDefaultBrowser(const QByteArray& Url) { OpenWithDesktop(Url); }

void OpenWithDesktop(const QByteArray& Target)
{
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) return;
    QProcess::startDetached(opener, {BytesToDisplay(Target)});
}
