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

// A placeholder, or nothing for braces that hold another name (they stay text as they are).
using TPlaceholderRead = TResult<std::optional<TPlaceholder>>;

// Reads the placeholder whose text (between the braces) is Inside; a failure for a known name with
// a form it lacks.
TPlaceholderRead ParsePlaceholder(const QByteArray& Inside)
{
    const qsizetype colon = Inside.indexOf(':');
    const QByteArray name = colon < 0 ? Inside : Inside.left(colon);
    QByteArray rest = colon < 0 ? QByteArray() : Inside.mid(colon + 1);
    TPlaceholder placeholder;
    const auto unknown = [&] {
        return TPlaceholderRead::Failure(QStringLiteral("unknown placeholder \"{%1}\"").arg(QString::fromUtf8(Inside)));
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
        return TPlaceholderRead::Success(placeholder);
    }
    if (name == "task") {
        placeholder.Name = TPlaceholder::TName::Task;
        if (colon >= 0) return unknown();
        return TPlaceholderRead::Success(placeholder);
    }
    if (name == "country" || name == "language") {
        placeholder.Name = name == "country" ? TPlaceholder::TName::Country : TPlaceholder::TName::Language;
        if (colon >= 0 && (rest.isEmpty() || !ParseMarketForms(rest, placeholder))) return unknown();
        return TPlaceholderRead::Success(placeholder);
    }
    if (name != "keyword") return TPlaceholderRead::Success(std::nullopt);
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
    return TPlaceholderRead::Success(placeholder);
}

