#include "FMain.h"

// Placeholders until the publisher services land: the startup checks do nothing yet.
void TfrmMain::CreatePublisherClient() {}
void TfrmMain::btnNewsClick() {}
void TfrmMain::btnUpdateClick() {}
void TfrmMain::CheckForNewMessage() {}
void TfrmMain::CheckForUpdates(bool) {}
bool TfrmMain::DownloadToFile(const QByteArray&, const QString&) { return false; }
bool TfrmMain::FetchNewsList(const QByteArray&, const QByteArray&, const QByteArray&, const QByteArray&,
                             QByteArrayList&)
{
    return false;
}
bool TfrmMain::FetchLastNewsCode(const QByteArray&, const QByteArray&, const QByteArray&, const QByteArray&,
                                 QByteArray& Code, QByteArray&)
{
    Code.clear();
    return false;
}
void TfrmMain::ShowMessageHint(const QString&) {}
