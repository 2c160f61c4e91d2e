#pragma once
// Search engine profiles: how the six questions of a keyword are asked and how the count is read
// from the answer. The built-in profile "google-classic" asks the classic result pages one at a
// time and is the default; users add profiles as JSON files (*.json) in the folders of
// DefaultEngineFolders(). The file format is described in docs/profiles.md.

#include "analysis/CountRules.h"
#include "analysis/KeyMask.h"
#include "analysis/ProfileRequest.h"
#include "analysis/ResultsRule.h"
#include "results/CellOutcome.h"
#include "results/ResultColumns.h"
#include "util/HttpClient.h"
#include "util/Result.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

inline constexpr char ClassicProfileName[] = "google-classic";
constexpr int MaxParallel = 16;
// How often a blocked question is asked again under the "retry" policy.
constexpr int MaxBlockedRetries = 3;
// The longest Retry-After the "retry" policy waits for; a server asking for more gets its
// question marked blocked with the wait it asked for.
constexpr qint64 MaxRetryAfterSeconds = 600;
// How long a profile's question may go without a byte of its answer (the field "timeout"), by
// default and at most.
constexpr int DefaultReadTimeoutSeconds = 60;
constexpr int MaxReadTimeoutSeconds = 86400;

enum class TKeywordEncoding {
    Classic, // the program's own: blanks "+", everything but A-Z a-z 0-9 - . _ ~ as "%XX", bytes as they are
    Form,    // UTF-8 percent-encoding with blanks as "+" (keywords that are not UTF-8 are read as Windows-1252)
};

enum class TOnBlocked {
    Continue, // go on with the next question
    Retry,    // wait for Retry-After or the long delay, whichever is longer, then ask again
    Stop,     // end the run and tell the user
};

struct TEngineQuery {
    int Column = 0;                  // index into ResultColumns
    QByteArray Url;                  // http(s) address with {keyword} and possibly {key}
    std::optional<TCountRule> Count; // overrides the profile's rule for this query
    TRequestShape Shape;             // method, headers and body: the query's own over the profile's
    double PriceFactor = 1;          // the query costs the profile's price times this ("priceFactor")
};

struct TEngineProfile {
    QString Name;                      // file-safe id
    QString Title;                     // shown to people
    std::vector<TEngineQuery> Queries; // a column without a query is not asked and keeps its text
    TKeywordEncoding Encoding = TKeywordEncoding::Classic;
    std::optional<TCountRule> Count; // for queries without their own
    std::vector<int> BlockedStatus;  // HTTP statuses that mean the engine refused
    QByteArrayList BlockedText;      // texts (ignoring case) of a refusal page without a count
    // The engine refused the key: 401 and 403 when the profile needs a key, and these statuses and
    // texts (ignoring case, in any answer without a count).
    std::vector<int> KeyRefusedStatus;
    QByteArrayList KeyRefusedText;
    TOnBlocked OnBlocked = TOnBlocked::Continue;
    int Parallel = 1; // requests in flight at once, 1 to MaxParallel
    // A question that goes this many seconds without a byte of its answer is failed; the built-in
    // profile has none (NoReadTimeout) and waits as it always has.
    int ReadTimeoutSeconds = DefaultReadTimeoutSeconds;
    bool NeedsKey = false;
    bool BuiltIn = false;               // google-classic: asked through the page fetcher, one page at a time
    std::optional<double> PricePer1000; // what 1,000 requests cost, in Currency
    QString Currency;                   // the price's currency code ("USD"); empty when the file says none
    QString PriceAsOf;                  // the day the price was read, YYYY-MM-DD; may be empty
    std::optional<TTwoStep> TwoStep;    // the question posts a task whose result is asked for later
    QByteArray FileHash;                // SHA-1 of the profile file in hex; empty for the built-in profile
    TMarketCodes CountryCodes;          // "country": its default and map
    TMarketCodes LanguageCodes;         // "language"
    bool AsksCountry = false;           // some question names {country}
    bool AsksLanguage = false;          // some question names {language}
    TMarket Market;                     // what {country} and {language} send: the defaults unless chosen
    // Where the plain (total) question's answer lists its results ("results"); none: not read.
    std::optional<TResultsRule> Results;

    const TEngineQuery* QueryFor(int Column) const;
    // What one request of Query costs: the price per 1,000 times the query's factor, over 1,000.
    std::optional<double> CostOfRequest(const TEngineQuery& Query) const
    {
        if (!PricePer1000) return std::nullopt;
        return *PricePer1000 * Query.PriceFactor / 1000.0;
    }
    const TCountRule& CountFor(const TEngineQuery& Query) const { return Query.Count ? *Query.Count : *Count; }
};

// The built-in profile: the classic result pages of Host, read between the classic markers, with
// the classic refusals (HTTP 429 and 503, the "unusual traffic" page, the consent page and the
// JavaScript-required page) recognised as blocked.
TEngineProfile ClassicEngineProfile(const QByteArray& Host);

// What a profile file is for, as its member "kind" says: absent or "count" are the count profiles
// of this header; the other kinds have readers of their own.
enum class TProfileKind { Count, Suggest, Volume };
// "count", "suggest", "volume".
QString ProfileKindWord(TProfileKind Kind);

struct TEngineProfileInfo {
    QString Name;
    QString Title;
    bool Usable = false;
    QString Reason; // why it cannot be used; empty when usable
    bool NeedsKey = false;
    int Parallel = 1;
    // For a file whose profile name an earlier file has: the path of that file, the one that counts.
    QString NameTakenBy;
    TProfileKind Kind = TProfileKind::Count;

    // The reason as the lists show it: naming the file that counts, where another file has the name.
    QString ShownReason() const;
};

