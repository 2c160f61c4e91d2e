#include "publisher/UpdateCheck.h"

#include "BuildConfig.h"
#include "publisher/IniFile.h"
#include "util/HttpClient.h"
#include "util/TextFile.h"

#include <QFile>
#include <QLocale>

#include <cmath>
#include <limits>
#include <optional>

namespace {

QByteArray& UpdateBaseUrlOverride()
{
    static QByteArray url;
    return url;
}

// The C locale reads "." as the decimal separator; thousands separators are not allowed.
std::optional<double> ToNumber(const QByteArray& Text)
{
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double value = c.toDouble(QString::fromLatin1(Text), &ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

} // namespace

QByteArray UpdateBaseURL()
{
    const QByteArray& forced = UpdateBaseUrlOverride();
    if (!forced.isEmpty()) return forced;
    return QByteArray("http://") + BuildConfig::UpdateHost + "/liveupdate/vantorel/";
}

void SetUpdateBaseURL(const QByteArray& Url) { UpdateBaseUrlOverride() = Url; }

float RemoteVersionNumber(const QByteArray& Text)
{
    const std::optional<double> value = ToNumber(Text);
    if (!value || std::fabs(*value) > std::numeric_limits<float>::max()) return 0.0f;
    return static_cast<float>(*value);
}

double LocalVersionNumber(const QByteArray& Text) { return ToNumber(Text).value_or(0.0); }

TUpdateDescriptor ReadUpdateDescriptor(const QByteArray& IniText)
{
    const TIniFile ini = TIniFile::FromText(IniText);
    return {ini.ReadString("APPLICATION", "Name"), ini.ReadString("APPLICATION", "Version")};
}

TUpdateDescriptor ReadUpdateDescriptorFile(const QString& Path)
{
    return ReadUpdateDescriptor(ReadProgramFile(Path).Value); // a file that cannot be read reads as empty
}

bool IsNewerVersion(const QByteArray& RemoteVersion, const QByteArray& LocalVersion)
{
    const double remote = RemoteVersionNumber(RemoteVersion);
    return !(LocalVersionNumber(LocalVersion) >= remote);
}

TDownloadResult DownloadFile(THttpClient& Client, const QByteArray& Url, const QString& FileName)
{
    const auto fileFailure = [](QString Text) {
        return TDownloadResult::Failure(TDownloadFailure::LocalFile, std::move(Text));
    };
    // A descriptor left from an earlier check must not pass for this one's when the download fails.
    // Removing the name takes away a link itself, never its target.
    QFile::remove(FileName);
    TProgramFileWriter file(FileName);
    if (FileResult opened = file.Open(); !opened) {
        Client.Disconnect();
        return fileFailure(opened.ErrorText);
    }
    QFile& device = file.Device();
    const THttpResult result = Client.Send(GetRequest(Url, MaxServiceAnswerSize), device);
    Client.Disconnect();
    if (!result) {
        // A write the disk refused is this file's failure; anything else was the network's doing.
        // A write cut short (a full disk) sets no error on the file, so its reason is given here.
        const bool writeFailed = result->BodyNotStored || device.error() != QFileDevice::NoError;
        const QString reason = device.error() != QFileDevice::NoError
                                   ? device.errorString()
                                   : QStringLiteral("Not all of the data could be written.");
        file.Cancel();
        if (writeFailed) return fileFailure(CannotWriteFileText(FileName, reason));
        return TDownloadResult::Failure(TDownloadFailure::Network, result.ErrorText);
    }
    if (FileResult committed = file.Commit(); !committed) return fileFailure(committed.ErrorText);
    return TDownloadResult::Success();
}

QString UpdaterProgram(const QString& ExecutableFolder) { return ExecutableFolder + QLatin1String(UpdaterProgramName); }

QStringList UpdaterArguments(const QByteArray& BaseUrl, const QByteArray& AppVersion)
{
    return {QString::fromLatin1(BaseUrl), QString::fromLatin1(AppVersion), QStringLiteral("A")};
}
