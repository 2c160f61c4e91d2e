#include "analysis/ParallelRun.h"

#include "analysis/ProfileRequest.h"
#include "analysis/QuestionBudget.h"
#include "util/FlagScope.h"
#include "util/HttpClient.h"

#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace {

constexpr int AbortCheckMs = 100;

// The wait a Retry-After field asks for, as people read it (the field is outside text: short).
QString RetryAfterText(const QByteArray& Value)
{
    const QString text = QString::fromLatin1(Value.trimmed().left(40));
    const bool seconds = std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
    return seconds ? QStringLiteral("%1 seconds").arg(text) : QStringLiteral("until %1").arg(text);
}

// Counts are read off the event loop's thread: a rule over a large answer (a JSON answer near the
// size cap takes a quarter of a second to parse) would otherwise keep Stop and Ctrl-C waiting. One
// thread keeps the answers in the order they came; at exit it finishes the answer in hand.
QThreadPool& CountReaders()
{
    static QThreadPool pool;
    static const bool once = [] {
        pool.setMaxThreadCount(1);
        return true;
    }();
    Q_UNUSED(once);
    return pool;
}

TCellAnswer StoppedWhileRead(int Column)
{
    TCellAnswer cell;
    cell.SubItem = Column;
    cell.Result = {TCellOutcome::Stopped, 0, QStringLiteral("Stopped while its count was read.")};
    return cell;
}

} // namespace

struct TParallelRun::TFlight {
    TWork Work;
    int Slot = 0;
    bool Done = false;
    THttpResult Answer;                              // filled when it came
    std::unique_ptr<QFutureWatcher<TCellAnswer>> Reading; // its count being read
    TCellAnswer Cell;                                // filled when the count was read
};

TParallelRun::TParallelRun(TParallelRunSetup Setup)
    : FSetup(std::move(Setup)), FProfile(std::make_shared<const TEngineProfile>(FSetup.Profile)), FState(FSetup.State)
{
    FSlotBusy.assign(size_t(std::clamp(FSetup.Profile.Parallel, 1, MaxParallel)), false);
}

TParallelRun::~TParallelRun() { AbortAll(); }

TRunResult TParallelRun::Run(const std::vector<int>& Positions)
{
    FPositions = Positions;
    FState.FAbortRequested = false;
    const TFlagScope searching(FState.FSearching);
    FSetup.View.SetGaugeMax(qint64(Positions.size()) * qint64(FSetup.Profile.Queries.size()));
    FSetup.View.SetGaugeValue(0);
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
            AbortAll();
            StopQueuedWork();
            if (FFlights.empty() && FFinished.empty()) break;
        } else if (FBackoffMs > 0 && FFlights.empty()) {
            // A refusal under the "retry" policy: nothing new starts until the wait is over.
            const qint64 wait = std::exchange(FBackoffMs, 0);
            FSetup.Pacing.WaitForRetry(wait, [this] { return Aborting(); });
            continue;
        } else if (FBackoffMs == 0) {
            StartWhilePossible();
            if (FFlights.empty() && FFinished.empty() && FQueue.empty()) break;
        }
        if (!FFinished.empty()) continue;
        if (!FFlights.empty()) FLoop.exec();
    }

    TRunResult result;
    if (FKeyRefused) {
        result.KeyRefused = true;
        result.ErrorText = KeyRefusedText(FSetup.Profile.Title);
    } else if (FStopOnBlocked) {
        result.StoppedOnBlocked = true;
        result.WarningText = BlockedStopText(FSetup.Tally.Of(TCellOutcome::Blocked), FSetup.Profile.Title);
    }
    return result;
}

void TParallelRun::FillQueue()
{
    while (FQueue.empty() && FNextPosition < FPositions.size()) {
        TTakenRow row;
        if (!FSetup.Rows.TakeRow(FPositions[FNextPosition++], row)) continue; // deleted meanwhile
        TRowProgress& progress = FRows[row.Handle];
        progress.Row = row;
        const auto& queries = FSetup.Profile.Queries;
        for (int query = 0; query < int(queries.size()); ++query) {
            const int column = queries[size_t(query)].Column;
            if (FSetup.Scope == TRunScope::CellsToAskAgain && !AskedAgain(row.Outcomes[size_t(column)])) continue;
            FQueue.push_back({row.Handle, query, 0});
            ++progress.Open;
        }
        if (progress.Open == 0) {
            FRows.erase(row.Handle);
            FSetup.Rows.ReleaseRow(row.Handle);
        }
    }
}

