#include "analysis/QuestionRun.h"

#include "analysis/ProfileRequest.h"
#include "analysis/QuestionBudget.h"
#include "analysis/TwoStepVerdict.h"
#include "util/FlagScope.h"
#include "util/HttpClient.h"
#include "util/UUtils.h"

#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <limits>

namespace {

constexpr int AbortCheckMs = 100;

// The wait a Retry-After field asks for, as people read it (the field is outside text: short).
QString RetryAfterText(const QByteArray& Value, const TKeyMask& Mask)
{
    const QString text = Mask.Excerpt(QString::fromLatin1(Value.trimmed()), 40);
    const bool seconds = std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
    return seconds ? QStringLiteral("%1 seconds").arg(text) : QStringLiteral("until %1").arg(text);
}

// Counts are read off the event loop's thread: a rule over a large answer (a JSON answer near the
// size cap takes a quarter of a second to parse) would otherwise keep Stop and Ctrl-C waiting. One
// thread keeps the answers in the order they came; at exit it finishes the answer in hand.
QThreadPool& CountReaders()
{
    struct TOneThreadPool : QThreadPool {
        TOneThreadPool() { setMaxThreadCount(1); }
    };
    static TOneThreadPool pool;
    return pool;
}

TCellAnswer CellOf(int Column, TCellOutcome Outcome, int HttpStatus, const QString& Reason)
{
    TCellAnswer cell;
    cell.SubItem = Column;
    cell.Result = {Outcome, HttpStatus, Reason};
    return cell;
}

TCellAnswer StoppedWhileRead(int Column)
{
    return CellOf(Column, TCellOutcome::Stopped, 0, QStringLiteral("Stopped while its count was read."));
}

TCellAnswer StoppedWhileWaiting(int Column)
{
    return CellOf(Column, TCellOutcome::Stopped, 0,
                  QStringLiteral("Stopped while waiting for the service to finish its task."));
}

// "30", "0.5": the seconds of a profile's time, as its file gives them.
QString SecondsText(int Milliseconds) { return QString::number(Milliseconds / 1000.0, 'g', 12); }

// An answer as the count readers read it: for the question that asked, and for each other query
// of the questions sharing its request.
struct TJudged {
    TAnswerVerdict Verdict;
    std::map<int, TCellAnswer> Others;
};

// The count of an answer for the question that asked and for the other queries sharing its request.
TJudged JudgeWithSharers(const TEngineProfile& Profile, int Query, const THttpResult& Answer, bool AboutTask,
                         const std::vector<int>& Others, const TKeyMask& Mask)
{
    TJudged judged{JudgeQuestionAnswer(Profile, Profile.Queries[size_t(Query)], Answer, AboutTask, Mask), {}};
    // Only a final answer fills the sharers' cells.
    if (judged.Verdict.TaskId.isEmpty() && !judged.Verdict.NotYet)
        for (const int other : Others)
            judged.Others[other] =
                JudgeQuestionAnswer(Profile, Profile.Queries[size_t(other)], Answer, AboutTask, Mask).Cell;
    return judged;
}

// An answer up to this size is read on the event loop's thread: it takes well under a millisecond
// (a rule's expression at most its own time limit), less than handing it to the reading thread and
// back, which cost a quarter of each question's time against a service that answers at once.
constexpr qsizetype ReadAtOnceBytes = 64 * 1024;

// The number a two-step run's task book knows a question by.
quint64 QuestionNumber(TRowHandle Row, int Query) { return (quint64(quint32(Row)) << 8) | quint64(quint8(Query)); }

} // namespace

struct TQuestionRun::TFlight {
    TWork Work;
    int Slot = 0;
    bool Done = false;
    THttpResult Answer;                               // filled when it came
    std::unique_ptr<QFutureWatcher<TJudged>> Reading; // its count being read
    TAnswerVerdict Verdict;                           // filled when the count was read
    std::map<int, TCellAnswer> Others;                // the answer read for the queries sharing it
    bool PastTimeLimit = false;                       // an ask about a task, ended at the task's time limit
};

