#pragma once
// The one run of every profile: a queue of questions over the selected rows that owns the scope
// (every cell, or the cells to ask again), the question limit, Stop and the stopped-marking, the
// blocked policies, the refused key and the tally. Rows are taken one by one as the queue needs
// them; every answer goes into its own cell whatever order the answers come in.
//
// It asks through one of two transports:
// - the HTTP client, asynchronously on the calling thread: up to the profile's "parallel"
//   requests in flight, each paced like a fetch of the page fetcher (it counts towards the long
//   delay and waits a random time below the applicable delay before it starts), each answer's
//   count read on a worker thread;
// - the page fetcher, one page at a time (the built-in google-classic in its classic form): the
//   fetcher paces, shows the status texts and the gauge and gives way to the user's actions during
//   the request; the queue lets the user's actions in before every row and after every answer,
//   and a Stop noticed there marks the rest of the row stopped.
//
// A two-step profile's question posts a task; its result is then asked for at the profile's
// interval until it is ready, has failed or the time limit since the post has passed. A task that
// waits holds no slot (only its asks in flight do), and the waits are timers on the run's event
// loop, so Stop ends the run at once with every waiting task stopped.

#include "analysis/AnalysisRun.h"
#include "analysis/EngineProfile.h"
#include "analysis/Pacing.h"
#include "analysis/PageFetcher.h"
#include "analysis/TaskBook.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QObject>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

class THttpClient;
struct THttpRequest;
class TQuestionBudget;

struct TQuestionRunSetup {
    TRunState& State; // the session's
    TAnalysisView& View;
    TPacingServices& Pacing;
    TSessionRows& Rows;
    const TEngineProfile& Profile;
    const QByteArray& Key;
    TRunScope Scope;
    TOutcomeTally& Tally;
    std::function<void(const TCellAnswer&)> Answered; // after each cell's answer is written and counted
    // The transport: exactly one of the two. The client's cookies live as long as it does.
    THttpClient* Client = nullptr;
    TPageFetcher* Pages = nullptr;
    TQuestionBudget* Budget = nullptr; // limits the questions asked (a refused one asked again counts once)
};

class TQuestionRun : public QObject {
    Q_OBJECT
public:
    explicit TQuestionRun(TQuestionRunSetup Setup);
    ~TQuestionRun() override;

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
        // The identity of the question's request (empty: not shared). The first question of an
        // identity asks; the others of the run share its answer.
        QByteArray Request;
        bool Shared = false; // answered from another question's answer: never asked itself
        // The question's request as built for its identity, made ready for the wire (empty: built
        // when it is asked).
        std::shared_ptr<const THttpRequest> Built;
    };
    // The questions of one request identity.
    struct TSharedRequest {
        std::vector<TWork> Sharers;       // waiting for the answer of the question that asks
        std::map<int, TCellAnswer> Cells; // the answer as each query's rule read it, once it came
        bool Asking = true;               // a question of the identity is queued, on the wire or waits for its task
    };
    struct TFlight;
    struct TRowProgress {
        TTakenRow Row;
        int Open = 0; // questions not answered yet
    };

    bool Aborting() const
    {
        return FState.FAbortRequested || FStopOnBlocked || FKeyRefused || !FFileErrorText.isEmpty();
    }
    bool OnePageAtATime() const { return FSetup.Pages != nullptr; }
    // The gauge's maximum: the questions of the rows not taken yet, less those of the rows taken
    // that are out of the scope, at most the question limit.
    void ShowGaugeMax();
    // The status text of a run that ended before it asked everything in its scope.
    void ShowEarlyEnd();
    // How the run ended, once nothing is in flight.
    TRunResult Ended() const;
    // Takes rows until work is queued or no position is left.
    void FillQueue();
    // Builds Work's request once, for its identity and for the wire.
    void BuildRequest(TWork& Work, const QByteArray& Keyword) const;
    void StartWhilePossible();
    // Asks for the results of the tasks whose wait is over, while slots are free.
    void StartDuePolls();
    void Start(const TWork& Work, int Slot);
    // Asks one question through the page fetcher and writes its answer.
    void AskPage(const TWork& Work);
    // One page at a time, a row is let go once the next is due or the run ends, as it always was.
    void ReleaseFinishedRow();
    // Reads the count of an answer that came, on a count reader's thread.
    void Judge(TFlight& Flight, THttpResult Result);
    void TakeFinished();
    void HandleFinished();
    // Writes Work's cell, and for the question that asked a shared request the cells of the
    // questions sharing it: each read by its own query's rule (Judged holds those read already).
    void Answer(const TWork& Work, TCellAnswer Cell, const THttpResult* Reply = nullptr,
                const std::map<int, TCellAnswer>* Judged = nullptr);
    void AnswerSharers(const TWork& Work, const TCellAnswer& Cell, const THttpResult* Reply,
                       const std::map<int, TCellAnswer>* Judged);
    // Work shares a request already asked or being asked: it waits for that answer or takes it
    // (Cached). False: Work asks its request itself.
    bool ShareRequest(const TWork& Work, std::vector<std::pair<TWork, TCellAnswer>>& Cached);
    // Lets go of the sharers of a question that is dropped without an answer.
    void DropSharers(const TWork& Work);
    void StopQueuedWork();
    // Lets go of the queued questions without an answer: they stay not asked.
    void DropQueuedWork();
    void HoldBackUnaskedWork();
    // Waits the interval (at most until the time limit) before the task's result is asked for.
    void WaitForTask(const TWork& Work);
    void TaskDue(quint64 Wait);
    // Ends the ask Id about Work's task if it is still on the wire at the task's time limit.
    void EndAskAtTimeLimit(quint64 Id, const TWork& Work);
    TCellAnswer PastTimeLimitCell(const TWork& Work) const;
    void StopWaitingTasks();

    TQuestionRunSetup FSetup;
    // The profile as the count readers see it: they may finish after the run has ended.
    std::shared_ptr<const TEngineProfile> FProfile;
    // The key's forms, built once: every reason of the run is masked with it (the readers too).
    std::shared_ptr<const TKeyMask> FKeyMask;
    TRunState& FState;
    std::vector<bool> FSlotBusy;
    std::vector<int> FPositions;
    size_t FNextPosition = 0;
    std::deque<TWork> FQueue;
    std::map<quint64, TWork> FWaiting; // tasks in their interval, by wait number
    quint64 FNextWait = 0;
    std::deque<TWork> FPollsDue;                            // tasks whose result is to be asked for once a slot is free
    TTaskBook FTaskBook;                                    // which question each task id of the run belongs to
    std::unordered_map<QByteArray, TSharedRequest> FShared; // by request identity
    QElapsedTimer FClock;
    std::map<TRowHandle, TRowProgress> FRows;
    std::map<quint64, std::unique_ptr<TFlight>> FFlights; // by the client's request id
    std::vector<std::unique_ptr<TFlight>> FFinished;
    qint64 FBackoffMs = 0;
    bool FStopOnBlocked = false;
    bool FKeyRefused = false;     // the engine refused the key: the run ends at once
    QString FFileErrorText;       // the page file could not be created: the run cannot go on
    TRowHandle FFinishedRow = -1; // one page at a time: answered, let go when the next row is due
    int FDone = 0;
    qint64 FGaugeQuestions = 0; // what the gauge counts towards
    QEventLoop FLoop;
};
