#include "util/DialogFolder.h"

#include "util/TextFile.h"
#include "util/UUtils.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

constexpr char SettingsName[] = "dialogs.ini";
constexpr char FolderKey[] = "LastFolder=";

bool IsInstalledCopy() { return ProgramDataFolder() != ExecutableFolder(); }

QString SettingsPath() { return ProgramDataFolder() + QLatin1String(SettingsName); }

QString RememberedFolder()
{
    const FileReadResult read = ReadProgramFile(SettingsPath());
    if (!read) return {};
    for (const QByteArray& line : SplitTextLines(read.Value))
        if (line.startsWith(FolderKey)) return QString::fromUtf8(line.mid(qsizetype(sizeof FolderKey) - 1));
    return {};
}

} // namespace

QString UserDialogFolder()
{
    if (!IsInstalledCopy()) return {};
    const QString remembered = RememberedFolder();
    if (!remembered.isEmpty() && QFileInfo(remembered).isDir()) return remembered;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir()) return documents;
    return QDir::homePath();
}

void RememberDialogFolder(const QString& Folder)
{
    if (!IsInstalledCopy() || Folder.isEmpty() || Folder.contains(QLatin1Char('\n'))) return;
    if (Folder == RememberedFolder()) return;
    // Losing this setting costs the user a click, so a failed write is not worth a message.
    (void)WriteProgramFile(SettingsPath(), "[Dialogs]\n" + QByteArray(FolderKey) + Folder.toUtf8() + '\n');
}
