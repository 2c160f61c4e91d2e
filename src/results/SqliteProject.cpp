#include "results/SqliteProject.h"

#include "results/SqlProject.h"

#include <QAtomicInteger>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QVariant>
#include <QtEndian>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The first bytes of every SQLite 3 database file.
constexpr char SqliteMagic[] = "SQLite format 3";
constexpr int SqliteHeaderSize = 100;
constexpr int SqliteApplicationIdOffset = 68;

enum TSqliteCode {
    SqliteBusy = 5,
    SqliteLocked = 6,
    SqliteReadOnly = 8,
    SqliteIoError = 10,
    SqliteCorrupt = 11,
    SqliteFull = 13,
    SqliteCantOpen = 14,
    SqliteNotADatabase = 26
};

QString ExplainSqliteError(const QSqlError& Error)
{
    switch (Error.nativeErrorCode().toInt() & 0xff) {
    case SqliteFull: return QStringLiteral("the disk is full");
    case SqliteBusy:
    case SqliteLocked:
        return QStringLiteral("another program kept the project busy for more than %1 seconds")
            .arg(ProjectBusyWaitMs / 1000);
    case SqliteReadOnly: return QStringLiteral("the file cannot be written");
    case SqliteIoError: return QStringLiteral("the file could not be read or written (%1)").arg(Error.databaseText());
    case SqliteCorrupt:
    case SqliteNotADatabase: return QStringLiteral("the file is damaged");
    default: break;
    }
    const QString text = Error.databaseText().isEmpty() ? Error.text() : Error.databaseText();
    return text.isEmpty() ? QStringLiteral("the database reported an error") : text;
}

TSqlDialect SqliteDialect()
{
    TSqlDialect dialect;
    // The write lock from the start: a transaction that read first could not wait for it.
    dialect.BeginWrite = QStringLiteral("BEGIN IMMEDIATE");
    dialect.IdColumn = QStringLiteral("INTEGER PRIMARY KEY");
    dialect.KeyedOptions = QStringLiteral("WITHOUT ROWID");
    dialect.Explain = ExplainSqliteError;
    dialect.Stamp = [](int Version) {
        return QStringList{QStringLiteral("PRAGMA application_id = %1").arg(ProjectApplicationId),
                           QStringLiteral("PRAGMA user_version = %1").arg(Version)};
    };
    return dialect;
}

QString NewConnectionName()
{
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("vantorel-project-%1").arg(++counter);
}

QString NotAProject(const QString& Path, const QString& Why)
{
    return QStringLiteral("\"%1\" is not a Vantorel project: %2. It was left unchanged.").arg(Path, Why);
}

// Looks at the file's first bytes only, so that a file that is not a SQLite database is never
// handed to SQLite (which would take an empty file for an empty database and write into it).
TResult<> CheckSqliteFile(const QString& Path, const QFileInfo& Info)
{
    if (!Info.isFile()) return TResult<>::Failure(NotAProject(Path, QStringLiteral("it is not a file")));
    if (Info.size() == 0) return TResult<>::Failure(NotAProject(Path, QStringLiteral("the file is empty")));
    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly))
        return TResult<>::Failure(
            QStringLiteral("Could not open the project \"%1\": %2.").arg(Path, file.errorString()));
    const QByteArray header = file.read(SqliteHeaderSize);
    if (header.size() < SqliteHeaderSize || !header.startsWith(QByteArray(SqliteMagic, sizeof SqliteMagic)))
        return TResult<>::Failure(NotAProject(Path, QStringLiteral("it is not a SQLite database")));
    // A project is made with its application id in the file itself before any write-ahead log
    // exists, so the header tells another program's database without SQLite opening it.
    if (qFromBigEndian<quint32>(header.constData() + SqliteApplicationIdOffset) != ProjectApplicationId)
        return TResult<>::Failure(NotAProject(Path, QStringLiteral("it is a SQLite database of another program")));
    return TResult<>::Success();
}

// As the program's effective user (which is who writes), whatever its real one.
bool CanWrite(const QString& Path)
{
    return faccessat(AT_FDCWD, QFile::encodeName(Path).constData(), W_OK, AT_EACCESS) == 0;
}

struct TConnectionName {
    QString Name;
};
using TConnection = TResult<TConnectionName>;

TConnection Connect(const QString& DatabaseName, const QString& Options)
{
    TConnection connection;
    connection->Name = NewConnectionName();
    QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection->Name);
    database.setDatabaseName(DatabaseName);
    database.setConnectOptions(Options + QStringLiteral(";QSQLITE_BUSY_TIMEOUT=%1").arg(ProjectBusyWaitMs));
    if (database.open()) {
        connection.Ok = true;
        return connection;
    }
    connection.ErrorText = ExplainSqliteError(database.lastError());
    database = QSqlDatabase();
    QSqlDatabase::removeDatabase(connection->Name);
    return connection;
}

void Disconnect(const QString& Name)
{
    {
        QSqlDatabase database = QSqlDatabase::database(Name, false);
        database.close();
    }
    QSqlDatabase::removeDatabase(Name);
}

