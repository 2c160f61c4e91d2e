#include "analysis/EngineProfile.h"

#include "analysis/SearchQueries.h"
#include "analysis/SuggestProfile.h"
#include "analysis/VolumeProfile.h"
#include "util/RegularFile.h"
#include "util/TextFile.h"
#include "util/UUtils.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// The classic refusals: whole phrases and addresses that only the engine's own refusal pages
// carry, so that a result page for the keyword "consent" or "unusual traffic" is never taken for
// one. They are looked for only on pages without a count.
const QByteArrayList ClassicBlockedTexts = {
    // the "sorry" page that answers traffic it takes for a robot
    "://www.google.com/sorry/",
    "our systems have detected unusual traffic from your computer network",
    // the consent page that stands before the results in Europe
    "://consent.google.com/",
    "before you continue to google",
    // the page for browsers without JavaScript
    "/httpservice/retry/enablejs",
    "please click here if you are not redirected within a few seconds",
};

const QStringList ProfileKeys = {
    "name",     "title",      "queries",   "keywordEncoding", "count",    "blocked", "onBlocked", "parallel",
    "needsKey", "keyRefused", "method",    "headers",         "body",     "form",    "price",     "twoStep",
    "timeout",  "currency",   "priceAsOf", "country",         "language", "kind",    "results"};
const QStringList QueryKeys = {"column", "url", "count", "method", "headers", "body", "form", "priceFactor"};

// A name that is safe as a file name and as an engine.ini key. A leading "." is refused: a file of
// that name is hidden, and "." and ".." name folders. The match is anchored at the very end
// ("$" alone would let a final line break through).
bool IsFileSafeName(const QString& Name)
{
    static const QRegularExpression Safe(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-][A-Za-z0-9._-]{0,63}")));
    return Safe.match(Name).hasMatch();
}

// Where the host part of an address template ends: the first "/", "?" or "#" after "scheme://",
// or the template's end; 0 without a "://" (such a template has no host and is refused as such).
qsizetype HostPartEnd(const QString& Url)
{
    const qsizetype schemeEnd = Url.indexOf(QStringLiteral("://"));
    if (schemeEnd < 0) return 0;
    for (qsizetype i = schemeEnd + 3; i < Url.size(); ++i)
        if (Url[i] == u'/' || Url[i] == u'?' || Url[i] == u'#') return i;
    return Url.size();
}

// A placeholder in the scheme, sign-in, host or port could send the question, and the key with it,
// to another host than the one the profile names: a keyword ".2" turns 127.0.0{keyword} into
// 127.0.0.2. Placeholders (in any of their forms) may stand only in the path, the query and the
// fragment.
TResult<> CheckNoPlaceholderBeforePath(const QString& Url)
{
    const QString hostPart = Url.left(HostPartEnd(Url));
    for (const QLatin1String placeholder :
         {QLatin1String("{keyword"), QLatin1String("{key"), QLatin1String("{country"), QLatin1String("{language")})
        if (hostPart.contains(placeholder))
            return TResult<>::Failure(
                QStringLiteral("has %1} before its path (in the scheme, sign-in, host or port), where it could "
                               "send the question to another host")
                    .arg(placeholder));
    return TResult<>::Success();
}

// An address a query may use: http or https with a host, and known placeholders after the host.
TResult<> CheckQueryUrl(const QString& Url)
{
    if (TResult<> placeholders = CheckPlaceholders(Url.toUtf8(), false); !placeholders) return placeholders;
    if (TResult<> placement = CheckNoPlaceholderBeforePath(Url); !placement) return placement;
    const QUrl url(QString::fromUtf8(AddressProbe(Url.toUtf8())), QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != u"http" && url.scheme() != u"https") || url.host().isEmpty())
        return TResult<>::Failure(QStringLiteral("is not an http or https address"));
    return TResult<>::Success();
}

// Whether the question names the keyword somewhere: in its address, a header or its body.
bool QuestionHasKeyword(const TEngineQuery& Query)
{
    QByteArrayList texts = {Query.Url};
    for (const auto& header : Query.Shape.Headers) texts.append(header.second);
    for (const auto& field : Query.Shape.Body.Form) texts.append(field.second);
    if (Query.Shape.Body.Kind == TBodyTemplate::TKind::Json)
        texts.append(QJsonDocument::fromVariant(Query.Shape.Body.Json.toVariant()).toJson());
    return std::any_of(texts.begin(), texts.end(), HasKeywordPlaceholder);
}

// "column" and "url"; Seen holds the columns asked so far, each asked once.
TResult<> ParseQueryTarget(const QJsonObject& Object, const QString& Where, QSet<int>& Seen, TEngineQuery& Query)
{
    const QString column = Object.value(u"column").toString();
    Query.Column = ResultColumnIndex(column);
    if (Query.Column < 0)
        return TResult<>::Failure(
            QStringLiteral("%1: unknown column \"%2\" (total, inurl, inanchor, intitle, allintitle or ads).")
                .arg(Where, column));
    if (Seen.contains(Query.Column))
        return TResult<>::Failure(QStringLiteral("%1: the column \"%2\" is asked twice.").arg(Where, column));
    Seen.insert(Query.Column);
    const QString url = Object.value(u"url").toString();
    if (const TResult<> address = CheckQueryUrl(url); !address)
        return TResult<>::Failure(QStringLiteral("%1: the address %2.").arg(Where, address.ErrorText));
    Query.Url = url.toUtf8();
    return TResult<>::Success();
}

