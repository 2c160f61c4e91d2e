#include "results/PostgresProject.h"

#include "results/SqlProject.h"

#include <QAtomicInteger>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUrlQuery>
#include <QVariant>

#include <algorithm>

namespace {

// The advisory lock taken while a database is looked at, given the schema or migrated, so that
// machines started together make the schema once ("VTRL" and the schema's lock).
constexpr qint64 SchemaLockKey = 0x5654524C0001;

// The connection options the address may carry beside host, port, user and database.
// How long an addition of keywords waits for other machines' additions.
constexpr int KeywordLockWaitMs = 120000;

const QStringList AddressOptions = {QStringLiteral("sslmode"), QStringLiteral("connect_timeout")};

struct TAddressParts {
    QString Host;
    int Port = 5432;
    QString User;
    QString Database;
    QString Options; // for QSqlDatabase::setConnectOptions
    QString Shown;   // the address as messages show it
};
using TAddress = TResult<TAddressParts>;

TAddress ParseAddress(const QString& Text)
{
    TAddress address;
    const QUrl url(Text, QUrl::StrictMode);
    // Shown without a password whatever the address holds; the user's text is never echoed whole.
    address->Shown = url.isValid() ? url.toString(QUrl::RemovePassword | QUrl::RemoveQuery | QUrl::RemoveFragment)
                                   : QStringLiteral("postgresql://...");
    if (!url.isValid() || url.host().isEmpty()) {
        address.ErrorText = QStringLiteral("\"%1\" is not a database server's address: write it as "
                                           "postgresql://user@host[:port]/database.")
                                .arg(address->Shown);
        return address;
    }
    const qsizetype at = Text.indexOf(QLatin1Char('@'));
    if (!url.password().isEmpty() || (at >= 0 && Text.left(at).count(QLatin1Char(':')) > 1)) {
        address.ErrorText =
            QStringLiteral("The address %1 holds a password, which would be seen by anyone who lists this machine's "
                           "programs. Leave it out of the address and put it in ~/.pgpass (one line "
                           "host:port:database:user:password, readable by you alone) or in the PGPASSWORD "
                           "environment variable.")
                .arg(address->Shown);
        return address;
    }
    address->Host = url.host();
    address->Port = url.port(5432);
    address->User = url.userName();
    address->Database = url.path().mid(1);
    if (address->Database.isEmpty() || address->Database.contains(QLatin1Char('/'))) {
        address.ErrorText = QStringLiteral("The address %1 names no database: write it as "
                                           "postgresql://user@host[:port]/database.")
                                .arg(address->Shown);
        return address;
    }
    QStringList options = {QStringLiteral("connect_timeout=10"), QStringLiteral("application_name=vantorel")};
    for (const auto& [name, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
        if (name == QLatin1String("password")) {
            address.ErrorText = QStringLiteral("The address %1 holds a password. Leave it out and put it in ~/.pgpass "
                                               "or in the PGPASSWORD environment variable.")
                                    .arg(address->Shown);
            return address;
        }
        const bool plain = std::all_of(value.begin(), value.end(), [](QChar c) { return c.isLetterOrNumber(); });
        if (!AddressOptions.contains(name) || !plain) {
            address.ErrorText = QStringLiteral("The address %1 has an option this program does not pass on (\"%2\"); "
                                               "it takes %3.")
                                    .arg(address->Shown, name, AddressOptions.join(QStringLiteral(", ")));
            return address;
        }
        options << name + QLatin1Char('=') + value;
    }
    address->Options = options.join(QLatin1Char(';'));
    // No password anywhere in it: the options are shown too, so that the address opens again as given.
    address->Shown = url.toString(QUrl::RemovePassword | QUrl::RemoveFragment);
    address.Ok = true;
    return address;
}

bool IsConnectionLost(const QSqlError& Error)
{
    const QString code = Error.nativeErrorCode();
    // Class 08: connection exceptions; 57P01-57P03: the server shuts down or is starting.
    if (code.startsWith(QLatin1String("08")) || code.startsWith(QLatin1String("57P"))) return true;
    const QString text = Error.databaseText();
    return Error.type() == QSqlError::ConnectionError ||
           text.contains(QLatin1String("server closed the connection"), Qt::CaseInsensitive) ||
           text.contains(QLatin1String("no connection to the server"), Qt::CaseInsensitive) ||
           text.contains(QLatin1String("terminating connection"), Qt::CaseInsensitive) ||
           text.contains(QLatin1String("could not send data"), Qt::CaseInsensitive) ||
           text.contains(QLatin1String("could not receive data"), Qt::CaseInsensitive);
}

// The first line of what the server said, without the driver's prefixes.
QString FirstLine(const QSqlError& Error)
{
    QString text = Error.databaseText().isEmpty() ? Error.text() : Error.databaseText();
    text = text.section(QLatin1Char('\n'), 0, 0).trimmed();
    if (const int fatal = text.indexOf(QLatin1String("FATAL:")); fatal >= 0) text = text.mid(fatal + 6).trimmed();
    if (const int error = text.indexOf(QLatin1String("ERROR:")); error >= 0) text = text.mid(error + 6).trimmed();
    return text.isEmpty() ? QStringLiteral("the database server reported an error") : text;
}

QString ExplainPostgresError(const QSqlError& Error)
{
    const QString code = Error.nativeErrorCode();
    if (code == QLatin1String("55P03"))
        return QStringLiteral("another writer kept the project busy for more than %1 seconds")
            .arg(PostgresLockWaitMs / 1000);
    if (code == QLatin1String("53100")) return QStringLiteral("the database server's disk is full");
    if (code == QLatin1String("42501")) return QStringLiteral("the database user may not write there");
    if (IsConnectionLost(Error))
        return QStringLiteral("the connection to the database server was lost (%1)").arg(FirstLine(Error));
    return FirstLine(Error);
}

// The user as messages name it: the login name's when the address names none.
QString UserNamed(const TAddress& Address)
{
    return Address->User.isEmpty() ? QStringLiteral("of your login name") : QStringLiteral("\"%1\"").arg(Address->User);
}

// The server wants a password: none was found, or the one found was wrong.
bool AsksForPassword(const QSqlError& Error)
{
    const QString text = Error.databaseText();
    return text.contains(QLatin1String("password authentication failed"), Qt::CaseInsensitive) ||
           text.contains(QLatin1String("no password supplied"), Qt::CaseInsensitive);
}

// Why a connection could not be made, for people: libpq's text names the cause but not in words
// that say what to do.
QString ExplainConnectionError(const QSqlError& Error, const TAddress& Address)
{
    const QString text = Error.databaseText();
    if (text.contains(QLatin1String("password authentication failed"), Qt::CaseInsensitive))
        return QStringLiteral("the server refused the password of the user %1 (the password is read from "
                              "PGPASSWORD or ~/.pgpass)")
            .arg(UserNamed(Address));
    if (text.contains(QLatin1String("no password supplied"), Qt::CaseInsensitive))
        return QStringLiteral("the server asks for a password and none was found for the user %1: put it in "
                              "~/.pgpass or in the PGPASSWORD environment variable")
            .arg(UserNamed(Address));
    if (text.contains(QLatin1String("does not exist"), Qt::CaseInsensitive) &&
        text.contains(QLatin1String("database"), Qt::CaseInsensitive))
        return QStringLiteral("the server has no database \"%1\" (create it first, for example with createdb)")
            .arg(Address->Database);
    if (text.contains(QLatin1String("role"), Qt::CaseInsensitive) &&
        text.contains(QLatin1String("does not exist"), Qt::CaseInsensitive))
        return QStringLiteral("the server has no user %1").arg(UserNamed(Address));
    if (text.contains(QLatin1String("Connection refused"), Qt::CaseInsensitive) ||
        text.contains(QLatin1String("could not connect"), Qt::CaseInsensitive) ||
        text.contains(QLatin1String("timeout expired"), Qt::CaseInsensitive) ||
        text.contains(QLatin1String("could not translate host name"), Qt::CaseInsensitive))
        return QStringLiteral("the database server could not be reached at %1 port %2")
            .arg(Address->Host)
            .arg(Address->Port);
    return FirstLine(Error);
}

TSqlDialect PostgresDialect()
{
    TSqlDialect dialect;
    dialect.BeginWrite = QStringLiteral("BEGIN");
    dialect.IdColumn = QStringLiteral("BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY");
    dialect.BlobType = QStringLiteral("BYTEA");
    dialect.IntegerType = QStringLiteral("BIGINT");
    dialect.RealType = QStringLiteral("DOUBLE PRECISION");
    // Other writers' answers go on meanwhile; only other additions of keywords wait, longer than
    // for an answer's lock, since 8 machines that start together add their lists one after another.
    dialect.LockKeywords = {QStringLiteral("SET LOCAL lock_timeout = %1").arg(KeywordLockWaitMs),
                            QStringLiteral("LOCK TABLE keywords IN SHARE ROW EXCLUSIVE MODE")};
    dialect.KeywordsPerInsert = 500;
    dialect.OneStatementAnswer = true;
    dialect.OneResultAtATime = true;
    // Read committed would give each statement of a read its own snapshot.
    dialect.BeginRead = QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    dialect.Explain = ExplainPostgresError;
    return dialect;
}

QString NewConnectionName()
{
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("vantorel-server-project-%1").arg(++counter);
}

void Disconnect(const QString& Name)
{
    {
        QSqlDatabase database = QSqlDatabase::database(Name, false);
        database.close();
    }
    QSqlDatabase::removeDatabase(Name);
}

QString CouldNotOpen(const TAddress& Address, const QString& Why)
{
    return QStringLiteral("Could not open the project %1: %2.").arg(Address->Shown, Why);
}

// What the database holds, looked at without writing anything.
enum class TContents { Empty, Project, Other };

struct TDatabaseLook {
    TContents Contents = TContents::Other;
    int Version = 0;
};
using TLook = TResult<TDatabaseLook>;

TLook LookAt(QSqlDatabase& Database, const TAddress& Address)
{
    TLook look;
    QSqlQuery query(Database);
    if (!query.exec(QStringLiteral("SELECT count(*), count(*) FILTER (WHERE table_name = 'meta') "
                                   "FROM information_schema.tables WHERE table_schema = current_schema()")) ||
        !query.next()) {
        look.ErrorText = CouldNotOpen(Address, ExplainPostgresError(query.lastError()));
        return look;
    }
    const qint64 tables = query.value(0).toLongLong();
    const bool hasMeta = query.value(1).toLongLong() > 0;
    query.finish();
    if (tables == 0) {
        look->Contents = TContents::Empty;
        look.Ok = true;
        return look;
    }
    const TSqlProject::TSchemaRead schema = hasMeta ? TSqlProject::ReadSchema(Database) : TSqlProject::TSchemaRead{};
    if (!hasMeta || !schema || schema->Application != QLatin1String(ProjectApplicationName) || schema->Version < 1) {
        look.ErrorText = QStringLiteral("The database %1 is not a Vantorel project: it holds tables of another "
                                        "program. It was left unchanged; give the project a database of its own.")
                             .arg(Address->Shown);
        return look;
    }
    if (schema->Version > ProjectSchemaVersion) {
        look.ErrorText = QStringLiteral("The project %1 was written by a newer version of Vantorel (project version "
                                        "%2; this version reads versions up to %3). It was left unchanged: open it "
                                        "with that version or a newer one.")
                             .arg(Address->Shown)
                             .arg(schema->Version)
                             .arg(ProjectSchemaVersion);
        return look;
    }
    look->Contents = TContents::Project;
    look->Version = schema->Version;
    look.Ok = true;
    return look;
}

// Looks at the database and gives it the schema (empty) or brings it up to date (older), holding
// the schema lock so that machines started together do it once.
TResult<> Prepare(QSqlDatabase& Database, const TAddress& Address)
{
    QSqlQuery lock(Database);
    if (!lock.exec(QStringLiteral("SELECT pg_advisory_lock(%1)").arg(SchemaLockKey)))
        return TResult<>::Failure(CouldNotOpen(Address, ExplainPostgresError(lock.lastError())));
    lock.finish();
    const TLook look = LookAt(Database, Address);
    TResult<> ready = look ? TResult<>::Success() : TResult<>::Failure(look.ErrorText);
    if (look && look->Contents == TContents::Empty)
        ready = TSqlProject::CreateSchema(Database, PostgresDialect());
    else if (look && look->Version < ProjectSchemaVersion)
        ready = TSqlProject::Migrate(Database, PostgresDialect(), look->Version);
    if (!ready && look) ready = TResult<>::Failure(CouldNotOpen(Address, ready.ErrorText));
    lock.exec(QStringLiteral("SELECT pg_advisory_unlock(%1)").arg(SchemaLockKey));
    return ready;
}

} // namespace

bool IsPostgresAddress(const QString& Location)
{
    return Location.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) ||
           Location.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
}