TQuestionRun::TQuestionRun(TQuestionRunSetup Setup)
    : FSetup(std::move(Setup)), FProfile(std::make_shared<const TEngineProfile>(FSetup.Profile)),
      FKeyMask(std::make_shared<const TKeyMask>(FSetup.Key)), FState(FSetup.State)
{
    FSlotBusy.assign(size_t(std::clamp(FSetup.Profile.Parallel, 1, MaxParallel)), false);
}

TQuestionRun::~TQuestionRun() { AbortAll(); }

TRunResult TQuestionRun::Run(const std::vector<int>& Positions)
{
    FPositions = Positions;
    FSetup.Rows.GivenToRun(Positions);
    FState.FAbortRequested = false;
    FClock.start();
    const TFlagScope searching(FState.FSearching);
    if (!OnePageAtATime()) {
        // One page at a time, the gauge shows each page's download instead.
        FGaugeQuestions = qint64(Positions.size()) * qint64(FSetup.Profile.Queries.size());
        ShowGaugeMax();
        FSetup.View.SetGaugeValue(0);
    }
    // Closing the window only sets FAbortRequested: the wait for answers looks at it regularly.
    QTimer watch;
    watch.setInterval(AbortCheckMs);
    connect(&watch, &QTimer::timeout, &FLoop, [this] {
        if (Aborting()) FLoop.quit();
    });
    watch.start();

    for (;;) {
        HandleFinished();
        if (Aborting()) {
            // Stop ends the requests in flight. A refused key or the "stop" policy only starts
            // nothing new: the questions already on the wire are paid for, so their answers are taken.
            if (FState.FAbortRequested) AbortAll();
            StopWaitingTasks();
            StopQueuedWork();
            if (FFlights.empty() && FFinished.empty()) break;
        } else if (FBackoffMs > 0 && FFlights.empty()) {
            // A refusal under the "retry" policy: nothing new starts until the wait is over.
            const qint64 wait = std::exchange(FBackoffMs, 0);
            FSetup.Pacing.WaitForRetry(wait, [this] { return Aborting(); });
            continue;
        } else if (FBackoffMs == 0) {
            StartDuePolls();
            StartWhilePossible();
            if (FFlights.empty() && FFinished.empty() && FQueue.empty() && FWaiting.empty() && FPollsDue.empty()) break;
        }
        if (!FFinished.empty()) continue;
        if (!FFlights.empty() || !FWaiting.empty()) FLoop.exec();
    }

    ReleaseFinishedRow();
    if (!OnePageAtATime()) ShowEarlyEnd();
    return Ended();
}

TRunResult TQuestionRun::Ended() const
{
    // A failure wins over the "stop" policy: the run could not go on in any case, and it is what
    // the user must put right first.
    if (!FFileErrorText.isEmpty()) return RunFailure(TRunFailure::Failed, FFileErrorText);
    if (FKeyRefused) return RunFailure(TRunFailure::KeyRefused, KeyRefusedText(FSetup.Profile.Title));
    TRunEnd end;
    if (FStopOnBlocked) {
        end.Ending = TRunEnding::StoppedOnBlocked;
        end.BlockedWarning = BlockedStopText(FSetup.Tally.Of(TCellOutcome::Blocked), FSetup.Profile.Title);
    } else if (FState.FAbortRequested) {
        end.Ending = TRunEnding::Stopped;
    }
    return TRunResult::Success(std::move(end));
}

void TQuestionRun::ShowGaugeMax()
{
    const std::optional<qint64> limit = FSetup.Budget ? FSetup.Budget->Limit() : std::nullopt;
    FSetup.View.SetGaugeMax(limit ? std::min(FGaugeQuestions, *limit) : FGaugeQuestions);
}

