#include "analysis/ParallelRun.h"

#include "util/FlagScope.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace {

constexpr int AbortCheckMs = 100;

// Bytes that cannot stand in a URL are percent-encoded, so they reach the server unchanged.
QUrl ToUrl(const QByteArray& Url)
{
    QByteArray encoded;
    encoded.reserve(Url.size());
    for (const char c : Url) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F)
            encoded += '%' + QByteArray::number(byte, 16).rightJustified(2, '0').toUpper();
        else
            encoded += c;
    }
    return QUrl::fromEncoded(encoded, QUrl::TolerantMode);
}

// Retry-After as a number of seconds or an HTTP date; -1 when absent or unreadable.
qint64 RetryAfterMs(const QByteArray& Value)
{
    const QByteArray text = Value.trimmed();
    if (text.isEmpty()) return -1;
    bool isNumber = false;
    const qint64 seconds = text.toLongLong(&isNumber);
    if (isNumber) return seconds >= 0 ? seconds * 1000 : -1;
    const QDateTime when = QDateTime::fromString(QString::fromLatin1(text), Qt::RFC2822Date);
    if (!when.isValid()) return -1;
    return std::max<qint64>(0, QDateTime::currentDateTimeUtc().msecsTo(when));
}

} // namespace

struct TParallelRun::TFlight {
    TWork Work;
    int Slot = 0;
    QByteArray Body;
    bool Aborted = false;  // ended by Stop or by the "stop" policy
    bool TooLarge = false; // cut off at MaxAnswerBytes
    TFetchAnswer Answer;   // filled when it finished
};

TParallelRun::TParallelRun(TParallelRunSetup Setup) : FSetup(std::move(Setup)), FState(FSetup.State)
{
    const int parallel = std::clamp(FSetup.Profile.Parallel, 1, MaxParallel);
    const int managers = (parallel + ConnectionsPerManager - 1) / ConnectionsPerManager;
    for (int i = 0; i < managers; ++i) {
        auto* manager = new QNetworkAccessManager(this);
        QObject* owner = FSetup.Cookies->parent();
        manager->setCookieJar(FSetup.Cookies);
        FSetup.Cookies->setParent(owner); // shared by the managers: the caller keeps it
        manager->setTransferTimeout(0);
        manager->setAutoDeleteReplies(false);
        FManagers.push_back(manager);
    }
    FSlotBusy.assign(size_t(parallel), false);
}

