#include "results/ProjectCopy.h"

#include <QAtomicInteger>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryFile>
#include <QUrl>
#include <QVariant>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

QString NewCopyConnectionName()
{
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("vantorel-project-copy-%1").arg(++counter);
}

// The effective user decides, as it does for the store's own writes.
bool MayWrite(const QString& Folder)
{
    return faccessat(AT_FDCWD, QFile::encodeName(Folder).constData(), W_OK | X_OK, AT_EACCESS) == 0;
}

// Writes the copy into Target (an empty file): the source is opened for reading only; where its
// folder cannot be written (a read-only medium) nobody can be writing it, so it is read as it stands.
TResult<> VacuumInto(const QString& Source, const QString& Target)
{
    const QString name = NewCopyConnectionName();
    TResult<> copied;
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        const QFileInfo source(Source);
        QString address = QUrl::fromLocalFile(source.absoluteFilePath()).toString(QUrl::FullyEncoded);
        if (!MayWrite(source.absolutePath())) address += QStringLiteral("?immutable=1");
        database.setDatabaseName(address);
        database.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=5000"));
        if (!database.open()) {
            copied.ErrorText = database.lastError().text();
        } else {
            QSqlQuery query(database);
            query.prepare(QStringLiteral("VACUUM INTO ?"));
            query.addBindValue(Target);
            if (query.exec())
                copied = TResult<>::Success();
            else
                copied.ErrorText = query.lastError().databaseText();
            query.finish();
            database.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return copied;
}

} // namespace

TProjectOpening CopyProjectFile(const QString& From, const QString& To)
{
    TProjectOpening opening;
    const auto failed = [&](const QString& Reason) {
        opening.ErrorText = QStringLiteral("Could not save the project as \"%1\": %2.").arg(To, Reason);
        return std::move(opening);
    };
    if (QFileInfo(From).absoluteFilePath() == QFileInfo(To).absoluteFilePath())
        return failed(QStringLiteral("it is the project that is open"));
    QTemporaryFile part(To + QStringLiteral(".XXXXXX"));
    if (!part.open()) return failed(part.errorString());
    part.close();
    if (const TResult<> copied = VacuumInto(From, part.fileName()); !copied) return failed(copied.ErrorText);
    if (std::rename(QFile::encodeName(part.fileName()).constData(), QFile::encodeName(To).constData()) != 0)
        return failed(QString::fromLocal8Bit(std::strerror(errno)));
    part.setAutoRemove(false); // it is To now
    return OpenProject(To, TProjectAccess::OpenExisting);
}
