// The main window's publisher services: the News button, the new-message balloon at start-up and
// the update check.
#include "app/FMain.h"

#include "publisher/FNews.h"
#include "publisher/MessageHint.h"
#include "publisher/NewsProtocol.h"
#include "publisher/UpdateCheck.h"
#include "util/FlagScope.h"
#include "util/HttpClient.h"
#include "util/UUtils.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QToolButton>

namespace {

const QString NoNewsText = QStringLiteral("There's no news for this application!");
const QString NewMessageText = QStringLiteral("You've Got A Message!");
const QString NoUpdatesText = QStringLiteral("There's no new updates for this application!");
const QString UpdaterMissingText =
    QStringLiteral("The updater module is missing. Please reinstall again the current version!");
// The line break here is LF followed by CR, as the program has always shown it.
const QString CloseToUpdateText = QStringLiteral(
    "To update your software the application will close to\n\rreplace some files. Do you want to update now?");

QString NewUpdateText(const QByteArray& VersionText)
{
    return QStringLiteral("There is a new update: (version ") + BytesToDisplay(VersionText) +
           QStringLiteral(") available for your application!. Do you want download this update now?");
}

TNewsAccount NewsAccountOf(const TBrandSettings& Brand)
{
    return {Brand.BranderType, Brand.BranderCode,       Brand.MasterPublID,        Brand.PlatinumPublID,
            Brand.GoldPublID,  Brand.MasterNewsBaseURL, Brand.PlatinumNewsBaseURL, Brand.GoldNewsBaseURL};
}

TNewsConnection NewsConnectionOf(const TfrmMain& Main)
{
    TNewsConnection connection;
    connection.Client = Main.IdHTTP1;
    connection.Account = NewsAccountOf(Main.BrandSettings);
    return connection;
}

// A news id or code as a 32-bit integer; anything that is not one (empty included) counts as 0.
int32_t NewsIdNumber(const QByteArray& Text)
{
    bool ok = false;
    const int value = Text.toInt(&ok, 10);
    return ok ? value : 0;
}

} // namespace

void TfrmMain::CreatePublisherClient()
{
    if (!IdHTTP1) IdHTTP1 = new THttpClient(this);
    if (!LMDMessageHint1) LMDMessageHint1 = new TMessageHint(this);
}

void TfrmMain::DisconnectPublisherClient()
{
    // Twice, as closing the window always has done.
    if (IdHTTP1) {
        IdHTTP1->Disconnect();
        IdHTTP1->Disconnect();
    }
}

// ---- news ---------------------------------------------------------------------------------------

void TfrmMain::btnNewsClick()
{
    // A second press while the list is still on its way would open a second window; ignore it.
    if (FListingNews) return;
    bool listed = false;
    {
        TFlagScope listing(FListingNews);
        NewsList.clear();
        if (const std::optional<TNewsQuery> query = DispatchByBranderType(NewsAccountOf(BrandSettings)))
            listed = FetchNewsList(query->PublisherId, query->ProductCode, query->ProductType, query->Target, NewsList);
    }
    if (!listed || NewsList.isEmpty()) {
        msgMain.MessageDlg(NoNewsText, TMsgDlgType::mtInformation, TMsgDlgButtons::mbOK);
        return;
    }

    TfrmNews::TNewsContext context;
    context.Connection = NewsConnectionOf(*this);
    context.Messages = &msgMain;
    context.SaveLastNewsId = [](const QByteArray& Id) {
        if (TfrmMain::frmMain) TfrmMain::frmMain->SaveLastNewsId(Id);
    };
    TfrmNews news(NewsList, std::move(context), this);
    news.exec();
}

bool TfrmMain::FetchNewsList(const QByteArray& PublisherId, const QByteArray& ProductCode,
                             const QByteArray& ProductType, const QByteArray& Target, QByteArrayList& List)
{
    const TNewsListResult result =
        RequestNewsList(NewsConnectionOf(*this), {PublisherId, ProductCode, ProductType, Target});
    if (!result.Ok) {
        if (!result.ErrorText.isEmpty())
            msgMain.MessageDlg(result.ErrorText, TMsgDlgType::mtWarning, TMsgDlgButtons::mbOK);
        return false;
    }
    List += result.Value;
    return true;
}