// The folders engine profile files are read from, for the window and the command line alike:
// "engines" next to the executable, "engines" in the per-user data folder (both always), then
// CommandLineFolder (vantorel-cli's --engines-dir) when given, then the shipped ready profiles in
// share/vantorel/engines beside the bin folder; each folder once.
QStringList DefaultEngineFolders(const QString& CommandLineFolder = {});

// The built-in google-classic first, then every *.json entry of the folders (in name order;
// hidden entries aside), usable or not, with the reason: a file that is not a regular file (a link
// is followed), is larger than MaxProfileFileBytes or does not hold a profile is unusable, and so
// is one whose name an earlier file has (letter case aside).
// Only count profiles are listed: a file of another kind is left out without a word, but its name
// is taken all the same (a name is one profile's, whatever its kind).
std::vector<TEngineProfileInfo> ListEngineProfiles(const QStringList& Folders);
// The same list with the files of every kind, each with its kind (vantorel-cli engines).
std::vector<TEngineProfileInfo> ListProfilesOfEveryKind(const QStringList& Folders);

// Pieces of the count profile's reader that the other kinds read their files with.
// A name that is safe as a file name and an engine.ini key.
bool IsProfileName(const QString& Name);
// Whether a question's address template can be used; a failure says why not.
TResult<> CheckProfileAddress(const QString& Url);
// A refusal's rules, for every profile kind: Status is one of Statuses (0, no answer, never is),
// and the first of Texts the body holds (letter case aside), empty when none.
bool HasStatus(const std::vector<int>& Statuses, int Status);
QByteArray FoundBlockedText(const QByteArrayList& Texts, const QByteArray& Body);
// "blocked" or "keyRefused" (Field): HTTP statuses and texts of a refusal, into Status and Text.
TResult<> ParseRefusalRule(const QJsonValue& Value, const QString& Field, std::vector<int>& Status,
                           QByteArrayList& Text);

// The largest "price" (per 1,000 requests) and "priceFactor" a profile may give: far above any
// service's, and low enough that no estimate of a run overflows.
constexpr double MaxPricePer1000 = 1000000;
constexpr double MaxPriceFactor = 1000;

// A price or a factor from a file: a JSON number from 0 to Max. Strings, objects, negative
// numbers and numbers too large to be meant (1e308 would make every estimate infinite) are refused.
std::optional<double> ReadPriceNumber(const QJsonValue& Value, double Max);

// What a profile's price says beside the amount: its "currency" and the day it was read
// ("priceAsOf"), each optional, read alike for every kind of profile that has a price.
struct TPriceLabels {
    QString Currency;
    QString AsOf; // YYYY-MM-DD
    bool Given() const { return !Currency.isEmpty() || !AsOf.isEmpty(); }
};
TResult<TPriceLabels> ParsePriceLabels(const QJsonObject& Root);

// A profile file larger than this is refused unread.
constexpr qint64 MaxProfileFileBytes = 256 * 1024;

using TProfileLoad = TResult<TEngineProfile>;

// One *.json entry of the profile folders as the lists read it: its kind and what its reader made
// of it. Count is the count profile when Info.Kind is Count; Data holds the bytes of a file of
// another kind, for that kind's reader.
struct TProfileFileEntry {
    TEngineProfileInfo Info;
    TProfileLoad Count;
    QByteArray Data;
    QString Path;
};
// Hands every entry of the folders to Visit, in folder and name order, until Visit returns false.
void VisitProfileFiles(const QStringList& Folders, const std::function<bool(TProfileFileEntry&)>& Visit);

// Reads a profile from the text of a profile file.
TProfileLoad ParseEngineProfile(const QByteArray& Json);
// Reads a profile file: a regular file (reached through a link or not) of at most
// MaxProfileFileBytes, opened without waiting.
TProfileLoad ReadEngineProfileFile(const QString& Path);
// The profile called Name: the built-in one (for SearchHost) or the first usable file of the
// folders that bears that name.
TProfileLoad LoadEngineProfile(const QString& Name, const QStringList& Folders, const QByteArray& SearchHost);

// Chooses the country and the language a run of Profile asks for (two-letter codes in either
// letter case; an empty text keeps the profile's default). Refused, naming the code, for a text
// that is not a code, a code the profile's map lacks, and a code for a profile that sends none.
TResult<> ChooseMarket(TEngineProfile& Profile, const QString& Country, const QString& Language);

// --- asking and reading ---

// The keyword as the profile's encoding puts it into an address.
QByteArray EncodeKeywordFor(TKeywordEncoding Encoding, const QByteArray& Keyword);

// A query's address with {keyword} and {key} filled in, and the same address as it may be shown
// (the key as "***").
struct TQueryAddress {
    QByteArray Url;
    QByteArray ShownUrl;
};
TQueryAddress BuildQueryAddress(const TEngineProfile& Profile, const TEngineQuery& Query, const QByteArray& Keyword,
                                const QByteArray& Key);

inline constexpr char KeyRefusedReason[] = "the engine refused the key";
// The status text once the engine refused the key.
inline constexpr char StatusKeyRefused[] = "The search engine refused the key; the analysis was stopped.";

// What the cell becomes for the transport's answer to Query (Stopped for an aborted request). The
// texts from outside that the reason quotes are masked by Mask before they are cut.
TCellAnswer JudgeAnswer(const TEngineProfile& Profile, const TEngineQuery& Query, const THttpResult& Answer,
                        const TKeyMask& Mask = {});

// The wait a Retry-After field asks for, in milliseconds: a number of seconds or an HTTP date;
// -1 when absent or unreadable. Never overflows: a longer wait than a day is given as a day and
// one millisecond.
qint64 RetryAfterMs(const QByteArray& Value);
