#include "analysis/ProfileRequest.h"

#include "analysis/CountRules.h"
#include "analysis/EngineProfile.h"
#include "analysis/JsonToken.h"
#include "util/UUtils.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QUrl>

#include <cmath>

namespace {

// Where a placeholder stands decides how its value is written there.
enum class TPlace { Address, JsonText, Header, Form };

struct TPlaceholder {
    enum class TName { Keyword, Key, Task, Country, Language } Name = TName::Keyword;
    enum class TKeyForm { AsIs, Basic, Login, Password } KeyForm = TKeyForm::AsIs;
    bool Encoded = false;  // {keyword:url}: encoded as in an address, wherever it stands
    bool EachWord = false; // {keyword:each(PREFIX)}
    QByteArray WordPrefix;
    bool Upper = false;   // {country:upper}: the value in capitals
    QByteArray ParamName; // {country:param(gl)}: "&gl=" and the value, or nothing without one

    bool IsMarket() const { return Name == TName::Country || Name == TName::Language; }
};

bool IsParamName(const QByteArray& Name)
{
    return !Name.isEmpty() && Name.size() <= 32 && std::all_of(Name.begin(), Name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
               c == '.';
    });
}

// The forms of {country} and {language}, in any order: "upper", "param(NAME)".
bool ParseMarketForms(QByteArray Rest, TPlaceholder& Placeholder)
{
    while (!Rest.isEmpty()) {
        if (Rest.startsWith("upper") && (Rest.size() == 5 || Rest[5] == ':')) {
            Placeholder.Upper = true;
            Rest = Rest.mid(6);
        } else if (Rest.startsWith("param(") && Rest.indexOf(')') > 6) {
            const qsizetype close = Rest.indexOf(')');
            Placeholder.ParamName = Rest.mid(6, close - 6);
            if (!IsParamName(Placeholder.ParamName)) return false;
            if (close + 1 < Rest.size() && Rest[close + 1] != ':') return false;
            Rest = Rest.mid(close + 2);
        } else {
            return false;
        }
    }
    return true;
}

// Reads the placeholder whose text (between the braces) is Inside. Nothing when the braces hold
// another name, which stays text as it is; ErrorText for a known name with a form it lacks.
std::optional<TPlaceholder> ParsePlaceholder(const QByteArray& Inside, QString& ErrorText)
{
    const qsizetype colon = Inside.indexOf(':');
    const QByteArray name = colon < 0 ? Inside : Inside.left(colon);
    QByteArray rest = colon < 0 ? QByteArray() : Inside.mid(colon + 1);
    TPlaceholder placeholder;
    const auto unknown = [&] {
        ErrorText = QStringLiteral("unknown placeholder \"{%1}\"").arg(QString::fromUtf8(Inside));
        return std::nullopt;
    };
    if (name == "key") {
        placeholder.Name = TPlaceholder::TName::Key;
        if (rest == "basic")
            placeholder.KeyForm = TPlaceholder::TKeyForm::Basic;
        else if (rest == "login")
            placeholder.KeyForm = TPlaceholder::TKeyForm::Login;
        else if (rest == "password")
            placeholder.KeyForm = TPlaceholder::TKeyForm::Password;
        else if (colon >= 0)
            return unknown();
        return placeholder;
    }
    if (name == "task") {
        placeholder.Name = TPlaceholder::TName::Task;
        if (colon >= 0) return unknown();
        return placeholder;
    }
    if (name == "country" || name == "language") {
        placeholder.Name = name == "country" ? TPlaceholder::TName::Country : TPlaceholder::TName::Language;
        if (colon >= 0 && (rest.isEmpty() || !ParseMarketForms(rest, placeholder))) return unknown();
        return placeholder;
    }
    if (name != "keyword") return std::nullopt;
    // Forms of the keyword, in any order: "url", "each(PREFIX)".
    while (colon >= 0 && !rest.isEmpty()) {
        if (rest.startsWith("url") && (rest.size() == 3 || rest[3] == ':')) {
            placeholder.Encoded = true;
            rest = rest.mid(4);
        } else if (rest.startsWith("each(") && rest.indexOf(')') > 5) {
            const qsizetype close = rest.indexOf(')');
            placeholder.EachWord = true;
            placeholder.WordPrefix = rest.mid(5, close - 5);
            if (close + 1 < rest.size() && rest[close + 1] != ':') return unknown();
            rest = rest.mid(close + 2);
        } else {
            return unknown();
        }
    }
    if (colon >= 0 && !placeholder.Encoded && !placeholder.EachWord) return unknown();
    return placeholder;
}