bool TfrmMain::FetchLastNewsCode(const QByteArray& PublisherId, const QByteArray& ProductCode,
                                 const QByteArray& ProductType, const QByteArray& Target, QByteArray& Code,
                                 QByteArray& Title)
{
    Code.clear();
    const TLatestCodeResult result =
        RequestLatestCode(NewsConnectionOf(*this), {PublisherId, ProductCode, ProductType, Target});
    if (!result.Ok) return false;
    Code = result.Value.Code;
    Title = result.Value.Title;
    return true;
}

void TfrmMain::CheckForNewMessage()
{
    const std::optional<TNewsQuery> query = DispatchByBranderType(NewsAccountOf(BrandSettings));
    if (!query) return;
    QByteArray code;
    QByteArray title;
    if (!FetchLastNewsCode(query->PublisherId, query->ProductCode, query->ProductType, query->Target, code, title))
        return;
    // An unreadable brand file has been reported; it must not pass for "nothing read yet".
    const std::optional<QByteArray> stored = ReadStoredNewsId();
    if (!stored) return;
    if (NewsIdNumber(code) > NewsIdNumber(*stored))
        ShowMessageHint(NewMessageText + QStringLiteral("\r\n") + BytesToDisplay(title));
}

void TfrmMain::ShowMessageHint(const QString& Text)
{
    if (!LMDMessageHint1 || !btnNews) return;
    // The button's centre in its parent's coordinates, taken as a point of the window's client area.
    const QRect button = btnNews->geometry();
    const QPoint centre(button.left() + button.width() / 2, button.top() + button.height() / 2);
    LMDMessageHint1->ShowMessage(Text, mapToGlobal(centre));
}

// ---- updates ------------------------------------------------------------------------------------

void TfrmMain::btnUpdateClick() { CheckForUpdates(false); }

void TfrmMain::CheckForUpdates(bool Silent)
{
    // The descriptor download keeps the window responsive; a second check meanwhile is ignored.
    if (FCheckingUpdates) return;
    QByteArray newerVersion;
    QString fileError;
    {
        TFlagScope checking(FCheckingUpdates);
        const QString localFile = ProgramDataFolder() + QLatin1String(UpdateDescriptorName);
        const QByteArray url = UpdateBaseURL() + UpdateDescriptorName;
        const TDownloadResult downloaded = DownloadToFile(url, localFile);
        if (downloaded.Kind == TDownloadFailure::LocalFile) {
            fileError = downloaded.ErrorText;
        } else if (downloaded && QFile::exists(localFile)) {
            const TUpdateDescriptor descriptor = ReadUpdateDescriptorFile(localFile);
            if (IsNewerVersion(descriptor.Version, AppVersion)) newerVersion = descriptor.Version;
        }
    }
    // A descriptor that cannot be stored here is this computer's fault, not a sign that there is
    // no update, so it is reported even by the silent check.
    if (!fileError.isEmpty()) {
        ShowError(fileError);
        return;
    }
    if (newerVersion.isNull()) {
        if (!Silent) msgMain.MessageDlg(NoUpdatesText, TMsgDlgType::mtInformation, TMsgDlgButtons::mbOK);
        return;
    }
    OfferUpdate(newerVersion);
}

void TfrmMain::OfferUpdate(const QByteArray& VersionText)
{
    if (msgMain.MessageDlg(NewUpdateText(VersionText), TMsgDlgType::mtInformation, TMsgDlgButtons::mbOKCancel) !=
        TModalResult::mrOk)
        return;
    const QString updater = UpdaterProgram(ExecutableFolder());
    if (!QFile::exists(updater)) {
        msgMain.MessageDlg(UpdaterMissingText, TMsgDlgType::mtWarning, TMsgDlgButtons::mbOK);
        return;
    }
    if (msgMain.MessageDlg(CloseToUpdateText, TMsgDlgType::mtInformation, TMsgDlgButtons::mbOKCancel) !=
        TModalResult::mrOk)
        return;
    // An argument vector, never a shell; whether the updater starts is not checked.
    QProcess::startDetached(updater, UpdaterArguments(UpdateBaseURL(), AppVersion));
    close();
}

TDownloadResult TfrmMain::DownloadToFile(const QByteArray& Url, const QString& FileName)
{
    QCoreApplication::processEvents();
    if (!IdHTTP1) return {};
    return DownloadFile(*IdHTTP1, Url, FileName);
}
