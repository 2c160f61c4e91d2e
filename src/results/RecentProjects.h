#pragma once
// Where the window keeps its projects between sessions: the unnamed projects (the answers made
// before the user names a project) in the per-user data folder's projects/ folder, and the list of
// recent projects beside it in recent-projects.txt, one path a line in UTF-8, the latest first.
//
// The list keeps the last KeptOfEachKind unnamed projects and as many named ones; a project that
// drops off the list keeps its file (nothing a user paid for is deleted behind their back).

#include "util/Result.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <utility>

// The ending of project files the program names itself.
inline const QString ProjectFileSuffix = QStringLiteral(".vantorel");

// The folder of the unnamed projects, ending with "/": PerUserDataFolder() + "projects/"; empty
// when there is no per-user folder (a test that moved the program's folder and named none).
QString UnnamedProjectFolder();
// A project file in UnnamedProjectFolder() (of this or an earlier session).
bool IsUnnamedProject(const QString& Path);
// A name for a new unnamed project made at Now, not yet taken in Folder:
// "unnamed-2027-01-01-145203.vantorel", with "-2", "-3" ... added when that name is taken.
QString NewUnnamedProjectPath(const QString& Folder, const QDateTime& Now);

using TRecentList = TResult<QStringList>; // the latest first

class TRecentProjects {
public:
    static constexpr int KeptOfEachKind = 20;

    // The list in the per-user folder (empty ListPath: no list, nothing is kept).
    TRecentProjects();
    explicit TRecentProjects(QString ListPath) : FListPath(std::move(ListPath)) {}

    // The paths on the list, the latest first; a list that was never written is empty. Entries
    // whose file has gone stay on the list, so that a medium plugged in again finds them.
    TRecentList Read() const;
    // Puts Path at the top of the list (moving it up when it is already there) and writes the list.
    TResult<> Add(const QString& Path) const;

    // Path at the top of Paths, the rest in their order, trimmed to KeptOfEachKind of each kind.
    static QStringList WithOnTop(const QStringList& Paths, const QString& Path);

private:
    QString FListPath;
};