// Calls Visit for every text piece and placeholder of Template; false with ErrorText set at the
// first unknown placeholder.
template <typename TText, typename TVisit>
bool WalkTemplate(const QByteArray& Template, TText Text, TVisit Visit, QString& ErrorText)
{
    qsizetype done = 0;
    for (qsizetype open = Template.indexOf('{'); open >= 0; open = Template.indexOf('{', open + 1)) {
        const qsizetype close = Template.indexOf('}', open);
        if (close < 0) break;
        const std::optional<TPlaceholder> placeholder =
            ParsePlaceholder(Template.mid(open + 1, close - open - 1), ErrorText);
        if (!ErrorText.isEmpty()) return false;
        if (!placeholder) continue;
        Text(Template.mid(done, open - done));
        if (!Visit(*placeholder)) return false;
        done = close + 1;
        open = close;
    }
    Text(Template.mid(done));
    return true;
}

struct TFill {
    TKeywordEncoding Encoding;
    QByteArray Keyword;
    QByteArray Key;
    QByteArray TaskId;
    bool Shown = false;   // the key as "***"
    bool UsedKey = false; // set when a key placeholder was filled in
    TMarket Market = {};
};

QByteArray WordsWithPrefix(const QByteArray& Keyword, const QByteArray& Prefix)
{
    QByteArrayList words;
    for (const QByteArray& word : Keyword.split(' '))
        if (!word.isEmpty()) words.append(Prefix + word);
    return words.join(' ');
}

bool HasControlCharacter(const QByteArray& Text)
{
    return std::any_of(Text.begin(), Text.end(), [](char c) { return uchar(c) < 0x20 || c == 0x7F; });
}

QByteArray Percent(const QByteArray& Text) { return Text.toPercentEncoding(); }

QByteArray MarketText(const QJsonValue& Value)
{
    if (Value.isDouble()) return QByteArray::number(qint64(Value.toDouble()));
    return Value.toString().toUtf8();
}

const QJsonValue& MarketValue(const TPlaceholder& Placeholder, const TMarket& Market)
{
    return Placeholder.Name == TPlaceholder::TName::Country ? Market.CountryValue : Market.LanguageValue;
}

// {country} and {language} where they stand. The codes were checked when they were chosen and
// the map's values when the profile was read, so nothing from outside reaches the request raw.
std::optional<QByteArray> MarketValueOf(const TPlaceholder& Placeholder, TPlace Place, const TFill& Fill,
                                        QString& ErrorText)
{
    const QJsonValue& value = MarketValue(Placeholder, Fill.Market);
    const bool country = Placeholder.Name == TPlaceholder::TName::Country;
    if (value.isUndefined() || value.isNull()) {
        if (!Placeholder.ParamName.isEmpty()) return QByteArray();
        ErrorText = country ? QStringLiteral("The profile asks for a country, and none is chosen.")
                            : QStringLiteral("The profile asks for a language, and none is chosen.");
        return std::nullopt;
    }
    QByteArray text = MarketText(value);
    if (Placeholder.Upper) text = text.toUpper();
    if (!Placeholder.ParamName.isEmpty()) return '&' + Placeholder.ParamName + '=' + Percent(text);
    if (Place == TPlace::Address || Place == TPlace::Form) return Percent(text);
    return text;
}

