#include "analysis/SuggestProfile.h"

#include "analysis/CountRules.h"
#include "util/UUtils.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace {

const QStringList SuggestKeys = {"kind",     "name",    "title",      "url",      "method",  "headers",
                                 "body",     "form",    "list",       "strip",    "delay",   "country",
                                 "language", "blocked", "keyRefused", "needsKey", "timeout", "keywordEncoding"};

TSuggestProfileLoad Refuse(const QString& Text) { return TSuggestProfileLoad::Failure(Text); }

bool IsLocaleValue(const QString& Value)
{
    static const QRegularExpression Form(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]{1,16}")));
    return Form.match(Value).hasMatch();
}

// Every template text of the question: its address, header values, form fields and JSON body.
template <typename TVisit> void ForEachTemplate(TEngineQuery& Query, TVisit Visit)
{
    Visit(Query.Url);
    for (auto& header : Query.Shape.Headers) Visit(header.second);
    for (auto& field : Query.Shape.Body.Form) Visit(field.second);
    if (Query.Shape.Body.Kind == TBodyTemplate::TKind::Json) {
        QByteArray json = QJsonDocument::fromVariant(Query.Shape.Body.Json.toVariant()).toJson(QJsonDocument::Compact);
        Visit(json);
        const QJsonDocument filled = QJsonDocument::fromJson(json);
        Query.Shape.Body.Json = filled.isArray() ? QJsonValue(filled.array()) : QJsonValue(filled.object());
    }
}

bool NamesPlaceholder(TEngineQuery Query, const QByteArray& Placeholder)
{
    bool named = false;
    ForEachTemplate(Query, [&](QByteArray& Text) { named = named || Text.contains(Placeholder); });
    return named;
}

void FillLocale(TEngineQuery& Query, const QString& Country, const QString& Language)
{
    ForEachTemplate(Query, [&](QByteArray& Text) {
        Text.replace("{country}", Country.toLatin1());
        Text.replace("{language}", Language.toLatin1());
    });
}

// "country" or "language" into Value: needed when the templates name it, a value of the locale form.
TResult<> ReadLocaleField(const QJsonObject& Root, const QString& Field, bool Named, QString& Value)
{
    const QJsonValue given = Root.value(Field);
    if (given.isUndefined()) {
        if (Named)
            return TResult<>::Failure(
                QStringLiteral("The templates name {%1}, so \"%1\" must give its value.").arg(Field));
        return TResult<>::Success();
    }
    if (!given.isString() || !IsLocaleValue(given.toString()))
        return TResult<>::Failure(QStringLiteral("\"%1\" must be 1 to 16 letters, digits, \"-\" or \"_\".").arg(Field));
    Value = given.toString();
    return TResult<>::Success();
}

// Whether Value is a "list", read into List.
bool ReadList(const QJsonValue& Value, TSuggestList& List)
{
    const QJsonObject object = Value.toObject();
    if (!Value.isObject()) return false;
    for (const QString& key : object.keys())
        if (key != u"json" && key != u"text" && key != u"where") return false;
    const QJsonValue pointer = object.value(u"json");
    const QJsonValue text = object.value(u"text");
    if (!pointer.isString() || (!pointer.toString().isEmpty() && !pointer.toString().startsWith(u'/'))) return false;
    if (!text.isUndefined() && (!text.isString() || !text.toString().startsWith(u'/'))) return false;
    List.Pointer = pointer.toString();
    List.TextPointer = text.toString();
    if (object.contains(QStringLiteral("where"))) {
        const QJsonObject where = object.value(u"where").toObject();
        const QJsonValue wherePointer = where.value(u"json");
        const QJsonValue values = where.value(u"values");
        if (List.TextPointer.isEmpty() || where.size() != 2 || !wherePointer.isString() ||
            !wherePointer.toString().startsWith(u'/') || !values.isArray() || values.toArray().isEmpty())
            return false;
        List.Where = TJsonValueTest{wherePointer.toString(), values.toArray()};
    }
    return true;
}

TResult<> ParseList(const QJsonValue& Value, TSuggestList& List)
{
    if (ReadList(Value, List)) return TResult<>::Success();
    return TResult<>::Failure(QStringLiteral(
        "\"list\" must be {\"json\": the JSON pointer to the array of suggestions, and for an array of objects "
        "\"text\": the pointer to the text within each, \"where\": {\"json\": a pointer within each, \"values\": "
        "[the values that keep it]}}."));
}

