#include "analysis/VolumeRun.h"

#include "util/HttpClient.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFuture>
#include <QSet>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
#include <memory>

namespace {

constexpr int StopCheckMs = 50;

// The wait between the starts of two requests.
qint64 IntervalOf(const TVolumeRunSetup& Setup)
{
    if (Setup.IntervalMs) return std::max<qint64>(*Setup.IntervalMs, 0);
    if (Setup.Profile.PerMinute <= 0) return 0;
    return qint64(std::ceil(60000.0 / Setup.Profile.PerMinute));
}

// Waits until Done says so or Stop is asked for, with the event loop running (the window's
// messages, the client's answers, the command line's signals); false when stopped.
bool WaitFor(const TVolumeRunSetup& Setup, const std::function<bool()>& Done, QEventLoop& Loop)
{
    QTimer watch;
    watch.setInterval(StopCheckMs);
    QObject::connect(&watch, &QTimer::timeout, &Loop, [&] {
        if (Done() || (Setup.StopRequested && Setup.StopRequested())) Loop.quit();
    });
    watch.start();
    while (!Done()) {
        if (Setup.StopRequested && Setup.StopRequested()) return false;
        Loop.exec();
    }
    return true;
}

void LeaveNotAsked(const TVolumeRunSetup& Setup, const QByteArrayList& Keywords, qsizetype From, const char* Reason,
                   TVolumeRunCounts& Result)
{
    for (qsizetype i = From; i < Keywords.size(); ++i) {
        ++Result.NotAsked;
        if (Setup.Answered) Setup.Answered({Keywords[i], std::nullopt, QString::fromLatin1(Reason), {}});
    }
}

} // namespace

QString VolumeKeyRefusedText(const QString& ProfileTitle)
{
    return QStringLiteral("The volume service %1 refused the key; no more volumes were asked.").arg(ProfileTitle);
}

QByteArrayList DistinctKeywords(const QByteArrayList& Keywords)
{
    QByteArrayList distinct;
    QSet<QByteArray> seen;
    seen.reserve(Keywords.size());
    for (const QByteArray& keyword : Keywords) {
        if (seen.contains(keyword)) continue;
        seen.insert(keyword);
        distinct.append(keyword);
    }
    return distinct;
}

TVolumeRunResult RunVolumes(const TVolumeRunSetup& Setup, const QByteArrayList& Keywords)
{
    TVolumeRunCounts result;
    const QByteArrayList keywords = DistinctKeywords(Keywords);
    const TVolumeProfile& profile = Setup.Profile;
    const auto mask = std::make_shared<const TKeyMask>(Setup.Key);
    const qint64 total = profile.RequestsFor(keywords.size());
    const qint64 interval = IntervalOf(Setup);
    QEventLoop loop;
    QElapsedTimer sinceStart;
    // A batch's answer is read on a worker while the next batch is asked (reading 1,000 keywords'
    // JSON takes about as long as asking for them); the batches are handed on in their order.
    QFuture<TBatchVerdict> reading;
    const auto handOn = [&](TBatchVerdict Verdict) {
        result.UnaskedItems += Verdict.Unasked;
        for (TKeywordVolume& keyword : Verdict.Keywords) {
            ++(keyword.Volume ? result.WithVolume : result.WithoutVolume);
            if (Setup.Answered) Setup.Answered(keyword);
        }
        if (Setup.Progress) Setup.Progress(result.Requests, total);
    };
    const auto handOnRead = [&] {
        if (!reading.isValid()) return;
        handOn(reading.result());
        reading = {};
    };
    const auto stopped = [&] { return Setup.StopRequested && Setup.StopRequested(); };
    qsizetype first = 0;
    for (; first < keywords.size(); first += profile.Batch) {
        if (sinceStart.isValid() && interval > 0 &&
            !WaitFor(
                Setup, [&] { return sinceStart.elapsed() >= interval; }, loop))
            result.Stopped = true;
        if (result.Stopped || stopped()) {
            result.Stopped = true;
            break;
        }
        const QByteArrayList batch = keywords.mid(first, profile.Batch);
        TBuiltRequest built = BuildVolumeRequest(profile, batch, Setup.Key);
        if (!built) {
            handOnRead();
            TBatchVerdict verdict;
            for (const QByteArray& keyword : batch)
                verdict.Keywords.push_back({keyword, std::nullopt, built.ErrorText, {}});
            handOn(std::move(verdict));
            continue;
        }
        sinceStart.start();
        std::optional<THttpResult> answer;
        const THttpClient::TRequestId id = Setup.Client.Start(built.Value, [&answer, &loop](THttpResult Answer) {
            answer = std::move(Answer);
            loop.quit();
        });
        ++result.Requests;
        if (!WaitFor(
                Setup, [&] { return answer.has_value(); }, loop)) {
            Setup.Client.Abort(id);
            WaitFor(
                {Setup.Profile, {}, Setup.Client, {}, {}, {}, {}}, [&] { return answer.has_value(); }, loop);
            result.Stopped = true;
        }
        handOnRead();
        const bool keyRefused = IsVolumeKeyRefusal(profile, *answer);
        reading = QtConcurrent::run([&profile, batch, mask, answer = std::move(*answer)] {
            return JudgeVolumeAnswer(profile, batch, answer, *mask);
        });
        if (keyRefused) {
            result.KeyRefused = true;
            first += profile.Batch;
            break;
        }
        if (result.Stopped) {
            first += profile.Batch;
            break;
        }
    }
    handOnRead();
    if (first < keywords.size())
        LeaveNotAsked(Setup, keywords, first, result.KeyRefused ? VolumeKeyRefusedLeftReason : VolumeStoppedReason,
                      result);
    if (result.KeyRefused) return TVolumeRunResult::Failure(VolumeKeyRefusedText(profile.Title), result);
    return TVolumeRunResult::Success(result);
}