// The value of one placeholder where it stands.
std::optional<QByteArray> ValueOf(const TPlaceholder& Placeholder, TPlace Place, TFill& Fill, QString& ErrorText)
{
    if (Placeholder.IsMarket()) return MarketValueOf(Placeholder, Place, Fill, ErrorText);
    switch (Placeholder.Name) {
    case TPlaceholder::TName::Keyword: {
        const QByteArray keyword =
            Placeholder.EachWord ? WordsWithPrefix(Fill.Keyword, Placeholder.WordPrefix) : Fill.Keyword;
        if (Place == TPlace::JsonText && !Placeholder.Encoded) return BytesToDisplay(keyword).toUtf8();
        return EncodeKeywordFor(Fill.Encoding, keyword);
    }
    case TPlaceholder::TName::Task:
        if (Fill.Shown) {
            // The service may echo the key in its id; once percent-encoded, the echo would no longer
            // be the key's form that masking knows. So the shown id is masked before it is encoded.
            const QString id = QString::fromUtf8(Fill.TaskId);
            if (const QString masked = HideKey(id, Fill.Key); masked != id)
                return masked.toUtf8().toPercentEncoding(Place == TPlace::Address || Place == TPlace::Form ? "*" : "");
        }
        if (Place == TPlace::Address || Place == TPlace::Form) return Percent(Fill.TaskId);
        if (HasControlCharacter(Fill.TaskId)) {
            ErrorText = QStringLiteral("The task id holds control characters.");
            return std::nullopt;
        }
        return Fill.TaskId;
    case TPlaceholder::TName::Key:
    case TPlaceholder::TName::Country:
    case TPlaceholder::TName::Language: break;
    }
    Fill.UsedKey = true;
    if (Fill.Shown) return QByteArray("***");
    QByteArray value = Fill.Key;
    const qsizetype colon = Fill.Key.indexOf(':');
    if (Placeholder.KeyForm != TPlaceholder::TKeyForm::AsIs && colon < 0) {
        ErrorText = QStringLiteral("The key must have the form login:password for this profile.");
        return std::nullopt;
    }
    if (Placeholder.KeyForm == TPlaceholder::TKeyForm::Basic) value = Fill.Key.toBase64();
    if (Placeholder.KeyForm == TPlaceholder::TKeyForm::Login) value = Fill.Key.left(colon);
    if (Placeholder.KeyForm == TPlaceholder::TKeyForm::Password) value = Fill.Key.mid(colon + 1);
    if (Place == TPlace::Address || Place == TPlace::Form) return Percent(value);
    if (HasControlCharacter(value)) {
        ErrorText = QStringLiteral("The key holds control characters.");
        return std::nullopt;
    }
    return value;
}

std::optional<QByteArray> Expand(const QByteArray& Template, TPlace Place, TFill& Fill, QString& ErrorText)
{
    QByteArray out;
    const bool ok = WalkTemplate(
        Template, [&out](const QByteArray& Text) { out += Text; },
        [&](const TPlaceholder& Placeholder) {
            const std::optional<QByteArray> value = ValueOf(Placeholder, Place, Fill, ErrorText);
            if (value) out += *value;
            return value.has_value();
        },
        ErrorText);
    if (!ok) return std::nullopt;
    return out;
}

// A JSON text that is one plain {country} or {language} whose map value is a number becomes that
// number: DataForSEO's location_code is a number, and the body keeps the type the service takes.
std::optional<QJsonValue> MarketNumber(const QString& Text, const TMarket& Market)
{
    const QJsonValue* value = Text == u"{country}"    ? &Market.CountryValue
                              : Text == u"{language}" ? &Market.LanguageValue
                                                      : nullptr;
    if (!value || !value->isDouble()) return std::nullopt;
    return *value;
}

std::optional<QJsonValue> ExpandJson(const QJsonValue& Value, TFill& Fill, QString& ErrorText)
{
    if (Value.isString()) {
        if (std::optional<QJsonValue> number = MarketNumber(Value.toString(), Fill.Market)) return number;
        const std::optional<QByteArray> text = Expand(Value.toString().toUtf8(), TPlace::JsonText, Fill, ErrorText);
        if (!text) return std::nullopt;
        return QJsonValue(QString::fromUtf8(*text));
    }
    if (Value.isArray()) {
        QJsonArray array;
        for (const QJsonValue& item : Value.toArray()) {
            const std::optional<QJsonValue> filled = ExpandJson(item, Fill, ErrorText);
            if (!filled) return std::nullopt;
            array.append(*filled);
        }
        return array;
    }
    if (Value.isObject()) {
        QJsonObject object;
        const QJsonObject source = Value.toObject();
        for (auto it = source.begin(); it != source.end(); ++it) {
            const std::optional<QJsonValue> filled = ExpandJson(it.value(), Fill, ErrorText);
            if (!filled) return std::nullopt;
            object.insert(it.key(), *filled);
        }
        return object;
    }
    return Value;
}

// Every template text of a JSON body.
void CollectJsonTexts(const QJsonValue& Value, QByteArrayList& Texts)
{
    if (Value.isString()) Texts.append(Value.toString().toUtf8());
    for (const QJsonValue& item : Value.toArray()) CollectJsonTexts(item, Texts);
    for (const QJsonValue& item : Value.toObject()) CollectJsonTexts(item, Texts);
}