// The query's own "count" and its "priceFactor".
TResult<> ParseQueryReading(const QJsonObject& Object, const QString& Where, TEngineQuery& Query)
{
    if (Object.contains(QStringLiteral("count"))) {
        TResult<TCountRule> count = ParseCountRule(Object.value(u"count"), Where + QStringLiteral(" count"));
        if (!count) return TResult<>::Failure(std::move(count.ErrorText));
        Query.Count = std::move(*count);
    }
    if (Object.contains(QStringLiteral("priceFactor"))) {
        const std::optional<double> factor = ReadPriceNumber(Object.value(u"priceFactor"), MaxPriceFactor);
        if (!factor)
            return TResult<>::Failure(QStringLiteral("%1: \"priceFactor\" must be a number from 0 to %2.")
                                          .arg(Where, QLocale(QLocale::English).toString(MaxPriceFactor, 'f', 0)));
        Query.PriceFactor = *factor;
    }
    return TResult<>::Success();
}

// How the query is sent: its own request fields over the profile's, naming the keyword somewhere.
TResult<> ParseQueryRequest(const QJsonObject& Object, const QString& Where, const TRequestFields& ProfileFields,
                            TEngineQuery& Query)
{
    for (const QString& key : Object.keys())
        if (!QueryKeys.contains(key))
            return TResult<>::Failure(QStringLiteral("%1: unknown field \"%2\".").arg(Where, key));
    const TResult<TRequestFields> fields = ParseRequestFields(Object, Where);
    if (!fields) return TResult<>::Failure(fields.ErrorText);
    TResult<TRequestShape> shape = MergeRequestFields(ProfileFields, *fields, Where);
    if (!shape) return TResult<>::Failure(std::move(shape.ErrorText));
    Query.Shape = std::move(*shape);
    if (!QuestionHasKeyword(Query))
        return TResult<>::Failure(
            QStringLiteral("%1: the question has no {keyword} (in its address, headers or body).").arg(Where));
    return TResult<>::Success();
}

TResult<> ParseQueries(const QJsonValue& Value, const TRequestFields& ProfileFields, TEngineProfile& Profile)
{
    const QJsonArray queries = Value.toArray();
    if (!Value.isArray() || queries.isEmpty())
        return TResult<>::Failure(QStringLiteral("\"queries\" must be a non-empty array."));
    QSet<int> seen;
    for (qsizetype i = 0; i < queries.size(); ++i) {
        const QString where = QStringLiteral("Query %1").arg(i + 1);
        const QJsonObject object = queries[i].toObject();
        TEngineQuery query;
        if (TResult<> target = ParseQueryTarget(object, where, seen, query); !target) return target;
        if (TResult<> reading = ParseQueryReading(object, where, query); !reading) return reading;
        if (TResult<> request = ParseQueryRequest(object, where, ProfileFields, query); !request) return request;
        Profile.Queries.push_back(std::move(query));
    }
    return TResult<>::Success();
}

TResult<> ParseBlocked(const QJsonValue& Value, TEngineProfile& Profile)
{
    const QJsonObject object = Value.toObject();
    const QJsonValue status = object.value(u"status");
    const QJsonValue text = object.value(u"text");
    const bool shapeOk =
        Value.isObject() && (status.isUndefined() || status.isArray()) && (text.isUndefined() || text.isArray());
    if (!shapeOk)
        return TResult<>::Failure(
            QStringLiteral("\"blocked\" must be an object with the arrays \"status\" and \"text\"."));
    for (const QJsonValue& code : status.toArray()) {
        const double number = code.toDouble(-1);
        if (!code.isDouble() || number < 100 || number > 599 || number != std::floor(number))
            return TResult<>::Failure(
                QStringLiteral("\"blocked\": every status must be an HTTP status code (100 to 599)."));
        // A 2xx answer is the one that carries the count: as a refusal it would block every answer.
        if (number >= 200 && number <= 299)
            return TResult<>::Failure(
                QStringLiteral("\"blocked\": the status %1 means success and cannot mark a refusal.").arg(int(number)));
        Profile.BlockedStatus.push_back(int(number));
    }
    for (const QJsonValue& phrase : text.toArray()) {
        if (!phrase.isString() || phrase.toString().isEmpty())
            return TResult<>::Failure(QStringLiteral("\"blocked\": every text must be a non-empty text."));
        Profile.BlockedText.append(phrase.toString().toUtf8());
    }
    for (const QString& key : object.keys())
        if (key != u"status" && key != u"text")
            return TResult<>::Failure(QStringLiteral("\"blocked\": unknown field \"%1\".").arg(key));
    return TResult<>::Success();
}

std::optional<TOnBlocked> ParseOnBlocked(const QString& Text)
{
    if (Text == u"continue") return TOnBlocked::Continue;
    if (Text == u"retry") return TOnBlocked::Retry;
    if (Text == u"stop") return TOnBlocked::Stop;
    return std::nullopt;
}

bool IsAdsColumn(int Column) { return ResultColumns[size_t(Column)].Id == TResultColumnId::Ads; }

QString StatusReason(int Status)
{
    return QStringLiteral("The search engine refused the question (HTTP %1).").arg(Status);
}

} // namespace

bool HasStatus(const std::vector<int>& Statuses, int Status)
{
    return Status != 0 && std::find(Statuses.begin(), Statuses.end(), Status) != Statuses.end();
}

