#pragma once
// The update check's logic: where the descriptor lies, what it says, whether that is newer than
// this program, and how the updater is started.

#include "util/Result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class THttpClient;

inline constexpr char UpdateDescriptorName[] = "mainappupdate.inf";
inline constexpr char UpdaterProgramName[] = "Updater.exe";

// "http://" + the update host of the build + "/liveupdate/vantorel/". Tests point it elsewhere.
QByteArray UpdateBaseURL();
void SetUpdateBaseURL(const QByteArray& Url);

// Version texts as numbers, with "." as the decimal separator whatever the locale. The remote
// version is held in single precision and counts as 0 when it is not a number ("2.0.1", junk,
// empty, or beyond the range of a float).
float RemoteVersionNumber(const QByteArray& Text);
double LocalVersionNumber(const QByteArray& Text);

struct TUpdateDescriptor {
    QByteArray Name;    // read, and not used for anything
    QByteArray Version; // as written in the descriptor
};
// Section "APPLICATION", keys "Name" and "Version"; missing keys read as empty.
TUpdateDescriptor ReadUpdateDescriptor(const QByteArray& IniText);
TUpdateDescriptor ReadUpdateDescriptorFile(const QString& Path);

// True when the remote version is greater than the local one.
bool IsNewerVersion(const QByteArray& RemoteVersion, const QByteArray& LocalVersion);

enum class TDownloadFailure {
    Network, // a server that cannot be reached or answers with an error
    // The local file could not be created or written: a fault on this computer. ErrorText names
    // the file and the reason.
    LocalFile,
};
using TDownloadResult = TResult<void, TDownloadFailure>;

// Removes an earlier FileName first, then GETs Url into a temporary file beside it and renames that
// to FileName only when the whole body arrived: a failure leaves no descriptor at all, neither an
// earlier one nor a partial one. FileName is one of the program's own files (see
// TProgramFileWriter): a link under its name is removed itself, never written through. The client
// is disconnected afterwards in every case.
TDownloadResult DownloadFile(THttpClient& Client, const QByteArray& Url, const QString& FileName);

// The updater's program file and its argument vector: base URL, program version, "A".
QString UpdaterProgram(const QString& ExecutableFolder);
QStringList UpdaterArguments(const QByteArray& BaseUrl, const QByteArray& AppVersion);