// Calls Visit for every text piece and placeholder of Template; fails at the first unknown
// placeholder, or with Visit's failure.
template <typename TText, typename TVisit> TResult<> WalkTemplate(const QByteArray& Template, TText Text, TVisit Visit)
{
    qsizetype done = 0;
    for (qsizetype open = Template.indexOf('{'); open >= 0; open = Template.indexOf('{', open + 1)) {
        const qsizetype close = Template.indexOf('}', open);
        if (close < 0) break;
        TPlaceholderRead placeholder = ParsePlaceholder(Template.mid(open + 1, close - open - 1));
        if (!placeholder) return TResult<>::Failure(std::move(placeholder.ErrorText));
        if (!*placeholder) continue;
        Text(Template.mid(done, open - done));
        if (TResult<> visited = Visit(**placeholder); !visited) return visited;
        done = close + 1;
        open = close;
    }
    Text(Template.mid(done));
    return TResult<>::Success();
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
TResult<QByteArray> MarketValueOf(const TPlaceholder& Placeholder, TPlace Place, const TFill& Fill)
{
    using TValue = TResult<QByteArray>;
    const QJsonValue& value = MarketValue(Placeholder, Fill.Market);
    const bool country = Placeholder.Name == TPlaceholder::TName::Country;
    if (value.isUndefined() || value.isNull()) {
        if (!Placeholder.ParamName.isEmpty()) return TValue::Success(QByteArray());
        return TValue::Failure(country ? QStringLiteral("The profile asks for a country, and none is chosen.")
                                       : QStringLiteral("The profile asks for a language, and none is chosen."));
    }
    QByteArray text = MarketText(value);
    if (Placeholder.Upper) text = text.toUpper();
    if (!Placeholder.ParamName.isEmpty()) return TValue::Success('&' + Placeholder.ParamName + '=' + Percent(text));
    if (Place == TPlace::Address || Place == TPlace::Form) return TValue::Success(Percent(text));
    return TValue::Success(text);
}

// {task} where it stands.
TResult<QByteArray> TaskValueOf(TPlace Place, const TFill& Fill)
{
    using TValue = TResult<QByteArray>;
    if (Fill.Shown) {
        // The service may echo the key in its id; once percent-encoded, the echo would no longer
        // be the key's form that masking knows. So the shown id is masked before it is encoded.
        const QString id = QString::fromUtf8(Fill.TaskId);
        if (const QString masked = HideKey(id, Fill.Key); masked != id)
            return TValue::Success(
                masked.toUtf8().toPercentEncoding(Place == TPlace::Address || Place == TPlace::Form ? "*" : ""));
    }
    if (Place == TPlace::Address || Place == TPlace::Form) return TValue::Success(Percent(Fill.TaskId));
    if (HasControlCharacter(Fill.TaskId))
        return TValue::Failure(QStringLiteral("The task id holds control characters."));
    return TValue::Success(Fill.TaskId);
}

// {key} in its form where it stands.
TResult<QByteArray> KeyValueOf(const TPlaceholder& Placeholder, TPlace Place, TFill& Fill)
{
    using TValue = TResult<QByteArray>;
    Fill.UsedKey = true;
    if (Fill.Shown) return TValue::Success(QByteArray("***"));
    QByteArray value = Fill.Key;
    const qsizetype colon = Fill.Key.indexOf(':');
    if (Placeholder.KeyForm != TPlaceholder::TKeyForm::AsIs && colon < 0)
        return TValue::Failure(QStringLiteral("The key must have the form login:password for this profile."));
    if (Placeholder.KeyForm == TPlaceholder::TKeyForm::Basic) value = Fill.Key.toBase64();
    if (Placeholder.KeyForm == TPlaceholder::TKeyForm::Login) value = Fill.Key.left(colon);
    if (Placeholder.KeyForm == TPlaceholder::TKeyForm::Password) value = Fill.Key.mid(colon + 1);
    if (Place == TPlace::Address || Place == TPlace::Form) return TValue::Success(Percent(value));
    if (HasControlCharacter(value)) return TValue::Failure(QStringLiteral("The key holds control characters."));
    return TValue::Success(value);
}

// The value of one placeholder where it stands.
TResult<QByteArray> ValueOf(const TPlaceholder& Placeholder, TPlace Place, TFill& Fill)
{
    if (Placeholder.IsMarket()) return MarketValueOf(Placeholder, Place, Fill);
    switch (Placeholder.Name) {
    case TPlaceholder::TName::Keyword: {
        const QByteArray keyword =
            Placeholder.EachWord ? WordsWithPrefix(Fill.Keyword, Placeholder.WordPrefix) : Fill.Keyword;
        if (Place == TPlace::JsonText && !Placeholder.Encoded)
            return TResult<QByteArray>::Success(BytesToDisplay(keyword).toUtf8());
        return TResult<QByteArray>::Success(EncodeKeywordFor(Fill.Encoding, keyword));
    }
    case TPlaceholder::TName::Task: return TaskValueOf(Place, Fill);
    case TPlaceholder::TName::Key:
    case TPlaceholder::TName::Country:
    case TPlaceholder::TName::Language: break;
    }
    return KeyValueOf(Placeholder, Place, Fill);
}

TResult<QByteArray> Expand(const QByteArray& Template, TPlace Place, TFill& Fill)
{
    QByteArray out;
    TResult<> walked = WalkTemplate(
        Template, [&out](const QByteArray& Text) { out += Text; },
        [&](const TPlaceholder& Placeholder) {
            TResult<QByteArray> value = ValueOf(Placeholder, Place, Fill);
            if (!value) return TResult<>::Failure(std::move(value.ErrorText));
            out += *value;
            return TResult<>::Success();
        });
    if (!walked) return TResult<QByteArray>::Failure(std::move(walked.ErrorText));
    return TResult<QByteArray>::Success(std::move(out));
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

TResult<QJsonValue> ExpandJson(const QJsonValue& Value, TFill& Fill)
{
    using TFilled = TResult<QJsonValue>;
    if (Value.isString()) {
        if (std::optional<QJsonValue> number = MarketNumber(Value.toString(), Fill.Market))
            return TFilled::Success(*number);
        TResult<QByteArray> text = Expand(Value.toString().toUtf8(), TPlace::JsonText, Fill);
        if (!text) return TFilled::Failure(std::move(text.ErrorText));
        return TFilled::Success(QJsonValue(QString::fromUtf8(*text)));
    }
    if (Value.isArray()) {
        QJsonArray array;
        for (const QJsonValue& item : Value.toArray()) {
            TFilled filled = ExpandJson(item, Fill);
            if (!filled) return filled;
            array.append(*filled);
        }
        return TFilled::Success(array);
    }
    if (Value.isObject()) {
        QJsonObject object;
        const QJsonObject source = Value.toObject();
        for (auto it = source.begin(); it != source.end(); ++it) {
            TFilled filled = ExpandJson(it.value(), Fill);
            if (!filled) return filled;
            object.insert(it.key(), *filled);
        }
        return TFilled::Success(object);
    }
    return TFilled::Success(Value);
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

TResult<THeaderTemplates> ParseHeaders(const QJsonValue& Value, const QString& Where)
{
    using THeadersRead = TResult<THeaderTemplates>;
    if (!Value.isObject())
        return THeadersRead::Failure(
            QStringLiteral("%1: \"headers\" must be an object of header names and texts.").arg(Where));
    THeaderTemplates headers;
    const QJsonObject object = Value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QByteArray value = it.value().toString().toUtf8();
        if (!IsHeaderName(it.key()) || IsReservedHeader(it.key()))
            return THeadersRead::Failure(
                QStringLiteral("%1: \"%2\" cannot be a header here (a header name of letters, digits and "
                               "-, other than Host, Content-Length, Content-Type, Transfer-Encoding and "
                               "Connection).")
                    .arg(Where, it.key()));
        if (!it.value().isString() || HasControlCharacter(value))
            return THeadersRead::Failure(
                QStringLiteral("%1: the header \"%2\" must be a text on one line.").arg(Where, it.key()));
        if (const TResult<> placeholders = CheckPlaceholders(value, false); !placeholders)
            return THeadersRead::Failure(
                QStringLiteral("%1: the header \"%2\": %3.").arg(Where, it.key(), placeholders.ErrorText));
        headers.emplace_back(it.key().toLatin1(), value);
    }
    return THeadersRead::Success(std::move(headers));
}

// The template texts of a JSON "body", or of a "form" with its fields in Body.
TResult<QByteArrayList> ReadBodyTexts(const QJsonObject& Object, const QString& Where, TBodyTemplate& Body)
{
    using TTexts = TResult<QByteArrayList>;
    QByteArrayList texts;
    if (Object.contains(QStringLiteral("body"))) {
        Body.Kind = TBodyTemplate::TKind::Json;
        Body.Json = Object.value(u"body");
        if (!Body.Json.isObject() && !Body.Json.isArray())
            return TTexts::Failure(QStringLiteral("%1: \"body\" must be a JSON object or array.").arg(Where));
        CollectJsonTexts(Body.Json, texts);
        return TTexts::Success(std::move(texts));
    }
    Body.Kind = TBodyTemplate::TKind::Form;
    const QJsonValue form = Object.value(u"form");
    const QJsonObject fields = form.toObject();
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        if (!it.value().isString())
            return TTexts::Failure(QStringLiteral("%1: every \"form\" field must be a text.").arg(Where));
        Body.Form.emplace_back(it.key().toUtf8(), it.value().toString().toUtf8());
        texts.append(it.value().toString().toUtf8());
    }
    if (!form.isObject() || fields.isEmpty())
        return TTexts::Failure(QStringLiteral("%1: \"form\" must be an object of field names and texts.").arg(Where));
    return TTexts::Success(std::move(texts));
}

TResult<TBodyTemplate> ParseBody(const QJsonObject& Object, const QString& Where)
{
    using TBodyRead = TResult<TBodyTemplate>;
    TBodyTemplate body;
    const TResult<QByteArrayList> texts = ReadBodyTexts(Object, Where, body);
    if (!texts) return TBodyRead::Failure(texts.ErrorText);
    for (const QByteArray& text : *texts)
        if (const TResult<> placeholders = CheckPlaceholders(text, false); !placeholders)
            return TBodyRead::Failure(QStringLiteral("%1: the body: %2.").arg(Where, placeholders.ErrorText));
    return TBodyRead::Success(std::move(body));
}

TResult<TJsonValueTest> ParseValueTest(const QJsonValue& Value, const QString& Where)
{
    const QJsonObject object = Value.toObject();
    const QJsonValue pointer = object.value(u"json");
    const QJsonValue values = object.value(u"values");
    const bool pointerOk = pointer.isString() && pointer.toString().startsWith(u'/');
    if (!Value.isObject() || object.size() != 2 || !pointerOk || !values.isArray() || values.toArray().isEmpty())
        return TResult<TJsonValueTest>::Failure(
            QStringLiteral("\"twoStep\": \"%1\" must be {\"json\": a JSON pointer, \"values\": [the values "
                           "found there]}.")
                .arg(Where));
    return TResult<TJsonValueTest>::Success(TJsonValueTest{pointer.toString(), values.toArray()});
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

TResult<> CheckPlaceholders(const QByteArray& Template, bool TaskAllowed)
{
    return WalkTemplate(
        Template, [](const QByteArray&) {},
        [TaskAllowed](const TPlaceholder& Placeholder) {
            if (Placeholder.Name == TPlaceholder::TName::Task && !TaskAllowed)
                return TResult<>::Failure(QStringLiteral("{task} belongs only to \"twoStep\" \"result\""));
            return TResult<>::Success();
        });
}

void NoteMarketPlaceholders(const QByteArray& Template, TMarketUse& Use)
{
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
            return TResult<>::Success();
        });
}

