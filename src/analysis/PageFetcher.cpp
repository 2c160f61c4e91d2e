#include "analysis/PageFetcher.h"

#include "analysis/TempPageFile.h"
#include "util/HttpClient.h"
#include "util/TextFile.h"
#include "util/UUtils.h"

#include <QFile>

TPageFetcher::TPageFetcher(THttpClient& Client, TAnalysisView& View, TRunState State, TPacingServices& Pacing)
    : FClient(Client), FView(View), FState(State), FPacing(Pacing)
{
}

void TPageFetcher::WaitBeforeFetch()
{
    const int delay = ChooseDelaySeconds(FState.FFetchCount, FView.ShortDelay(), FView.LongDelay());
    const qint64 bound = WaitBoundMs(delay);
    if (bound > 0) FPacing.SleepMs(FPacing.RandomBelow(bound));
}

TFetchResult TPageFetcher::FetchPage(const QByteArray& Url, QByteArray& PageText)
{
    ++FState.FFetchCount;
    WaitBeforeFetch();
    // Stop pressed before the wait ended: no file, no request, status and gauge stay as they are.
    if (FState.FAbortRequested) return {};

    const int number = int(FPacing.RandomBelow(TempPageFileNumbers));
    TCreatedPageFile page = CreateTempPageFile(ProgramDataFolder(), number);
    if (!page) return {false, page.ErrorText, 0, {}};

    FLastStatus = 0;
    FLastError.clear();
    const bool ok = DownloadInto(Url, *page.File, PageText);
    page.File->close();
    // Only the file this call created is removed; it was created new, so it is ours.
    page.File->remove();
    return {ok, {}, FLastStatus, FLastError};
}

bool TPageFetcher::DownloadInto(const QByteArray& Url, QFile& PageFile, QByteArray& PageText)
{
    FView.SetStatusText(QLatin1String(StatusGettingUrl) + QString::fromLatin1(Url) + QLatin1String("..."));
    FView.SetGaugeValue(0);
    FClient.SetRequestHeader("Pragma", "no-cache");
    FClient.SetRequestHeader("Cache-Control", "no-cache");

    const THttpResult response = FClient.Get(Url, PageFile, MaxSearchPageSize);
    FLastStatus = response.Status;
    FLastError = response.ErrorText;
    bool written = PageFile.error() == QFileDevice::NoError;
    PageFile.close();
    written = written && PageFile.error() == QFileDevice::NoError;
    // A new connection for every fetch.
    FClient.Disconnect();
    if (!response.Ok || !written) return FailFetch(PageFile);

    if (FState.FAbortRequested) {
        FView.SetStatusText(QLatin1String(StatusAbortedAfterRequest));
        return false;
    }
    const FileReadResult read = ReadWholeFile(PageFile.fileName());
    if (!read) return FailFetch(PageFile);
    PageText = NormalizeLineEnds(read.Data);
    FView.SetStatusText(QLatin1String(StatusCompleted));
    return true;
}

bool TPageFetcher::FailFetch(QFile& PageFile)
{
    PageFile.close();
    FClient.Disconnect();
    FView.SetStatusText(QLatin1String(FState.FAbortRequested ? StatusAborted : StatusConnectionError));
    FView.ProcessMessages();
    return false;
}

void TPageFetcher::Stop()
{
    if (!FState.FSearching) return;
    FState.FAbortRequested = true;
    // Disconnecting is safe to repeat; the second call makes sure nothing is left pending.
    FClient.Disconnect();
    FClient.Disconnect();
    FState.FSearching = false;
    FView.SetGaugeValue(0);
    FView.SetStatusText(QLatin1String(StatusAborted));
    FView.ProcessMessages();
}

void TPageFetcher::WorkBegin(qint64 ExpectedTotal)
{
    FView.SetGaugeMax(ExpectedTotal);
    FView.SetGaugeValue(0);
    FView.ProcessMessages();
}

void TPageFetcher::Work(qint64 Transferred)
{
    // Closing the window only sets the flag; the transfer itself notices it here.
    if (FState.FAbortRequested) FClient.Disconnect();
    FView.SetGaugeValue(Transferred);
    FView.ProcessMessages();
}

void TPageFetcher::WorkEnd()
{
    FView.SetGaugeValue(FView.GaugeMax());
    FView.ProcessMessages();
}