TResult<> ParseDelay(const QJsonValue& Value, int& DelayMs)
{
    if (Value.isUndefined()) return TResult<>::Success();
    const double seconds = Value.toDouble(-1);
    if (!Value.isDouble() || !(seconds >= 0 && seconds <= MaxSuggestDelaySeconds))
        return TResult<>::Failure(
            QStringLiteral("\"delay\" must be the seconds between questions, 0 to %1.").arg(MaxSuggestDelaySeconds));
    DelayMs = int(std::lround(seconds * 1000));
    return TResult<>::Success();
}

// The address, the request fields and the keyword's encoding, as a count profile's query of one
// address.
TResult<> ParseAddressAndShape(const QJsonObject& Root, TEngineProfile& Asking)
{
    const QString url = Root.value(u"url").toString();
    // {country} and {language} stand for plain letters: the address is checked with them so.
    QString probe = url;
    probe.replace(QStringLiteral("{country}"), QStringLiteral("us"))
        .replace(QStringLiteral("{language}"), QStringLiteral("en"));
    if (const TResult<> address = CheckProfileAddress(probe); !address)
        return TResult<>::Failure(QStringLiteral("The address %1.").arg(address.ErrorText));
    TEngineQuery query;
    query.Url = url.toUtf8();
    const TResult<TRequestFields> fields = ParseRequestFields(Root, QStringLiteral("The profile"));
    if (!fields) return TResult<>::Failure(fields.ErrorText);
    TResult<TRequestShape> shape = MergeRequestFields(*fields, {}, QStringLiteral("The profile"));
    if (!shape) return TResult<>::Failure(std::move(shape.ErrorText));
    query.Shape = std::move(*shape);
    if (!NamesPlaceholder(query, "{keyword"))
        return TResult<>::Failure(QStringLiteral("The question has no {keyword} (in its address, headers or body)."));
    Asking.Queries = {query};

    const QString encoding = Root.value(u"keywordEncoding").toString(QStringLiteral("form"));
    if (encoding == u"classic")
        Asking.Encoding = TKeywordEncoding::Classic;
    else if (encoding == u"form")
        Asking.Encoding = TKeywordEncoding::Form;
    else
        return TResult<>::Failure(QStringLiteral("\"keywordEncoding\" must be \"classic\" or \"form\"."));
    return TResult<>::Success();
}

// The question's own fields: how it is asked and what a refusal looks like.
TResult<> ParseQuestion(const QJsonObject& Root, TEngineProfile& Asking)
{
    if (TResult<> asked = ParseAddressAndShape(Root, Asking); !asked) return asked;
    for (const auto& [field, status, text] :
         {std::tuple(QStringLiteral("blocked"), &Asking.BlockedStatus, &Asking.BlockedText),
          std::tuple(QStringLiteral("keyRefused"), &Asking.KeyRefusedStatus, &Asking.KeyRefusedText)})
        if (Root.contains(field))
            if (TResult<> rule = ParseRefusalRule(Root.value(field), field, *status, *text); !rule) return rule;
    const QJsonValue needsKey = Root.value(u"needsKey");
    if (!needsKey.isUndefined() && !needsKey.isBool())
        return TResult<>::Failure(QStringLiteral("\"needsKey\" must be true or false."));
    Asking.NeedsKey = needsKey.toBool(false);
    const QJsonValue timeout = Root.value(u"timeout");
    const double seconds = timeout.toDouble(DefaultReadTimeoutSeconds);
    if (!timeout.isUndefined() &&
        (!timeout.isDouble() || seconds != std::floor(seconds) || seconds < 1 || seconds > MaxReadTimeoutSeconds))
        return TResult<>::Failure(
            QStringLiteral("\"timeout\" must be a whole number of seconds from 1 to %1.").arg(MaxReadTimeoutSeconds));
    Asking.ReadTimeoutSeconds = int(seconds);
    return TResult<>::Success();
}

// A suggestion as it may become a keyword: the profile's characters taken out, blanks collapsed;
// nothing when it holds what no keyword line can (control characters, line breaks, a broken
// character) or is too long.
std::optional<QByteArray> Readable(QString Text, const QString& Strip)
{
    if (Text.size() > 2 * MaxSuggestionBytes) return std::nullopt; // no need to look further
    for (const QChar c : Strip) Text.remove(c);
    if (!Text.isValidUtf16()) return std::nullopt;
    const bool unreadable = std::any_of(Text.begin(), Text.end(), [](QChar c) {
        return c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F) || c == QChar::ReplacementCharacter ||
               c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
    });
    if (unreadable) return std::nullopt;
    const QByteArray bytes = Text.simplified().toUtf8();
    if (bytes.isEmpty() || bytes.size() > MaxSuggestionBytes) return std::nullopt;
    return bytes;
}

