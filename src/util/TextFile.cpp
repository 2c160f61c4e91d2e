#include "util/TextFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QString CannotOpenFileText(const QString& Path, const QString& Reason)
{
    return QStringLiteral("Cannot open file \"%1\". %2").arg(QDir::toNativeSeparators(Path), Reason);
}

QString CannotReadFileText(const QString& Path, const QString& Reason)
{
    return QStringLiteral("Cannot read file \"%1\". %2").arg(QDir::toNativeSeparators(Path), Reason);
}

QString CannotCreateFileText(const QString& Path, const QString& Reason)
{
    return QStringLiteral("Cannot create file \"%1\". %2").arg(QDir::toNativeSeparators(Path), Reason);
}

QString CannotWriteFileText(const QString& Path, const QString& Reason)
{
    return QStringLiteral("Cannot write file \"%1\". %2").arg(QDir::toNativeSeparators(Path), Reason);
}

FileReadResult ReadWholeFile(const QString& Path)
{
    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly)) return FileReadResult::Failure(CannotOpenFileText(Path, file.errorString()));
    FileReadResult result = FileReadResult::Success(file.readAll());
    if (file.error() != QFileDevice::NoError)
        return FileReadResult::Failure(CannotReadFileText(Path, file.errorString()));
    return result;
}

FileResult WriteFileAtomically(const QString& Path, const QByteArray& Data)
{
    return WriteFileAtomically(Path, [&](QIODevice& Device) { return Device.write(Data) == Data.size(); });
}

FileResult WriteFileAtomically(const QString& Path, const std::function<bool(QIODevice&)>& WriteContent,
                               TWhenFolderLocked WhenLocked)
{
    const auto writeFailure = [&](const QString& Reason) {
        return FileResult::Failure(CannotWriteFileText(Path, Reason));
    };
    QSaveFile file(Path); // writes to an exclusive temporary file and renames it on commit
    file.setDirectWriteFallback(WhenLocked == TWhenFolderLocked::WriteInPlace);
    if (!file.open(QIODevice::WriteOnly)) return FileResult::Failure(CannotCreateFileText(Path, file.errorString()));
    if (!WriteContent(file)) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return writeFailure(reason);
    }
    if (!CommitSaveFile(file)) return writeFailure(file.errorString());
    return FileResult::Success();
}

bool CommitSaveFile(QSaveFile& File)
{
    if (!File.flush()) {
        File.cancelWriting();
        return false;
    }
    return File.commit();
}

// ---- The program's own files ------------------------------------------------------------------

