#include "util/ContainerFiles.h"

#include "BuildConfig.h"
#include "crypto/Codec.h"
#include "crypto/SecureWipe.h"
#include "util/TextFile.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <string_view>

namespace {

// The codec's stream over a Qt file. Errors are remembered, not thrown, so that a read error is not
// mistaken for the end of the file.
class DeviceStream : public TStream {
public:
    explicit DeviceStream(QIODevice& Device) : FDevice(Device) {}

    size_t Read(void* Buffer, size_t Count) override
    {
        const qint64 n = FDevice.read(static_cast<char*>(Buffer), static_cast<qint64>(Count));
        if (n < 0) {
            FFailed = true;
            return 0;
        }
        return static_cast<size_t>(n);
    }
    int64_t Size() override { return FDevice.size(); }
    size_t Write(const void* Buffer, size_t Count) override
    {
        const qint64 n = FDevice.write(static_cast<const char*>(Buffer), static_cast<qint64>(Count));
        if (n < static_cast<qint64>(Count)) FFailed = true;
        return n < 0 ? 0 : static_cast<size_t>(n);
    }

    bool Failed() const { return FFailed; }

private:
    QIODevice& FDevice;
    bool FFailed = false;
};

std::string_view PasswordBytes(const QByteArray& Password)
{
    return {Password.constData(), static_cast<size_t>(Password.size())};
}

QByteArray BuildPassword() { return QByteArray(BuildConfig::ContainerPassword); }

// Runs Operation with the build's password and wipes that copy of it afterwards.
template <typename Operation> ContainerResult WithBuildPassword(Operation&& Run)
{
    QByteArray password = BuildPassword();
    ContainerResult result = Run(password);
    WipeBytes(password);
    return result;
}

QString NativePath(const QString& Path) { return QDir::toNativeSeparators(Path); }

ContainerResult Failure(ContainerStatus Status, QString Text)
{
    return ContainerResult::Failure(Status, std::move(Text));
}

ContainerResult ReadError(const QString& Path, const QString& Reason)
{
    return Failure(ContainerStatus::FileError, CannotReadFileText(Path, Reason));
}

ContainerResult WriteError(const QString& Path, const QString& Reason)
{
    return Failure(ContainerStatus::FileError, CannotWriteFileText(Path, Reason));
}

// Turns the codec's reason for a false result into a result for the container at Path.
ContainerResult CodecFailure(TCodecFailure Reason, const QString& Path, const QFile& Source)
{
    switch (Reason) {
    case TCodecFailure::None: return ContainerResult::Success();
    case TCodecFailure::PasswordTooLong:
        return Failure(ContainerStatus::PasswordTooLong,
                       QStringLiteral("The password is longer than %1 bytes.").arg(MaxContainerPasswordLength));
    case TCodecFailure::VerifierMismatch:
        return Failure(ContainerStatus::NotOpened,
                       QStringLiteral("\"%1\" does not open with this password (a wrong password, a container "
                                      "written with a password of another length class, or not a container).")
                           .arg(NativePath(Path)));
    case TCodecFailure::AuthCodeMismatch:
        return Failure(ContainerStatus::AuthenticationFailed,
                       QStringLiteral("\"%1\" fails authentication: the container is damaged or incomplete.")
                           .arg(NativePath(Path)));
    case TCodecFailure::SourceTooShort:
    case TCodecFailure::StreamError: break;
    }
    return ReadError(Path, Source.errorString());
}

// The destination of a file the user names: QSaveFile, which follows a link to its target.
class TSaveFileOutput {
public:
    explicit TSaveFileOutput(const QString& Path) : FPath(Path), FFile(Path) {}
    FileResult Open()
    {
        if (FFile.open(QIODevice::WriteOnly)) return FileResult::Success();
        return FileResult::Failure(CannotCreateFileText(FPath, FFile.errorString()));
    }
    QIODevice& Device() { return FFile; }
    FileResult Commit(const TProgramFileWriter::TCheck& = {})
    {
        if (CommitSaveFile(FFile)) return FileResult::Success();
        return FileResult::Failure(CannotWriteFileText(FPath, FFile.errorString()));
    }
    void Cancel() { FFile.cancelWriting(); }

private:
    QString FPath;
    QSaveFile FFile;
};

// How the two files of an operation are opened: any file the user names, or the program's own.
struct TFileAccess {
    bool ProgramFiles = false;
    TProgramFileWrite How;
};

ContainerResult OpenSource(QFile& File, const QString& Path, const TFileAccess& Access)
{
    if (Access.ProgramFiles) {
        const FileResult opened = OpenProgramFileForReading(File, Path);
        if (!opened) return Failure(ContainerStatus::FileError, opened.ErrorText);
        return ContainerResult::Success();
    }
    File.setFileName(Path);
    if (File.open(QIODevice::ReadOnly)) return ContainerResult::Success();
    return Failure(ContainerStatus::FileError, CannotOpenFileText(Path, File.errorString()));
}

// Runs Work(source, destination) with the source open and the destination created, in that order.
template <typename Output, typename Operation>
ContainerResult WithOpenFiles(const QString& SourcePath, Output& Dest, const TFileAccess& Access, Operation&& Work)
{
    QFile source;
    if (ContainerResult opened = OpenSource(source, SourcePath, Access); !opened) return opened;
    if (FileResult created = Dest.Open(); !created) return Failure(ContainerStatus::FileError, created.ErrorText);
    return Work(source, Dest);
}

// Ends an operation's output: drops it when Keep is false or the device refused a write, else puts
// it in place. Result is what the operation itself came to.
template <typename Output>
ContainerResult FinishOutput(Output& Out, bool Keep, const DeviceStream& DestStream, const QString& DestPath,
                             const ContainerResult& Result, const TProgramFileWriter::TCheck& BeforeRename = {})
{
    if (!Keep) {
        Out.Cancel();
        return Result;
    }
    if (DestStream.Failed()) {
        const QString reason = Out.Device().errorString();
        Out.Cancel();
        return WriteError(DestPath, reason);
    }
    if (FileResult committed = Out.Commit(BeforeRename); !committed)
        return Failure(ContainerStatus::FileError, committed.ErrorText);
    return Result;
}

template <typename Output>
ContainerResult DecryptInto(Output& Dest, const QString& SourcePath, const QString& DestPath,
                            const QByteArray& Password, UnauthenticatedOutput Mode, const TFileAccess& Access)
{
    return WithOpenFiles(SourcePath, Dest, Access, [&](QFile& Source, Output& Out) {
        ContainerResult result = ContainerResult::Success();
        DeviceStream sourceStream(Source);
        DeviceStream destStream(Out.Device());
        TEncryption codec(PasswordBytes(Password), ContainerFileBufferSize);
        const bool authentic = codec.DecryptStream(sourceStream, &destStream, Source.size());
        if (!authentic) result = CodecFailure(codec.LastFailure(), SourcePath, Source);
        if (sourceStream.Failed()) result = ReadError(SourcePath, Source.errorString());

        const bool keep =
            authentic || (Mode == UnauthenticatedOutput::Keep && result.Kind != ContainerStatus::FileError);
        return FinishOutput(Out, keep, destStream, DestPath, result);
    });
}

template <typename Output>
ContainerResult EncryptInto(Output& Dest, const QString& SourcePath, const QString& DestPath,
                            const QByteArray& Password, const TFileAccess& Access,
                            const TProgramFileWriter::TCheck& BeforeRename = {})
{
    return WithOpenFiles(SourcePath, Dest, Access, [&](QFile& Source, Output& Out) {
        ContainerResult result = ContainerResult::Success();
        DeviceStream sourceStream(Source);
        DeviceStream destStream(Out.Device());
        TEncryption codec(PasswordBytes(Password), ContainerFileBufferSize);
        const bool written = codec.EncryptStream(sourceStream, destStream);
        // A read error would otherwise pass for the end of the file and give a short, valid container.
        if (sourceStream.Failed())
            result = ReadError(SourcePath, Source.errorString());
        else if (!written)
            result = CodecFailure(codec.LastFailure(), SourcePath, Source);
        return FinishOutput(Out, bool(result), destStream, DestPath, result, BeforeRename);
    });
}

} // namespace