bool HasKeywordPlaceholder(const QByteArray& Template)
{
    bool found = false;
    WalkTemplate(
        Template, [](const QByteArray&) {},
        [&found](const TPlaceholder& Placeholder) {
            found = found || Placeholder.Name == TPlaceholder::TName::Keyword;
            return TResult<>::Success();
        });
    return found;
}

QByteArray AddressProbe(const QByteArray& Template)
{
    QByteArray out;
    WalkTemplate(
        Template, [&out](const QByteArray& Text) { out += Text; },
        [&out](const TPlaceholder&) {
            out += 'x';
            return TResult<>::Success();
        });
    return out;
}

TResult<TRequestFields> ParseRequestFields(const QJsonObject& Object, const QString& Where)
{
    using TFieldsRead = TResult<TRequestFields>;
    TRequestFields fields;
    if (Object.contains(QStringLiteral("method"))) {
        const QJsonValue method = Object.value(u"method");
        if (method != QJsonValue(QStringLiteral("GET")) && method != QJsonValue(QStringLiteral("POST")))
            return TFieldsRead::Failure(QStringLiteral("%1: \"method\" must be \"GET\" or \"POST\".").arg(Where));
        fields.Method = method.toString().toLatin1();
    }
    if (Object.contains(QStringLiteral("headers"))) {
        TResult<THeaderTemplates> headers = ParseHeaders(Object.value(u"headers"), Where);
        if (!headers) return TFieldsRead::Failure(std::move(headers.ErrorText));
        fields.Headers = std::move(*headers);
    }
    const bool hasBody = Object.contains(QStringLiteral("body"));
    const bool hasForm = Object.contains(QStringLiteral("form"));
    if (hasBody && hasForm)
        return TFieldsRead::Failure(
            QStringLiteral("%1: give either \"body\" (JSON) or \"form\", not both.").arg(Where));
    if (hasBody || hasForm) {
        TResult<TBodyTemplate> body = ParseBody(Object, Where);
        if (!body) return TFieldsRead::Failure(std::move(body.ErrorText));
        fields.Body = std::move(*body);
    }
    return TFieldsRead::Success(std::move(fields));
}

