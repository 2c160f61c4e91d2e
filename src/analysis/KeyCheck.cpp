#include "analysis/KeyCheck.h"

#include "analysis/ProfileRequest.h"
#include "util/HttpClient.h"

namespace {

const TEngineQuery* QueryToCheck(const TEngineProfile& Profile)
{
    if (const TEngineQuery* total = Profile.QueryFor(int(TResultColumnId::Total))) return total;
    return Profile.Queries.empty() ? nullptr : &Profile.Queries.front();
}

// A two-step profile's check posts one task and does not wait for its result: the key works when
// the service took the task.
TCellAnswer TaskTaken(const TTwoStep& TwoStep, const THttpResult& Answer, TCellAnswer Cell)
{
    Cell.Text.reset();
    if (const TResult<QByteArray> id = ReadTaskId(TwoStep, Answer->Body); id) {
        Cell.Result.Outcome = TCellOutcome::NoCount;
        Cell.Result.Reason = QStringLiteral("the service took the task; its count comes later and is not waited for");
    } else {
        Cell.Result.Outcome = TCellOutcome::Failed;
        Cell.Result.Reason = id.ErrorText;
    }
    return Cell;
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
    const TKeyMask mask(Key);
    TBuiltRequest built = BuildProfileRequest(Profile, *query, Keyword, Key);
    if (!built) return {TCellOutcome::Failed, 0, {}, mask.Hide(built.ErrorText)};
    THttpRequest request = std::move(*built);
    PrepareQuestion(request, Profile);
    const THttpResult answer = Client.Send(request);
    TCellAnswer cell = JudgeAnswer(Profile, *query, answer, mask);
    if (Profile.TwoStep && IsAnswered(cell.Result.Outcome)) cell = TaskTaken(*Profile.TwoStep, answer, cell);

    TKeyCheck check{cell.Result.Outcome, cell.Result.HttpStatus, {}, mask.Hide(cell.Result.Reason)};
    if (check.Outcome == TCellOutcome::Counted && cell.Text) check.Count = *cell.Text;
    return check;
}
