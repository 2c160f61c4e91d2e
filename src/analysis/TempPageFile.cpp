#include "analysis/TempPageFile.h"

#include <QDir>
#include <QFileInfo>

namespace {

// A name held by a file, a folder or a link (a dangling one included).
bool NameIsTaken(const QString& Path)
{
    const QFileInfo info(Path);
    return info.exists() || info.isSymLink();
}

} // namespace

QString TempPageFileName(int Number) { return QStringLiteral("test%1.html").arg(Number); }

QString CannotCreatePageFileText(const QString& Folder, const QString& Reason)
{
    return QStringLiteral("Cannot create a temporary page file in the folder \"%1\". %2")
        .arg(QDir::toNativeSeparators(Folder), Reason);
}

TCreatedPageFile CreateTempPageFile(const QString& Folder, int FirstNumber)
{
    for (int attempt = 0; attempt < TempPageFileNumbers; ++attempt) {
        const int number = (FirstNumber + attempt) % TempPageFileNumbers;
        auto file = std::make_unique<QFile>(Folder + TempPageFileName(number));
        if (file->open(QIODevice::WriteOnly | QIODevice::NewOnly)) return TCreatedPageFile::Success(std::move(file));
        // A name that is taken (by a file, a folder or a link) is skipped; any other failure
        // would repeat for every name.
        if (!NameIsTaken(file->fileName()))
            return TCreatedPageFile::Failure(CannotCreatePageFileText(Folder, file->errorString()));
    }
    return TCreatedPageFile::Failure(
        CannotCreatePageFileText(Folder, QStringLiteral("Every page file name is taken.")));
}
