#include "results/RecentProjects.h"

#include "util/TextFile.h"
#include "util/UUtils.h"

#include <QDir>
#include <QFileInfo>

QString UnnamedProjectFolder()
{
    const QString perUser = PerUserDataFolder();
    return perUser.isEmpty() ? QString() : perUser + QStringLiteral("projects/");
}

bool IsUnnamedProject(const QString& Path)
{
    const QString folder = UnnamedProjectFolder();
    if (folder.isEmpty()) return false;
    return QDir::cleanPath(QFileInfo(Path).absolutePath()) == QDir::cleanPath(folder);
}

QString NewUnnamedProjectPath(const QString& Folder, const QDateTime& Now)
{
    const QString stem = Folder + QStringLiteral("unnamed-") + Now.toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
    QString path = stem + ProjectFileSuffix;
    for (int number = 2; EntryExists(path); ++number)
        path = stem + QStringLiteral("-%1").arg(number) + ProjectFileSuffix;
    return path;
}

TRecentProjects::TRecentProjects()
{
    const QString perUser = PerUserDataFolder();
    if (!perUser.isEmpty()) FListPath = perUser + QStringLiteral("recent-projects.txt");
}

TRecentList TRecentProjects::Read() const
{
    TRecentList list;
    if (FListPath.isEmpty() || !EntryExists(FListPath)) {
        list.Ok = true;
        return list;
    }
    const LinesReadResult read = ReadProgramFileLines(FListPath);
    if (!read) {
        list.ErrorText = read.ErrorText;
        return list;
    }
    for (const QByteArray& line : read.Value)
        if (!line.isEmpty()) list.Value.append(QString::fromUtf8(line));
    list.Ok = true;
    return list;
}

QStringList TRecentProjects::WithOnTop(const QStringList& Paths, const QString& Path)
{
    QStringList kept{Path};
    int unnamed = IsUnnamedProject(Path) ? 1 : 0;
    int named = 1 - unnamed;
    for (const QString& entry : Paths) {
        if (entry == Path || kept.contains(entry)) continue;
        int& ofKind = IsUnnamedProject(entry) ? unnamed : named;
        if (ofKind >= KeptOfEachKind) continue;
        ++ofKind;
        kept.append(entry);
    }
    return kept;
}

TResult<> TRecentProjects::Add(const QString& Path) const
{
    if (FListPath.isEmpty()) return TResult<>::Success();
    const TRecentList list = Read();
    if (!list) return TResult<>::Failure(list.ErrorText);
    QByteArrayList lines;
    for (const QString& entry : WithOnTop(list.Value, Path)) lines.append(entry.toUtf8());
    QDir().mkpath(QFileInfo(FListPath).absolutePath()); // a failure shows in the write, which names the file
    return WriteProgramFileLines(FListPath, lines);
}