void TQuestionRun::ShowEarlyEnd()
{
    // The last answer's "completed" text would say the run asked everything.
    if (FKeyRefused || !FFileErrorText.isEmpty()) return; // said already, and in the run's message
    if (FState.FAbortRequested) {
        FSetup.View.SetStatusText(QLatin1String(StatusAborted));
    } else if (FStopOnBlocked) {
        const int blocked = FSetup.Tally.Of(TCellOutcome::Blocked);
        FSetup.View.SetStatusText(QStringLiteral("The analysis was stopped: the search engine refused %1 %2.")
                                      .arg(blocked)
                                      .arg(blocked == 1 ? QStringLiteral("question") : QStringLiteral("questions")));
    } else if (FSetup.Budget && FSetup.Budget->HeldBack()) {
        FSetup.View.SetStatusText(
            QStringLiteral("The question limit was reached; the questions left are not asked yet."));
    }
}

void TQuestionRun::FillQueue()
{
    while (FQueue.empty() && FNextPosition < FPositions.size()) {
        if (OnePageAtATime()) {
            ReleaseFinishedRow();
            FSetup.View.ProcessMessages(); // the user's actions come in before every row
        }
        TTakenRow row;
        if (!FSetup.Rows.TakeRow(FPositions[FNextPosition++], row)) { // deleted meanwhile
            if (!OnePageAtATime()) {
                FGaugeQuestions -= qint64(FSetup.Profile.Queries.size());
                ShowGaugeMax();
            }
            continue;
        }
        TRowProgress& progress = FRows[row.Handle];
        progress.Row = row;
        const auto& queries = FSetup.Profile.Queries;
        std::vector<std::pair<TWork, TCellAnswer>> cached;
        int asking = 0;
        for (int query = 0; query < int(queries.size()); ++query) {
            const int column = queries[size_t(query)].Column;
            if (FSetup.Scope == TRunScope::CellsToAskAgain && !IsUnanswered(row.Outcomes[size_t(column)], true))
                continue;
            ++progress.Open;
            TWork work{row.Handle, query, 0, {}, 0, {}, false, {}};
            // One page at a time, every question is asked as it always was.
            if (!OnePageAtATime()) BuildRequest(work, row.Caption);
            if (ShareRequest(work, cached)) continue;
            FQueue.push_back(work);
            ++asking;
        }
        if (!OnePageAtATime() && asking < int(queries.size())) {
            // The gauge counts requests: a question that shares one is no step of its own.
            FGaugeQuestions -= qint64(queries.size()) - asking;
            ShowGaugeMax();
        }
        if (progress.Open == 0) {
            FRows.erase(row.Handle);
            FSetup.Rows.ReleaseRow(row.Handle);
        }
        // Written once the row's questions are counted: the last of them lets the row go.
        for (auto& [work, cell] : cached) Answer(work, std::move(cell));
    }
}

void TQuestionRun::BuildRequest(TWork& Work, const QByteArray& Keyword) const
{
    TBuiltRequest built =
        BuildProfileRequest(FSetup.Profile, FSetup.Profile.Queries[size_t(Work.Query)], Keyword, FSetup.Key);
    if (!built) return; // no identity: asked on its own, where it fails as it would
    PrepareQuestion(*built, FSetup.Profile);
    Work.Request = RequestIdentity(*built);
    Work.Built = std::make_shared<const THttpRequest>(std::move(*built));
}

bool TQuestionRun::ShareRequest(const TWork& Work, std::vector<std::pair<TWork, TCellAnswer>>& Cached)
{
    if (Work.Request.isEmpty()) return false;
    const auto [entry, added] = FShared.try_emplace(Work.Request);
    if (added) return false;
    TSharedRequest& shared = entry->second;
    TWork sharer = Work;
    sharer.Shared = true;
    sharer.Built.reset(); // never asked itself
    if (shared.Asking) {
        shared.Sharers.push_back(sharer);
        return true;
    }
    if (const auto cell = shared.Cells.find(Work.Query); cell != shared.Cells.end()) {
        Cached.emplace_back(sharer, cell->second);
        return true;
    }
    // Answered before, but no question of this query read it: asked again for this one.
    shared.Asking = true;
    return false;
}

