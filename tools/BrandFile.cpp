// vantorel-brandfile: makes and checks brand settings containers for publishers.

#include "BuildConfig.h"
#include "util/ContainerFiles.h"
#include "util/TextFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>
#include <optional>

namespace {

// These values are also listed in HelpText, so a change here has to be made there too.
constexpr int ExitSuccess = 0;
constexpr int ExitContainerRejected = 1; // does not open, or fails authentication
constexpr int ExitUsageOrFileError = 2;

const char HelpText[] =
    "Usage: vantorel-brandfile [--password-file FILE] COMMAND ARGUMENTS\n"
    "\n"
    "Makes and checks the encrypted brand settings file (dbsettings.dat) of Vantorel.\n"
    "\n"
    "Commands:\n"
    "  encrypt PLAIN CONTAINER   Encrypt the file PLAIN into the container CONTAINER. The container is\n"
    "                            written under a temporary name and renamed when complete, so a\n"
    "                            failure never leaves a partial container (an older CONTAINER stays).\n"
    "  decrypt CONTAINER PLAIN   Decrypt CONTAINER into PLAIN. PLAIN is written only when the container\n"
    "                            opens with the password and its authentication code matches; on any\n"
    "                            failure PLAIN does not exist afterwards (an older PLAIN is removed, so\n"
    "                            that it is never taken for the container's content).\n"
    "  verify CONTAINER          Check that CONTAINER opens with the password and is authentic,\n"
    "                            without writing anything.\n"
    "\n"
    "Options:\n"
    "  --password-file FILE      Take the password from the first line of FILE, without its line end\n"
    "                            (CR LF, LF or CR); every other byte counts. An empty FILE gives the\n"
    "                            empty password. At most 128 bytes. Without this option the password\n"
    "                            built into this program (the one Vantorel reads dbsettings.dat with)\n"
    "                            is used.\n"
    "  -h, --help                Show this text.\n"
    "\n"
    "The password's length in bytes selects the key: up to 31 bytes AES-128, 32 to 47 AES-192,\n"
    "48 or more AES-256. A container opens only with a password of the same length class, because\n"
    "the file does not record which key was used. The built-in password selects AES-128.\n"
    "\n"
    "Exit status:\n"
    "  0  success\n"
    "  1  the container does not open with the password, or fails authentication (damaged)\n"
    "  2  usage error, or a file that cannot be read or written\n"
    "Every failure prints one line on standard error. The password is never printed.\n";

// PasswordFile distinguishes "not given", which selects the built-in password, from a name that
// was given, even an empty one. When Help is set, Command and Files stay unfilled.
struct Arguments {
    QString Command;
    QStringList Files;
    std::optional<QString> PasswordFile;
    bool Help = false;
};

void PrintError(const QString& Text)
{
    // The text goes in as an argument and not as the format, so a percent sign in a file name is
    // printed as it is.
    std::fprintf(stderr, "vantorel-brandfile: %s\n", Text.toLocal8Bit().constData());
}

TResult<Arguments> Refused(QString Text) { return TResult<Arguments>::Failure(std::move(Text)); }

// Parses the arguments; a failure says what is wrong with them.
TResult<Arguments> ParseArguments(const QStringList& Raw)
{
    Arguments parsed;
    QStringList positional;
    bool optionsEnded = false;
    for (qsizetype i = 1; i < Raw.size(); ++i) {
        const QString& argument = Raw[i];
        if (optionsEnded || !argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-")) {
            positional << argument;
        } else if (argument == QLatin1String("--")) {
            optionsEnded = true;
        } else if (argument == QLatin1String("-h") || argument == QLatin1String("--help")) {
            parsed.Help = true;
        } else if (argument == QLatin1String("--password-file")) {
            if (i + 1 >= Raw.size()) return Refused(QStringLiteral("--password-file needs a file name"));
            parsed.PasswordFile = Raw[++i];
        } else if (argument.startsWith(QLatin1String("--password-file="))) {
            parsed.PasswordFile = argument.mid(QLatin1String("--password-file=").size());
        } else {
            return Refused(QStringLiteral("unknown option %1 (see --help)").arg(argument));
        }
    }
    if (parsed.Help) return TResult<Arguments>::Success(parsed);
    if (positional.isEmpty()) return Refused(QStringLiteral("no command given (see --help)"));

    parsed.Command = positional.takeFirst();
    parsed.Files = positional;
    const qsizetype wanted = parsed.Command == QLatin1String("verify") ? 1 : 2;
    if (parsed.Command != QLatin1String("encrypt") && parsed.Command != QLatin1String("decrypt") &&
        parsed.Command != QLatin1String("verify"))
        return Refused(QStringLiteral("unknown command %1 (see --help)").arg(parsed.Command));
    if (parsed.Files.size() != wanted)
        return Refused(QStringLiteral("%1 takes %2 file name%3 (see --help)")
                           .arg(parsed.Command)
                           .arg(wanted)
                           .arg(wanted == 1 ? "" : "s"));
    return TResult<Arguments>::Success(parsed);
}

// The bytes of the file up to its first line end; a NUL byte is a byte of the password like any
// other. The file's buffer is wiped.
TResult<QByteArray> ReadPasswordFile(const QString& Path)
{
    FileReadResult file = ReadWholeFile(Path);
    if (!file) return TResult<QByteArray>::Failure(file.ErrorText);
    const char* data = file.Value.constData();
    qsizetype length = 0;
    while (length < file.Value.size() && data[length] != '\r' && data[length] != '\n') ++length;
    QByteArray password(data, length); // a copy of its own, so wiping the file's buffer leaves it
    WipeBytes(file.Value);
    return TResult<QByteArray>::Success(std::move(password));
}

bool IsSameFile(const QString& First, const QString& Second)
{
    // The canonical path resolves links and relative parts, so two spellings of one file compare
    // equal. It is empty for a file that does not exist; without the test for that, two missing
    // files would count as the same.
    const QString first = QFileInfo(First).canonicalFilePath();
    return !first.isEmpty() && first == QFileInfo(Second).canonicalFilePath();
}

int ExitCodeFor(const ContainerResult& Result)
{
    switch (Result.Kind) {
    case ContainerStatus::Ok: return ExitSuccess;
    case ContainerStatus::NotOpened:
    case ContainerStatus::AuthenticationFailed: return ExitContainerRejected;
    case ContainerStatus::PasswordTooLong:
    case ContainerStatus::FileError: break;
    }
    return ExitUsageOrFileError;
}

// Indexes Files without checking, relying on ParseArguments for a known command with the right
// number of names.
ContainerResult RunCommand(const Arguments& Parsed, const QByteArray& Password)
{
    if (Parsed.Command == QLatin1String("encrypt")) return EncryptFile(Parsed.Files[0], Parsed.Files[1], Password);
    if (Parsed.Command == QLatin1String("decrypt")) {
        const QString& plain = Parsed.Files[1];
        // If the older plain file cannot be removed, only the error text grows. The status remains
        // that of the failed decryption, and with it the exit code.
        ContainerResult result = DecryptFile(Parsed.Files[0], plain, Password, UnauthenticatedOutput::Discard);
        // An older plain file would pass for what the container holds.
        if (!result && QFileInfo::exists(plain) && !QFile::remove(plain))
            result.ErrorText += QStringLiteral(" The older %1 could not be removed.").arg(plain);
        return result;
    }
    // Only verify is left here, since ParseArguments admits no other command.
    return VerifyContainerFile(Parsed.Files[0], Password);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const TResult<Arguments> arguments = ParseArguments(QCoreApplication::arguments());
    if (!arguments) {
        PrintError(arguments.ErrorText);
        return ExitUsageOrFileError;
    }
    const Arguments& parsed = *arguments;
    if (parsed.Help) {
        std::fputs(HelpText, stdout);
        return ExitSuccess;
    }

    if (parsed.Files.size() == 2 && IsSameFile(parsed.Files[0], parsed.Files[1])) {
        PrintError(QStringLiteral("%1 would overwrite its own source: name two different files").arg(parsed.Command));
        return ExitUsageOrFileError;
    }

    QByteArray password;
    if (parsed.PasswordFile) {
        TResult<QByteArray> fromFile = ReadPasswordFile(*parsed.PasswordFile);
        if (!fromFile) {
            PrintError(fromFile.ErrorText);
            return ExitUsageOrFileError;
        }
        password = std::move(*fromFile);
    } else {
        password = QByteArray(BuildConfig::ContainerPassword);
    }

    const ContainerResult result = RunCommand(parsed, password);
    WipeBytes(password);
    if (!result) PrintError(result.ErrorText);
    return ExitCodeFor(result);
}