// The first blocked text the page holds, empty when none.
QByteArray FoundBlockedText(const QByteArrayList& Texts, const QByteArray& Body)
{
    for (const QByteArray& text : Texts)
        if (IndexOfIgnoringCase(Body, text) >= 0) return text;
    return {};
}

const TEngineQuery* TEngineProfile::QueryFor(int Column) const
{
    const auto found = std::find_if(Queries.begin(), Queries.end(),
                                    [Column](const TEngineQuery& Query) { return Query.Column == Column; });
    return found == Queries.end() ? nullptr : &*found;
}

TEngineProfile ClassicEngineProfile(const QByteArray& Host)
{
    TEngineProfile profile;
    profile.Name = QString::fromLatin1(ClassicProfileName);
    profile.Title = QStringLiteral("Google (classic result pages)");
    // The addresses of BuildQueryAddresses, with the keyword left open.
    const auto addresses = BuildQueryAddresses(Host, "{keyword}");
    for (int column = 0; column < ResultColumnCount; ++column) {
        QByteArray url = addresses[size_t(column)];
        url.replace("%7Bkeyword%7D", "{keyword}");
        profile.Queries.push_back({column, url, std::nullopt, {}});
    }
    TCountRule count;
    count.Kind = TCountRule::TKind::Markers;
    count.Markers = {{"<font size=-1>Results", "of about <b>"}, {"of about <b>", "</b>"}};
    profile.Count = count;
    profile.BlockedStatus = {429, 503};
    profile.BlockedText = ClassicBlockedTexts;
    profile.BuiltIn = true;
    profile.ReadTimeoutSeconds = NoReadTimeout;
    return profile;
}

QStringList DefaultEngineFolders(const QString& CommandLineFolder)
{
    QStringList folders{ExecutableFolder() + QStringLiteral("engines")};
    // Read whether or not the program's own folder is writable, so that the window and the command
    // line, installed or portable, see the same profiles.
    if (const QString perUser = PerUserDataFolder(); !perUser.isEmpty())
        folders.append(perUser + QStringLiteral("engines"));
    if (!CommandLineFolder.isEmpty()) folders.append(CommandLineFolder);
    // The ready profiles that ship with the program, beside the bin folder in an installed copy and
    // in the build tree alike. Last, so that a user's own profile of the same name comes first.
    folders.append(ExecutableFolder() + QStringLiteral("../share/vantorel/engines"));
    for (QString& folder : folders) folder = QDir::cleanPath(QDir().absoluteFilePath(folder));
    folders.removeDuplicates(); // a profile is listed once, also when a folder is named twice
    return folders;
}

std::optional<double> ReadPriceNumber(const QJsonValue& Value, double Max)
{
    if (!Value.isDouble()) return std::nullopt;
    const double number = Value.toDouble();
    if (!std::isfinite(number) || !(number >= 0) || number > Max) return std::nullopt;
    return number;
}