void TQuestionRun::StartWhilePossible()
{
    for (;;) {
        // One page at a time, Stop is noticed after each answer and ends the row there; the next
        // row is not taken. A Stop that comes while the row is taken is the page fetcher's to notice.
        if (OnePageAtATime() && Aborting()) return;
        FillQueue();
        if (FQueue.empty() || (!OnePageAtATime() && Aborting())) return;
        const auto freeSlot = std::find(FSlotBusy.begin(), FSlotBusy.end(), false);
        if (freeSlot == FSlotBusy.end()) return;
        if (FSetup.Budget && FQueue.front().Tries == 0 &&
            !FSetup.Budget->Take(
                FSetup.Profile.CostOfRequest(FSetup.Profile.Queries[size_t(FQueue.front().Query)]).value_or(0))) {
            HoldBackUnaskedWork();
            continue;
        }

        const TWork work = FQueue.front();
        if (OnePageAtATime()) {
            FQueue.pop_front();
            AskPage(work);
            continue;
        }
        WaitBeforeFetch(FState.FFetchCount, FSetup.View.ShortDelay(), FSetup.View.LongDelay(), FSetup.Pacing);
        if (Aborting()) return;

        FQueue.pop_front();
        Start(work, int(freeSlot - FSlotBusy.begin()));
    }
}

void TQuestionRun::AskPage(const TWork& Work)
{
    const TEngineQuery& query = FSetup.Profile.Queries[size_t(Work.Query)];
    const TQueryAddress address = BuildQueryAddress(FSetup.Profile, query, FRows[Work.Row].Row.Caption, {});
    QByteArray page;
    const TFetchResult fetched = FSetup.Pages->FetchPage(address.Url, page);
    if (!fetched) {
        FFileErrorText = fetched.ErrorText;
        return;
    }
    Answer(Work, JudgeAnswer(FSetup.Profile, query, *fetched, *FKeyMask));
    // A failed fetch leaves the sub-item as it was; an answer gives way to the user's actions.
    if (*fetched) FSetup.View.ProcessMessages();
}

void TQuestionRun::ReleaseFinishedRow()
{
    if (FFinishedRow < 0) return;
    FSetup.Rows.ReleaseRow(std::exchange(FFinishedRow, -1));
}

void TQuestionRun::StartDuePolls()
{
    while (!FPollsDue.empty() && !Aborting()) {
        const auto freeSlot = std::find(FSlotBusy.begin(), FSlotBusy.end(), false);
        if (freeSlot == FSlotBusy.end()) return;
        const TWork work = FPollsDue.front();
        FPollsDue.pop_front();
        Start(work, int(freeSlot - FSlotBusy.begin()));
    }
}

void TQuestionRun::Start(const TWork& Work, int Slot)
{
    const TEngineQuery& query = FSetup.Profile.Queries[size_t(Work.Query)];
    THttpRequest request;
    if (Work.TaskId.isEmpty() && Work.Built) {
        request = *Work.Built;
    } else {
        // The same client, header rules and size cap for the question and for the asks about its task.
        TBuiltRequest built = Work.TaskId.isEmpty()
                                  ? BuildProfileRequest(FSetup.Profile, query, FRows[Work.Row].Row.Caption, FSetup.Key)
                                  : BuildTaskResultRequest(FSetup.Profile, query, Work.TaskId, FSetup.Key);
        if (!built) {
            Answer(Work, CellOf(query.Column, TCellOutcome::Failed, 0, built.ErrorText));
            return;
        }
        request = std::move(*built);
        PrepareQuestion(request, FSetup.Profile);
    }
    // An ask's address holds the service's task id, which may echo the key.
    FSetup.View.SetStatusText(
        FKeyMask->Hide(QLatin1String(StatusGettingUrl) + request.ShownUrl + QLatin1String("...")));

    auto flight = std::make_unique<TFlight>();
    flight->Work = Work;
    if (FSetup.Profile.TwoStep && Work.TaskId.isEmpty()) flight->Work.PostedAtMs = FClock.elapsed();
    flight->Slot = Slot;
    FSlotBusy[size_t(Slot)] = true;
    TFlight* raw = flight.get();
    const quint64 id = FSetup.Client->Start(request, [self = QPointer<TQuestionRun>(this), raw](THttpResult Result) {
        if (self) self->Judge(*raw, std::move(Result));
    });
    FFlights.emplace(id, std::move(flight));
    if (!Work.TaskId.isEmpty()) EndAskAtTimeLimit(id, Work);
}