namespace {

QString SystemErrorText(int Error) { return QString::fromLocal8Bit(std::strerror(Error)); }

const QString SymbolicLinkReason = QStringLiteral("It is a symbolic link, not a regular file.");
const QString NotRegularReason = QStringLiteral("It is not a regular file.");

// Whether the entry at Path may be used as a program file: a regular file, or none at all. A
// failure holds the reason alone, for the caller to put into its text.
FileResult CheckUsableEntry(const QString& Path)
{
    struct stat status {};
    if (lstat(QFile::encodeName(Path).constData(), &status) != 0) return FileResult::Success();
    if (S_ISLNK(status.st_mode)) return FileResult::Failure(SymbolicLinkReason);
    if (!S_ISREG(status.st_mode)) return FileResult::Failure(NotRegularReason);
    return FileResult::Success();
}

// The access bits of the regular file at Path, or nothing when there is none.
std::optional<mode_t> ExistingAccess(const QString& Path)
{
    struct stat status {};
    if (lstat(QFile::encodeName(Path).constData(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    return status.st_mode & 07777;
}

QString TemporaryNameFor(const QString& Path)
{
    static constexpr char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString name = Path + QLatin1Char('.');
    for (int i = 0; i < 6; ++i)
        name += QLatin1Char(Letters[QRandomGenerator::global()->bounded(int(sizeof(Letters) - 1))]);
    return name;
}

} // namespace

FileResult OpenProgramFileForReading(QFile& File, const QString& Path)
{
    // O_NOFOLLOW refuses a link; O_NONBLOCK keeps a FIFO from holding the open until a writer comes.
    const int fd = open(QFile::encodeName(Path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        return FileResult::Failure(
            CannotOpenFileText(Path, error == ELOOP ? SymbolicLinkReason : SystemErrorText(error)));
    }
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return FileResult::Failure(CannotOpenFileText(Path, NotRegularReason));
    }
    File.setFileName(Path);
    if (!File.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        close(fd);
        return FileResult::Failure(CannotOpenFileText(Path, File.errorString()));
    }
    return FileResult::Success();
}

FileReadResult ReadProgramFile(const QString& Path)
{
    QFile file;
    if (FileResult opened = OpenProgramFileForReading(file, Path); !opened)
        return FileReadResult::Failure(opened.ErrorText);
    FileReadResult result = FileReadResult::Success(file.readAll());
    if (file.error() != QFileDevice::NoError)
        return FileReadResult::Failure(CannotReadFileText(Path, file.errorString()));
    return result;
}

LinesReadResult ReadProgramFileLines(const QString& Path)
{
    FileReadResult read = ReadProgramFile(Path);
    if (!read) return LinesReadResult::Failure(read.ErrorText);
    return LinesReadResult::Success(SplitTextLines(read.Value));
}

TProgramFileWriter::TProgramFileWriter(QString Path, TProgramFileWrite How) : FPath(std::move(Path)), FHow(How) {}

TProgramFileWriter::~TProgramFileWriter() { Cancel(); }

FileResult TProgramFileWriter::Open()
{
    if (const FileResult usable = CheckUsableEntry(FPath); !usable)
        return FileResult::Failure(CannotCreateFileText(FPath, usable.ErrorText));
    const mode_t newFileAccess = FHow.OwnerOnly ? 0600 : 0666; // less the umask
    if (!OpenUnnamed(newFileAccess)) {
        if (const FileResult named = OpenNamed(newFileAccess); !named) {
            if (FHow.WhenFolderLocked == TWhenFolderLocked::WriteInPlace && OpenInPlace()) return FileResult::Success();
            return FileResult::Failure(CannotCreateFileText(FPath, named.ErrorText));
        }
    }
    // A replaced file keeps its access, unless the new one is for its owner only.
    const std::optional<mode_t> access = ExistingAccess(FPath);
    if (access && !FHow.OwnerOnly && fchmod(FFile->handle(), *access) != 0) {
        const QString reason = SystemErrorText(errno);
        Cancel();
        return FileResult::Failure(CannotCreateFileText(FPath, reason));
    }
    return FileResult::Success();
}

// A file without a name in the folder: nobody else can open it, and a crash leaves nothing behind.
// It gets its temporary name only when it is complete.
bool TProgramFileWriter::OpenUnnamed(mode_t Access)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(FPath).absolutePath());
    const int fd = open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, Access);
    if (fd < 0) return false; // not supported here, or the folder may not be written
    return AdoptHandle(fd);
}

FileResult TProgramFileWriter::OpenNamed(mode_t Access)
{
    QString reason;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = TemporaryNameFor(FPath);
        // O_EXCL never opens an existing file, nor follows a link put under the name.
        const int fd = open(QFile::encodeName(name).constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, Access);
        if (fd >= 0) {
            FTemporaryName = name;
            // The handle's own failure has no reason of its own to give.
            return AdoptHandle(fd) ? FileResult::Success() : FileResult::Failure(reason);
        }
        reason = SystemErrorText(errno);
        if (errno != EEXIST) break; // another name would fail the same way
    }
    return FileResult::Failure(reason);
}

// The existing regular file itself, emptied; the open neither follows a link nor waits on a FIFO.
bool TProgramFileWriter::OpenInPlace()
{
    const int fd = open(QFile::encodeName(FPath).constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || ftruncate(fd, 0) != 0) {
        close(fd);
        return false;
    }
    FInPlace = true;
    return AdoptHandle(fd);
}

bool TProgramFileWriter::AdoptHandle(int Fd)
{
    FFile = std::make_unique<QFile>();
    if (FFile->open(Fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) return true;
    close(Fd);
    FFile.reset();
    FTemporaryName.clear();
    FInPlace = false;
    return false;
}

// Gives the unnamed file its temporary name beside the target.
FileResult TProgramFileWriter::NameUnnamed()
{
    QString reason;
    const QByteArray handlePath = "/proc/self/fd/" + QByteArray::number(FFile->handle());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = TemporaryNameFor(FPath);
        const QByteArray encoded = QFile::encodeName(name);
        if (linkat(AT_FDCWD, handlePath.constData(), AT_FDCWD, encoded.constData(), AT_SYMLINK_FOLLOW) == 0 ||
            linkat(FFile->handle(), "", AT_FDCWD, encoded.constData(), AT_EMPTY_PATH) == 0) {
            FTemporaryName = name;
            return FileResult::Success();
        }
        reason = SystemErrorText(errno);
        if (errno != EEXIST) break;
    }
    return FileResult::Failure(reason);
}

