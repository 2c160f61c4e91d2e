#pragma once
// Search engine profiles: how the six questions of a keyword are asked and how the count is read
// from the answer. The built-in profile "google-classic" asks the classic result pages one at a
// time and is the default; users add profiles as JSON files (*.json) in the folder "engines" next
// to the executable. The file format is described in README.md.

#include "util/CellOutcome.h"
#include "util/ResultColumns.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

inline constexpr char ClassicProfileName[] = "google-classic";
constexpr int MaxParallel = 16;
// How often a blocked question is asked again under the "retry" policy.
constexpr int MaxBlockedRetries = 3;

enum class TKeywordEncoding {
    Classic, // the program's own: blanks "+", everything but A-Z a-z 0-9 - . _ ~ as "%XX", bytes as they are
    Form,    // UTF-8 percent-encoding with blanks as "+" (keywords that are not UTF-8 are read as Windows-1252)
};

enum class TOnBlocked {
    Continue, // go on with the next question
    Retry,    // wait for Retry-After or the long delay, whichever is longer, then ask again
    Stop,     // end the run and tell the user
};

// How a count is read from an answer.
struct TCountRule {
    enum class TKind { Markers, Json, Regex } Kind = TKind::Markers;
    // Markers: [start, end] pairs over one consumable buffer; every pair but the last only moves
    // the buffer, the last one's text is the count (markers found ignoring case).
    std::vector<std::pair<QByteArray, QByteArray>> Markers;
    // Json: an RFC 6901 pointer; a number gives its decimal digits, a string its text, an array
    // its length, anything else or nothing no count.
    QString JsonPointer;
    // Regex: the first capture group of the first match.
    QRegularExpression Regex;
};

struct TEngineQuery {
    int Column = 0;                  // index into ResultColumns
    QByteArray Url;                  // http(s) address with {keyword} and possibly {key}
    std::optional<TCountRule> Count; // overrides the profile's rule for this query
};

struct TEngineProfile {
    QString Name;                      // file-safe id
    QString Title;                     // shown to people
    std::vector<TEngineQuery> Queries; // a column without a query is not asked and keeps its text
    TKeywordEncoding Encoding = TKeywordEncoding::Classic;
    std::optional<TCountRule> Count; // for queries without their own
    std::vector<int> BlockedStatus;  // HTTP statuses that mean the engine refused
    QByteArrayList BlockedText;      // texts (ignoring case) of a refusal page without a count
    TOnBlocked OnBlocked = TOnBlocked::Continue;
    int Parallel = 1; // requests in flight at once, 1 to MaxParallel
    bool NeedsKey = false;
    bool BuiltIn = false; // google-classic: asked through the page fetcher, one page at a time

    const TEngineQuery* QueryFor(int Column) const;
    const TCountRule& CountFor(const TEngineQuery& Query) const { return Query.Count ? *Query.Count : *Count; }
};

// The built-in profile: the classic result pages of Host, read between the classic markers, with
// the classic refusals (HTTP 429 and 503, the "unusual traffic" page, the consent page and the
// JavaScript-required page) recognised as blocked.
TEngineProfile ClassicEngineProfile(const QByteArray& Host);

struct TEngineProfileInfo {
    QString Name;
    QString Title;
    bool Usable = false;
    QString Reason; // why it cannot be used; empty when usable
    bool NeedsKey = false;
    int Parallel = 1;
};

// The folders engine profile files are read from: "engines" next to the executable.
QStringList DefaultEngineFolders();

// The built-in google-classic first, then every *.json entry of the folders (in name order;
// hidden entries aside), usable or not, with the reason: a file that is not a regular file (a link
// is followed), is larger than MaxProfileFileBytes or does not hold a profile is unusable, and so
// is one whose name an earlier file has (letter case aside).
std::vector<TEngineProfileInfo> ListEngineProfiles(const QStringList& Folders);

// A profile file larger than this is refused unread.
constexpr qint64 MaxProfileFileBytes = 256 * 1024;

struct TProfileLoad {
    std::optional<TEngineProfile> Profile;
    QString ErrorText; // set when Profile is empty
    explicit operator bool() const { return Profile.has_value(); }
};

// Reads a profile from the text of a profile file.
TProfileLoad ParseEngineProfile(const QByteArray& Json);
// Reads a profile file: a regular file (reached through a link or not) of at most
// MaxProfileFileBytes, opened without waiting.
TProfileLoad ReadEngineProfileFile(const QString& Path);
// The profile called Name: the built-in one (for SearchHost) or the first usable file of the
// folders that bears that name.
TProfileLoad LoadEngineProfile(const QString& Name, const QStringList& Folders, const QByteArray& SearchHost);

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

// The count an answer holds; nothing when the rule finds none. InvalidJson is set for a JSON rule
// over a body that is not JSON.
std::optional<QByteArray> ReadCount(const TCountRule& Rule, const QByteArray& Body, bool* InvalidJson = nullptr);

// What came back for one question.
struct TFetchAnswer {
    bool Stopped = false;     // Stop ended the request or came before it
    bool Ok = false;          // a final 2xx status and the whole body
    int HttpStatus = 0;       // the final status, 0 when no response arrived
    QByteArray Body;          // the page text when Ok
    QString ErrorText;        // why it failed
    qint64 RetryAfterMs = -1; // the server's Retry-After, -1 when it gave none
};

// What the cell becomes: its outcome, and its new text for an answer (none keeps the old text).
struct TCellVerdict {
    TCellResult Result;
    std::optional<QByteArray> Text;
};

TCellVerdict JudgeAnswer(const TEngineProfile& Profile, const TEngineQuery& Query, const TFetchAnswer& Answer);

// Masks every occurrence of Key in Text as "***" (for any text that could hold the key).
QString HideKey(QString Text, const QByteArray& Key);
