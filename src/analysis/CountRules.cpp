#include "analysis/CountRules.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

const QString RuleKinds = QStringLiteral("\"markers\", \"json\", \"regex\" or \"items\"");
// The text of "not a number: ..." quotes at most this many characters of what was found.
constexpr qsizetype QuotedCountLength = 24;

bool IsJsonPointer(const QJsonValue& Value)
{
    return Value.isString() && (Value.toString().isEmpty() || Value.toString().startsWith(u'/'));
}

QString PointerError(const QString& Where, const QString& Field)
{
    return QStringLiteral("%1: \"%2\" must be a JSON pointer such as \"/search_information/total_results\".")
        .arg(Where, Field);
}

TResult<> ParseMarkers(const QJsonValue& Body, const QString& Where, TCountRule& Rule)
{
    for (const QJsonValue& pair : Body.toArray()) {
        const QJsonArray markers = pair.toArray();
        if (!pair.isArray() || markers.size() != 2 || !markers[0].isString() || !markers[1].isString() ||
            markers[0].toString().isEmpty() || markers[1].toString().isEmpty())
            return TResult<>::Failure(
                QStringLiteral("%1: every marker pair must be [start, end] with two texts.").arg(Where));
        Rule.Markers.emplace_back(markers[0].toString().toUtf8(), markers[1].toString().toUtf8());
    }
    if (!Body.isArray() || Rule.Markers.empty())
        return TResult<>::Failure(
            QStringLiteral("%1: \"markers\" must be a non-empty array of [start, end] pairs.").arg(Where));
    return TResult<>::Success();
}

// "json", with "decode" and "then" when the string found is read again.
TResult<> ParseJson(const QJsonObject& Object, const QString& Where, TCountRule& Rule)
{
    const QJsonValue pointer = Object.value(u"json");
    if (!IsJsonPointer(pointer)) return TResult<>::Failure(PointerError(Where, QStringLiteral("json")));
    Rule.JsonPointer = pointer.toString();
    if (Object.contains(QStringLiteral("decode"))) {
        if (Object.value(u"decode") != QJsonValue(QStringLiteral("base64")))
            return TResult<>::Failure(QStringLiteral("%1: \"decode\" must be \"base64\".").arg(Where));
        if (!Object.contains(QStringLiteral("then")))
            return TResult<>::Failure(
                QStringLiteral("%1: \"decode\" needs \"then\", the rule that reads the decoded text.").arg(Where));
        Rule.DecodeBase64 = true;
    }
    if (Object.contains(QStringLiteral("then"))) {
        TResult<TCountRule> then = ParseCountRule(Object.value(u"then"), Where + QStringLiteral(" then"));
        if (!then) return TResult<>::Failure(std::move(then.ErrorText));
        Rule.Then = std::make_shared<const TCountRule>(std::move(*then));
    }
    return TResult<>::Success();
}

TResult<> ParseItems(const QJsonObject& Object, const QString& Where, TCountRule& Rule)
{
    const QJsonValue pointer = Object.value(u"items");
    if (!IsJsonPointer(pointer)) return TResult<>::Failure(PointerError(Where, QStringLiteral("items")));
    Rule.JsonPointer = pointer.toString();
    const QJsonObject where = Object.value(u"where").toObject();
    if (where.size() != 1 || !where.begin().key().startsWith(u'/') || where.begin().value().isObject() ||
        where.begin().value().isArray() || where.begin().value().isNull())
        return TResult<>::Failure(
            QStringLiteral("%1: \"where\" must be an object with one JSON pointer into an item and the text, "
                           "number or true/false it must hold, such as {\"/type\": \"paid\"}.")
                .arg(Where));
    Rule.ItemPointer = where.begin().key();
    Rule.ItemValue = where.begin().value();
    return TResult<>::Success();
}

// The fields each kind of rule may have besides its own.
TResult<> HasOnlyFields(const QJsonObject& Object, const QStringList& Allowed, const QString& Where)
{
    for (const QString& key : Object.keys())
        if (!Allowed.contains(key))
            return TResult<>::Failure(QStringLiteral("%1: unknown field \"%2\" in the count rule.").arg(Where, key));
    return TResult<>::Success();
}

