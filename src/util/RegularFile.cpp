#include "util/RegularFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString SystemErrorText(int Error) { return QString::fromLocal8Bit(std::strerror(Error)); }

// Why the entry at Path could not be opened, in the words a user needs: a dangling link says so.
QString OpenFailureReason(const QByteArray& EncodedPath, int Error)
{
    struct stat status {};
    if (Error == ENOENT && lstat(EncodedPath.constData(), &status) == 0 && S_ISLNK(status.st_mode))
        return QStringLiteral("It is a symbolic link to nothing.");
    return SystemErrorText(Error);
}

QString NotRegularReason(mode_t Mode)
{
    if (S_ISDIR(Mode)) return QStringLiteral("It is a folder, not a file.");
    return QStringLiteral("It is not a regular file.");
}

QString TooLargeReason(qint64 MaxBytes) { return QStringLiteral("It is larger than %1.").arg(ByteSizeText(MaxBytes)); }

// Reads at most Limit bytes from Fd, to its end; false (with errno set) when a read failed.
bool ReadUpTo(int Fd, qint64 Limit, QByteArray& Data)
{
    Data.resize(Limit);
    qint64 filled = 0;
    while (filled < Limit) {
        const ssize_t got = read(Fd, Data.data() + filled, size_t(Limit - filled));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;
        filled += got;
    }
    Data.resize(filled);
    return true;
}

} // namespace

QString ByteSizeText(qint64 Bytes)
{
    if (Bytes >= qint64(1) << 30 && Bytes % (qint64(1) << 30) == 0) return QStringLiteral("%1 GiB").arg(Bytes >> 30);
    if (Bytes >= 1024 * 1024 && Bytes % (1024 * 1024) == 0) return QStringLiteral("%1 MiB").arg(Bytes / (1024 * 1024));
    if (Bytes >= 1024 && Bytes % 1024 == 0) return QStringLiteral("%1 KiB").arg(Bytes / 1024);
    return QStringLiteral("%1 bytes").arg(Bytes);
}

namespace {

// Opens the regular file at Path without waiting, checked as the header says: its descriptor.
TResult<int> OpenRegularDescriptor(const QString& Path, qint64 MaxBytes)
{
    const QByteArray encoded = QFile::encodeName(Path);
    // A device is not even opened (opening some has effects of its own); the check after the open
    // catches an entry swapped in between.
    struct stat status {};
    if (stat(encoded.constData(), &status) == 0 && !S_ISREG(status.st_mode))
        return TResult<int>::Failure(CannotOpenFileText(Path, NotRegularReason(status.st_mode)));
    // O_NONBLOCK keeps a FIFO from holding the open until a writer comes; a regular file ignores it.
    const int fd = open(encoded.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        return TResult<int>::Failure(CannotOpenFileText(Path, OpenFailureReason(encoded, error)));
    }
    const auto refuse = [&](const QString& Text) {
        close(fd);
        return TResult<int>::Failure(Text);
    };
    if (fstat(fd, &status) != 0) return refuse(CannotReadFileText(Path, SystemErrorText(errno)));
    if (!S_ISREG(status.st_mode)) return refuse(CannotOpenFileText(Path, NotRegularReason(status.st_mode)));
    if (status.st_size > MaxBytes) return refuse(CannotOpenFileText(Path, TooLargeReason(MaxBytes)));
    return TResult<int>::Success(fd);
}

} // namespace

FileReadResult ReadRegularFile(const QString& Path, qint64 MaxBytes)
{
    const TResult<int> opened = OpenRegularDescriptor(Path, MaxBytes);
    if (!opened) return FileReadResult::Failure(opened.ErrorText);
    const int fd = *opened;
    const auto refuse = [&](const QString& Text) {
        close(fd);
        return FileReadResult::Failure(Text);
    };
    // One byte over the cap tells a file that grew since fstat from one that fits.
    FileReadResult result = FileReadResult::Success({});
    if (!ReadUpTo(fd, MaxBytes + 1, result.Value)) return refuse(CannotReadFileText(Path, SystemErrorText(errno)));
    if (result.Value.size() > MaxBytes) return refuse(CannotOpenFileText(Path, TooLargeReason(MaxBytes)));
    close(fd);
    return result;
}

FileResult OpenRegularFile(QFile& File, const QString& Path, qint64 MaxBytes)
{
    const TResult<int> opened = OpenRegularDescriptor(Path, MaxBytes);
    if (!opened) return FileResult::Failure(opened.ErrorText);
    const int fd = *opened;
    if (!File.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        close(fd);
        return TResult<>::Failure(CannotOpenFileText(Path, File.errorString()));
    }
    return TResult<>::Success();
}

QString RegularFileTooLargeText(const QString& Path, qint64 MaxBytes)
{
    return CannotOpenFileText(Path, TooLargeReason(MaxBytes));
}
