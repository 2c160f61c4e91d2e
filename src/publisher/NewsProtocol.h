#pragma once
// The publisher's news service: three multipart/form-data POSTs (news list, latest message code,
// news details) and the parsing of their answers. The server separates records by the byte 0xAF,
// fields by "^", and ends a successful answer with a record "OK".
//
// Nothing here shows anything: failures come back as values, warnings as ready texts that the
// window puts into its message box.

#include "branding/BranderTiers.h"
#include "util/Result.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class THttpClient;

// ---- request bodies -----------------------------------------------------------------------------

struct TFormField {
    QByteArray Name;
    QByteArray Value;
};
using TFormFields = QList<TFormField>;

struct TMultipartBody {
    QByteArray Boundary;
    QByteArray ContentType; // "multipart/form-data; boundary=" + Boundary
    QByteArray Content;
};

// "--------" followed by the local time as month, day, two-digit year, hour, minute, second and
// milliseconds: 15 digits.
QByteArray MultipartBoundary(const QDateTime& LocalTime);

// Each field carries only its Content-Disposition header. The closing delimiter follows an extra
// CR LF, so a strict parser reads the last field's value as CR LF; the server expects exactly that.
TMultipartBody BuildMultipartBody(const TFormFields& Fields, const QByteArray& Boundary);
TMultipartBody BuildMultipartBody(const TFormFields& Fields, const QDateTime& LocalTime);

// ---- who asks, and where ------------------------------------------------------------------------

inline constexpr char NewsTarget[] = "UA";
inline constexpr char NewsListScript[] = "getlastnews.php";
inline constexpr char NewsDetailsScript[] = "getnewsdetails.php";

// The brand values the news requests are made from.
struct TNewsAccount {
    QByteArray BranderType; // "Master", "Platinum" or "Gold" ask for news; anything else does not
    QByteArray BranderCode;
    QByteArray MasterPublID;
    QByteArray PlatinumPublID;
    QByteArray GoldPublID;
    QByteArray MasterNewsBaseURL;
    QByteArray PlatinumNewsBaseURL;
    QByteArray GoldNewsBaseURL;
};

// What one request says about the asker.
struct TNewsQuery {
    QByteArray PublisherId;
    QByteArray ProductCode;
    QByteArray ProductType; // "BM", "BP" or "BG"
    QByteArray Target = NewsTarget;
};

// The brander type picks publisher id and product type; the type must be spelled exactly and the
// publisher id must not be empty, otherwise no request is made ("Free" included).
std::optional<TNewsQuery> DispatchByBranderType(const TNewsAccount& Account);

// The base URL for a product type; empty for an unknown type.
QByteArray NewsBaseUrl(const TNewsAccount& Account, const QByteArray& ProductType);

// Base URL and script name joined by exactly one "/" when the base does not end with one.
QByteArray NewsRequestUrl(const QByteArray& BaseUrl, const QByteArray& ScriptName);

TFormFields NewsListFields(const TNewsQuery& Query);
TFormFields LatestCodeFields(const TNewsQuery& Query);
TFormFields NewsDetailsFields(const TNewsQuery& Query, const QByteArray& NewsId);

// ---- answers ------------------------------------------------------------------------------------

// The requests that warn; the latest-code request never shows anything.
enum class TNewsRequestKind { List, Details };

// The trimmed answer succeeded exactly when it holds "OK" anywhere, error words notwithstanding.
bool IsSuccessfulAnswer(const QByteArray& Trimmed);

// The warning for a failed answer (whole, case-sensitive compare with the server's error words);
// empty when there is none. INVALIDNEWS only concerns details.
QString NewsWarningFor(TNewsRequestKind Kind, const QByteArray& Trimmed);

// Appends every record of a successful list answer that is neither empty nor "OK".
void ParseNewsList(const QByteArray& Trimmed, QByteArrayList& List);

struct TLatestCode {
    QByteArray Code;
    QByteArray Title;
};
// "code^title" 0xAF "OK"; an answer of just "OK" gives an empty code. Missing fields read empty.
TLatestCode ParseLatestCode(const QByteArray& Trimmed);

// The HTML with 0xAF "OK" removed and the "$" escapes decoded; a malformed escape empties it.
QByteArray ParseNewsDetails(const QByteArray& Trimmed);

// One news record: id "^" title "^" published. Missing fields read empty.
struct TNewsRecord {
    QByteArray Id;
    QByteArray Title;
    QByteArray Published;
};
TNewsRecord SplitNewsRecord(const QByteArray& Record);

// ---- the requests on the wire -------------------------------------------------------------------

// The client to post with and the clock the boundary is taken from (tests fix it).
struct TNewsConnection {
    THttpClient* Client = nullptr;
    TNewsAccount Account;
    std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };
};

// The trimmed answer of one POST: empty when no answer came (no connection, an error status, an
// invalid URL).
QByteArray PostNewsRequest(const TNewsConnection& Connection, const QByteArray& ProductType,
                           const QByteArray& ScriptName, const TFormFields& Fields);

// On failure ErrorText is the warning to show, empty when nothing is to be shown.
using TNewsListResult = TResult<QByteArrayList>;
TNewsListResult RequestNewsList(const TNewsConnection& Connection, const TNewsQuery& Query);

using TLatestCodeResult = TResult<TLatestCode>;
TLatestCodeResult RequestLatestCode(const TNewsConnection& Connection, const TNewsQuery& Query);

using TNewsDetailsResult = TResult<QByteArray>; // the news' HTML; ErrorText as for the list
TNewsDetailsResult RequestNewsDetails(const TNewsConnection& Connection, const TNewsQuery& Query,
                                      const QByteArray& NewsId);