TParallelRun::~TParallelRun()
{
    AbortAll();
    for (auto& [reply, flight] : FFlights) reply->deleteLater();
}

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
    if (FStopOnBlocked) {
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
    const TQueryAddress address = BuildQueryAddress(FSetup.Profile, query, FRows[Work.Row].Row.Caption, FSetup.Key);
    FSetup.View.SetStatusText(QLatin1String(StatusGettingUrl) + QString::fromLatin1(address.ShownUrl) +
                              QLatin1String("..."));

    const QUrl url = ToUrl(address.Url);
    if (!url.isValid() || url.host().isEmpty()) {
        TFetchAnswer answer;
        answer.ErrorText = QStringLiteral("Invalid address: %1").arg(QString::fromLatin1(address.ShownUrl));
        Answer(Work, JudgeAnswer(FSetup.Profile, query, answer));
        return;
    }
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "text/html, */*");
    request.setRawHeader("User-Agent", "Mozilla/4.0 (compatible; MSIE 5.5; Windows NT 4.0)");
    request.setRawHeader("Accept-Language", "en,*");
    request.setRawHeader("Pragma", "no-cache");
    request.setRawHeader("Cache-Control", "no-cache");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(15);
    request.setTransferTimeout(0);

    QNetworkReply* reply = FManagers[size_t(Slot / ConnectionsPerManager)]->get(request);
    auto flight = std::make_unique<TFlight>();
    flight->Work = Work;
    flight->Slot = Slot;
    FSlotBusy[size_t(Slot)] = true;
    TFlight* raw = flight.get();
    FFlights.emplace(reply, std::move(flight));
    connect(reply, &QIODevice::readyRead, this, [reply, raw] {
        if (raw->TooLarge) return;
        raw->Body += reply->readAll();
        if (raw->Body.size() > MaxAnswerBytes) {
            raw->TooLarge = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { OnFinished(reply); });
}

void TParallelRun::OnFinished(QNetworkReply* Reply)
{
    const auto found = FFlights.find(Reply);
    if (found == FFlights.end()) return;
    std::unique_ptr<TFlight> flight = std::move(found->second);
    FFlights.erase(found);
    FSlotBusy[size_t(flight->Slot)] = false;

    TFetchAnswer& answer = flight->Answer;
    answer.HttpStatus = Reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.RetryAfterMs = RetryAfterMs(Reply->rawHeader("Retry-After"));
    if (!flight->Aborted && !flight->TooLarge) flight->Body += Reply->readAll();
    if (flight->Aborted) {
        answer.Stopped = true;
    } else if (flight->TooLarge) {
        answer.ErrorText = QStringLiteral("The answer is larger than %1 MB.").arg(MaxAnswerBytes / (1024 * 1024));
    } else if (answer.HttpStatus != 0 && (answer.HttpStatus < 200 || answer.HttpStatus > 299)) {
        const QByteArray reason = Reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
        answer.ErrorText = QStringLiteral("The server answered %1 %2.")
                               .arg(answer.HttpStatus)
                               .arg(QString::fromLatin1(reason))
                               .simplified();
    } else if (Reply->error() != QNetworkReply::NoError) {
        // Qt's error texts may quote the address, and with it the key.
        answer.ErrorText = HideKey(Reply->errorString(), FSetup.Key);
    } else {
        answer.Ok = true;
        answer.Body = std::move(flight->Body);
    }
    Reply->deleteLater();
    FFinished.push_back(std::move(flight));
    FLoop.quit();
}

void TParallelRun::HandleFinished()
{
    if (FFinished.empty()) return;
    std::vector<std::unique_ptr<TFlight>> finished;
    finished.swap(FFinished);
    for (const auto& flight : finished) {
        const TEngineQuery& query = FSetup.Profile.Queries[size_t(flight->Work.Query)];
        const TFetchAnswer& answer = flight->Answer;
        FSetup.View.SetStatusText(QLatin1String(answer.Ok        ? StatusCompleted
                                                : answer.Stopped ? StatusAborted
                                                                 : StatusConnectionError));
        const TCellVerdict verdict = JudgeAnswer(FSetup.Profile, query, answer);
        const bool blocked = verdict.Result.Outcome == TCellOutcome::Blocked;
        if (blocked && FSetup.Profile.OnBlocked == TOnBlocked::Retry && flight->Work.Tries < MaxBlockedRetries &&
            !Aborting()) {
            // Asked again first, once the server's Retry-After or the long delay has passed.
            TWork again = flight->Work;
            ++again.Tries;
            FQueue.push_front(again);
            const qint64 longDelayMs = WaitBoundMs(FSetup.View.LongDelay());
            FBackoffMs = std::max({FBackoffMs, answer.RetryAfterMs, longDelayMs, qint64(1)});
            FSetup.View.SetStatusText(QStringLiteral("The search engine refused a question; asking again in %1 s...")
                                          .arg((FBackoffMs + 999) / 1000));
            continue;
        }
        Answer(flight->Work, verdict);
        if (blocked && FSetup.Profile.OnBlocked == TOnBlocked::Stop) FStopOnBlocked = true;
    }
    FSetup.View.ProcessMessages();
}

void TParallelRun::Answer(const TWork& Work, const TCellVerdict& Verdict)
{
    const TEngineQuery& query = FSetup.Profile.Queries[size_t(Work.Query)];
    FSetup.Rows.SetCellAnswer(Work.Row, {query.Column, Verdict.Result, Verdict.Text});
    FSetup.Tally.Add(Verdict.Result.Outcome);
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
    // "ask again" finds them.
    while (!FQueue.empty()) {
        const TWork work = FQueue.front();
        FQueue.pop_front();
        TCellVerdict verdict;
        verdict.Result.Outcome = TCellOutcome::Stopped;
        verdict.Result.Reason = QStringLiteral("Stopped before the question was asked.");
        Answer(work, verdict);
    }
}

void TParallelRun::AbortAll()
{
    std::vector<QNetworkReply*> replies;
    for (auto& [reply, flight] : FFlights) {
        flight->Aborted = true;
        replies.push_back(reply);
    }
    for (QNetworkReply* reply : replies) reply->abort(); // finishes at once
}