TProjectOpening OpenPostgresProject(const QString& Text, const QByteArray& Password)
{
    TProjectOpening opening;
    const TAddress address = ParseAddress(Text);
    if (!address) {
        opening.ErrorText = address.ErrorText;
        return opening;
    }
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
        opening.ErrorText = CouldNotOpen(address, QStringLiteral("this installation cannot reach PostgreSQL (Qt's "
                                                                 "QPSQL driver is missing: install libqt6sql6-psql)"));
        return opening;
    }
    const QString name = NewConnectionName();
    TResult<> ready;
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        database.setHostName(address->Host);
        database.setPort(address->Port);
        database.setUserName(address->User);
        database.setDatabaseName(address->Database);
        // Without one, libpq reads PGPASSWORD or ~/.pgpass itself.
        if (!Password.isEmpty()) database.setPassword(QString::fromUtf8(Password));
        database.setConnectOptions(address->Options);
        if (!database.open()) {
            opening->PasswordWanted = AsksForPassword(database.lastError());
            ready = TResult<>::Failure(CouldNotOpen(address, ExplainConnectionError(database.lastError(), address)));
        } else {
            QSqlQuery session(database);
            // A commit that does not wait for the server's disk, as a SQLite project's: a crash of
            // the server may lose the last moments, never the database. A lock is waited for a
            // bounded time.
            if (!session.exec(QStringLiteral("SET lock_timeout = %1").arg(PostgresLockWaitMs)) ||
                !session.exec(QStringLiteral("SET synchronous_commit = off")))
                ready = TResult<>::Failure(CouldNotOpen(address, ExplainPostgresError(session.lastError())));
            else
                ready = Prepare(database, address);
        }
    }
    if (!ready) {
        Disconnect(name);
        opening.ErrorText = ready.ErrorText;
        return opening;
    }
    opening->Project = std::make_unique<TSqlProject>(name, address->Shown, false, PostgresDialect());
    opening.Ok = true;
    return opening;
}
