#pragma once
// Volume profiles: how a search volume service is asked for many keywords at once and how each
// keyword's volume (and its monthly series) is read from the answer. A volume profile is a JSON
// file with "kind": "volume" in the same folders as the count profiles; the ready ones ship in
// the "volume" folder beside them. The file format is described in docs/volume-services.md.
//
// The request is built by the count profiles' request layer (its placeholders {key}, {key:basic}
// and the rest) with one more: "{keywords}", the whole batch, as a JSON array where a body string
// is exactly "{keywords}", or as the form field repeated once per keyword.

#include "analysis/KeyMask.h"
#include "analysis/ProfileRequest.h"
#include "util/HttpClient.h"
#include "util/Result.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

inline constexpr char VolumeProfileKind[] = "volume";
inline constexpr char KeywordsPlaceholder[] = "{keywords}";
constexpr int MaxVolumeBatch = 10000;
constexpr double MaxRequestsPerMinute = 6000;
// A volume above this is no real month of searches (the busiest keywords have some billions): a
// service that sends one is broken, and the keyword gets none.
constexpr int64_t MaxServiceVolume = 1000000000000LL;

// How the answer's list of keywords is read.
struct TVolumeReading {
    QString Items = QStringLiteral("/data"); // JSON pointer to the array of one item per keyword
    QString Keyword = QStringLiteral("keyword");
    QString Volume = QStringLiteral("vol");
    // The monthly series of an item (empty: none read) and the members of its entries.
    QString Monthly;
    QString MonthlyYear = QStringLiteral("year");
    QString MonthlyMonth = QStringLiteral("month"); // a number 1 to 12 or an English month name
    QString MonthlyVolume = QStringLiteral("search_volume");
    // The whole batch was answered only when each of these pointers holds one of its values.
    std::vector<TJsonValueTest> Ok;
    QStringList Message; // pointers to the service's own words when an Ok test fails, first found wins
};

enum class TPriceUnit { Request, Keyword };

struct TVolumeProfile {
    QString Name;
    QString Title;
    QByteArray Url;
    TRequestShape Shape;  // POST with a "body" or a "form" holding {keywords}, or a GET with it in the address
    int Batch = 100;      // keywords per request
    double PerMinute = 0; // requests a minute at most; 0: as fast as the answers come
    TVolumeReading Reading;
    bool NeedsKey = false;
    std::vector<int> BlockedStatus;
    QByteArrayList BlockedText;
    std::vector<int> KeyRefusedStatus;
    QByteArrayList KeyRefusedText;
    int ReadTimeoutSeconds = 60;
    std::optional<double> PricePer1000; // per 1,000 requests or keywords (PriceUnit), in Currency
    TPriceUnit PriceUnit = TPriceUnit::Request;
    QString Currency;
    QString PriceAsOf;
    QByteArray FileHash; // SHA-1 of the profile file in hex

    // The requests Keywords distinct keywords take.
    qint64 RequestsFor(qint64 Keywords) const { return Keywords <= 0 ? 0 : (Keywords + Batch - 1) / Batch; }
    // What asking Keywords distinct keywords costs; nothing without a price.
    std::optional<double> CostFor(qint64 Keywords) const;
};

using TVolumeProfileLoad = TResult<TVolumeProfile>;

// The profile kind a profile file's text names: "count" when it names none (or is no JSON
// object, which the count profiles' reader then explains).
QString ProfileKindOf(const QByteArray& Json);

TVolumeProfileLoad ParseVolumeProfile(const QByteArray& Json);
TVolumeProfileLoad ReadVolumeProfileFile(const QString& Path);

struct TVolumeProfileInfo {
    QString Name;
    QString Title;
    bool Usable = false;
    QString Reason;
    bool NeedsKey = false;
};

// The folders of the count profiles (DefaultEngineFolders) and after them the ready volume
// profiles that ship with the program.
QStringList VolumeProfileFolders(const QString& CommandLineFolder = {});
// Every file of kind "volume" in the folders, in folder and name order; a name an earlier file
// has makes the later one unusable.
std::vector<TVolumeProfileInfo> ListVolumeProfiles(const QStringList& Folders);
TVolumeProfileLoad LoadVolumeProfile(const QString& Name, const QStringList& Folders);

// --- asking and reading ---

// The request for one batch of keywords (as the service is to read them: UTF-8, or Windows-1252
// bytes shown as what they are), ready for the wire.
TBuiltRequest BuildVolumeRequest(const TVolumeProfile& Profile, const QByteArrayList& Keywords, const QByteArray& Key);

struct TMonthlyVolume {
    int Year = 0;
    int Month = 0; // 1 to 12
    std::optional<int64_t> Volume;
    bool operator==(const TMonthlyVolume&) const = default;
};

// One asked keyword's answer: its volume, or none and why.
struct TKeywordVolume {
    QByteArray Keyword;
    std::optional<int64_t> Volume;
    QString Reason; // set when Volume is empty
    std::vector<TMonthlyVolume> Monthly;
    // The service's answer said it (a volume, or none for this keyword); false when no answer
    // about it came (a failed or refused request, Stop, a run that ended before it).
    bool FromAnswer = false;
};

struct TBatchVerdict {
    std::vector<TKeywordVolume> Keywords; // one per asked keyword, in the order asked
    bool KeyRefused = false;
    bool Blocked = false;
    int Unasked = 0; // items of the answer for keywords the batch did not ask
};

// Whether the answer says the service refused the key (cheap: statuses, and texts of a failed answer).
bool IsVolumeKeyRefusal(const TVolumeProfile& Profile, const THttpResult& Answer);

inline constexpr char VolumeKeyRefusedReason[] = "The volume service refused the key.";

// What the answer to a batch says about each of its keywords (Batch: distinct keywords). A
// keyword gets the volume of the item that names it exactly, or else of the one item that names
// it in another letter case; never the volume of an item another asked keyword matches better.
TBatchVerdict JudgeVolumeAnswer(const TVolumeProfile& Profile, const QByteArrayList& Batch, const THttpResult& Answer,
                                const TKeyMask& Mask = {});
