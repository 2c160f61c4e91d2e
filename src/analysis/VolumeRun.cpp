#include "analysis/VolumeRun.h"

#include "util/HttpClient.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QSet>
#include <QTimer>

#include <cmath>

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
                   TVolumeRunResult& Result)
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
    TVolumeRunResult result;
    const QByteArrayList keywords = DistinctKeywords(Keywords);
    const TVolumeProfile& profile = Setup.Profile;
    const TKeyMask mask(Setup.Key);
    const qint64 total = profile.RequestsFor(keywords.size());
    const qint64 interval = IntervalOf(Setup);
    QEventLoop loop;
    QElapsedTimer sinceStart;
    for (qsizetype first = 0; first < keywords.size(); first += profile.Batch) {
        if (sinceStart.isValid() && interval > 0) {
            const bool waited = WaitFor(Setup, [&] { return sinceStart.elapsed() >= interval; }, loop);
            if (!waited) {
                result.Stopped = true;
                LeaveNotAsked(Setup, keywords, first, VolumeStoppedReason, result);
                break;
            }
        }
        if (Setup.StopRequested && Setup.StopRequested()) {
            result.Stopped = true;
            LeaveNotAsked(Setup, keywords, first, VolumeStoppedReason, result);
            break;
        }
        const QByteArrayList batch = keywords.mid(first, profile.Batch);
        TBuiltRequest built = BuildVolumeRequest(profile, batch, Setup.Key);
        TBatchVerdict verdict;
        if (!built) {
            for (const QByteArray& keyword : batch) verdict.Keywords.push_back({keyword, std::nullopt, built.ErrorText, {}});
        } else {
            sinceStart.start();
            std::optional<THttpResult> answer;
            const THttpClient::TRequestId id =
                Setup.Client.Start(*built.Request, [&answer, &loop](THttpResult Answer) {
                    answer = std::move(Answer);
                    loop.quit();
                });
            ++result.Requests;
            if (!WaitFor(Setup, [&] { return answer.has_value(); }, loop)) {
                Setup.Client.Abort(id);
                WaitFor({Setup.Profile, {}, Setup.Client, {}, {}, {}, {}}, [&] { return answer.has_value(); }, loop);
                result.Stopped = true;
            }
            verdict = JudgeVolumeAnswer(profile, batch, *answer, mask);
        }
        result.UnaskedItems += verdict.Unasked;
        for (TKeywordVolume& keyword : verdict.Keywords) {
            ++(keyword.Volume ? result.WithVolume : result.WithoutVolume);
            if (Setup.Answered) Setup.Answered(keyword);
        }
        if (Setup.Progress) Setup.Progress(result.Requests, total);
        if (result.Stopped) {
            LeaveNotAsked(Setup, keywords, first + batch.size(), VolumeStoppedReason, result);
            break;
        }
        if (verdict.KeyRefused) {
            result.KeyRefused = true;
            LeaveNotAsked(Setup, keywords, first + batch.size(), VolumeKeyRefusedLeftReason, result);
            break;
        }
    }
    if (result.KeyRefused) {
        result.ErrorText = VolumeKeyRefusedText(profile.Title);
        return result;
    }
    result.Ok = true;
    return result;
}