QString NotANumber(const QByteArray& Text, const TKeyMask& Mask = {})
{
    return QStringLiteral("not a number: %1").arg(Mask.Excerpt(Text, QuotedCountLength));
}

void CountFromJson(const QJsonValue& Value, TCountFound& Reading)
{
    if (Value.isDouble()) {
        const double number = Value.toDouble();
        if (number >= 0 && number <= double(MaxCount) && number == std::floor(number))
            Reading.Count = QByteArray::number(qint64(number));
        else
            Reading.NoCountReason = NotANumber(QByteArray::number(number, 'g', 17));
    } else if (Value.isString()) {
        Reading.Count = Value.toString().toUtf8();
    } else if (Value.isArray()) {
        Reading.Count = QByteArray::number(Value.toArray().size());
    }
}

// The text with A-Z as a-z, in a loop the compiler vectorises.
QByteArray FoldedToLower(const QByteArray& Text)
{
    QByteArray folded(Text.size(), Qt::Uninitialized);
    const char* from = Text.constData();
    char* to = folded.data();
    for (qsizetype i = 0; i < Text.size(); ++i) to[i] = char(from[i] + ((from[i] >= 'A' && from[i] <= 'Z') ? 32 : 0));
    return folded;
}

// Case-insensitive (ASCII) search in linear time, over texts already folded to lower case.
qsizetype FindFolded(const QByteArray& Text, const QByteArray& Needle, qsizetype From)
{
    if (From >= Text.size()) return -1;
    const auto found =
        std::search(Text.begin() + From, Text.end(), std::boyer_moore_searcher(Needle.begin(), Needle.end()));
    return found == Text.end() ? -1 : found - Text.begin();
}

// The markers' count, as ExtractBetween gives it pair by pair over one consumable buffer, but
// with a search whose time does not grow with the markers' length.
std::optional<QByteArray> CountBetweenMarkers(const TCountRule& Rule, const QByteArray& Body)
{
    const QByteArray folded = FoldedToLower(Body);
    qsizetype position = 0; // where the buffer begins
    QByteArray count;
    for (const auto& [start, end] : Rule.Markers) {
        count.clear();
        const qsizetype found = FindFolded(folded, FoldedToLower(start), position);
        if (found < 0) continue;
        position = found + start.size();
        const qsizetype stop = FindFolded(folded, FoldedToLower(end), position);
        if (stop < 0) continue;
        count = Body.mid(position, stop - position);
        position = stop; // the buffer goes on at the end marker
    }
    if (count.isEmpty()) return std::nullopt;
    return count;
}

TCountReading ReadJsonRule(const TCountRule& Rule, TJsonAnswer& Answer)
{
    TCountFound reading;
    const QJsonValue* parsed = Answer.Root();
    if (!parsed) {
        reading.InvalidJson = true;
        return TCountReading::Success(reading);
    }
    const QJsonValue& root = *parsed;
    const QJsonValue found = FollowJsonPointer(root, Rule.JsonPointer);
    if (Rule.Kind == TCountRule::TKind::Items) {
        if (!found.isArray()) return TCountReading::Success(reading);
        const QJsonArray items = found.toArray();
        const auto matching = std::count_if(items.begin(), items.end(), [&Rule](const QJsonValue& Item) {
            return FollowJsonPointer(Item, Rule.ItemPointer) == Rule.ItemValue;
        });
        reading.Count = QByteArray::number(qint64(matching));
        return TCountReading::Success(reading);
    }
    if (!Rule.Then) {
        CountFromJson(found, reading);
        return TCountReading::Success(reading);
    }
    if (!found.isString()) return TCountReading::Success(reading);
    QByteArray inner = found.toString().toUtf8();
    if (Rule.DecodeBase64) {
        const auto decoded = QByteArray::fromBase64Encoding(inner, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) {
            reading.NoCountReason = QStringLiteral("the text at %1 is not Base64").arg(Rule.JsonPointer);
            return TCountReading::Success(reading);
        }
        inner = *decoded;
    }
    return ReadCountOf(*Rule.Then, inner);
}

} // namespace