void TQuestionRun::EndAskAtTimeLimit(quint64 Id, const TWork& Work)
{
    // The time limit holds while an ask is on the wire too: a service that stalls the ask does
    // not keep the task past it.
    const qint64 left = Work.PostedAtMs + FSetup.Profile.TwoStep->TimeLimitMs - FClock.elapsed();
    QTimer::singleShot(int(std::clamp<qint64>(left, 0, std::numeric_limits<int>::max())), Qt::PreciseTimer, this,
                       [this, Id] {
                           const auto flight = FFlights.find(Id);
                           // An answer that came in time is read and taken as it is.
                           if (flight == FFlights.end() || flight->second->Reading || flight->second->Done) return;
                           flight->second->PastTimeLimit = true;
                           FSetup.Client->Abort(Id);
                       });
}

TCellAnswer TQuestionRun::PastTimeLimitCell(const TWork& Work) const
{
    return CellOf(FSetup.Profile.Queries[size_t(Work.Query)].Column, TCellOutcome::Failed, 0,
                  QStringLiteral("The service did not finish the task within %1 seconds.")
                      .arg(SecondsText(FSetup.Profile.TwoStep->TimeLimitMs)));
}

void TQuestionRun::Judge(TFlight& Flight, THttpResult Result)
{
    Flight.Answer = std::move(Result);
    const bool aboutTask = !Flight.Work.TaskId.isEmpty();
    if (Flight.Answer->Aborted) {
        const TEngineQuery& query = FProfile->Queries[size_t(Flight.Work.Query)];
        Flight.Verdict.Cell = Flight.PastTimeLimit ? PastTimeLimitCell(Flight.Work)
                              : aboutTask          ? StoppedWhileWaiting(query.Column)
                                                   : JudgeAnswer(*FProfile, query, Flight.Answer, *FKeyMask);
        Flight.Done = true;
        TakeFinished();
        return;
    }
    // The other queries that share the request are read from the same answer on the same thread.
    std::vector<int> others;
    if (const auto shared = FShared.find(Flight.Work.Request);
        !Flight.Work.Request.isEmpty() && shared != FShared.end())
        for (const TWork& sharer : shared->second.Sharers)
            if (sharer.Query != Flight.Work.Query &&
                std::find(others.begin(), others.end(), sharer.Query) == others.end())
                others.push_back(sharer.Query);
    const auto take = [this, &Flight](TJudged Judged) {
        Flight.Verdict = std::move(Judged.Verdict);
        Flight.Others = std::move(Judged.Others);
        Flight.Done = true;
        TakeFinished();
    };
    if (Flight.Answer->Body.size() <= ReadAtOnceBytes) {
        take(JudgeWithSharers(*FProfile, Flight.Work.Query, Flight.Answer, aboutTask, others, *FKeyMask));
        return;
    }
    Flight.Reading = std::make_unique<QFutureWatcher<TJudged>>();
    connect(Flight.Reading.get(), &QFutureWatcherBase::finished, this,
            [&Flight, take] { take(Flight.Reading->result()); });
    Flight.Reading->setFuture(
        QtConcurrent::run(&CountReaders(), [profile = FProfile, mask = FKeyMask, query = Flight.Work.Query,
                                            answer = Flight.Answer, aboutTask, others] {
            return JudgeWithSharers(*profile, query, answer, aboutTask, others, *mask);
        }));
}

