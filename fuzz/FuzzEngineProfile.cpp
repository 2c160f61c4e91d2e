// Engine profiles from end to end: a profile file's text is parsed, every question's address is
// built with a keyword and a key, an answer is read for its count and judged, and what is shown is
// masked. The input is five parts: the profile's JSON, the keyword, the key, the answer's HTTP
// status ("stop" for a question Stop ended), and the answer's body.
//
// When the JSON holds no usable profile, the same part is read as a count rule of each kind over
// the body, so that mutations that break the JSON still reach the count reading.
//
// Properties: what a usable profile holds passed its checks; the key never decides where a
// question goes nor what address is shown, and the keyword never moves the question to another
// scheme, host or port; a refused or failed answer never changes the cell's text; a masked text
// never holds the key.

#include "FuzzInput.h"
#include "FuzzTargets.h"

#include "analysis/EngineProfile.h"

#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

namespace {

bool IsSuccess(int Status) { return Status >= 200 && Status <= 299; }

void CheckUsableProfile(const TEngineProfile& Profile)
{
    static const QRegularExpression SafeName(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-][A-Za-z0-9._-]{0,63}")));
    FUZZ_CHECK(SafeName.match(Profile.Name).hasMatch());
    FUZZ_CHECK(Profile.Name.compare(QLatin1String(ClassicProfileName), Qt::CaseInsensitive) != 0);
    FUZZ_CHECK(!Profile.Queries.empty() && Profile.Queries.size() <= size_t(ResultColumnCount));
    FUZZ_CHECK(Profile.Parallel >= 1 && Profile.Parallel <= MaxParallel);
    for (const int status : Profile.BlockedStatus) FUZZ_CHECK(status >= 100 && status <= 599 && !IsSuccess(status));
    for (const QByteArray& text : Profile.BlockedText) FUZZ_CHECK(!text.isEmpty());
    std::vector<bool> asked(size_t(ResultColumnCount), false);
    for (const TEngineQuery& query : Profile.Queries) {
        FUZZ_CHECK(query.Column >= 0 && query.Column < ResultColumnCount && !asked[size_t(query.Column)]);
        asked[size_t(query.Column)] = true;
        FUZZ_CHECK(query.Count || Profile.Count);
        FUZZ_CHECK(query.Url.contains("{keyword}"));
    }
}

// The key as a secret: masking promises nothing for a "key" made of the mask's own stars.
bool IsMaskableKey(const QByteArray& Key) { return !Key.isEmpty() && !Key.contains('*'); }

void CheckMasked(const QString& Text, const QByteArray& Key)
{
    if (!IsMaskableKey(Key)) return;
    const QString masked = HideKey(Text, Key);
    FUZZ_CHECK(!masked.contains(QString::fromUtf8(Key)));
    FUZZ_CHECK(!masked.contains(QString::fromLatin1(Key.toPercentEncoding())));
}

// Scheme, host and port, as the request would go out: the client escapes the bytes outside
// printable ASCII and reads the rest as an encoded address.
QString Destination(const QByteArray& Url)
{
    QByteArray escaped;
    for (const char c : Url) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F)
            escaped += '%' + QByteArray::number(byte, 16).rightJustified(2, '0').toUpper();
        else
            escaped += c;
    }
    const QUrl url = QUrl::fromEncoded(escaped, QUrl::TolerantMode);
    return url.scheme() + QStringLiteral("://") + url.host() + QLatin1Char(':') + QString::number(url.port());
}

void CheckAddress(const TEngineProfile& Profile, const TEngineQuery& Query, const QByteArray& Keyword,
                  const QByteArray& Key)
{
    const TQueryAddress address = BuildQueryAddress(Profile, Query, Keyword, Key);
    const TQueryAddress otherKey = BuildQueryAddress(Profile, Query, Keyword, Key + "x");
    const TQueryAddress plain = BuildQueryAddress(Profile, Query, "k", "k");
    FUZZ_CHECK(address.ShownUrl == otherKey.ShownUrl);
    if (Query.Url.contains("{key}")) FUZZ_CHECK(address.Url.contains(Key.toPercentEncoding()));
    FUZZ_CHECK(Destination(address.Url) == Destination(plain.Url));
    CheckMasked(QString::fromLatin1(address.ShownUrl), Key);
}