QJsonValue FollowJsonPointer(const QJsonValue& Root, const QString& Pointer)
{
    if (Pointer.isEmpty()) return Root;
    QJsonValue current = Root;
    const QStringList tokens = Pointer.mid(1).split(u'/');
    for (QString token : tokens) {
        token.replace(QStringLiteral("~1"), QStringLiteral("/")).replace(QStringLiteral("~0"), QStringLiteral("~"));
        if (current.isObject()) {
            const QJsonObject object = current.toObject();
            if (!object.contains(token)) return QJsonValue(QJsonValue::Undefined);
            current = object.value(token);
        } else if (current.isArray()) {
            const QJsonArray array = current.toArray();
            const bool digits = !token.isEmpty() &&
                                std::all_of(token.begin(), token.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
            if (!digits || (token.size() > 1 && token[0] == u'0')) return QJsonValue(QJsonValue::Undefined);
            bool fits = false;
            const qlonglong index = token.toLongLong(&fits);
            if (!fits || index >= array.size()) return QJsonValue(QJsonValue::Undefined);
            current = array.at(qsizetype(index));
        } else {
            return QJsonValue(QJsonValue::Undefined);
        }
    }
    return current;
}

namespace {

// The regular expression of a "regex" rule: valid, with a capture group.
TResult<> ParseRegex(const QJsonValue& Pattern, const QString& Where, TCountRule& Rule)
{
    TResult<TBoundedRegex> regex;
    if (Pattern.isString()) regex = TBoundedRegex::Compile(Pattern.toString());
    const QString& problem = regex.ErrorText;
    if (!regex || regex->CaptureCount() < 1)
        return TResult<>::Failure(
            QStringLiteral("%1: \"regex\" must be a valid regular expression with a capture group%2.")
                .arg(Where, problem.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(problem)));
    Rule.Regex = std::move(*regex);
    return TResult<>::Success();
}

// The rule of the kind the object names, its fields checked first.
TResult<> ParseRuleOfItsKind(const QJsonObject& Object, const QString& Where, TCountRule& Rule)
{
    if (Object.contains(QStringLiteral("markers"))) {
        Rule.Kind = TCountRule::TKind::Markers;
        TResult<> fields = HasOnlyFields(Object, {QStringLiteral("markers")}, Where);
        return fields ? ParseMarkers(Object.value(u"markers"), Where, Rule) : fields;
    }
    if (Object.contains(QStringLiteral("json"))) {
        Rule.Kind = TCountRule::TKind::Json;
        TResult<> fields =
            HasOnlyFields(Object, {QStringLiteral("json"), QStringLiteral("decode"), QStringLiteral("then")}, Where);
        return fields ? ParseJson(Object, Where, Rule) : fields;
    }
    if (Object.contains(QStringLiteral("items"))) {
        Rule.Kind = TCountRule::TKind::Items;
        TResult<> fields = HasOnlyFields(Object, {QStringLiteral("items"), QStringLiteral("where")}, Where);
        return fields ? ParseItems(Object, Where, Rule) : fields;
    }
    Rule.Kind = TCountRule::TKind::Regex;
    TResult<> fields = HasOnlyFields(Object, {QStringLiteral("regex")}, Where);
    return fields ? ParseRegex(Object.value(u"regex"), Where, Rule) : fields;
}

} // namespace

TResult<TCountRule> ParseCountRule(const QJsonValue& Value, const QString& Where)
{
    const QJsonObject object = Value.toObject();
    const QStringList kinds = {QStringLiteral("markers"), QStringLiteral("json"), QStringLiteral("regex"),
                               QStringLiteral("items")};
    const auto kindCount =
        std::count_if(kinds.begin(), kinds.end(), [&object](const QString& Kind) { return object.contains(Kind); });
    if (!Value.isObject() || kindCount != 1)
        return TResult<TCountRule>::Failure(
            QStringLiteral("%1 must be an object with exactly one of %2.").arg(Where, RuleKinds));
    TCountRule rule;
    TResult<> parsed = ParseRuleOfItsKind(object, Where, rule);
    if (!parsed) return TResult<TCountRule>::Failure(std::move(parsed.ErrorText));
    return TResult<TCountRule>::Success(std::move(rule));
}

const QJsonValue* TJsonAnswer::Root()
{
    if (!FParsed) {
        FParsed = true;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(FBody, &error);
        if (error.error == QJsonParseError::NoError)
            FRoot = document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
    }
    return FRoot ? &*FRoot : nullptr;
}

TCountReading ReadCountOf(const TCountRule& Rule, const QByteArray& Body)
{
    TJsonAnswer answer(Body);
    return ReadCountOf(Rule, answer);
}

TCountReading ReadCountOf(const TCountRule& Rule, TJsonAnswer& Answer)
{
    const QByteArray& Body = Answer.Body();
    switch (Rule.Kind) {
    case TCountRule::TKind::Markers: return TCountReading::Success({CountBetweenMarkers(Rule, Body), false, {}});
    case TCountRule::TKind::Json:
    case TCountRule::TKind::Items: return ReadJsonRule(Rule, Answer);
    case TCountRule::TKind::Regex: {
        const TBoundedRegex::TResult match = Rule.Regex.FirstCapture(Body);
        if (match.Status == TBoundedRegex::TStatus::TooMuchWork)
            return TCountReading::Failure(
                QStringLiteral("The count rule's regular expression needs too much work on this answer; it was "
                               "ended after %1 ms. Write it so that it backtracks less.")
                    .arg(qlonglong(TBoundedRegex::DefaultTimeLimit.count())));
        TCountFound found;
        if (!match.Captured.isEmpty()) found.Count = match.Captured;
        return TCountReading::Success(std::move(found));
    }
    }
    return TCountReading::Success({});
}

std::optional<QByteArray> ReadCount(const TCountRule& Rule, const QByteArray& Body, bool* InvalidJson)
{
    const TCountReading reading = ReadCountOf(Rule, Body);
    if (InvalidJson) *InvalidJson = reading->InvalidJson;
    return reading->Count;
}

TResult<QByteArray> CountAsNumber(const QByteArray& Text, const TKeyMask& Mask)
{
    const QByteArray trimmed = Text.trimmed();
    // Digits in groups of three after the first, all separated by the same separator: ",", ".",
    // "'", a blank, a no-break or a narrow no-break space. Or digits without separators.
    static const QByteArrayList Separators = {",", ".", "'", " ", "\xC2\xA0", "\xE2\x80\xAF"};
    QByteArray digits;
    bool valid = !trimmed.isEmpty();
    qsizetype i = 0;
    QByteArray separator;
    qsizetype groupLength = 0;
    while (valid && i < trimmed.size()) {
        const char c = trimmed[i];
        if (c >= '0' && c <= '9') {
            digits += c;
            ++groupLength;
            ++i;
            continue;
        }
        const auto sep = std::find_if(Separators.begin(), Separators.end(),
                                      [&](const QByteArray& S) { return trimmed.mid(i, S.size()) == S; });
        const bool firstGroupOk = separator.isEmpty() ? (groupLength >= 1 && groupLength <= 3) : groupLength == 3;
        valid = sep != Separators.end() && firstGroupOk && (separator.isEmpty() || *sep == separator);
        if (!valid) break;
        separator = *sep;
        groupLength = 0;
        i += sep->size();
    }
    if (valid && !separator.isEmpty() && groupLength != 3) valid = false;
    bool fits = false;
    if (valid) fits = digits.size() <= 16 && digits.toLongLong() <= MaxCount;
    if (valid && fits) return TResult<QByteArray>::Success(trimmed);
    return TResult<QByteArray>::Failure(NotANumber(trimmed, Mask));
}