// What a project file says of itself.
struct TProjectIdentity {
    int Version = 0;
};
using TIdentity = TResult<TProjectIdentity>;

TIdentity ReadIdentity(const QString& Path, const QString& Connection)
{
    TIdentity identity;
    QSqlDatabase database = QSqlDatabase::database(Connection, false);
    QSqlQuery query(database);
    if (!query.exec(QStringLiteral("PRAGMA application_id")) || !query.next()) {
        identity.ErrorText =
            QStringLiteral("Could not read the project \"%1\": %2.").arg(Path, ExplainSqliteError(query.lastError()));
        return identity;
    }
    if (query.value(0).toLongLong() != qint64(ProjectApplicationId)) {
        identity.ErrorText = NotAProject(Path, QStringLiteral("it is a SQLite database of another program"));
        return identity;
    }
    const TSqlProject::TSchemaRead schema = TSqlProject::ReadSchema(database);
    if (!schema || schema->Application != QLatin1String(ProjectApplicationName) || schema->Version < 1) {
        identity.ErrorText = QStringLiteral("\"%1\" is a damaged Vantorel project: it does not say which version "
                                            "wrote it. It was left unchanged.")
                                 .arg(Path);
        return identity;
    }
    if (schema->Version > ProjectSchemaVersion) {
        identity.ErrorText = QStringLiteral("\"%1\" was written by a newer version of Vantorel (project version %2; "
                                            "this version reads versions up to %3). It was left unchanged: open it "
                                            "with that version or a newer one.")
                                 .arg(Path)
                                 .arg(schema->Version)
                                 .arg(ProjectSchemaVersion);
        return identity;
    }
    identity->Version = schema->Version;
    identity.Ok = true;
    return identity;
}

// A read-only connection that has checked the file's identity.
struct TCheckedConnection : TConnection {
    int Version = 0;
};

TCheckedConnection ConnectForReading(const QString& Path)
{
    TCheckedConnection checked;
    TConnection connection = Connect(Path, QStringLiteral("QSQLITE_OPEN_READONLY"));
    TIdentity identity = connection ? ReadIdentity(Path, connection->Name) : TIdentity{};
    if ((!connection || !identity) && !CanWrite(QFileInfo(Path).absolutePath())) {
        // A read-only medium leaves no place for the files a write-ahead log is read with; nobody
        // can be writing the project there, so it is read as it stands.
        if (connection) Disconnect(connection->Name);
        connection = Connect(QUrl::fromLocalFile(QFileInfo(Path).absoluteFilePath()).toString(QUrl::FullyEncoded) +
                                 QStringLiteral("?immutable=1"),
                             QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI"));
        identity = connection ? ReadIdentity(Path, connection->Name) : TIdentity{};
    }
    if (!connection) {
        checked.ErrorText = QStringLiteral("Could not open the project \"%1\": %2.").arg(Path, connection.ErrorText);
        return checked;
    }
    if (!identity) {
        Disconnect(connection->Name);
        checked.ErrorText = identity.ErrorText;
        return checked;
    }
    checked->Name = connection->Name;
    checked.Version = identity->Version;
    checked.Ok = true;
    return checked;
}

// Write-ahead logging: a commit appends to the log and does not wait for the disk, so that an
// answer a second is cheap to keep; a crash loses nothing committed, a power cut at most the last
// moments, never the file.
TResult<> ApplyWritingSettings(const QString& Connection)
{
    QSqlDatabase database = QSqlDatabase::database(Connection, false);
    QSqlQuery query(database);
    // A checkpoint waits for the disk twice; every 10,000 pages (40 MB of log) rather than
    // SQLite's 1,000 keeps that out of most runs.
    if (!query.exec(QStringLiteral("PRAGMA journal_mode = WAL")) ||
        !query.exec(QStringLiteral("PRAGMA synchronous = NORMAL")) ||
        !query.exec(QStringLiteral("PRAGMA wal_autocheckpoint = 10000")))
        return TResult<>::Failure(ExplainSqliteError(query.lastError()));
    return TResult<>::Success();
}

TProjectOpening Opened(const QString& Connection, const QString& Path, bool ReadOnly)
{
    TProjectOpening opening;
    opening->Project = std::make_unique<TSqlProject>(Connection, Path, ReadOnly, SqliteDialect());
    if (ReadOnly)
        opening->ReadOnlyText = QStringLiteral("The project \"%1\" cannot be written (a read-only medium or no "
                                               "permission to write it or its folder): it is open for reading only, "
                                               "and answers cannot be recorded there.")
                                    .arg(Path);
    opening.Ok = true;
    return opening;
}

void RemoveDatabaseFiles(const QString& Path)
{
    for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(Path + QLatin1String(suffix));
}

// An empty file under a new name that starts with Prefix, created exclusively; empty on failure.
QString CreateExclusively(const QString& Prefix)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = Prefix + QString::number(QRandomGenerator::global()->generate64(), 36);
        const int fd = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
        if (errno != EEXIST) break;
    }
    return {};
}