bool IsHeaderName(const QString& Name)
{
    static const QString Allowed = QStringLiteral("!#$%&'*+-.^_`|~");
    return !Name.isEmpty() && std::all_of(Name.begin(), Name.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || Allowed.contains(c);
    });
}

// Header fields the client or the body decide.
bool IsReservedHeader(const QString& Name)
{
    static const QStringList Reserved = {QStringLiteral("host"), QStringLiteral("content-length"),
                                         QStringLiteral("content-type"), QStringLiteral("transfer-encoding"),
                                         QStringLiteral("connection")};
    return Reserved.contains(Name.toLower());
}

std::optional<THeaderTemplates> ParseHeaders(const QJsonValue& Value, const QString& Where, QString& ErrorText)
{
    if (!Value.isObject()) {
        ErrorText = QStringLiteral("%1: \"headers\" must be an object of header names and texts.").arg(Where);
        return std::nullopt;
    }
    THeaderTemplates headers;
    const QJsonObject object = Value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QByteArray value = it.value().toString().toUtf8();
        if (!IsHeaderName(it.key()) || IsReservedHeader(it.key())) {
            ErrorText = QStringLiteral("%1: \"%2\" cannot be a header here (a header name of letters, digits and "
                                       "-, other than Host, Content-Length, Content-Type, Transfer-Encoding and "
                                       "Connection).")
                            .arg(Where, it.key());
            return std::nullopt;
        }
        if (!it.value().isString() || HasControlCharacter(value)) {
            ErrorText = QStringLiteral("%1: the header \"%2\" must be a text on one line.").arg(Where, it.key());
            return std::nullopt;
        }
        if (const QString problem = CheckPlaceholders(value, false); !problem.isEmpty()) {
            ErrorText = QStringLiteral("%1: the header \"%2\": %3.").arg(Where, it.key(), problem);
            return std::nullopt;
        }
        headers.emplace_back(it.key().toLatin1(), value);
    }
    return headers;
}

std::optional<TBodyTemplate> ParseBody(const QJsonObject& Object, const QString& Where, QString& ErrorText)
{
    TBodyTemplate body;
    QByteArrayList texts;
    if (Object.contains(QStringLiteral("body"))) {
        body.Kind = TBodyTemplate::TKind::Json;
        body.Json = Object.value(u"body");
        if (!body.Json.isObject() && !body.Json.isArray()) {
            ErrorText = QStringLiteral("%1: \"body\" must be a JSON object or array.").arg(Where);
            return std::nullopt;
        }
        CollectJsonTexts(body.Json, texts);
    } else {
        body.Kind = TBodyTemplate::TKind::Form;
        const QJsonValue form = Object.value(u"form");
        const QJsonObject fields = form.toObject();
        for (auto it = fields.begin(); it != fields.end(); ++it) {
            if (!it.value().isString()) {
                ErrorText = QStringLiteral("%1: every \"form\" field must be a text.").arg(Where);
                return std::nullopt;
            }
            body.Form.emplace_back(it.key().toUtf8(), it.value().toString().toUtf8());
            texts.append(it.value().toString().toUtf8());
        }
        if (!form.isObject() || fields.isEmpty()) {
            ErrorText = QStringLiteral("%1: \"form\" must be an object of field names and texts.").arg(Where);
            return std::nullopt;
        }
    }
    for (const QByteArray& text : texts)
        if (const QString problem = CheckPlaceholders(text, false); !problem.isEmpty()) {
            ErrorText = QStringLiteral("%1: the body: %2.").arg(Where, problem);
            return std::nullopt;
        }
    return body;
}

std::optional<TJsonValueTest> ParseValueTest(const QJsonValue& Value, const QString& Where, QString& ErrorText)
{
    const QJsonObject object = Value.toObject();
    const QJsonValue pointer = object.value(u"json");
    const QJsonValue values = object.value(u"values");
    const bool pointerOk = pointer.isString() && pointer.toString().startsWith(u'/');
    if (!Value.isObject() || object.size() != 2 || !pointerOk || !values.isArray() || values.toArray().isEmpty()) {
        ErrorText = QStringLiteral("\"twoStep\": \"%1\" must be {\"json\": a JSON pointer, \"values\": [the values "
                                   "found there]}.")
                        .arg(Where);
        return std::nullopt;
    }
    return TJsonValueTest{pointer.toString(), values.toArray()};
}