TResult<TPriceLabels> ParsePriceLabels(const QJsonObject& Root)
{
    TPriceLabels labels;
    const QJsonValue currency = Root.value(u"currency");
    if (!currency.isUndefined()) {
        static const QRegularExpression code(QStringLiteral("^[A-Z]{3}$"));
        if (!currency.isString() || !code.match(currency.toString()).hasMatch())
            return TResult<TPriceLabels>::Failure(
                QStringLiteral("\"currency\" must be a currency code of three capital letters, such as \"USD\"."));
        labels.Currency = currency.toString();
    }
    const QJsonValue asOf = Root.value(u"priceAsOf");
    if (!asOf.isUndefined()) {
        static const QRegularExpression day(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
        const QString text = asOf.toString();
        if (!asOf.isString() || !day.match(text).hasMatch() || !QDate::fromString(text, Qt::ISODate).isValid())
            return TResult<TPriceLabels>::Failure(QStringLiteral("\"priceAsOf\" must be a day written YYYY-MM-DD."));
        labels.AsOf = text;
    }
    return TResult<TPriceLabels>::Success(std::move(labels));
}

namespace {

// "price" (what 1,000 requests cost), its "currency" and the day it was read ("priceAsOf").
TResult<> ParsePrice(const QJsonObject& Root, TEngineProfile& Profile)
{
    const QJsonValue price = Root.value(u"price");
    if (!price.isUndefined()) {
        const std::optional<double> amount = ReadPriceNumber(price, MaxPricePer1000);
        if (!amount)
            return TResult<>::Failure(
                QStringLiteral("\"price\" must be what 1,000 requests cost, a number from 0 to %1.")
                    .arg(QLocale(QLocale::English).toString(MaxPricePer1000, 'f', 0)));
        Profile.PricePer1000 = amount;
    }
    TResult<TPriceLabels> labels = ParsePriceLabels(Root);
    if (!labels) return TResult<>::Failure(std::move(labels.ErrorText));
    if (!Profile.PricePer1000 && labels->Given())
        return TResult<>::Failure(QStringLiteral("\"currency\" and \"priceAsOf\" belong to a \"price\"."));
    Profile.Currency = std::move(labels->Currency);
    Profile.PriceAsOf = std::move(labels->AsOf);
    return TResult<>::Success();
}

// Every template text of the profile's questions and of its two-step result.
QByteArrayList TemplateTexts(const TEngineProfile& Profile)
{
    QByteArrayList texts;
    for (const TEngineQuery& query : Profile.Queries) {
        texts.append(query.Url);
        for (const auto& header : query.Shape.Headers) texts.append(header.second);
        for (const auto& field : query.Shape.Body.Form) texts.append(field.second);
        if (query.Shape.Body.Kind == TBodyTemplate::TKind::Json)
            texts.append(QJsonDocument::fromVariant(query.Shape.Body.Json.toVariant()).toJson());
    }
    if (Profile.TwoStep) texts.append(Profile.TwoStep->ResultUrl);
    return texts;
}

// "country" and "language" with what the questions name: a placeholder that must have a value
// needs a default, and the defaults are what a run sends until the user chooses.
TResult<> ParseMarket(const QJsonObject& Root, TEngineProfile& Profile)
{
    for (const TMarketPart part : {TMarketPart::Country, TMarketPart::Language}) {
        const QString member = part == TMarketPart::Country ? QStringLiteral("country") : QStringLiteral("language");
        if (!Root.contains(member)) continue;
        TResult<TMarketCodes> codes = ParseMarketCodes(Root.value(member), part);
        if (!codes) return TResult<>::Failure(std::move(codes.ErrorText));
        (part == TMarketPart::Country ? Profile.CountryCodes : Profile.LanguageCodes) = std::move(*codes);
    }
    TMarketUse use;
    for (const QByteArray& text : TemplateTexts(Profile)) NoteMarketPlaceholders(text, use);
    Profile.AsksCountry = use.Country;
    Profile.AsksLanguage = use.Language;
    if (use.CountryNeedsValue && Profile.CountryCodes.Default.isEmpty())
        return TResult<>::Failure(QStringLiteral("{country} needs \"country\": {\"default\": ...}, or write "
                                                 "{country:param(NAME)} to send nothing while no country is chosen."));
    if (use.LanguageNeedsValue && Profile.LanguageCodes.Default.isEmpty())
        return TResult<>::Failure(
            QStringLiteral("{language} needs \"language\": {\"default\": ...}, or write "
                           "{language:param(NAME)} to send nothing while no language is chosen."));
    return ChooseMarket(Profile, {}, {});
}

} // namespace

TResult<> ChooseMarket(TEngineProfile& Profile, const QString& Country, const QString& Language)
{
    struct TPart {
        TMarketPart Part;
        const QString& Chosen;
        const TMarketCodes& Codes;
        bool Asks;
        QString& Code;
        QJsonValue& Value;
    };
    TMarket market;
    market.Chosen = !Country.isEmpty() || !Language.isEmpty();
    const TPart parts[] = {
        {TMarketPart::Country, Country, Profile.CountryCodes, Profile.AsksCountry, market.Country, market.CountryValue},
        {TMarketPart::Language, Language, Profile.LanguageCodes, Profile.AsksLanguage, market.Language,
         market.LanguageValue},
    };
    for (const TPart& part : parts) {
        const QString what = part.Part == TMarketPart::Country ? QStringLiteral("country") : QStringLiteral("language");
        if (!part.Chosen.isEmpty()) {
            const std::optional<QString> code = ReadMarketCode(part.Part, part.Chosen);
            if (!code) return TResult<>::Failure(NotAMarketCodeText(part.Part, part.Chosen));
            if (!part.Asks)
                return TResult<>::Failure(QStringLiteral("The profile \"%1\" does not ask by %2, so the %2 \"%3\" "
                                                         "cannot be chosen for it.")
                                              .arg(Profile.Name, what, *code));
            part.Code = *code;
        } else if (part.Asks) {
            part.Code = part.Codes.Default;
        }
        if (part.Code.isEmpty()) continue;
        const std::optional<QJsonValue> value = MarketValueFor(part.Codes, part.Code);
        if (!value)
            return TResult<>::Failure(QStringLiteral("The profile \"%1\" has no code for the %2 \"%3\" (its \"%2\" "
                                                     "map lacks it); choose another %2 or add it to the map.")
                                          .arg(Profile.Name, what, part.Code));
        part.Value = *value;
    }
    Profile.Market = std::move(market);
    return TResult<>::Success();
}

namespace {

// "name" and "title".
TResult<> ParseIdentity(const QJsonObject& Root, TEngineProfile& Profile)
{
    Profile.Name = Root.value(u"name").toString();
    if (!IsFileSafeName(Profile.Name))
        return TResult<>::Failure(QStringLiteral("\"name\" must be 1 to 64 letters, digits, \".\", \"_\" or \"-\", "
                                                 "and not start with \".\"."));
    if (Profile.Name.compare(QLatin1String(ClassicProfileName), Qt::CaseInsensitive) == 0)
        return TResult<>::Failure(QStringLiteral("The name \"%1\" belongs to the built-in profile.").arg(Profile.Name));
    Profile.Title = Root.value(u"title").toString(Profile.Name);
    return TResult<>::Success();
}

// The queries, over the request fields of the profile, and the keyword's encoding.
TResult<> ParseQuestions(const QJsonObject& Root, TEngineProfile& Profile)
{
    const TResult<TRequestFields> profileFields = ParseRequestFields(Root, QStringLiteral("The profile"));
    if (!profileFields) return TResult<>::Failure(profileFields.ErrorText);
    if (TResult<> queries = ParseQueries(Root.value(u"queries"), *profileFields, Profile); !queries) return queries;
    const QString encoding = Root.value(u"keywordEncoding").toString(QStringLiteral("classic"));
    if (encoding == u"classic")
        Profile.Encoding = TKeywordEncoding::Classic;
    else if (encoding == u"form")
        Profile.Encoding = TKeywordEncoding::Form;
    else
        return TResult<>::Failure(QStringLiteral("\"keywordEncoding\" must be \"classic\" or \"form\"."));
    return TResult<>::Success();
}

// The profile's "count" (needed unless every query has its own), "blocked" and "keyRefused".
TResult<> ParseReading(const QJsonObject& Root, TEngineProfile& Profile)
{
    if (Root.contains(QStringLiteral("count"))) {
        TResult<TCountRule> count = ParseCountRule(Root.value(u"count"), QStringLiteral("\"count\""));
        if (!count) return TResult<>::Failure(std::move(count.ErrorText));
        Profile.Count = std::move(*count);
    } else if (std::any_of(Profile.Queries.begin(), Profile.Queries.end(),
                           [](const TEngineQuery& Query) { return !Query.Count; })) {
        return TResult<>::Failure(QStringLiteral("\"count\" is missing (needed by every query without its own)."));
    }
    if (Root.contains(QStringLiteral("blocked")))
        if (TResult<> blocked = ParseBlocked(Root.value(u"blocked"), Profile); !blocked) return blocked;
    if (Root.contains(QStringLiteral("keyRefused")))
        return ParseRefusalRule(Root.value(u"keyRefused"), QStringLiteral("keyRefused"), Profile.KeyRefusedStatus,
                                Profile.KeyRefusedText);
    return TResult<>::Success();
}

// A whole number from Low to High, or the default when absent.
std::optional<int> ReadWholeNumber(const QJsonValue& Value, int Default, int Low, int High)
{
    const double number = Value.toDouble(Default);
    if (!Value.isUndefined() && (!Value.isDouble() || number != std::floor(number) || number < Low || number > High))
        return std::nullopt;
    return int(number);
}

// "onBlocked", "parallel", "timeout" and "needsKey".
TResult<> ParseAsking(const QJsonObject& Root, TEngineProfile& Profile)
{
    const std::optional<TOnBlocked> onBlocked =
        ParseOnBlocked(Root.value(u"onBlocked").toString(QStringLiteral("continue")));
    if (!onBlocked)
        return TResult<>::Failure(QStringLiteral("\"onBlocked\" must be \"continue\", \"retry\" or \"stop\"."));
    Profile.OnBlocked = *onBlocked;
    const std::optional<int> parallel = ReadWholeNumber(Root.value(u"parallel"), 1, 1, MaxParallel);
    if (!parallel)
        return TResult<>::Failure(QStringLiteral("\"parallel\" must be a whole number from 1 to %1.").arg(MaxParallel));
    Profile.Parallel = *parallel;
    const std::optional<int> timeout =
        ReadWholeNumber(Root.value(u"timeout"), DefaultReadTimeoutSeconds, 1, MaxReadTimeoutSeconds);
    if (!timeout)
        return TResult<>::Failure(
            QStringLiteral("\"timeout\" must be a whole number of seconds from 1 to %1.").arg(MaxReadTimeoutSeconds));
    Profile.ReadTimeoutSeconds = *timeout;
    const QJsonValue needsKey = Root.value(u"needsKey");
    if (!needsKey.isUndefined() && !needsKey.isBool())
        return TResult<>::Failure(QStringLiteral("\"needsKey\" must be true or false."));
    Profile.NeedsKey = needsKey.toBool(false);
    return TResult<>::Success();
}

TResult<> ParseTwoStepMember(const QJsonObject& Root, TEngineProfile& Profile)
{
    if (!Root.contains(QStringLiteral("twoStep"))) return TResult<>::Success();
    TResult<TTwoStep> twoStep = ParseTwoStep(Root.value(u"twoStep"));
    if (!twoStep) return TResult<>::Failure(std::move(twoStep.ErrorText));
    Profile.TwoStep = std::move(*twoStep);
    return TResult<>::Success();
}

TResult<> ParseResultsMember(const QJsonObject& Root, TEngineProfile& Profile)
{
    if (!Root.contains(QStringLiteral("results"))) return TResult<>::Success();
    TResult<TResultsRule> results = ParseResultsRule(Root.value(u"results"));
    if (!results) return TResult<>::Failure(std::move(results.ErrorText));
    Profile.Results = std::move(*results);
    return TResult<>::Success();
}

} // namespace

TProfileLoad ParseEngineProfile(const QByteArray& Json)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(Json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return TProfileLoad::Failure(
            QStringLiteral("Not valid JSON: %1 at offset %2.").arg(parseError.errorString()).arg(parseError.offset));
    if (!document.isObject()) return TProfileLoad::Failure(QStringLiteral("The file must hold one JSON object."));
    const QJsonObject root = document.object();
    for (const QString& key : root.keys())
        if (!ProfileKeys.contains(key)) return TProfileLoad::Failure(QStringLiteral("Unknown field \"%1\".").arg(key));
    if (root.contains(QStringLiteral("kind")) && root.value(u"kind") != QJsonValue(QStringLiteral("count")))
        return TProfileLoad::Failure(QStringLiteral("\"kind\" must be \"count\", \"suggest\" or \"volume\"."));

    // In this order: a file with several faults is refused for the first of them.
    TEngineProfile profile;
    for (const auto Step : {ParseIdentity, ParseQuestions, ParseReading, ParseAsking, ParsePrice, ParseTwoStepMember,
                            ParseMarket, ParseResultsMember})
        if (TResult<> read = Step(root, profile); !read) return TProfileLoad::Failure(std::move(read.ErrorText));
    return TProfileLoad::Success(std::move(profile));
}

TProfileLoad ReadEngineProfileFile(const QString& Path)
{
    const FileReadResult read = ReadRegularFile(Path, MaxProfileFileBytes);
    if (!read) return TProfileLoad::Failure(QStringLiteral("Cannot read the file: %1").arg(read.ErrorText));
    TProfileLoad load = ParseEngineProfile(read.Value);
    // A project records which profile file answered, so that a changed file is told apart.
    if (load) load->FileHash = QCryptographicHash::hash(read.Value, QCryptographicHash::Sha1).toHex();
    return load;
}

namespace {

// Every entry called *.json, whatever it is: a folder, a FIFO or a link to nothing is listed as
// unusable rather than left out without a word. Hidden entries (".#x.json", an editor's lock file)
// are not profiles.
QFileInfoList ProfileEntries(const QString& Folder)
{
    return QDir(Folder).entryInfoList({QStringLiteral("*.json")},
                                      QDir::Files | QDir::Dirs | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The profile names taken so far; names that differ only in letter case are one name, since keys
// are looked up ignoring case.
class TTakenNames {
public:
    TTakenNames() { FNames.insert(Folded(ClassicName()), {ClassicName(), {}}); }

    // Takes Name for the file at Path. A failure says why someone has it already, and holds the
    // path of the file that has it (empty for the built-in profile).
    TResult<QString> Take(const QString& Name, const QString& Path)
    {
        const auto found = FNames.constFind(Folded(Name));
        if (found == FNames.constEnd()) {
            FNames.insert(Folded(Name), {Name, Path});
            return TResult<QString>::Success({});
        }
        if (found->Name == Name)
            return TResult<QString>::Failure(QStringLiteral("another profile already has the name \"%1\".").arg(Name),
                                             found->Path);
        return TResult<QString>::Failure(QStringLiteral("another profile already has the name \"%1\" (names that "
                                                        "differ only in letter case are one name).")
                                             .arg(found->Name),
                                         found->Path);
    }

private:
    static QString Folded(const QString& Name) { return Name.toCaseFolded(); }
    static QString ClassicName() { return QString::fromLatin1(ClassicProfileName); }
    struct TOwner {
        QString Name; // as its file gives it
        QString Path; // that file; empty for the built-in profile
    };
    QHash<QString, TOwner> FNames;
};

// The list keeps texts taken from a file in a short form, so that a folder of large files cannot
// fill the memory through it: a reason keeps its start and its end (what is wrong, and the file
// layer's last word), a title its start.
constexpr qsizetype MaxListedTitle = 200;
constexpr qsizetype MaxListedReasonHead = 400;
constexpr qsizetype MaxListedReasonTail = 200;

QString ShortReason(const QString& Reason)
{
    if (Reason.size() <= MaxListedReasonHead + MaxListedReasonTail) return Reason;
    return Reason.left(MaxListedReasonHead) + QStringLiteral(" \u2026 ") + Reason.right(MaxListedReasonTail);
}

QString ShortTitle(const QString& Title)
{
    if (Title.size() <= MaxListedTitle) return Title;
    return Title.left(MaxListedTitle - 1) + QChar(0x2026);
}

// The kind a file's text names; Count also for a text that is no JSON object or names no known
// kind, so that the count reader says what is wrong with it.
TProfileKind PeekProfileKind(const QByteArray& Data)
{
    const QJsonValue kind = QJsonDocument::fromJson(Data).object().value(u"kind");
    if (kind == QJsonValue(QStringLiteral("suggest"))) return TProfileKind::Suggest;
    if (kind == QJsonValue(QStringLiteral("volume"))) return TProfileKind::Volume;
    return TProfileKind::Count;
}

void SetUsable(TEngineProfileInfo& Info, const QString& Name, const QString& Title, bool NeedsKey, int Parallel)
{
    Info.Name = Name;
    Info.Title = Title;
    Info.Usable = true;
    Info.NeedsKey = NeedsKey;
    Info.Parallel = Parallel;
}

// What the reader of the file's kind makes of it: the name, title and key need when usable, else
// the reason.
void ReadEntryOfItsKind(TProfileFileEntry& File, const QFileInfo& Entry)
{
    TEngineProfileInfo& info = File.Info;
    info.Name = Entry.completeBaseName();
    info.Title = Entry.fileName();
    switch (info.Kind) {
    case TProfileKind::Count:
        File.Count = ParseEngineProfile(File.Data);
        if (File.Count) {
            File.Count->FileHash = QCryptographicHash::hash(File.Data, QCryptographicHash::Sha1).toHex();
            const TEngineProfile& profile = *File.Count;
            SetUsable(info, profile.Name, profile.Title, profile.NeedsKey, profile.Parallel);
        } else {
            info.Reason = File.Count.ErrorText;
        }
        File.Data.clear(); // the count profile holds what the count run needs
        break;
    case TProfileKind::Suggest:
        if (const TSuggestProfileLoad load = ParseSuggestProfile(File.Data))
            SetUsable(info, load->Name, load->Title, load->Asking.NeedsKey, 1);
        else
            info.Reason = load.ErrorText;
        break;
    case TProfileKind::Volume:
        if (const TVolumeProfileLoad load = ParseVolumeProfile(File.Data))
            SetUsable(info, load->Name, load->Title, load->NeedsKey, 1);
        else
            info.Reason = load.ErrorText;
        break;
    }
}

} // namespace

void VisitProfileFiles(const QStringList& Folders, const std::function<bool(TProfileFileEntry&)>& Visit)
{
    TTakenNames names;
    for (const QString& folder : Folders) {
        for (const QFileInfo& entry : ProfileEntries(folder)) {
            TProfileFileEntry file;
            file.Path = entry.absoluteFilePath();
            TEngineProfileInfo& info = file.Info;
            FileReadResult read = ReadRegularFile(file.Path, MaxProfileFileBytes);
            if (read) {
                file.Data = std::move(read.Value);
                info.Kind = PeekProfileKind(file.Data);
                ReadEntryOfItsKind(file, entry);
            } else {
                info.Name = entry.completeBaseName();
                info.Title = entry.fileName();
                info.Reason = QStringLiteral("Cannot read the file: %1").arg(read.ErrorText);
                file.Count = TProfileLoad::Failure(info.Reason);
            }
            if (info.Usable) {
                info.Title = ShortTitle(info.Title);
                if (const TResult<QString> taken = names.Take(info.Name, file.Path); !taken) {
                    info.Usable = false;
                    info.Reason = QStringLiteral("%1: %2").arg(entry.fileName(), taken.ErrorText);
                    info.NameTakenBy = *taken;
                }
            } else {
                info.Reason = ShortReason(QStringLiteral("%1: %2").arg(entry.fileName(), info.Reason));
            }
            if (!Visit(file)) return;
        }
    }
}

namespace {

} // namespace

QString TEngineProfileInfo::ShownReason() const
{
    if (NameTakenBy.isEmpty()) return Reason;
    return QStringLiteral("%1 The one that counts is %2.").arg(Reason, QDir::toNativeSeparators(NameTakenBy));
}

std::vector<TEngineProfileInfo> ListEngineProfiles(const QStringList& Folders)
{
    const TEngineProfile classic = ClassicEngineProfile({});
    std::vector<TEngineProfileInfo> list = {{classic.Name, classic.Title, true, {}, false, 1, {}, TProfileKind::Count}};
    VisitProfileFiles(Folders, [&list](TProfileFileEntry& File) {
        if (File.Info.Kind == TProfileKind::Count) list.push_back(std::move(File.Info));
        return true;
    });
    return list;
}

std::vector<TEngineProfileInfo> ListProfilesOfEveryKind(const QStringList& Folders)
{
    const TEngineProfile classic = ClassicEngineProfile({});
    std::vector<TEngineProfileInfo> list = {{classic.Name, classic.Title, true, {}, false, 1, {}, TProfileKind::Count}};
    VisitProfileFiles(Folders, [&list](TProfileFileEntry& File) {
        list.push_back(std::move(File.Info));
        return true;
    });
    return list;
}

TProfileLoad LoadEngineProfile(const QString& Name, const QStringList& Folders, const QByteArray& SearchHost)
{
    if (Name == QLatin1String(ClassicProfileName)) return TProfileLoad::Success(ClassicEngineProfile(SearchHost));
    std::optional<TProfileLoad> found;
    VisitProfileFiles(Folders, [&](TProfileFileEntry& File) {
        if (File.Info.Kind != TProfileKind::Count || File.Info.Name != Name) return true;
        if (File.Info.Usable)
            found = std::move(File.Count);
        else
            found = TProfileLoad::Failure(QStringLiteral("The search engine profile \"%1\" cannot be used. %2")
                                              .arg(Name, File.Info.ShownReason()));
        return false;
    });
    if (found) return std::move(*found);
    return TProfileLoad::Failure(QStringLiteral("There is no search engine profile \"%1\".").arg(Name));
}

QByteArray EncodeKeywordFor(TKeywordEncoding Encoding, const QByteArray& Keyword)
{
    if (Encoding == TKeywordEncoding::Classic) return EncodeKeyword(Keyword);
    return BytesToDisplay(Keyword).toUtf8().toPercentEncoding(" ").replace(' ', '+');
}

TQueryAddress BuildQueryAddress(const TEngineProfile& Profile, const TEngineQuery& Query, const QByteArray& Keyword,
                                const QByteArray& Key)
{
    // The template is read once, so a keyword holding "{key}" stays the keyword's text.
    auto [url, shown] = FillAddress(Query.Url, Profile.Encoding, Keyword, Key, Profile.Market);
    return {std::move(url), std::move(shown)};
}

namespace {

bool IsKeyRefusal(const TEngineProfile& Profile, const THttpResult& Answer, bool Counted)
{
    const int status = Answer->Status;
    if (Profile.NeedsKey && (status == 401 || status == 403)) return true;
    if (HasStatus(Profile.KeyRefusedStatus, status)) return true;
    return !Counted && !FoundBlockedText(Profile.KeyRefusedText, Answer->Body).isEmpty();
}

// The first results of a plain question's answer, read from the document its count was read from.
void AttachTopResults(const TEngineProfile& Profile, const TEngineQuery& Query, TJsonAnswer& Parsed, TCellAnswer& Cell)
{
    if (!Profile.Results || ResultColumns[size_t(Query.Column)].Id != TResultColumnId::Total) return;
    const QJsonValue* root = Parsed.Root();
    if (!root) return;
    Cell.Top = std::make_shared<const TTopResults>(ReadTopResults(*Profile.Results, *root));
}

} // namespace

TCellAnswer JudgeAnswer(const TEngineProfile& Profile, const TEngineQuery& Query, const THttpResult& Answer,
                        const TKeyMask& Mask)
{
    TCellAnswer cell;
    cell.SubItem = Query.Column;
    TCellResult& result = cell.Result;
    result.HttpStatus = Answer->Status;
    if (Answer->Aborted) {
        result.Outcome = TCellOutcome::Stopped;
        result.Reason = QStringLiteral("Stopped before the answer came.");
        return cell;
    }
    TJsonAnswer parsed(Answer->Body);
    const TCountReading reading = Answer.Ok ? ReadCountOf(Profile.CountFor(Query), parsed) : TCountReading::Success({});
    QString noCountReason = reading->NoCountReason;
    std::optional<QByteArray> count = reading->Count;
    // The built-in profile keeps the text its markers find; a profile's count is a number.
    if (count && !Profile.BuiltIn) {
        TResult<QByteArray> number = CountAsNumber(*count, Mask);
        if (number) {
            count = std::move(*number);
        } else {
            count.reset();
            noCountReason = std::move(number.ErrorText);
        }
    }
    // Before the blocked rules: a wrong key is not cured by asking again.
    if (IsKeyRefusal(Profile, Answer, count.has_value())) {
        result.Outcome = TCellOutcome::Failed;
        result.Reason = QString::fromLatin1(KeyRefusedReason);
        cell.KeyRefused = true;
        return cell;
    }
    if (HasStatus(Profile.BlockedStatus, Answer->Status)) {
        result.Outcome = TCellOutcome::Blocked;
        result.Reason = StatusReason(Answer->Status);
        return cell;
    }
    if (!Answer.Ok) {
        result.Outcome = TCellOutcome::Failed;
        result.Reason =
            Answer.ErrorText.isEmpty() ? QStringLiteral("The request failed.") : Mask.Hide(Answer.ErrorText);
        return cell;
    }
    if (!reading) {
        result.Outcome = TCellOutcome::Failed;
        result.Reason = reading.ErrorText;
        return cell;
    }
    const bool invalidJson = reading->InvalidJson;
    const bool ads = IsAdsColumn(Query.Column);
    if (count) {
        // A page with a count is a result page, whatever else it holds.
        result.Outcome = TCellOutcome::Counted;
        cell.Text = ads ? CleanAdsCount(*count) : *count;
        if (ads && !Profile.BuiltIn) cell.Text->removeIf([](char c) { return c < '0' || c > '9'; });
        AttachTopResults(Profile, Query, parsed, cell);
        return cell;
    }
    if (const QByteArray refusal = FoundBlockedText(Profile.BlockedText, Answer->Body); !refusal.isEmpty()) {
        result.Outcome = TCellOutcome::Blocked;
        result.Reason = QStringLiteral("The search engine answered with a refusal page (it holds \"%1\").")
                            .arg(QString::fromUtf8(refusal));
        return cell;
    }
    if (invalidJson) {
        result.Outcome = TCellOutcome::Failed;
        result.Reason = QStringLiteral("The answer is not valid JSON.");
        return cell;
    }
    result.Outcome = TCellOutcome::NoCount;
    result.Reason = noCountReason.isEmpty()
                        ? QStringLiteral("The page holds no result count.")
                        : QStringLiteral("The answer holds no result count: %1.").arg(noCountReason);
    cell.Text = ads ? QByteArray("0") : QByteArray("");
    AttachTopResults(Profile, Query, parsed, cell);
    return cell;
}

qint64 RetryAfterMs(const QByteArray& Value)
{
    constexpr qint64 DayMs = 24LL * 60 * 60 * 1000;
    const QByteArray text = Value.trimmed();
    if (text.isEmpty()) return -1;
    if (std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        // Digit by digit, so that no number of seconds overflows.
        qint64 ms = 0;
        for (const char digit : text) {
            ms = ms * 10 + (digit - '0') * 1000;
            if (ms > DayMs) return DayMs + 1;
        }
        return ms;
    }
    // An HTTP date: "Wed, 21 Oct 2015 07:28:00 GMT".
    QDateTime when =
        QLocale::c().toDateTime(QString::fromLatin1(text), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    if (!when.isValid()) return -1;
    when.setTimeZone(QTimeZone::utc());
    return std::clamp<qint64>(QDateTime::currentDateTimeUtc().msecsTo(when), 0, DayMs + 1);
}

QString ProfileKindWord(TProfileKind Kind)
{
    switch (Kind) {
    case TProfileKind::Count: return QStringLiteral("count");
    case TProfileKind::Suggest: return QStringLiteral("suggest");
    case TProfileKind::Volume: return QStringLiteral("volume");
    }
    return {};
}

bool IsProfileName(const QString& Name) { return IsFileSafeName(Name); }

TResult<> CheckProfileAddress(const QString& Url) { return CheckQueryUrl(Url); }

TResult<> ParseRefusalRule(const QJsonValue& Value, const QString& Field, std::vector<int>& Status,
                           QByteArrayList& Text)
{
    TEngineProfile rule;
    if (TResult<> read = ParseBlocked(Value, rule); !read)
        return TResult<>::Failure(
            read.ErrorText.replace(QStringLiteral("\"blocked\""), QStringLiteral("\"%1\"").arg(Field)));
    Status = std::move(rule.BlockedStatus);
    Text = std::move(rule.BlockedText);
    return TResult<>::Success();
}
