#pragma once
// A project in a PostgreSQL database, through Qt SQL's QPSQL driver, for a team or many machines
// writing one project at once. What is particular to a database server lives here: the address
// (postgresql://user@host[:port]/database, never with a password: libpq finds it in PGPASSWORD or
// ~/.pgpass, or the window hands over one from the desktop keyring), telling this program's database from another's
// before anything is written, making the schema once when several machines start together, and the bounded wait for a
// lock. The tables and queries are TSqlProject's.

#include "results/Project.h"

#include <QString>

// How long a write waits for a lock another writer holds before it gives up.
constexpr int PostgresLockWaitMs = 5000;

// Whether Location names a database server rather than a file.
bool IsPostgresAddress(const QString& Location);

// Password: empty lets libpq look in PGPASSWORD and ~/.pgpass; else it is given to the server as
// is (the window's keyring or its user typed it) and never kept or shown.
TProjectOpening OpenPostgresProject(const QString& Address, const QByteArray& Password = {});