// A duration in seconds from Low to High, in milliseconds.
std::optional<int> ParseSeconds(const QJsonValue& Value, double Low, double High)
{
    const double seconds = Value.toDouble(-1);
    if (!Value.isDouble() || !(seconds >= Low && seconds <= High)) return std::nullopt;
    return int(std::lround(seconds * 1000));
}

QByteArray JsonText(const QJsonValue& Value)
{
    if (Value.isString()) return Value.toString().toUtf8();
    if (Value.isDouble()) return QByteArray::number(Value.toDouble(), 'g', 17);
    return QJsonDocument(QJsonArray{Value}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
}

TBuiltRequest Failure(const QString& Text) { return TBuiltRequest::Failure(Text); }

} // namespace

QString CheckPlaceholders(const QByteArray& Template, bool TaskAllowed)
{
    QString error;
    WalkTemplate(
        Template, [](const QByteArray&) {},
        [&](const TPlaceholder& Placeholder) {
            if (Placeholder.Name == TPlaceholder::TName::Task && !TaskAllowed)
                error = QStringLiteral("{task} belongs only to \"twoStep\" \"result\"");
            return error.isEmpty();
        },
        error);
    return error;
}

void NoteMarketPlaceholders(const QByteArray& Template, TMarketUse& Use)
{
    QString error;
    WalkTemplate(
        Template, [](const QByteArray&) {},
        [&Use](const TPlaceholder& Placeholder) {
            const bool needsValue = Placeholder.ParamName.isEmpty();
            if (Placeholder.Name == TPlaceholder::TName::Country) {
                Use.Country = true;
                Use.CountryNeedsValue = Use.CountryNeedsValue || needsValue;
            } else if (Placeholder.Name == TPlaceholder::TName::Language) {
                Use.Language = true;
                Use.LanguageNeedsValue = Use.LanguageNeedsValue || needsValue;
            }
            return true;
        },
        error);
}

bool HasKeywordPlaceholder(const QByteArray& Template)
{
    bool found = false;
    QString error;
    WalkTemplate(
        Template, [](const QByteArray&) {},
        [&found](const TPlaceholder& Placeholder) {
            found = found || Placeholder.Name == TPlaceholder::TName::Keyword;
            return true;
        },
        error);
    return found;
}

QByteArray AddressProbe(const QByteArray& Template)
{
    QByteArray out;
    QString error;
    WalkTemplate(
        Template, [&out](const QByteArray& Text) { out += Text; },
        [&out](const TPlaceholder&) {
            out += 'x';
            return true;
        },
        error);
    return out;
}

TResult<TRequestFields> ParseRequestFields(const QJsonObject& Object, const QString& Where)
{
    using TFieldsRead = TResult<TRequestFields>;
    TRequestFields fields;
    QString error;
    if (Object.contains(QStringLiteral("method"))) {
        const QJsonValue method = Object.value(u"method");
        if (method != QJsonValue(QStringLiteral("GET")) && method != QJsonValue(QStringLiteral("POST")))
            return TFieldsRead::Failure(QStringLiteral("%1: \"method\" must be \"GET\" or \"POST\".").arg(Where));
        fields.Method = method.toString().toLatin1();
    }
    if (Object.contains(QStringLiteral("headers"))) {
        fields.Headers = ParseHeaders(Object.value(u"headers"), Where, error);
        if (!fields.Headers) return TFieldsRead::Failure(error);
    }
    const bool hasBody = Object.contains(QStringLiteral("body"));
    const bool hasForm = Object.contains(QStringLiteral("form"));
    if (hasBody && hasForm)
        return TFieldsRead::Failure(
            QStringLiteral("%1: give either \"body\" (JSON) or \"form\", not both.").arg(Where));
    if (hasBody || hasForm) {
        fields.Body = ParseBody(Object, Where, error);
        if (!fields.Body) return TFieldsRead::Failure(error);
    }
    return TFieldsRead::Success(std::move(fields));
}