void WipeBytes(QByteArray& Secret)
{
    if (!Secret.isEmpty()) SecureWipe(Secret.data(), size_t(Secret.size())); // data() detaches first
    Secret.clear();
}

ContainerResult DecryptFile(const QString& SourcePath, const QString& DestPath)
{
    return WithBuildPassword([&](const QByteArray& Password) {
        return DecryptFile(SourcePath, DestPath, Password, UnauthenticatedOutput::Keep);
    });
}

ContainerResult DecryptFile(const QString& SourcePath, const QString& DestPath, const QByteArray& Password,
                            UnauthenticatedOutput Output)
{
    TSaveFileOutput dest(DestPath); // an exclusive temporary file beside DestPath, renamed over it on commit
    return DecryptInto(dest, SourcePath, DestPath, Password, Output, {});
}

ContainerResult EncryptFile(const QString& SourcePath, const QString& DestPath)
{
    return WithBuildPassword([&](const QByteArray& Password) { return EncryptFile(SourcePath, DestPath, Password); });
}

ContainerResult EncryptFile(const QString& SourcePath, const QString& DestPath, const QByteArray& Password)
{
    TSaveFileOutput dest(DestPath);
    return EncryptInto(dest, SourcePath, DestPath, Password, {});
}

ContainerResult DecryptProgramFile(const QString& SourcePath, const QString& DestPath, TProgramFileWrite How)
{
    return WithBuildPassword([&](const QByteArray& Password) {
        TProgramFileWriter dest(DestPath, How);
        return DecryptInto(dest, SourcePath, DestPath, Password, UnauthenticatedOutput::Keep, {true, How});
    });
}

ContainerResult EncryptProgramFile(const QString& SourcePath, const QString& DestPath, TProgramFileWrite How)
{
    return WithBuildPassword([&](const QByteArray& Password) {
        TProgramFileWriter dest(DestPath, How);
        // The new container replaces the old file only once it reads back as complete and authentic.
        const auto authentic = [&](const QString& WrittenPath) {
            if (VerifyContainerFile(WrittenPath, Password)) return FileResult::Success();
            return FileResult::Failure(
                CannotWriteFileText(DestPath, QStringLiteral("The file was not written completely.")));
        };
        return EncryptInto(dest, SourcePath, DestPath, Password, {true, How}, authentic);
    });
}

ContainerResult VerifyContainerFile(const QString& SourcePath)
{
    return WithBuildPassword([&](const QByteArray& Password) { return VerifyContainerFile(SourcePath, Password); });
}

ContainerResult VerifyContainerFile(const QString& SourcePath, const QByteArray& Password)
{
    QFile source;
    if (ContainerResult opened = OpenSource(source, SourcePath, {}); !opened) return opened;
    ContainerResult result = ContainerResult::Success();
    DeviceStream sourceStream(source);
    TEncryption codec(PasswordBytes(Password), ContainerFileBufferSize);
    if (!codec.DecryptStream(sourceStream, nullptr, source.size()))
        result = CodecFailure(codec.LastFailure(), SourcePath, source);
    if (sourceStream.Failed()) result = ReadError(SourcePath, source.errorString());
    return result;
}
