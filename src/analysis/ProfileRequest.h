#pragma once
// How a profile question becomes a request: its method, address, headers and body as templates
// with placeholders ({keyword}, {key}, {task} and their forms, see docs/profiles.md), filled in for one
// keyword and key. Also the piece of the two-step mode a scheduler drives: read the task id from
// the answer to the question, build the request for the result, and tell a finished task from one
// still waiting or failed.

#include "analysis/KeyMask.h"
#include "analysis/Market.h"
#include "util/HttpRequest.h"
#include "util/Result.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

enum class TKeywordEncoding;
struct TEngineProfile;
struct TEngineQuery;

using THeaderTemplates = std::vector<std::pair<QByteArray, QByteArray>>; // name, value template

struct TBodyTemplate {
    enum class TKind { None, Json, Form } Kind = TKind::None;
    QJsonValue Json;       // Json: an object or array whose strings may hold placeholders
    THeaderTemplates Form; // Form: name, value template, in name order
};

// How one question is sent, beside its address.
struct TRequestShape {
    QByteArray Method = "GET"; // GET or POST
    THeaderTemplates Headers;
    TBodyTemplate Body; // POST only
};

// A JSON pointer and the values that make an answer one thing or another.
struct TJsonValueTest {
    QString Pointer;
    QJsonArray Values;
};

// The two-step mode: the question posts a task; the result is asked for at an interval.
struct TTwoStep {
    QString TaskIdPointer;               // where the answer to the question holds the task id
    QByteArray ResultUrl;                // address of the result, with {task}
    TJsonValueTest Pending;              // a result answer that is not ready yet
    std::optional<TJsonValueTest> Ready; // when given, an answer neither pending nor ready is a failure
    int IntervalMs = 5000;
    int TimeLimitMs = 600000;
};

// The profile fields "method", "headers", "body" and "form" of one level (the profile or a query);
// a field not given stays empty.
struct TRequestFields {
    std::optional<QByteArray> Method;
    std::optional<THeaderTemplates> Headers;
    std::optional<TBodyTemplate> Body;
};
// Reads the fields of Object; Where names the level in ErrorText.
TResult<TRequestFields> ParseRequestFields(const QJsonObject& Object, const QString& Where);
// The shape of a query: its own fields over the profile's. A failure when they do not fit
// together; Where names the level in its text.
TResult<TRequestShape> MergeRequestFields(const TRequestFields& Profile, const TRequestFields& Query,
                                          const QString& Where);
// Reads "twoStep".
TResult<TTwoStep> ParseTwoStep(const QJsonValue& Value);

// Checks the placeholders of a template text: a failure, naming the first that is unknown (or
// {task} where TaskAllowed is not set).
TResult<> CheckPlaceholders(const QByteArray& Template, bool TaskAllowed);
// Whether a template names the keyword (in any form).
bool HasKeywordPlaceholder(const QByteArray& Template);
// Which of {country} and {language} a template names. A form that sends nothing without a value
// ({country:param(gl)}) needs no default; the others do.
struct TMarketUse {
    bool Country = false;
    bool Language = false;
    bool CountryNeedsValue = false;
    bool LanguageNeedsValue = false;
};
void NoteMarketPlaceholders(const QByteArray& Template, TMarketUse& Use);
// The address with every placeholder replaced by a plain letter, for checking its shape.
QByteArray AddressProbe(const QByteArray& Template);

// On failure ErrorText says why it could not be built, never holding the key.
using TBuiltRequest = TResult<THttpRequest>;
// The request of a profile question for Keyword, with Key where the templates name it.
TBuiltRequest BuildProfileRequest(const TEngineProfile& Profile, const TEngineQuery& Query, const QByteArray& Keyword,
                                  const QByteArray& Key);
// A built question made ready for the wire, as every profile question is sent (asks about a
// two-step task and key checks included): the search header fields first, unless the profile
// names a field of its own by that name, the size cap of the profile's answers and its read
// time-out.
void PrepareQuestion(THttpRequest& Request, const TEngineProfile& Profile);
// What tells the request of a question apart from others: a digest of what goes on the wire
// (method, address, header fields, body) once made ready. Questions with the same identity are
// one request: asked once, its answer read by each question's rule. Empty when the request cannot
// be built (it is then asked on its own, and fails as it would).
QByteArray QuestionRequestIdentity(const TEngineProfile& Profile, const TEngineQuery& Query, const QByteArray& Keyword,
                                   const QByteArray& Key);
// The same identity of a question already built and made ready, for a caller that sends it too.
QByteArray RequestIdentity(const THttpRequest& Prepared);
// The address alone as sent and as shown (the key as "***").
std::pair<QByteArray, QByteArray> FillAddress(const QByteArray& Template, TKeywordEncoding Encoding,
                                              const QByteArray& Keyword, const QByteArray& Key,
                                              const TMarket& Market = {});

// --- the two-step mode ---

// The longest task id taken: a service that gives a longer one has the question failed.
constexpr qsizetype MaxTaskIdBytes = 1024;
inline QString TaskIdTooLongText(qsizetype Bytes)
{
    return QStringLiteral("The service gave a task id of %1 bytes; the program takes task ids of at most %2 bytes.")
        .arg(Bytes)
        .arg(MaxTaskIdBytes);
}
// The task id in the answer to a posted question, exactly as the answer writes it (a number's own
// digits, a string's bytes); a failure when it holds none, or one longer than MaxTaskIdBytes or
// not valid text.
TResult<QByteArray> ReadTaskId(const TTwoStep& TwoStep, const QByteArray& Body);
// The request that asks for the result of the task TaskId: the id percent-encoded but for letters,
// digits and "-._~"; refused when the id would make a "." or ".." segment of its path.
TBuiltRequest BuildTaskResultRequest(const TEngineProfile& Profile, const TEngineQuery& Query, const QByteArray& TaskId,
                                     const QByteArray& Key);

enum class TTaskState { Ready, NotYet, Failed };
// Ready and NotYet are successes; a failure says why in ErrorText and holds Failed as its value.
using TTaskAnswer = TResult<TTaskState>;
// What a 2xx answer to the result request says: ready (read the count from it), not yet, failed
// (the reason quotes the answer, masked by Mask before it is cut).
TTaskAnswer JudgeTaskAnswer(const TTwoStep& TwoStep, const QByteArray& Body, const TKeyMask& Mask = {});