std::optional<TRequestShape> MergeRequestFields(const TRequestFields& Profile, const TRequestFields& Query,
                                                const QString& Where, QString& ErrorText)
{
    TRequestShape shape;
    shape.Method = Query.Method.value_or(Profile.Method.value_or("GET"));
    shape.Headers = Profile.Headers.value_or(THeaderTemplates{});
    for (const auto& header : Query.Headers.value_or(THeaderTemplates{})) {
        const QByteArray name = header.first.toLower();
        std::erase_if(shape.Headers, [&name](const auto& Header) { return Header.first.toLower() == name; });
        shape.Headers.push_back(header);
    }
    shape.Body = Query.Body ? *Query.Body : Profile.Body.value_or(TBodyTemplate{});
    if (shape.Method != "POST" && shape.Body.Kind != TBodyTemplate::TKind::None) {
        ErrorText = QStringLiteral("%1: a \"body\" or \"form\" needs \"method\": \"POST\".").arg(Where);
        return std::nullopt;
    }
    return shape;
}

std::optional<TTwoStep> ParseTwoStep(const QJsonValue& Value, QString& ErrorText)
{
    const QJsonObject object = Value.toObject();
    if (!Value.isObject()) {
        ErrorText = QStringLiteral("\"twoStep\" must be an object.");
        return std::nullopt;
    }
    static const QStringList Fields = {QStringLiteral("taskId"),   QStringLiteral("result"),
                                       QStringLiteral("pending"),  QStringLiteral("ready"),
                                       QStringLiteral("interval"), QStringLiteral("timeLimit")};
    for (const QString& key : object.keys())
        if (!Fields.contains(key)) {
            ErrorText = QStringLiteral("\"twoStep\": unknown field \"%1\".").arg(key);
            return std::nullopt;
        }
    TTwoStep twoStep;
    const QJsonValue taskId = object.value(u"taskId");
    if (!taskId.isString() || !taskId.toString().startsWith(u'/')) {
        ErrorText = QStringLiteral("\"twoStep\": \"taskId\" must be the JSON pointer to the task id in the answer.");
        return std::nullopt;
    }
    twoStep.TaskIdPointer = taskId.toString();
    const QByteArray result = object.value(u"result").toString().toUtf8();
    if (!object.value(u"result").isString() || !result.contains("{task}")) {
        ErrorText = QStringLiteral("\"twoStep\": \"result\" must be the result's address, holding {task}.");
        return std::nullopt;
    }
    if (const QString problem = CheckPlaceholders(result, true); !problem.isEmpty()) {
        ErrorText = QStringLiteral("\"twoStep\": \"result\": %1.").arg(problem);
        return std::nullopt;
    }
    twoStep.ResultUrl = result;
    const std::optional<TJsonValueTest> pending = ParseValueTest(object.value(u"pending"), "pending", ErrorText);
    if (!pending) return std::nullopt;
    twoStep.Pending = *pending;
    if (object.contains(QStringLiteral("ready"))) {
        twoStep.Ready = ParseValueTest(object.value(u"ready"), "ready", ErrorText);
        if (!twoStep.Ready) return std::nullopt;
    }
    const std::optional<int> interval = ParseSeconds(object.value(u"interval"), 0.01, 3600);
    if (!interval) {
        ErrorText = QStringLiteral("\"twoStep\": \"interval\" must be the seconds between asks, 0.01 to 3600.");
        return std::nullopt;
    }
    twoStep.IntervalMs = *interval;
    const std::optional<int> limit = ParseSeconds(object.value(u"timeLimit"), 0.01, 86400);
    if (!limit || *limit < *interval) {
        ErrorText = QStringLiteral("\"twoStep\": \"timeLimit\" must be the seconds a task may take, from "
                                   "\"interval\" to 86400.");
        return std::nullopt;
    }
    twoStep.TimeLimitMs = *limit;
    return twoStep;
}

std::pair<QByteArray, QByteArray> FillAddress(const QByteArray& Template, TKeywordEncoding Encoding,
                                              const QByteArray& Keyword, const QByteArray& Key, const TMarket& Market)
{
    QString error;
    TFill fill{Encoding, Keyword, Key, {}};
    fill.Market = Market;
    const QByteArray url = Expand(Template, TPlace::Address, fill, error).value_or(QByteArray());
    fill.Shown = true;
    const QByteArray shown = Expand(Template, TPlace::Address, fill, error).value_or(QByteArray());
    return {url, shown};
}

