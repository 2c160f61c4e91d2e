#include "cli/CliInput.h"

#include "analysis/EngineSettings.h"
#include "cli/CliSignals.h"
#include "util/UUtils.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString SystemErrorText(int Error) { return QString::fromLocal8Bit(std::strerror(Error)); }

// Waits until Handle has data (or its end) or a signal arrives; false at a signal. The pipe of
// the signal handler is watched too, so a signal that comes just before poll() still ends it.
bool WaitReadable(int Handle)
{
    pollfd watched[2] = {{Handle, POLLIN, 0}, {TInterruptSignals::WakeHandle(), POLLIN, 0}};
    const nfds_t count = watched[1].fd >= 0 ? 2 : 1;
    for (;;) {
        if (TInterruptSignals::Arrived()) return false;
        if (poll(watched, count, -1) > 0) return !TInterruptSignals::Arrived();
        if (errno != EINTR) return true; // then read() itself says what is wrong
    }
}

TCliKey KeyFailure(QString Text) { return TCliKey::Failure(std::move(Text)); }

// The key as given, checked; Source names where it came from, for the message.
TCliKey CheckedKey(const QByteArray& Given, const QString& Source, const QString& EmptyText)
{
    QByteArray key = TrimBlanks(Given);
    if (key.isEmpty()) return KeyFailure(EmptyText);
    if (!IsStorableKey(key))
        return KeyFailure(
            QStringLiteral("%1 holds a line break, tab, NUL or other control character inside the key").arg(Source));
    return TCliKey::Success(std::move(key));
}

TCliKey ReadKeyFile(const QString& Path)
{
    const auto failure = [&](const QString& Reason) {
        return KeyFailure(QStringLiteral("cannot read the key file %1: %2").arg(Path, Reason));
    };
    // A link is followed (mounted secrets are links); O_NONBLOCK keeps a FIFO from holding the
    // open until a writer comes, and it is refused below anyway.
    const int fd = open(QFile::encodeName(Path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return failure(SystemErrorText(errno));
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        close(fd);
        return failure(file.errorString());
    }
    struct stat status {};
    if (fstat(fd, &status) != 0) return failure(SystemErrorText(errno));
    if (S_ISDIR(status.st_mode)) return failure(QStringLiteral("it is a folder"));
    if (!S_ISREG(status.st_mode))
        return failure(QStringLiteral("it is not a regular file (a FIFO, device or socket is not read)"));
    const QString tooLarge = QStringLiteral("it is larger than %1 bytes, more than any key").arg(MaxKeyFileSize);
    if (status.st_size > MaxKeyFileSize) return failure(tooLarge);
    const QByteArray content = file.read(MaxKeyFileSize + 1); // the file may have grown since
    if (file.error() != QFileDevice::NoError) return failure(file.errorString());
    if (content.size() > MaxKeyFileSize) return failure(tooLarge);
    return CheckedKey(content, QStringLiteral("the key file %1").arg(Path),
                      QStringLiteral("the key file %1 is empty").arg(Path));
}

} // namespace

TStandardInputRead ReadStandardInput()
{
    // Standard input keeps its blocking mode (it is shared with the caller); poll() says when a
    // read returns at once.
    QByteArray data;
    char buffer[65536];
    for (;;) {
        if (!WaitReadable(STDIN_FILENO)) {
            return TStandardInputRead::Failure(TStandardInputFailure::Interrupted, {});
        }
        const ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
        if (count > 0) {
            data.append(buffer, qsizetype(count));
        } else if (count == 0) {
            return TStandardInputRead::Success(std::move(data));
        } else if (errno != EINTR && errno != EAGAIN) {
            return TStandardInputRead::Failure(
                TStandardInputFailure::ReadFailed,
                QStringLiteral("cannot read standard input: %1").arg(SystemErrorText(errno)));
        }
    }
}

TCliKey ReadCliKey(const QString& KeyFile)
{
    if (!KeyFile.isEmpty()) return ReadKeyFile(KeyFile);
    const QByteArray fromEnvironment = qgetenv(KeyEnvironmentVariable);
    if (TrimBlanks(fromEnvironment).isEmpty()) return TCliKey::Success({}); // unset or empty: no key
    return CheckedKey(fromEnvironment, QStringLiteral("the variable %1").arg(QLatin1String(KeyEnvironmentVariable)),
                      {});
}