// Makes an empty project under the temporary name Path: written without waiting for the disk
// (nobody else knows the file yet), then brought to the disk once.
TResult<> MakeEmptyProject(const QString& Path)
{
    const TConnection connection = Connect(Path, QString());
    if (!connection) return TResult<>::Failure(connection.ErrorText);
    TResult<> made = TResult<>::Success();
    {
        QSqlDatabase database = QSqlDatabase::database(connection->Name, false);
        QSqlQuery query(database);
        if (!query.exec(QStringLiteral("PRAGMA synchronous = OFF")) ||
            !query.exec(QStringLiteral("PRAGMA journal_mode = WAL")))
            made = TResult<>::Failure(ExplainSqliteError(query.lastError()));
        query.finish(); // a statement still open would lock the tables being made
        if (made) made = TSqlProject::CreateSchema(database, SqliteDialect());
    }
    // The last connection to close moves the log into the file and removes it.
    Disconnect(connection->Name);
    if (!made) return made;
    QFile file(Path);
    if (!file.open(QIODevice::ReadWrite) || ::fsync(file.handle()) != 0)
        return TResult<>::Failure(QStringLiteral("the file could not be written to the disk"));
    return TResult<>::Success();
}

// A new project appears whole or not at all: it is made under a temporary name beside Path and
// then linked to Path, which never replaces a file another program made there meanwhile.
TProjectOpening CreateProject(const QString& Path)
{
    TProjectOpening opening;
    const QString folder = QFileInfo(Path).absolutePath();
    if (!QFileInfo(folder).isDir()) {
        opening.ErrorText = QStringLiteral("Could not create the project \"%1\": its folder does not exist.").arg(Path);
        return opening;
    }
    if (!CanWrite(folder)) {
        opening.ErrorText =
            QStringLiteral("Could not create the project \"%1\": its folder cannot be written.").arg(Path);
        return opening;
    }
    const QString made = CreateExclusively(folder + QStringLiteral("/.vantorel-project-"));
    if (made.isEmpty()) {
        opening.ErrorText = QStringLiteral("Could not create the project \"%1\": %2.")
                                .arg(Path, QString::fromLocal8Bit(std::strerror(errno)));
        return opening;
    }
    TResult<> created = MakeEmptyProject(made);
    if (created && ::link(QFile::encodeName(made).constData(), QFile::encodeName(Path).constData()) != 0) {
        const int error = errno;
        // A file system without hard links (a FAT stick) takes a rename while the name is free.
        const bool renamed = error != EEXIST && !QFileInfo::exists(Path) &&
                             ::rename(QFile::encodeName(made).constData(), QFile::encodeName(Path).constData()) == 0;
        if (!renamed) {
            RemoveDatabaseFiles(made);
            // Another program made it first: that one is opened.
            if (error == EEXIST) return OpenSqliteProject(Path, TProjectAccess::OpenExisting);
            created = TResult<>::Failure(QString::fromLocal8Bit(std::strerror(error)));
        }
    }
    RemoveDatabaseFiles(made);
    if (!created) {
        opening.ErrorText = QStringLiteral("Could not create the project \"%1\": %2.").arg(Path, created.ErrorText);
        return opening;
    }
    return OpenSqliteProject(Path, TProjectAccess::OpenExisting);
}

} // namespace

TProjectOpening OpenSqliteProject(const QString& Path, TProjectAccess Access)
{
    const QFileInfo info(Path);
    if (!info.exists() && !info.isSymLink()) {
        if (Access == TProjectAccess::CreateOrOpen) return CreateProject(Path);
        TProjectOpening missing;
        missing.ErrorText = QStringLiteral("The project \"%1\" does not exist.").arg(Path);
        return missing;
    }
    TProjectOpening opening;
    if (const TResult<> looks = CheckSqliteFile(Path, info); !looks) {
        opening.ErrorText = looks.ErrorText;
        return opening;
    }
    // Identity and version are read without writing anything, so a refused file stays as it was.
    const TCheckedConnection reading = ConnectForReading(Path);
    if (!reading) {
        opening.ErrorText = reading.ErrorText;
        return opening;
    }
    if (!CanWrite(Path) || !CanWrite(info.absolutePath())) return Opened(reading->Name, Path, true);
    Disconnect(reading->Name);

    const TConnection writing = Connect(Path, QString());
    TResult<> ready = writing ? ApplyWritingSettings(writing->Name) : TResult<>::Failure(writing.ErrorText);
    if (ready && reading.Version < ProjectSchemaVersion) {
        QSqlDatabase database = QSqlDatabase::database(writing->Name, false);
        ready = TSqlProject::Migrate(database, SqliteDialect(), reading.Version);
    }
    if (ready) return Opened(writing->Name, Path, false);
    if (writing) Disconnect(writing->Name);
    opening.ErrorText = QStringLiteral("Could not open the project \"%1\": %2.").arg(Path, ready.ErrorText);
    return opening;
}