void TParallelRun::StartWhilePossible()
{
    for (;;) {
        FillQueue();
        if (FQueue.empty() || Aborting()) return;
        const auto freeSlot = std::find(FSlotBusy.begin(), FSlotBusy.end(), false);
        if (freeSlot == FSlotBusy.end()) return;
        if (FSetup.Budget && FQueue.front().Tries == 0 && !FSetup.Budget->Take()) {
            HoldBackUnaskedWork();
            continue;
        }

        // Paced like every fetch: counted, then a random wait below the applicable delay.
        ++FState.FFetchCount;
        const int delay = ChooseDelaySeconds(FState.FFetchCount, FSetup.View.ShortDelay(), FSetup.View.LongDelay());
        if (const qint64 bound = WaitBoundMs(delay); bound > 0) FSetup.Pacing.SleepMs(FSetup.Pacing.RandomBelow(bound));
        if (Aborting()) return;

        const TWork work = FQueue.front();
        FQueue.pop_front();
        Start(work, int(freeSlot - FSlotBusy.begin()));
    }
}

void TParallelRun::Start(const TWork& Work, int Slot)
{
    const TEngineQuery& query = FSetup.Profile.Queries[size_t(Work.Query)];
    TBuiltRequest built = BuildProfileRequest(FSetup.Profile, query, FRows[Work.Row].Row.Caption, FSetup.Key);
    if (!built) {
        TCellAnswer cell;
        cell.SubItem = query.Column;
        cell.Result = {TCellOutcome::Failed, 0, built.ErrorText};
        Answer(Work, cell);
        return;
    }
    THttpRequest request = std::move(*built.Request);
    FSetup.View.SetStatusText(QLatin1String(StatusGettingUrl) + request.ShownUrl + QLatin1String("..."));
    // The search headers, unless the profile names a header of its own by that name.
    QList<QPair<QByteArray, QByteArray>> headers = SearchRequestHeaders;
    for (const auto& header : request.Headers)
        headers.removeIf([&header](const auto& Fixed) { return Fixed.first.compare(header.first, Qt::CaseInsensitive) == 0; });
    request.Headers = headers + request.Headers;
    request.MaxBodySize = FSetup.Profile.BuiltIn ? MaxSearchPageSize : MaxServiceAnswerSize;

    auto flight = std::make_unique<TFlight>();
    flight->Work = Work;
    flight->Slot = Slot;
    FSlotBusy[size_t(Slot)] = true;
    TFlight* raw = flight.get();
    const quint64 id = FSetup.Client.Start(request, [self = QPointer<TParallelRun>(this), raw](THttpResult Result) {
        if (self) self->Judge(*raw, std::move(Result));
    });
    FFlights.emplace(id, std::move(flight));
}

void TParallelRun::Judge(TFlight& Flight, THttpResult Result)
{
    TFlight& flight = Flight;
    flight.Answer = std::move(Result);
    if (flight.Answer.Aborted) {
        flight.Cell = JudgeAnswer(*FProfile, FProfile->Queries[size_t(flight.Work.Query)], flight.Answer);
        flight.Done = true;
        TakeFinished();
        return;
    }
    flight.Reading = std::make_unique<QFutureWatcher<TCellAnswer>>();
    connect(flight.Reading.get(), &QFutureWatcherBase::finished, this, [this, &flight] {
        flight.Cell = flight.Reading->result();
        flight.Done = true;
        TakeFinished();
    });
    flight.Reading->setFuture(QtConcurrent::run(
        &CountReaders(), [profile = FProfile, query = flight.Work.Query, answer = flight.Answer] {
            return JudgeAnswer(*profile, profile->Queries[size_t(query)], answer);
        }));
}

void TParallelRun::TakeFinished()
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