QFile& TProgramFileWriter::Device() { return *FFile; }

FileResult TProgramFileWriter::Commit(const TCheck& BeforeRename)
{
    const auto failure = [this](const QString& Reason) {
        Cancel();
        return FileResult::Failure(CannotWriteFileText(FPath, Reason));
    };
    if (!FFile || FDone) return failure(QStringLiteral("The file is not open."));
    if (!FFile->flush()) return failure(FFile->errorString());
    if (fsync(FFile->handle()) != 0) return failure(SystemErrorText(errno));
    if (FInPlace) {
        FFile->close();
        if (FFile->error() != QFileDevice::NoError) return failure(FFile->errorString());
        FDone = true;
        return FileResult::Success();
    }
    if (FTemporaryName.isEmpty()) {
        if (const FileResult named = NameUnnamed(); !named) return failure(named.ErrorText);
    }
    FFile->close();
    if (FFile->error() != QFileDevice::NoError) return failure(FFile->errorString());
    if (BeforeRename) {
        if (FileResult checked = BeforeRename(FTemporaryName); !checked) {
            Cancel();
            return checked;
        }
    }
    // rename() replaces the entry under the name, whatever it is, and never writes through a link.
    if (rename(QFile::encodeName(FTemporaryName).constData(), QFile::encodeName(FPath).constData()) != 0)
        return failure(SystemErrorText(errno));
    FDone = true;
    return FileResult::Success();
}

void TProgramFileWriter::Cancel()
{
    if (!FFile || FDone) return;
    FFile->close();
    if (!FTemporaryName.isEmpty()) QFile::remove(FTemporaryName);
    FDone = true;
}

FileResult WriteProgramFile(const QString& Path, const QByteArray& Data, TProgramFileWrite How)
{
    return WriteProgramFile(
        Path, [&](QIODevice& Device) { return Device.write(Data) == Data.size(); }, How);
}

FileResult WriteProgramFile(const QString& Path, const std::function<bool(QIODevice&)>& WriteContent,
                            TProgramFileWrite How)
{
    TProgramFileWriter writer(Path, How);
    if (FileResult opened = writer.Open(); !opened) return opened;
    if (!WriteContent(writer.Device())) {
        const QString reason = writer.Device().errorString();
        writer.Cancel();
        return FileResult::Failure(CannotWriteFileText(Path, reason));
    }
    return writer.Commit();
}

FileResult WriteProgramFileLines(const QString& Path, const QByteArrayList& Lines, TProgramFileWrite How)
{
    return WriteProgramFile(Path, JoinTextLines(Lines), How);
}

QByteArrayList SplitTextLines(const QByteArray& Text)
{
    QByteArrayList lines;
    qsizetype end = Text.indexOf('\0');
    if (end < 0) end = Text.size();
    const char* data = Text.constData();
    qsizetype lineStart = 0;
    qsizetype i = 0;
    while (i < end) {
        const char c = data[i];
        if (c == '\r' || c == '\n') {
            lines.append(Text.mid(lineStart, i - lineStart));
            if (c == '\r' && i + 1 < end && data[i + 1] == '\n') ++i;
            lineStart = i + 1;
        }
        ++i;
    }
    if (lineStart < end) lines.append(Text.mid(lineStart, end - lineStart));
    return lines;
}

QByteArray JoinTextLines(const QByteArrayList& Lines)
{
    qsizetype total = 0;
    for (const QByteArray& line : Lines) total += line.size() + 2;
    QByteArray text;
    text.reserve(total);
    for (const QByteArray& line : Lines) {
        text.append(line);
        text.append("\r\n", 2);
    }
    return text;
}

QByteArray NormalizeLineEnds(const QByteArray& Text)
{
    qsizetype end = Text.indexOf('\0');
    if (end < 0) end = Text.size();
    const char* data = Text.constData();
    QByteArray normalized;
    normalized.reserve(end + 2);
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < end; ++i) {
        const char c = data[i];
        if (c != '\r' && c != '\n') continue;
        normalized.append(data + lineStart, i - lineStart).append("\r\n", 2);
        if (c == '\r' && i + 1 < end && data[i + 1] == '\n') ++i;
        lineStart = i + 1;
    }
    if (lineStart < end) normalized.append(data + lineStart, end - lineStart).append("\r\n", 2);
    return normalized;
}

LinesReadResult ReadTextFileLines(const QString& Path)
{
    FileReadResult read = ReadWholeFile(Path);
    if (!read) return LinesReadResult::Failure(read.ErrorText);
    return LinesReadResult::Success(SplitTextLines(read.Value));
}