void TQuestionRun::TakeFinished()
{
    // Answers are taken in the order they came.
    for (auto flight = FFlights.begin(); flight != FFlights.end();) {
        if (!flight->second->Done) {
            ++flight;
            continue;
        }
        FSlotBusy[size_t(flight->second->Slot)] = false;
        FFinished.push_back(std::move(flight->second));
        flight = FFlights.erase(flight);
    }
    FLoop.quit();
}

void TQuestionRun::HandleFinished()
{
    if (FFinished.empty()) return;
    std::vector<std::unique_ptr<TFlight>> finished;
    finished.swap(FFinished);
    for (const auto& flight : finished) {
        const THttpResult& answer = flight->Answer;
        FSetup.View.SetStatusText(QLatin1String(answer.Ok         ? StatusCompleted
                                                : answer->Aborted ? StatusAborted
                                                                  : StatusConnectionError));
        TAnswerVerdict& verdict = flight->Verdict;
        if (!verdict.TaskId.isEmpty() || verdict.NotYet) {
            // Posted, or not ready yet: the task waits without holding a slot.
            TWork task = flight->Work;
            if (!verdict.TaskId.isEmpty()) {
                if (const TResult<> claim = FTaskBook.Claim(verdict.TaskId, QuestionNumber(task.Row, task.Query));
                    !claim) {
                    Answer(task, CellOf(FSetup.Profile.Queries[size_t(task.Query)].Column, TCellOutcome::Failed,
                                        answer->Status, claim.ErrorText));
                    continue;
                }
                task.TaskId = verdict.TaskId;
                task.Tries = 0;
            }
            WaitForTask(task);
            continue;
        }
        TCellAnswer cell = std::move(verdict.Cell);
        const bool blocked = cell.Result.Outcome == TCellOutcome::Blocked;
        if (blocked && FSetup.Profile.OnBlocked == TOnBlocked::Retry && flight->Work.Tries < MaxBlockedRetries &&
            !Aborting()) {
            const qint64 retryAfterMs = RetryAfterMs(answer->RetryAfter);
            if (retryAfterMs <= MaxRetryAfterSeconds * 1000) {
                // Asked again first, once the server's Retry-After or the long delay has passed.
                TWork again = flight->Work;
                ++again.Tries;
                (again.TaskId.isEmpty() ? FQueue : FPollsDue).push_front(again);
                const qint64 longDelayMs = WaitBoundMs(FSetup.View.LongDelay());
                FBackoffMs = std::max({FBackoffMs, retryAfterMs, longDelayMs, qint64(1)});
                FSetup.View.SetStatusText(
                    QStringLiteral("The search engine refused a question; asking again in %1 s...")
                        .arg((FBackoffMs + 999) / 1000));
                continue;
            }
            cell.Result.Reason += QStringLiteral(" The server asks to wait %1 before asking again, longer than the "
                                                 "%2 seconds the program waits.")
                                      .arg(RetryAfterText(answer->RetryAfter, *FKeyMask))
                                      .arg(MaxRetryAfterSeconds);
        }
        if (cell.KeyRefused) {
            FKeyRefused = true;
            // Not the connection error that the HTTP status alone would suggest.
            FSetup.View.SetStatusText(QLatin1String(StatusKeyRefused));
        }
        Answer(flight->Work, cell, &answer, &flight->Others);
        if (blocked && FSetup.Profile.OnBlocked == TOnBlocked::Stop) FStopOnBlocked = true;
    }
    if (FFlights.empty() && !FWaiting.empty())
        FSetup.View.SetStatusText(QStringLiteral("Waiting for the service to finish %1...")
                                      .arg(CountText(qint64(FWaiting.size()), "task", "tasks")));
    FSetup.View.ProcessMessages();
}