namespace {

// The request of Shape at the address Url, filled in by Fill.
TBuiltRequest BuildRequest(const QByteArray& Url, const TRequestShape& Shape, TFill Fill)
{
    QString error;
    THttpRequest request;
    request.Method = Shape.Method;
    TFill shownFill = Fill;
    shownFill.Shown = true;
    const std::optional<QByteArray> url = Expand(Url, TPlace::Address, Fill, error);
    const std::optional<QByteArray> shown = Expand(Url, TPlace::Address, shownFill, error);
    if (!url || !shown) return Failure(error);
    request.Url = *url;
    request.ShownUrl = QString::fromUtf8(*shown);
    for (const auto& [name, value] : Shape.Headers) {
        const std::optional<QByteArray> filled = Expand(value, TPlace::Header, Fill, error);
        if (!filled) return Failure(error);
        request.Headers.append({name, *filled});
    }
    if (Shape.Body.Kind == TBodyTemplate::TKind::Json) {
        const std::optional<QJsonValue> body = ExpandJson(Shape.Body.Json, Fill, error);
        if (!body) return Failure(error);
        request.ContentType = "application/json";
        request.Body = body->isArray() ? QJsonDocument(body->toArray()).toJson(QJsonDocument::Compact)
                                       : QJsonDocument(body->toObject()).toJson(QJsonDocument::Compact);
    } else if (Shape.Body.Kind == TBodyTemplate::TKind::Form) {
        QByteArrayList pairs;
        for (const auto& [name, value] : Shape.Body.Form) {
            const std::optional<QByteArray> filled = Expand(value, TPlace::Form, Fill, error);
            if (!filled) return Failure(error);
            pairs.append(name.toPercentEncoding() + '=' + *filled);
        }
        request.ContentType = "application/x-www-form-urlencoded";
        request.Body = pairs.join('&');
    }
    request.CarriesSecret = Fill.UsedKey && !Fill.Key.isEmpty();
    return TBuiltRequest::Success(std::move(request));
}

} // namespace

TBuiltRequest BuildProfileRequest(const TEngineProfile& Profile, const TEngineQuery& Query, const QByteArray& Keyword,
                                  const QByteArray& Key)
{
    TFill fill{Profile.Encoding, Keyword, Key, {}};
    fill.Market = Profile.Market;
    return BuildRequest(Query.Url, Query.Shape, fill);
}

void PrepareQuestion(THttpRequest& Request, const TEngineProfile& Profile)
{
    QList<QPair<QByteArray, QByteArray>> headers = SearchRequestHeaders;
    for (const auto& header : Request.Headers)
        headers.removeIf(
            [&header](const auto& Fixed) { return Fixed.first.compare(header.first, Qt::CaseInsensitive) == 0; });
    Request.Headers = headers + Request.Headers;
    Request.MaxBodySize = Profile.BuiltIn ? MaxSearchPageSize : MaxServiceAnswerSize;
    Request.ReadTimeoutSeconds = Profile.BuiltIn ? NoReadTimeout : Profile.ReadTimeoutSeconds;
}

QByteArray QuestionRequestIdentity(const TEngineProfile& Profile, const TEngineQuery& Query, const QByteArray& Keyword,
                                   const QByteArray& Key)
{
    TBuiltRequest built = BuildProfileRequest(Profile, Query, Keyword, Key);
    if (!built) return {};
    PrepareQuestion(*built, Profile);
    return RequestIdentity(*built);
}

QByteArray RequestIdentity(const THttpRequest& Prepared)
{
    // Each part with its length: no two different requests run together into the same bytes.
    QCryptographicHash digest(QCryptographicHash::Sha256);
    const auto add = [&digest](const QByteArray& Part) {
        digest.addData(QByteArray::number(Part.size()) + ':');
        digest.addData(Part);
    };
    add(Prepared.Method);
    add(Prepared.Url);
    add(QByteArray::number(Prepared.Headers.size()));
    for (const auto& [name, value] : Prepared.Headers) {
        add(name);
        add(value);
    }
    add(Prepared.ContentType);
    add(Prepared.Body);
    return digest.result();
}