TResult<TRequestShape> MergeRequestFields(const TRequestFields& Profile, const TRequestFields& Query,
                                          const QString& Where)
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
    if (shape.Method != "POST" && shape.Body.Kind != TBodyTemplate::TKind::None)
        return TResult<TRequestShape>::Failure(
            QStringLiteral("%1: a \"body\" or \"form\" needs \"method\": \"POST\".").arg(Where));
    return TResult<TRequestShape>::Success(std::move(shape));
}

namespace {

using TTwoStepRead = TResult<TTwoStep>;

// "taskId" and "result": where the task id is, and the address that asks for its result.
TResult<> ParseTask(const QJsonObject& Object, TTwoStep& TwoStep)
{
    const QJsonValue taskId = Object.value(u"taskId");
    if (!taskId.isString() || !taskId.toString().startsWith(u'/'))
        return TResult<>::Failure(
            QStringLiteral("\"twoStep\": \"taskId\" must be the JSON pointer to the task id in the answer."));
    TwoStep.TaskIdPointer = taskId.toString();
    const QByteArray result = Object.value(u"result").toString().toUtf8();
    if (!Object.value(u"result").isString() || !result.contains("{task}"))
        return TResult<>::Failure(
            QStringLiteral("\"twoStep\": \"result\" must be the result's address, holding {task}."));
    if (const TResult<> placeholders = CheckPlaceholders(result, true); !placeholders)
        return TResult<>::Failure(QStringLiteral("\"twoStep\": \"result\": %1.").arg(placeholders.ErrorText));
    TwoStep.ResultUrl = result;
    return TResult<>::Success();
}

// "pending" and "ready": what tells a result that is not ready yet, and one that is.
TResult<> ParseTaskStates(const QJsonObject& Object, TTwoStep& TwoStep)
{
    TResult<TJsonValueTest> pending = ParseValueTest(Object.value(u"pending"), "pending");
    if (!pending) return TResult<>::Failure(std::move(pending.ErrorText));
    TwoStep.Pending = std::move(*pending);
    if (Object.contains(QStringLiteral("ready"))) {
        TResult<TJsonValueTest> ready = ParseValueTest(Object.value(u"ready"), "ready");
        if (!ready) return TResult<>::Failure(std::move(ready.ErrorText));
        TwoStep.Ready = std::move(*ready);
    }
    return TResult<>::Success();
}

// "interval" and "timeLimit".
TResult<> ParseTaskTimes(const QJsonObject& Object, TTwoStep& TwoStep)
{
    const std::optional<int> interval = ParseSeconds(Object.value(u"interval"), 0.01, 3600);
    if (!interval)
        return TResult<>::Failure(
            QStringLiteral("\"twoStep\": \"interval\" must be the seconds between asks, 0.01 to 3600."));
    TwoStep.IntervalMs = *interval;
    const std::optional<int> limit = ParseSeconds(Object.value(u"timeLimit"), 0.01, 86400);
    if (!limit || *limit < *interval)
        return TResult<>::Failure(QStringLiteral("\"twoStep\": \"timeLimit\" must be the seconds a task may take, "
                                                 "from \"interval\" to 86400."));
    TwoStep.TimeLimitMs = *limit;
    return TResult<>::Success();
}

} // namespace