void TQuestionRun::Answer(const TWork& Work, TCellAnswer Cell, const THttpResult* Reply,
                          const std::map<int, TCellAnswer>* Judged)
{
    // Texts from outside (reason phrases, error texts) may echo the address, and the key with it.
    Cell.Result.Reason = FKeyMask->Hide(Cell.Result.Reason);
    Cell.Shared = Work.Shared;
    if (!Work.TaskId.isEmpty()) FTaskBook.Finish(Work.TaskId);
    FSetup.Rows.SetCellAnswer(Work.Row, Cell);
    // The tally and the gauge count requests; a shared answer is counted once, by the question that asked.
    if (Work.Shared) {
        FSetup.Tally.AddShared();
    } else {
        FSetup.Tally.Add(Cell.Result.Outcome);
        if (!OnePageAtATime()) FSetup.View.SetGaugeValue(++FDone);
    }
    if (FSetup.Answered) FSetup.Answered(Cell);
    const auto row = FRows.find(Work.Row);
    if (row != FRows.end() && --row->second.Open == 0) {
        FRows.erase(row);
        if (OnePageAtATime())
            FFinishedRow = Work.Row;
        else
            FSetup.Rows.ReleaseRow(Work.Row);
    }
    if (!Work.Shared) AnswerSharers(Work, Cell, Reply, Judged);
}

void TQuestionRun::AnswerSharers(const TWork& Work, const TCellAnswer& Cell, const THttpResult* Reply,
                                 const std::map<int, TCellAnswer>* Judged)
{
    const auto entry = FShared.find(Work.Request);
    if (Work.Request.isEmpty() || entry == FShared.end()) return;
    TSharedRequest& shared = entry->second;
    const std::vector<TWork> sharers = std::exchange(shared.Sharers, {});
    shared.Asking = false;
    // A stopped question was not answered: the identity is asked again by the next one that has it.
    const auto keep = [&shared](int Query, const TCellAnswer& Kept) {
        if (Kept.Result.Outcome != TCellOutcome::Stopped) shared.Cells[Query] = Kept;
    };
    keep(Work.Query, Cell);
    // An answer read by a rule is read by each query's own; anything else (refused, failed,
    // stopped) is the same for every question of the request.
    const bool read =
        Reply && (Cell.Result.Outcome == TCellOutcome::Counted || Cell.Result.Outcome == TCellOutcome::NoCount);
    for (const TWork& sharer : sharers) {
        const TEngineQuery& query = FSetup.Profile.Queries[size_t(sharer.Query)];
        TCellAnswer cell = Cell;
        if (sharer.Query != Work.Query && read) {
            if (Judged && Judged->count(sharer.Query))
                cell = Judged->at(sharer.Query);
            else // it joined while the answer was read
                cell = JudgeQuestionAnswer(*FProfile, query, *Reply, !Work.TaskId.isEmpty(), *FKeyMask).Cell;
        }
        cell.SubItem = query.Column;
        keep(sharer.Query, cell);
        Answer(sharer, cell);
    }
}

void TQuestionRun::DropSharers(const TWork& Work)
{
    const auto entry = FShared.find(Work.Request);
    if (Work.Request.isEmpty() || entry == FShared.end()) return;
    for (const TWork& sharer : entry->second.Sharers) {
        const auto row = FRows.find(sharer.Row);
        if (row != FRows.end() && --row->second.Open == 0) {
            FRows.erase(row);
            FSetup.Rows.ReleaseRow(sharer.Row);
        }
    }
    FShared.erase(entry);
}