std::optional<QString> SuggestionText(const TSuggestList& List, const QJsonValue& Item)
{
    if (List.TextPointer.isEmpty()) {
        if (!Item.isString()) return std::nullopt;
        return Item.toString();
    }
    if (List.Where && !List.Where->Values.contains(FollowJsonPointer(Item, List.Where->Pointer))) return std::nullopt;
    const QJsonValue text = FollowJsonPointer(Item, List.TextPointer);
    if (!text.isString()) return std::nullopt;
    return text.toString();
}

TSuggestAnswer Outcome(TSuggestOutcome Outcome, int Status, const QString& Reason)
{
    TSuggestAnswer answer;
    answer.Outcome = Outcome;
    answer.HttpStatus = Status;
    answer.Reason = Reason;
    return answer;
}

} // namespace

TSuggestProfileLoad ParseSuggestProfile(const QByteArray& Json)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(Json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return Refuse(
            QStringLiteral("Not valid JSON: %1 at offset %2.").arg(parseError.errorString()).arg(parseError.offset));
    const QJsonObject root = document.object();
    if (root.value(u"kind") != QJsonValue(QStringLiteral("suggest")))
        return Refuse(QStringLiteral("A suggestion profile has \"kind\": \"suggest\"."));
    for (const QString& key : root.keys())
        if (!SuggestKeys.contains(key)) return Refuse(QStringLiteral("Unknown field \"%1\".").arg(key));

    TSuggestProfile profile;
    profile.Name = root.value(u"name").toString();
    if (!IsProfileName(profile.Name))
        return Refuse(QStringLiteral("\"name\" must be 1 to 64 letters, digits, \".\", \"_\" or \"-\", "
                                     "and not start with \".\"."));
    if (profile.Name.compare(QLatin1String(ClassicProfileName), Qt::CaseInsensitive) == 0)
        return Refuse(QStringLiteral("The name \"%1\" belongs to the built-in profile.").arg(profile.Name));
    profile.Title = root.value(u"title").toString(profile.Name);
    profile.Asking.Name = profile.Name;
    profile.Asking.Title = profile.Title;
    if (const TResult<> question = ParseQuestion(root, profile.Asking); !question) return Refuse(question.ErrorText);
    if (!root.contains(QStringLiteral("list"))) return Refuse(QStringLiteral("\"list\" is missing."));
    if (const TResult<> list = ParseList(root.value(u"list"), profile.List); !list) return Refuse(list.ErrorText);
    const QJsonValue strip = root.value(u"strip");
    if (!strip.isUndefined() && !strip.isString())
        return Refuse(QStringLiteral("\"strip\" must be a text of the characters to take out."));
    profile.Strip = strip.toString();
    if (const TResult<> delay = ParseDelay(root.value(u"delay"), profile.DelayMs); !delay)
        return Refuse(delay.ErrorText);
    const TEngineQuery& query = profile.Asking.Queries.front();
    for (const auto& [field, value] : {std::pair(QStringLiteral("country"), &profile.Country),
                                       std::pair(QStringLiteral("language"), &profile.Language)})
        if (const TResult<> locale =
                ReadLocaleField(root, field, NamesPlaceholder(query, '{' + field.toLatin1() + '}'), *value);
            !locale)
            return Refuse(locale.ErrorText);
    profile.FileHash = QCryptographicHash::hash(Json, QCryptographicHash::Sha1).toHex();
    return TSuggestProfileLoad::Success(std::move(profile));
}

TSuggestProfileLoad LoadSuggestProfile(const QString& Name, const QStringList& Folders)
{
    std::optional<TSuggestProfileLoad> found;
    VisitProfileFiles(Folders, [&](TProfileFileEntry& File) {
        if (File.Info.Name != Name) return true;
        if (File.Info.Kind != TProfileKind::Suggest)
            found = Refuse(QStringLiteral("The profile \"%1\" is a %2 profile, not a suggestion profile.")
                               .arg(Name, ProfileKindWord(File.Info.Kind)));
        else if (!File.Info.Usable)
            found = Refuse(
                QStringLiteral("The suggestion profile \"%1\" cannot be used. %2").arg(Name, File.Info.ShownReason()));
        else
            found = ParseSuggestProfile(File.Data);
        return false;
    });
    if (found) return std::move(*found);
    if (Name == QLatin1String(ClassicProfileName))
        return Refuse(QStringLiteral("The profile \"%1\" is a count profile, not a suggestion profile.").arg(Name));
    return Refuse(QStringLiteral("There is no suggestion profile \"%1\".").arg(Name));
}