THttpResult AnswerFrom(const QByteArray& Status, const QByteArray& Body)
{
    THttpResult answer;
    answer->Aborted = Status == "stop";
    answer->Status = Status.left(3).toInt();
    answer.Ok = !answer->Aborted && IsSuccess(answer->Status);
    answer->Body = answer.Ok ? Body : QByteArray();
    // A server's words (an error text or a status line) can echo the request, key and all.
    if (!answer.Ok) answer.ErrorText = QString::fromUtf8(Body.left(300));
    return answer;
}

void CheckVerdict(const TEngineProfile& Profile, const TEngineQuery& Query, const THttpResult& Answer,
                  const QByteArray& Key)
{
    const TCellAnswer verdict = JudgeAnswer(Profile, Query, Answer);
    const TCellOutcome outcome = verdict.Result.Outcome;
    if (Answer->Aborted) FUZZ_CHECK(outcome == TCellOutcome::Stopped);
    if (!Answer.Ok) FUZZ_CHECK(outcome != TCellOutcome::Counted && outcome != TCellOutcome::NoCount);
    // A refused or failed question never turns an old count into "" or "0".
    if (outcome != TCellOutcome::Counted && outcome != TCellOutcome::NoCount) FUZZ_CHECK(!verdict.Text);
    if (outcome == TCellOutcome::Counted) FUZZ_CHECK(verdict.Text && !verdict.Text->isEmpty());
    if (outcome != TCellOutcome::Counted) FUZZ_CHECK(!verdict.Result.Reason.isEmpty());
    CheckMasked(verdict.Result.Reason, Key);
}

void CheckProfile(const TEngineProfile& Profile, const QByteArray& Keyword, const QByteArray& Key,
                  const THttpResult& Answer)
{
    for (const TEngineQuery& query : Profile.Queries) {
        CheckAddress(Profile, query, Keyword, Key);
        CheckVerdict(Profile, query, Answer, Key);
    }
}

// The profile part as a count rule of each kind, over a fixed address.
void CheckCountRules(const QByteArray& RuleText, const QByteArray& Key, const THttpResult& Answer)
{
    TEngineProfile profile;
    profile.Name = QStringLiteral("fuzz");
    profile.Queries.push_back({0, "http://e.test/?q={keyword}&k={key}", std::nullopt});
    profile.Queries.push_back({ResultColumnCount - 1, "http://e.test/?ads={keyword}", std::nullopt});
    profile.BlockedStatus = {429};
    profile.BlockedText = {RuleText.left(8)};
    profile.BlockedText.removeAll(QByteArray());

    TCountRule markers;
    const QByteArrayList pieces = RuleText.split('|');
    for (qsizetype i = 0; i + 1 < pieces.size(); i += 2)
        if (!pieces[i].isEmpty() && !pieces[i + 1].isEmpty()) markers.Markers.emplace_back(pieces[i], pieces[i + 1]);
    if (!markers.Markers.empty()) {
        profile.Count = markers;
        CheckVerdict(profile, profile.Queries[0], Answer, Key);
        CheckVerdict(profile, profile.Queries[1], Answer, Key);
    }

    TCountRule json;
    json.Kind = TCountRule::TKind::Json;
    json.JsonPointer = QString::fromUtf8(RuleText);
    if (json.JsonPointer.isEmpty() || json.JsonPointer.startsWith(u'/')) {
        profile.Count = json;
        CheckVerdict(profile, profile.Queries[0], Answer, Key);
    }

    const TResult<TCountRule> regex =
        ParseCountRule(QJsonObject{{QStringLiteral("regex"), QString::fromUtf8(RuleText)}}, QStringLiteral("fuzz"));
    if (regex) {
        profile.Count = *regex;
        CheckVerdict(profile, profile.Queries[0], Answer, Key);
    }
}

} // namespace

int FuzzEngineProfile(const uint8_t* Data, size_t Size)
{
    TFuzzInput input(Data, Size);
    const QByteArray json = input.TakePart();
    const QByteArray keyword = input.TakePart();
    const QByteArray key = input.TakePart();
    const QByteArray status = input.TakePart();
    const THttpResult answer = AnswerFrom(status, input.Rest());

    const TProfileLoad load = ParseEngineProfile(json);
    if (!load) {
        FUZZ_CHECK(!load.ErrorText.isEmpty());
        CheckCountRules(json, key, answer);
        return 0;
    }
    CheckUsableProfile(*load);
    CheckProfile(*load, keyword, key, answer);
    return 0;
}