TResult<QByteArray> ReadTaskId(const TTwoStep& TwoStep, const QByteArray& Body)
{
    const auto refuse = [](const QString& Text) { return TResult<QByteArray>::Failure(Text); };
    // The id as the answer wrote it, a number by its own digits, a text by its own bytes: through
    // QJsonDocument, 9007199254740993 would be 9007199254740992 (another task), 0.1 would be
    // 0.10000000000000001, and a lone surrogate "?".
    const std::optional<TJsonToken> token = FindJsonToken(Body, TwoStep.TaskIdPointer);
    const bool text = token && token->Kind == TJsonToken::TKind::String;
    const bool number = token && token->Kind == TJsonToken::TKind::Number;
    if ((!text && !number) || (text && token->End - token->Begin == 2))
        return refuse(
            QStringLiteral("The service gave no task id (nothing at %1 of its answer).").arg(TwoStep.TaskIdPointer));
    const QByteArrayView written = QByteArrayView(Body).sliced(token->Begin, token->End - token->Begin);
    if (number && written.size() > MaxTaskIdBytes) return refuse(TaskIdTooLongText(written.size()));
    const std::optional<QByteArray> id = number ? written.toByteArray() : DecodeJsonString(written);
    if (!id)
        return refuse(QStringLiteral("The service's task id at %1 is not valid text (it holds a lone surrogate).")
                          .arg(TwoStep.TaskIdPointer));
    if (id->size() > MaxTaskIdBytes) return refuse(TaskIdTooLongText(id->size()));
    return TResult<QByteArray>::Success(*id);
}

namespace {

// The request target as the client sends it: the address parser reads the address, and the path
// goes out with its dot segments resolved (by Qt's rules, under which a segment ".x" before a "/"
// goes too).
QByteArray SentTarget(const QByteArray& Url)
{
    return QUrl::fromEncoded(Url, QUrl::TolerantMode)
        .toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment | QUrl::NormalizePathSegments);
}

} // namespace

TBuiltRequest BuildTaskResultRequest(const TEngineProfile& Profile, const TEngineQuery& Query, const QByteArray& TaskId,
                                     const QByteArray& Key)
{
    if (!Profile.TwoStep) return Failure(QStringLiteral("The profile has no two-step mode."));
    TRequestShape shape; // the result is asked for with GET and the question's headers
    shape.Headers = Query.Shape.Headers;
    TFill fill{Profile.Encoding, {}, Key, TaskId};
    fill.Market = Profile.Market;
    TBuiltRequest built = BuildRequest(Profile.TwoStep->ResultUrl, shape, fill);
    if (!built) return built;
    // Every byte of the id but letters, digits and "-._~" is percent-encoded, so no "/", "?" or "#"
    // of it moves the ask. An id of dots can still make a segment the client resolves away ("..",
    // ".", ".x"), which no encoding keeps on the wire ("%2E" is read as "."): such an id is not
    // asked for at all. The address must go out as it does with a plain id in its place.
    static const QByteArray Plain = "vantorel-task-id";
    fill.TaskId = Plain;
    const TBuiltRequest plain = BuildRequest(Profile.TwoStep->ResultUrl, shape, fill);
    QByteArray expected = plain ? SentTarget(plain->Url) : QByteArray();
    const qsizetype at = expected.indexOf(Plain);
    if (at < 0 || expected.replace(at, Plain.size(), Percent(TaskId)) != SentTarget(built->Url))
        return Failure(QStringLiteral("The service's task id \"%1\" cannot be sent unchanged in the result's address "
                                      "(a path segment of dots is resolved away); it is not asked for.")
                           .arg(QString::fromUtf8(TaskId)));
    return built;
}

TTaskAnswer JudgeTaskAnswer(const TTwoStep& TwoStep, const QByteArray& Body, const TKeyMask& Mask)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(Body, &error);
    if (error.error != QJsonParseError::NoError)
        return TTaskAnswer::Failure(QStringLiteral("The answer about the task is not valid JSON."), TTaskState::Failed);
    const QJsonValue root = document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
    const QJsonValue pending = FollowJsonPointer(root, TwoStep.Pending.Pointer);
    if (TwoStep.Pending.Values.contains(pending)) return TTaskAnswer::Success(TTaskState::NotYet);
    if (!TwoStep.Ready) return TTaskAnswer::Success(TTaskState::Ready);
    const QJsonValue ready = FollowJsonPointer(root, TwoStep.Ready->Pointer);
    if (TwoStep.Ready->Values.contains(ready)) return TTaskAnswer::Success(TTaskState::Ready);
    return TTaskAnswer::Failure(QStringLiteral("The service did not finish the task (%1 is %2).")
                                    .arg(TwoStep.Ready->Pointer, Mask.Excerpt(JsonText(ready), 64)),
                                TTaskState::Failed);
}
