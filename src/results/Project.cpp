#include "results/Project.h"

#include "results/PostgresProject.h"
#include "results/SqliteProject.h"

TProjectOpening OpenProject(const QString& Path, TProjectAccess Access, const QByteArray& DatabasePassword)
{
    if (IsPostgresAddress(Path)) return OpenPostgresProject(Path, DatabasePassword);
    return OpenSqliteProject(Path, Access);
}