void TParallelRun::HandleFinished()
{
    if (FFinished.empty()) return;
    std::vector<std::unique_ptr<TFlight>> finished;
    finished.swap(FFinished);
    for (const auto& flight : finished) {
        const THttpResult& answer = flight->Answer;
        FSetup.View.SetStatusText(QLatin1String(answer.Ok        ? StatusCompleted
                                                : answer.Aborted ? StatusAborted
                                                                 : StatusConnectionError));
        TCellAnswer cell = std::move(flight->Cell);
        const bool blocked = cell.Result.Outcome == TCellOutcome::Blocked;
        if (blocked && FSetup.Profile.OnBlocked == TOnBlocked::Retry && flight->Work.Tries < MaxBlockedRetries &&
            !Aborting()) {
            const qint64 retryAfterMs = RetryAfterMs(answer.RetryAfter);
            if (retryAfterMs <= MaxRetryAfterSeconds * 1000) {
                // Asked again first, once the server's Retry-After or the long delay has passed.
                TWork again = flight->Work;
                ++again.Tries;
                FQueue.push_front(again);
                const qint64 longDelayMs = WaitBoundMs(FSetup.View.LongDelay());
                FBackoffMs = std::max({FBackoffMs, retryAfterMs, longDelayMs, qint64(1)});
                FSetup.View.SetStatusText(
                    QStringLiteral("The search engine refused a question; asking again in %1 s...")
                        .arg((FBackoffMs + 999) / 1000));
                continue;
            }
            cell.Result.Reason += QStringLiteral(" The server asks to wait %1 before asking again, longer than the "
                                                 "%2 seconds the program waits.")
                                      .arg(RetryAfterText(answer.RetryAfter))
                                      .arg(MaxRetryAfterSeconds);
        }
        if (cell.KeyRefused) FKeyRefused = true;
        Answer(flight->Work, cell);
        if (blocked && FSetup.Profile.OnBlocked == TOnBlocked::Stop) FStopOnBlocked = true;
    }
    FSetup.View.ProcessMessages();
}

void TParallelRun::Answer(const TWork& Work, TCellAnswer Cell)
{
    // Texts from outside (reason phrases, error texts) may echo the address, and the key with it.
    Cell.Result.Reason = HideKey(Cell.Result.Reason, FSetup.Key);
    FSetup.Rows.SetCellAnswer(Work.Row, Cell);
    FSetup.Tally.Add(Cell.Result.Outcome);
    FSetup.View.SetGaugeValue(++FDone);
    FSetup.TallyChanged();
    const auto row = FRows.find(Work.Row);
    if (row != FRows.end() && --row->second.Open == 0) {
        FRows.erase(row);
        FSetup.Rows.ReleaseRow(Work.Row);
    }
}

void TParallelRun::StopQueuedWork()
{
    // The questions of rows already taken that were never asked are marked stopped, so that
    // "ask again" finds them. After a refused key they stay not asked: the run did not stop them,
    // the key did, and they are asked once the key is right.
    if (FKeyRefused) {
        for (const TWork& work : FQueue) {
            const auto row = FRows.find(work.Row);
            if (row != FRows.end() && --row->second.Open == 0) {
                FRows.erase(row);
                FSetup.Rows.ReleaseRow(work.Row);
            }
        }
        FQueue.clear();
    }
    while (!FQueue.empty()) {
        const TWork work = FQueue.front();
        FQueue.pop_front();
        TCellAnswer cell;
        cell.SubItem = FSetup.Profile.Queries[size_t(work.Query)].Column;
        cell.Result = {TCellOutcome::Stopped, 0, QString::fromLatin1(StoppedBeforeAskedReason)};
        Answer(work, cell);
    }
}

void TParallelRun::HoldBackUnaskedWork()
{
    // The question limit is reached: questions never asked stay not asked (not stopped), no row is
    // taken any more, and a refused question waiting to be asked again still is.
    FNextPosition = FPositions.size();
    std::deque<TWork> retries;
    for (const TWork& work : FQueue) {
        if (work.Tries > 0) {
            retries.push_back(work);
            continue;
        }
        const auto row = FRows.find(work.Row);
        if (row != FRows.end() && --row->second.Open == 0) {
            FRows.erase(row);
            FSetup.Rows.ReleaseRow(work.Row);
        }
    }
    FQueue.swap(retries);
}

void TParallelRun::AbortAll()
{
    std::vector<quint64> ids;
    bool abandoned = false;
    for (const auto& [id, flight] : FFlights) {
        if (!flight->Reading) {
            ids.push_back(id);
        } else if (!flight->Done) {
            // Its reader finishes on its own, for nobody: the run does not wait for it.
            flight->Reading.reset();
            flight->Cell = StoppedWhileRead(FProfile->Queries[size_t(flight->Work.Query)].Column);
            flight->Answer.Aborted = true;
            flight->Done = abandoned = true;
        }
    }
    for (const quint64 id : ids) FSetup.Client.Abort(id); // its answer comes from the event loop
    if (abandoned) TakeFinished();
}
