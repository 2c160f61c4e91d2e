#pragma once
// A run with asynchronous requests on the calling thread: up to the profile's "parallel" requests
// in flight at once, every answer written into its own cell whatever order the answers come in.
// Each request is paced like a fetch of the page fetcher (it counts towards the long delay, and
// waits a random time below the applicable delay before it starts). Used by the session for every
// profile but the built-in one.

#include "analysis/AnalysisRun.h"
#include "analysis/EngineProfile.h"
#include "analysis/Pacing.h"
#include "analysis/PageFetcher.h"

#include <QByteArray>
#include <QEventLoop>
#include <QObject>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QNetworkAccessManager;
class QNetworkCookieJar;
class QNetworkReply;

// Qt opens at most six HTTP/1.1 connections per host and manager; more requests in flight to one
// host need more managers.
constexpr int ConnectionsPerManager = 6;
// An answer larger than this is cut off and counts as failed.
constexpr qint64 MaxAnswerBytes = 16 * 1024 * 1024;

struct TParallelRunSetup {
    TRunState State;
    TAnalysisView& View;
    TPacingServices& Pacing;
    TSessionRows& Rows;
    const TEngineProfile& Profile;
    const QByteArray& Key;
    TRunScope Scope;
    TOutcomeTally& Tally;
    std::function<void()> TallyChanged;
    QNetworkCookieJar* Cookies; // shared by the managers, kept by the caller
};

class TParallelRun : public QObject {
    Q_OBJECT
public:
    explicit TParallelRun(TParallelRunSetup Setup);
    ~TParallelRun() override;

    // Asks the questions of the rows at Positions (the caller has made the start checks).
    TRunResult Run(const std::vector<int>& Positions);
    // Ends every request in flight at once (Stop).
    void AbortAll();
    int InFlight() const { return int(FFlights.size()); }

private:
    struct TWork {
        TRowHandle Row = -1;
        int Query = 0; // index into the profile's queries
        int Tries = 0;
    };
    struct TFlight;
    struct TRowProgress {
        TTakenRow Row;
        int Open = 0; // questions not answered yet
    };

    bool Aborting() const { return FState.FAbortRequested || FStopOnBlocked; }
    // Takes rows until work is queued or no position is left.
    void FillQueue();
    void StartWhilePossible();
    void Start(const TWork& Work, int Slot);
    void OnFinished(QNetworkReply* Reply);
    void HandleFinished();
    void Answer(const TWork& Work, const TCellVerdict& Verdict);
    void StopQueuedWork();

    TParallelRunSetup FSetup;
    TRunState FState;
    std::vector<QNetworkAccessManager*> FManagers;
    std::vector<bool> FSlotBusy;
    std::vector<int> FPositions;
    size_t FNextPosition = 0;
    std::deque<TWork> FQueue;
    std::map<TRowHandle, TRowProgress> FRows;
    std::map<QNetworkReply*, std::unique_ptr<TFlight>> FFlights;
    std::vector<std::unique_ptr<TFlight>> FFinished;
    qint64 FBackoffMs = 0;
    bool FStopOnBlocked = false;
    int FDone = 0;
    QEventLoop FLoop;
};
