#pragma once
// How a count is read from an answer: the rules of a profile's "count" field (markers, a JSON
// pointer, a regular expression, counted array items, and chains of them), and the check that
// makes the count of a profile question a number.

#include "analysis/BoundedRegex.h"
#include "analysis/KeyMask.h"
#include "util/Result.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

struct TCountRule {
    enum class TKind { Markers, Json, Regex, Items } Kind = TKind::Markers;
    // Markers: [start, end] pairs over one consumable buffer; every pair but the last only moves
    // the buffer, the last one's text is the count (markers found ignoring case).
    std::vector<std::pair<QByteArray, QByteArray>> Markers;
    // Json: an RFC 6901 pointer; a number gives its decimal digits, a string its text, an array
    // its length, anything else or nothing no count. Items: the pointer to the array.
    QString JsonPointer;
    // Json with Then: the string found is read again by Then, decoded from Base64 first when
    // DecodeBase64 is set.
    bool DecodeBase64 = false;
    std::shared_ptr<const TCountRule> Then;
    // Items: how many items of the array have ItemValue at ItemPointer (a pointer into the item).
    QString ItemPointer;
    QJsonValue ItemValue;
    // Regex: the first capture group of the first match.
    TBoundedRegex Regex;
};

// Reads a "count" object of a profile file; Where names it in the failure's text.
TResult<TCountRule> ParseCountRule(const QJsonValue& Value, const QString& Where);

// An answer's body, parsed as JSON once, on first use, for every rule that reads it: the count and
// the top results of a 2 MB answer cost one parse, not two.
class TJsonAnswer {
public:
    explicit TJsonAnswer(const QByteArray& Body) : FBody(Body) {}
    const QByteArray& Body() const { return FBody; }
    // The document's root; null when the body is not JSON.
    const QJsonValue* Root();

private:
    const QByteArray& FBody;
    bool FParsed = false;
    std::optional<QJsonValue> FRoot;
};

// What a rule made of one answer: a failure when the rule ran out of time (the question failed,
// ErrorText says why); else what it found.
struct TCountFound {
    std::optional<QByteArray> Count; // the text the rule found
    bool InvalidJson = false;        // a JSON rule met a body that is not JSON
    QString NoCountReason;           // when known, why there is no count (a JSON number out of range)
};
using TCountReading = TResult<TCountFound>;
TCountReading ReadCountOf(const TCountRule& Rule, const QByteArray& Body);
TCountReading ReadCountOf(const TCountRule& Rule, TJsonAnswer& Answer);

// The count an answer holds; nothing when the rule finds none. InvalidJson is set for a JSON rule
// over a body that is not JSON.
std::optional<QByteArray> ReadCount(const TCountRule& Rule, const QByteArray& Body, bool* InvalidJson = nullptr);

// The count of a profile question: digits, optionally grouped by thousands separators, blanks at
// either end dropped. A failure, "not a number: ..." (an excerpt of the text masked by Mask), for
// any other text.
TResult<QByteArray> CountAsNumber(const QByteArray& Text, const TKeyMask& Mask = {});

// The largest count taken: 2^53, the largest whole number a JSON number holds exactly.
inline constexpr qint64 MaxCount = qint64(1) << 53;

// Follows an RFC 6901 pointer; an undefined value when it leads nowhere (also through an array
// index too large to be one).
QJsonValue FollowJsonPointer(const QJsonValue& Root, const QString& Pointer);
