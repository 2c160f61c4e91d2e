#include "analysis/PageFetcher.h"

#include "analysis/TempPageFile.h"
#include "util/HttpClient.h"
#include "util/TextFile.h"
#include "util/UUtils.h"

#include <QFile>

TPageFetcher::TPageFetcher(THttpClient& Client, TAnalysisView& View, TRunState& State, TPacingServices& Pacing)
    : FClient(Client), FView(View), FState(State), FPacing(Pacing)
{
}

TFetchResult TPageFetcher::FetchPage(const QByteArray& Url, QByteArray& PageText)
{
    WaitBeforeFetch(FState.FFetchCount, FView.ShortDelay(), FView.LongDelay(), FPacing);
    // Stop pressed before the wait ended: no file, no request, status and gauge stay as they are.
    if (FState.FAbortRequested) {
        THttpResult stopped;
        stopped->Aborted = true;
        return TFetchResult::Success(std::move(stopped));
    }

    const int number = int(FPacing.RandomBelow(TempPageFileNumbers));
    TCreatedPageFile page = CreateTempPageFile(ProgramDataFolder(), number);
    if (!page) return TFetchResult::Failure(page.ErrorText);

    THttpResult answer = DownloadInto(Url, *page.Value);
    if (answer) PageText = answer->Body;
    page.Value->close();
    // Only the file this call created is removed; it was created new, so it is ours.
    page.Value->remove();
    return TFetchResult::Success(std::move(answer));
}

THttpResult TPageFetcher::DownloadInto(const QByteArray& Url, QFile& PageFile)
{
    FView.SetStatusText(QLatin1String(StatusGettingUrl) + QString::fromLatin1(Url) + QLatin1String("..."));
    FView.SetGaugeValue(0);

    THttpRequest request = GetRequest(Url, MaxSearchPageSize);
    request.Headers = SearchRequestHeaders;
    THttpResult result = FClient.Send(request, PageFile);
    bool written = PageFile.error() == QFileDevice::NoError;
    PageFile.close();
    written = written && PageFile.error() == QFileDevice::NoError;
    // A new connection for every fetch.
    FClient.Disconnect();
    const bool ok = result.Ok && written;
    // Success is said only once the page is read back; whatever else the transport said stays.
    result.Ok = false;
    result->Aborted = FState.FAbortRequested;
    if (!ok) return FailFetch(PageFile, std::move(result));

    if (FState.FAbortRequested) {
        FView.SetStatusText(QLatin1String(StatusAbortedAfterRequest));
        return result;
    }
    const FileReadResult read = ReadWholeFile(PageFile.fileName());
    if (!read) return FailFetch(PageFile, std::move(result));
    result.Ok = true;
    result->Body = NormalizeLineEnds(read.Value);
    FView.SetStatusText(QLatin1String(StatusCompleted));
    return result;
}

THttpResult TPageFetcher::FailFetch(QFile& PageFile, THttpResult Result)
{
    PageFile.close();
    FClient.Disconnect();
    FView.SetStatusText(QLatin1String(FState.FAbortRequested ? StatusAborted : StatusConnectionError));
    FView.ProcessMessages();
    return Result;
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
