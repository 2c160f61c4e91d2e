#include "analysis/KeyCheck.h"

#include "analysis/ParallelRun.h"
#include "util/HttpClient.h"

#include <QBuffer>

namespace {

const TEngineQuery* QueryToCheck(const TEngineProfile& Profile)
{
    if (const TEngineQuery* total = Profile.QueryFor(int(TResultColumnId::Total))) return total;
    return Profile.Queries.empty() ? nullptr : &Profile.Queries.front();
}

} // namespace

QString TKeyCheck::Text() const
{
    QString detail = Outcome == TCellOutcome::Counted ? QString::fromUtf8(Count) : Reason;
    if (detail.endsWith(QLatin1Char('.'))) detail.chop(1);
    const QString status =
        HttpStatus > 0 ? QStringLiteral("HTTP status %1").arg(HttpStatus) : QStringLiteral("no HTTP answer");
    return detail.isEmpty() ? QStringLiteral("%1; %2").arg(OutcomeWord(Outcome), status)
                            : QStringLiteral("%1: %2; %3").arg(OutcomeWord(Outcome), detail, status);
}

TKeyCheck CheckKey(const TEngineProfile& Profile, const QByteArray& Key, THttpClient& Client, const QByteArray& Keyword)
{
    const TEngineQuery* query = QueryToCheck(Profile);
    if (!query) return {TCellOutcome::NotAsked, 0, {}, QStringLiteral("the profile asks no question")};
    const TQueryAddress address = BuildQueryAddress(Profile, *query, Keyword, Key);

    QBuffer body;
    body.open(QIODevice::WriteOnly);
    const THttpResult result = Client.Get(address.Url, body, MaxAnswerBytes);
    TFetchAnswer answer;
    answer.Stopped = result.Aborted;
    answer.Ok = result.Ok;
    answer.HttpStatus = result.Status;
    answer.Body = body.data();
    answer.ErrorText = HideKey(result.ErrorText, Key);
    const TCellVerdict verdict = JudgeAnswer(Profile, *query, answer);

    TKeyCheck check{verdict.Result.Outcome, verdict.Result.HttpStatus, {}, HideKey(verdict.Result.Reason, Key)};
    if (check.Outcome == TCellOutcome::Counted && verdict.Text) check.Count = *verdict.Text;
    return check;
}