void TQuestionRun::StopQueuedWork()
{
    // The questions of rows already taken that were never asked are marked stopped, so that
    // "ask again" finds them. After a refused key they stay not asked: the run did not stop them,
    // the key did, and they are asked once the key is right. So do they when no page file could
    // be made.
    if (FKeyRefused || !FFileErrorText.isEmpty()) DropQueuedWork();
    while (!FQueue.empty()) {
        const TWork work = FQueue.front();
        FQueue.pop_front();
        Answer(work, CellOf(FSetup.Profile.Queries[size_t(work.Query)].Column, TCellOutcome::Stopped, 0,
                            QString::fromLatin1(StoppedBeforeAskedReason)));
    }
}

void TQuestionRun::DropQueuedWork()
{
    for (const TWork& work : FQueue) {
        DropSharers(work);
        const auto row = FRows.find(work.Row);
        if (row != FRows.end() && --row->second.Open == 0) {
            FRows.erase(row);
            FSetup.Rows.ReleaseRow(work.Row);
        }
    }
    FQueue.clear();
}

void TQuestionRun::HoldBackUnaskedWork()
{
    // The question limit is reached: questions never asked stay not asked (not stopped), no row is
    // taken any more, and a refused question waiting to be asked again still is.
    FNextPosition = FPositions.size();
    std::deque<TWork> retries;
    std::copy_if(FQueue.begin(), FQueue.end(), std::back_inserter(retries),
                 [](const TWork& Work) { return Work.Tries > 0; });
    std::erase_if(FQueue, [](const TWork& Work) { return Work.Tries > 0; });
    DropQueuedWork();
    FQueue.swap(retries);
}

void TQuestionRun::WaitForTask(const TWork& Work)
{
    const TTwoStep& twoStep = *FSetup.Profile.TwoStep;
    const qint64 left = Work.PostedAtMs + twoStep.TimeLimitMs - FClock.elapsed();
    if (left <= 0) {
        Answer(Work, PastTimeLimitCell(Work));
        return;
    }
    // The last ask comes at the time limit, so a task finished just then is still taken.
    const quint64 wait = FNextWait++;
    FWaiting.emplace(wait, Work);
    QTimer::singleShot(int(std::min<qint64>(twoStep.IntervalMs, left)), Qt::PreciseTimer, this,
                       [this, wait] { TaskDue(wait); });
}

void TQuestionRun::TaskDue(quint64 Wait)
{
    const auto waiting = FWaiting.find(Wait);
    if (waiting == FWaiting.end()) return; // stopped meanwhile
    // Asked for from the run's loop, never from here: a slot chosen there may not be taken meanwhile.
    FPollsDue.push_back(waiting->second);
    FWaiting.erase(waiting);
    FLoop.quit();
}

void TQuestionRun::StopWaitingTasks()
{
    // Posted tasks were asked, whatever ended the run: stopped, so that asking again takes them.
    std::vector<TWork> tasks(FPollsDue.begin(), FPollsDue.end());
    for (const auto& waiting : FWaiting) tasks.push_back(waiting.second);
    FPollsDue.clear();
    FWaiting.clear();
    for (const TWork& task : tasks)
        Answer(task, StoppedWhileWaiting(FSetup.Profile.Queries[size_t(task.Query)].Column));
}

void TQuestionRun::AbortAll()
{
    std::vector<quint64> ids;
    bool abandoned = false;
    for (const auto& [id, flight] : FFlights) {
        if (!flight->Reading) {
            ids.push_back(id);
        } else if (!flight->Done) {
            // Its reader finishes on its own, for nobody: the run does not wait for it.
            flight->Reading.reset();
            flight->Verdict.Cell = StoppedWhileRead(FProfile->Queries[size_t(flight->Work.Query)].Column);
            flight->Answer->Aborted = true;
            flight->Done = abandoned = true;
        }
    }
    for (const quint64 id : ids) FSetup.Client->Abort(id); // its answer comes from the event loop
    if (abandoned) TakeFinished();
    // Tasks waiting for their interval are stopped by the run's loop, at once.
    if (!FWaiting.empty()) FLoop.quit();
}
