#pragma once
// Opening a project: the one entry the window, the command line and the tools use, whatever
// database holds the project: a SQLite file (SqliteProject.h), or a PostgreSQL database named by an
// address postgresql://user@host[:port]/database (PostgresProject.h).

#include "results/ResultStore.h"
#include "util/Result.h"

#include <QString>

#include <memory>

enum class TProjectAccess {
    CreateOrOpen, // a missing file becomes a new, empty project
    OpenExisting, // a missing file is an error
};

struct TOpenedProject {
    std::unique_ptr<TProject> Project;
    // Set when the project could only be opened for reading (a read-only medium, no write
    // permission): for people, says that answers cannot be recorded there. Empty otherwise.
    QString ReadOnlyText;
    // A database server asked for a password that none of the usual places gave (or refused the one
    // given): the caller may ask its user, or its keyring, and open again with one.
    bool PasswordWanted = false;
};
using TProjectOpening = TResult<TOpenedProject>;

// Opens the project at Path. The project is used from the thread that opened it (Qt SQL's rule for
// a connection). A file that is not a project of this program (a CSV, an archive, an
// empty file, another program's database) or one a newer version wrote is refused with an
// ErrorText that names it, and its bytes stay as they were.
// DatabasePassword is for a database server's address only (see OpenPostgresProject).
TProjectOpening OpenProject(const QString& Path, TProjectAccess Access = TProjectAccess::CreateOrOpen,
                            const QByteArray& DatabasePassword = {});
