#pragma once
// Downloads one search result page at the user's pace: waits a random time below the applicable
// delay, downloads the page into a temporary file, reads it back as text and removes the file.
// It shows its progress through a small view (status text, gauge) and gives way to Stop through
// the run state of its session.

#include "analysis/Pacing.h"
#include "util/HttpClient.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

class QFile;
class THttpClient;

// What the fetcher and the run need from the window.
class TAnalysisView {
public:
    virtual ~TAnalysisView() = default;
    virtual void SetStatusText(const QString& Text) = 0;
    virtual void SetGaugeMax(qint64 Max) = 0;
    virtual qint64 GaugeMax() const = 0;
    virtual void SetGaugeValue(qint64 Value) = 0;
    // Handles the user's pending actions (Stop, closing the window, grid commands) in place.
    virtual void ProcessMessages() = 0;
    // The two delays in whole seconds: the short one and the one for every hundredth fetch.
    virtual int ShortDelay() const = 0;
    virtual int LongDelay() const = 0;
};

// The state of a run. The analysis session owns it; the page fetcher and the question queue work
// on the session's, and Stop and closing the window reach it through the session.
struct TRunState {
    bool FAbortRequested = false; // Stop was pressed or the window is closing
    bool FSearching = false;      // an analysis run is in progress
    int32_t FFetchCount = 0;      // page fetches since Analyze was last pressed
};

// One page: a failure when the temporary page file could not be created (the run cannot go on);
// else the transport's answer (Ok: downloaded and read; Body: the page text; Aborted: Stop came
// before or during the request).
using TFetchResult = TResult<THttpResult>;

inline constexpr char StatusGettingUrl[] = "Getting URL: ";
inline constexpr char StatusCompleted[] = "Process completed sucessfull!";
// The request completed, but Stop came meanwhile.
inline constexpr char StatusAbortedAfterRequest[] = "Process aborted by user.";
// The request failed after Stop, or Stop was pressed (the program has always spelt it this way).
inline constexpr char StatusAborted[] = "Proccess aborted by user.";
inline constexpr char StatusConnectionError[] = "Connection error, check if you are connected and url exists.";

class TPageFetcher {
public:
    TPageFetcher(THttpClient& Client, TAnalysisView& View, TRunState& State, TPacingServices& Pacing);

    // Downloads Url and, only on success, assigns its text to PageText and to the result's Body
    // (lines rejoined with CR LF, cut at the first NUL byte). The page file lives in the
    // executable's folder for the call only.
    TFetchResult FetchPage(const QByteArray& Url, QByteArray& PageText);

    // The Stop button: ends a run in progress at once; does nothing when no run is in progress.
    void Stop();

    // Progress of the search client.
    void WorkBegin(qint64 ExpectedTotal);
    void Work(qint64 Transferred);
    void WorkEnd();

    TAnalysisView& View() { return FView; }
    TRunState& State() { return FState; }
    TPacingServices& Pacing() { return FPacing; }

private:
    // The transport's answer, Ok only when the page was downloaded, Stop did not come meanwhile,
    // and the page file was read back.
    THttpResult DownloadInto(const QByteArray& Url, QFile& PageFile);
    // Shows the failed fetch and hands back its answer.
    THttpResult FailFetch(QFile& PageFile, THttpResult Result);

    THttpClient& FClient;
    TAnalysisView& FView;
    TRunState& FState;
    TPacingServices& FPacing;
};
