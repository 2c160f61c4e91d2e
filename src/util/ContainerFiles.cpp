#include "ContainerFiles.h"

#include "BuildConfig.h"
#include "Codec.h"
#include "SecureWipe.h"
#include "TextFile.h"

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

ContainerResult Failure(ContainerStatus Status, QString Text) { return {Status, std::move(Text)}; }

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
    case TCodecFailure::None:
        return {};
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
    case TCodecFailure::StreamError:
        break;
    }
    return ReadError(Path, Source.errorString());
}

bool OpenSource(QFile& File, const QString& Path, ContainerResult& Result)
{
    File.setFileName(Path);
    if (File.open(QIODevice::ReadOnly)) return true;
    Result = Failure(ContainerStatus::FileError, CannotOpenFileText(Path, File.errorString()));
    return false;
}

bool CreateDest(QSaveFile& File, const QString& Path, ContainerResult& Result)
{
    File.setFileName(Path);
    if (File.open(QIODevice::WriteOnly)) return true;
    Result = Failure(ContainerStatus::FileError, CannotCreateFileText(Path, File.errorString()));
    return false;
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
    ContainerResult result;
    QFile source;
    if (!OpenSource(source, SourcePath, result)) return result;
    QSaveFile dest; // an exclusive temporary file beside DestPath, renamed over it on commit
    if (!CreateDest(dest, DestPath, result)) return result;

    DeviceStream sourceStream(source);
    DeviceStream destStream(dest);
    TEncryption codec(PasswordBytes(Password), ContainerFileBufferSize);
    const bool authentic = codec.DecryptStream(sourceStream, &destStream, source.size());
    if (!authentic) result = CodecFailure(codec.LastFailure(), SourcePath, source);
    if (sourceStream.Failed()) result = ReadError(SourcePath, source.errorString());

    const bool keep = authentic || (Output == UnauthenticatedOutput::Keep && result.Status != ContainerStatus::FileError);
    if (!keep) {
        dest.cancelWriting();
        return result;
    }
    if (destStream.Failed() || !CommitSaveFile(dest)) return WriteError(DestPath, dest.errorString());
    return result;
}

ContainerResult EncryptFile(const QString& SourcePath, const QString& DestPath)
{
    return WithBuildPassword([&](const QByteArray& Password) { return EncryptFile(SourcePath, DestPath, Password); });
}

ContainerResult EncryptFile(const QString& SourcePath, const QString& DestPath, const QByteArray& Password)
{
    ContainerResult result;
    QFile source;
    if (!OpenSource(source, SourcePath, result)) return result;
    QSaveFile dest;
    if (!CreateDest(dest, DestPath, result)) return result;

    DeviceStream sourceStream(source);
    DeviceStream destStream(dest);
    TEncryption codec(PasswordBytes(Password), ContainerFileBufferSize);
    const bool written = codec.EncryptStream(sourceStream, destStream);
    // A read error would otherwise pass for the end of the file and give a short, valid container.
    if (sourceStream.Failed()) result = ReadError(SourcePath, source.errorString());
    else if (!written) result = CodecFailure(codec.LastFailure(), SourcePath, source);
    if (!result) {
        dest.cancelWriting();
        return result;
    }
    if (destStream.Failed() || !CommitSaveFile(dest)) return WriteError(DestPath, dest.errorString());
    return result;
}

ContainerResult VerifyContainerFile(const QString& SourcePath)
{
    return WithBuildPassword([&](const QByteArray& Password) { return VerifyContainerFile(SourcePath, Password); });
}

ContainerResult VerifyContainerFile(const QString& SourcePath, const QByteArray& Password)
{
    ContainerResult result;
    QFile source;
    if (!OpenSource(source, SourcePath, result)) return result;
    DeviceStream sourceStream(source);
    TEncryption codec(PasswordBytes(Password), ContainerFileBufferSize);
    if (!codec.DecryptStream(sourceStream, nullptr, source.size()))
        result = CodecFailure(codec.LastFailure(), SourcePath, source);
    if (sourceStream.Failed()) result = ReadError(SourcePath, source.errorString());
    return result;
}
