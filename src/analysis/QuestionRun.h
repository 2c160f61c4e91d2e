#pragma once
// A run with asynchronous requests on the calling thread: up to the profile's "parallel" requests
// in flight at once, every answer written into its own cell whatever order the answers come in.
// Each request is paced like a fetch of the page fetcher (it counts towards the long delay, and
// waits a random time below the applicable delay before it starts). Used by the session for every
// profile but the built-in one.
//
// A two-step profile's question posts a task; its result is then asked for at the profile's
// interval until it is ready, has failed or the time limit since the post has passed. A task that
// waits holds no slot (only its asks in flight do), and the waits are timers on the run's event
// loop, so Stop ends the run at once with every waiting task stopped.

#include "analysis/AnalysisRun.h"
#include "analysis/EngineProfile.h"
#include "analysis/Pacing.h"
#include "analysis/PageFetcher.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QObject>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class THttpClient;
class TQuestionBudget;
struct THttpResult;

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
    THttpClient& Client; // sends every question; its cookies live as long as it does
    TQuestionBudget* Budget = nullptr; // limits the questions asked (a refused one asked again counts once)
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
        // Two-step: the task the question posted, whose result is asked for (empty: the question).
        QByteArray TaskId;
        qint64 PostedAtMs = 0; // on the run's clock
    };
    struct TFlight;
    struct TRowProgress {
        TTakenRow Row;
        int Open = 0; // questions not answered yet
    };

    bool Aborting() const { return FState.FAbortRequested || FStopOnBlocked || FKeyRefused; }
    // Takes rows until work is queued or no position is left.
    void FillQueue();
    void StartWhilePossible();
    // Asks for the results of the tasks whose wait is over, while slots are free.
    void StartDuePolls();
    void Start(const TWork& Work, int Slot);
    // Reads the count of an answer that came, on a count reader's thread.
    void Judge(TFlight& Flight, THttpResult Result);
    void TakeFinished();
    void HandleFinished();
    void Answer(const TWork& Work, TCellAnswer Cell);
    void StopQueuedWork();
    void HoldBackUnaskedWork();
    // Waits the interval (at most until the time limit) before the task's result is asked for.
    void WaitForTask(const TWork& Work);
    void TaskDue(quint64 Wait);
    void StopWaitingTasks();

    TParallelRunSetup FSetup;
    // The profile as the count readers see it: they may finish after the run has ended.
    std::shared_ptr<const TEngineProfile> FProfile;
    TRunState FState;
    std::vector<bool> FSlotBusy;
    std::vector<int> FPositions;
    size_t FNextPosition = 0;
    std::deque<TWork> FQueue;
    std::map<quint64, TWork> FWaiting; // tasks in their interval, by wait number
    quint64 FNextWait = 0;
    std::deque<TWork> FPollsDue; // tasks whose result is to be asked for once a slot is free
    QElapsedTimer FClock;
    std::map<TRowHandle, TRowProgress> FRows;
    std::map<quint64, std::unique_ptr<TFlight>> FFlights; // by the client's request id
    std::vector<std::unique_ptr<TFlight>> FFinished;
    qint64 FBackoffMs = 0;
    bool FStopOnBlocked = false;
    bool FKeyRefused = false; // the engine refused the key: the run ends at once
    int FDone = 0;
    QEventLoop FLoop;
};