TResult<TTwoStep> ParseTwoStep(const QJsonValue& Value)
{
    const QJsonObject object = Value.toObject();
    if (!Value.isObject()) return TTwoStepRead::Failure(QStringLiteral("\"twoStep\" must be an object."));
    static const QStringList Fields = {QStringLiteral("taskId"),   QStringLiteral("result"),
                                       QStringLiteral("pending"),  QStringLiteral("ready"),
                                       QStringLiteral("interval"), QStringLiteral("timeLimit")};
    for (const QString& key : object.keys())
        if (!Fields.contains(key))
            return TTwoStepRead::Failure(QStringLiteral("\"twoStep\": unknown field \"%1\".").arg(key));
    TTwoStep twoStep;
    for (const auto Step : {ParseTask, ParseTaskStates, ParseTaskTimes})
        if (TResult<> read = Step(object, twoStep); !read) return TTwoStepRead::Failure(std::move(read.ErrorText));
    return TTwoStepRead::Success(std::move(twoStep));
}

std::pair<QByteArray, QByteArray> FillAddress(const QByteArray& Template, TKeywordEncoding Encoding,
                                              const QByteArray& Keyword, const QByteArray& Key, const TMarket& Market)
{
    TFill fill{Encoding, Keyword, Key, {}};
    fill.Market = Market;
    const TResult<QByteArray> url = Expand(Template, TPlace::Address, fill);
    fill.Shown = true;
    const TResult<QByteArray> shown = url ? Expand(Template, TPlace::Address, fill) : TResult<QByteArray>{};
    return {url ? *url : QByteArray(), shown ? *shown : QByteArray()};
}

namespace {

// The request of Shape at the address Url, filled in by Fill.
TBuiltRequest BuildRequest(const QByteArray& Url, const TRequestShape& Shape, TFill Fill)
{
    THttpRequest request;
    request.Method = Shape.Method;
    TFill shownFill = Fill;
    shownFill.Shown = true;
    const TResult<QByteArray> url = Expand(Url, TPlace::Address, Fill);
    if (!url) return Failure(url.ErrorText);
    const TResult<QByteArray> shown = Expand(Url, TPlace::Address, shownFill);
    if (!shown) return Failure(shown.ErrorText);
    request.Url = *url;
    request.ShownUrl = QString::fromUtf8(*shown);
    for (const auto& [name, value] : Shape.Headers) {
        const TResult<QByteArray> filled = Expand(value, TPlace::Header, Fill);
        if (!filled) return Failure(filled.ErrorText);
        request.Headers.append({name, *filled});
    }
    if (Shape.Body.Kind == TBodyTemplate::TKind::Json) {
        const TResult<QJsonValue> body = ExpandJson(Shape.Body.Json, Fill);
        if (!body) return Failure(body.ErrorText);
        request.ContentType = "application/json";
        request.Body = body->isArray() ? QJsonDocument(body->toArray()).toJson(QJsonDocument::Compact)
                                       : QJsonDocument(body->toObject()).toJson(QJsonDocument::Compact);
    } else if (Shape.Body.Kind == TBodyTemplate::TKind::Form) {
        QByteArrayList pairs;
        for (const auto& [name, value] : Shape.Body.Form) {
            const TResult<QByteArray> filled = Expand(value, TPlace::Form, Fill);
            if (!filled) return Failure(filled.ErrorText);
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