std::vector<TEngineProfileInfo> ListSuggestProfiles(const QStringList& Folders)
{
    std::vector<TEngineProfileInfo> list;
    VisitProfileFiles(Folders, [&list](TProfileFileEntry& File) {
        if (File.Info.Kind == TProfileKind::Suggest) list.push_back(std::move(File.Info));
        return true;
    });
    return list;
}

TResult<> SetSuggestLocale(TSuggestProfile& Profile, const QString& Country, const QString& Language)
{
    for (const QString& value : {Country, Language})
        if (!value.isEmpty() && !IsLocaleValue(value))
            return TResult<>::Failure(
                QStringLiteral("\"%1\" is no country or language code (1 to 16 letters, digits, \"-\" or \"_\").")
                    .arg(value));
    if (!Country.isEmpty()) Profile.Country = Country;
    if (!Language.isEmpty()) Profile.Language = Language;
    return TResult<>::Success();
}

TBuiltRequest BuildSuggestRequest(const TSuggestProfile& Profile, const QByteArray& Text, const QByteArray& Key)
{
    TEngineQuery query = Profile.Asking.Queries.front();
    FillLocale(query, Profile.Country, Profile.Language);
    TBuiltRequest built = BuildProfileRequest(Profile.Asking, query, Text, Key);
    if (built) PrepareQuestion(built.Value, Profile.Asking);
    return built;
}

TSuggestAnswer JudgeSuggestAnswer(const TSuggestProfile& Profile, const THttpResult& Answer, const TKeyMask& Mask)
{
    const TEngineProfile& asking = Profile.Asking;
    const int status = Answer->Status;
    if (Answer->Aborted)
        return Outcome(TSuggestOutcome::Stopped, status, QStringLiteral("Stopped before the answer came."));
    if ((asking.NeedsKey && (status == 401 || status == 403)) || HasStatus(asking.KeyRefusedStatus, status))
        return Outcome(TSuggestOutcome::KeyRefused, status, QString::fromLatin1(KeyRefusedReason));
    if (HasStatus(asking.BlockedStatus, status))
        return Outcome(TSuggestOutcome::Blocked, status,
                       QStringLiteral("The service refused the question (HTTP %1).").arg(status));
    if (!Answer.Ok)
        return Outcome(TSuggestOutcome::Failed, status,
                       Answer.ErrorText.isEmpty() ? QStringLiteral("The request failed.")
                                                  : Mask.Hide(Answer.ErrorText));
    if (Answer->Body.isEmpty())
        return Outcome(TSuggestOutcome::Failed, status,
                       QStringLiteral("The service answered without a list (HTTP %1, no content).").arg(status));

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(Answer->Body, &error);
    const QJsonValue root = document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
    const QJsonValue list = error.error == QJsonParseError::NoError ? FollowJsonPointer(root, Profile.List.Pointer)
                                                                    : QJsonValue(QJsonValue::Undefined);
    if (!list.isArray()) {
        // A refusal page stands where the list should.
        if (!FoundBlockedText(asking.KeyRefusedText, Answer->Body).isEmpty())
            return Outcome(TSuggestOutcome::KeyRefused, status, QString::fromLatin1(KeyRefusedReason));
        if (const QByteArray refusal = FoundBlockedText(asking.BlockedText, Answer->Body); !refusal.isEmpty())
            return Outcome(TSuggestOutcome::Blocked, status,
                           QStringLiteral("The service answered with a refusal page (it holds \"%1\").")
                               .arg(QString::fromUtf8(refusal)));
        if (error.error != QJsonParseError::NoError)
            return Outcome(TSuggestOutcome::Failed, status, QStringLiteral("The answer is not valid JSON."));
        return Outcome(TSuggestOutcome::Failed, status,
                       QStringLiteral("The answer holds no list of suggestions at \"%1\".").arg(Profile.List.Pointer));
    }
    TSuggestAnswer answer = Outcome(TSuggestOutcome::Answered, status, {});
    for (const QJsonValue& item : list.toArray()) {
        if (answer.Suggestions.size() >= MaxSuggestionsPerAnswer) break;
        const std::optional<QString> text = SuggestionText(Profile.List, item);
        if (!text) continue;
        if (std::optional<QByteArray> readable = Readable(*text, Profile.Strip))
            answer.Suggestions.append(std::move(*readable));
    }
    return answer;
}
