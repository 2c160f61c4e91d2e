#include "analysis/EngineProfile.h"

#include "analysis/SearchQueries.h"
#include "util/RegularFile.h"
#include "util/TextFile.h"
#include "util/UUtils.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QSet>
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

const QStringList ProfileKeys = {"name",    "title",     "queries",  "keywordEncoding", "count",
                                 "blocked", "onBlocked", "parallel", "needsKey"};

// A name that is safe as a file name and as an engine.ini key. A leading "." is refused: a file of
// that name is hidden, and "." and ".." name folders. The match is anchored at the very end
// ("$" alone would let a final line break through).
bool IsFileSafeName(const QString& Name)
{
    static const QRegularExpression Safe(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-][A-Za-z0-9._-]{0,63}")));
    return Safe.match(Name).hasMatch();
}

// Reads a "count" object; ErrorText tells what is wrong with it.
std::optional<TCountRule> ParseCountRule(const QJsonValue& Value, const QString& Where, QString& ErrorText)
{
    const QJsonObject object = Value.toObject();
    if (!Value.isObject() || object.size() != 1) {
        ErrorText =
            QStringLiteral("%1 must be an object with exactly one of \"markers\", \"json\" or \"regex\".").arg(Where);
        return std::nullopt;
    }
    TCountRule rule;
    const QString kind = object.begin().key();
    const QJsonValue body = object.begin().value();
    if (kind == u"markers") {
        rule.Kind = TCountRule::TKind::Markers;
        const QJsonArray pairs = body.toArray();
        for (const QJsonValue& pair : pairs) {
            const QJsonArray markers = pair.toArray();
            if (!pair.isArray() || markers.size() != 2 || !markers[0].isString() || !markers[1].isString() ||
                markers[0].toString().isEmpty() || markers[1].toString().isEmpty()) {
                ErrorText = QStringLiteral("%1: every marker pair must be [start, end] with two texts.").arg(Where);
                return std::nullopt;
            }
            rule.Markers.emplace_back(markers[0].toString().toUtf8(), markers[1].toString().toUtf8());
        }
        if (!body.isArray() || rule.Markers.empty()) {
            ErrorText = QStringLiteral("%1: \"markers\" must be a non-empty array of [start, end] pairs.").arg(Where);
            return std::nullopt;
        }
    } else if (kind == u"json") {
        rule.Kind = TCountRule::TKind::Json;
        rule.JsonPointer = body.toString();
        if (!body.isString() || (!rule.JsonPointer.isEmpty() && !rule.JsonPointer.startsWith(u'/'))) {
            ErrorText =
                QStringLiteral("%1: \"json\" must be a JSON pointer such as \"/search_information/total_results\".")
                    .arg(Where);
            return std::nullopt;
        }
    } else if (kind == u"regex") {
        rule.Kind = TCountRule::TKind::Regex;
        rule.Regex = QRegularExpression(body.toString());
        if (!body.isString() || !rule.Regex.isValid() || rule.Regex.captureCount() < 1) {
            ErrorText =
                QStringLiteral("%1: \"regex\" must be a valid regular expression with a capture group.").arg(Where);
            return std::nullopt;
        }
    } else {
        ErrorText = QStringLiteral("%1: unknown count rule \"%2\" (markers, json or regex).").arg(Where, kind);
        return std::nullopt;
    }
    return rule;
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
// 127.0.0.2. Placeholders may stand only in the path, the query and the fragment.
QString PlaceholderBeforePath(const QString& Url)
{
    const QString hostPart = Url.left(HostPartEnd(Url));
    for (const QLatin1String placeholder : {QLatin1String("{keyword}"), QLatin1String("{key}")})
        if (hostPart.contains(placeholder))
            return QStringLiteral("has %1 before its path (in the scheme, sign-in, host or port), where it could "
                                  "send the question to another host")
                .arg(placeholder);
    return {};
}

// An address a query may use: http or https with a host, and the keyword in it.
QString CheckQueryUrl(const QString& Url)
{
    if (!Url.contains(QStringLiteral("{keyword}"))) return QStringLiteral("has no {keyword}");
    if (const QString problem = PlaceholderBeforePath(Url); !problem.isEmpty()) return problem;
    QString probe = Url;
    probe.replace(QStringLiteral("{keyword}"), QStringLiteral("x"))
        .replace(QStringLiteral("{key}"), QStringLiteral("x"));
    const QUrl url(probe, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != u"http" && url.scheme() != u"https") || url.host().isEmpty())
        return QStringLiteral("is not an http or https address");
    return {};
}

bool ParseQueries(const QJsonValue& Value, TEngineProfile& Profile, QString& ErrorText)
{
    const QJsonArray queries = Value.toArray();
    if (!Value.isArray() || queries.isEmpty()) {
        ErrorText = QStringLiteral("\"queries\" must be a non-empty array.");
        return false;
    }
    QSet<int> seen;
    for (qsizetype i = 0; i < queries.size(); ++i) {
        const QString where = QStringLiteral("Query %1").arg(i + 1);
        const QJsonObject object = queries[i].toObject();
        TEngineQuery query;
        const QString column = object.value(u"column").toString();
        query.Column = ResultColumnIndex(column);
        if (query.Column < 0) {
            ErrorText =
                QStringLiteral("%1: unknown column \"%2\" (total, inurl, inanchor, intitle, allintitle or ads).")
                    .arg(where, column);
            return false;
        }
        if (seen.contains(query.Column)) {
            ErrorText = QStringLiteral("%1: the column \"%2\" is asked twice.").arg(where, column);
            return false;
        }
        seen.insert(query.Column);
        const QString url = object.value(u"url").toString();
        if (const QString problem = CheckQueryUrl(url); !problem.isEmpty()) {
            ErrorText = QStringLiteral("%1: the address %2.").arg(where, problem);
            return false;
        }
        query.Url = url.toUtf8();
        if (object.contains(QStringLiteral("count"))) {
            query.Count = ParseCountRule(object.value(u"count"), where + QStringLiteral(" count"), ErrorText);
            if (!query.Count) return false;
        }
        for (const QString& key : object.keys()) {
            if (key != u"column" && key != u"url" && key != u"count") {
                ErrorText = QStringLiteral("%1: unknown field \"%2\".").arg(where, key);
                return false;
            }
        }
        Profile.Queries.push_back(std::move(query));
    }
    return true;
}

bool ParseBlocked(const QJsonValue& Value, TEngineProfile& Profile, QString& ErrorText)
{
    const QJsonObject object = Value.toObject();
    const QJsonValue status = object.value(u"status");
    const QJsonValue text = object.value(u"text");
    const bool shapeOk =
        Value.isObject() && (status.isUndefined() || status.isArray()) && (text.isUndefined() || text.isArray());
    if (shapeOk) {
        for (const QJsonValue& code : status.toArray()) {
            const double number = code.toDouble(-1);
            if (!code.isDouble() || number < 100 || number > 599 || number != std::floor(number)) {
                ErrorText = QStringLiteral("\"blocked\": every status must be an HTTP status code (100 to 599).");
                return false;
            }
            // A 2xx answer is the one that carries the count: as a refusal it would block every answer.
            if (number >= 200 && number <= 299) {
                ErrorText = QStringLiteral("\"blocked\": the status %1 means success and cannot mark a refusal.")
                                .arg(int(number));
                return false;
            }
            Profile.BlockedStatus.push_back(int(number));
        }
        for (const QJsonValue& phrase : text.toArray()) {
            if (!phrase.isString() || phrase.toString().isEmpty()) {
                ErrorText = QStringLiteral("\"blocked\": every text must be a non-empty text.");
                return false;
            }
            Profile.BlockedText.append(phrase.toString().toUtf8());
        }
        for (const QString& key : object.keys())
            if (key != u"status" && key != u"text") {
                ErrorText = QStringLiteral("\"blocked\": unknown field \"%1\".").arg(key);
                return false;
            }
        return true;
    }
    ErrorText = QStringLiteral("\"blocked\" must be an object with the arrays \"status\" and \"text\".");
    return false;
}

std::optional<TOnBlocked> ParseOnBlocked(const QString& Text)
{
    if (Text == u"continue") return TOnBlocked::Continue;
    if (Text == u"retry") return TOnBlocked::Retry;
    if (Text == u"stop") return TOnBlocked::Stop;
    return std::nullopt;
}

// Follows an RFC 6901 pointer; an undefined value when it leads nowhere.
QJsonValue FollowPointer(const QJsonValue& Root, const QString& Pointer)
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
            static const QRegularExpression Index(QStringLiteral("^(0|[1-9][0-9]*)$"));
            const QJsonArray array = current.toArray();
            if (!Index.match(token).hasMatch()) return QJsonValue(QJsonValue::Undefined);
            const qsizetype index = token.toLongLong();
            if (index >= array.size()) return QJsonValue(QJsonValue::Undefined);
            current = array.at(index);
        } else {
            return QJsonValue(QJsonValue::Undefined);
        }
    }
    return current;
}

std::optional<QByteArray> CountFromJson(const QJsonValue& Value)
{
    if (Value.isDouble()) {
        const double number = Value.toDouble();
        if (!std::isfinite(number)) return std::nullopt;
        if (number == std::floor(number) && std::fabs(number) < 9007199254740992.0)
            return QByteArray::number(qint64(number));
        return QByteArray::number(number, 'f', 0);
    }
    if (Value.isString()) return Value.toString().toUtf8();
    if (Value.isArray()) return QByteArray::number(Value.toArray().size());
    return std::nullopt;
}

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

bool IsAdsColumn(int Column) { return ResultColumns[size_t(Column)].Id == TResultColumnId::Ads; }

QString StatusReason(int Status)
{
    return QStringLiteral("The search engine refused the question (HTTP %1).").arg(Status);
}

} // namespace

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
        profile.Queries.push_back({column, url, std::nullopt});
    }
    TCountRule count;
    count.Kind = TCountRule::TKind::Markers;
    count.Markers = {{"<font size=-1>Results", "of about <b>"}, {"of about <b>", "</b>"}};
    profile.Count = count;
    profile.BlockedStatus = {429, 503};
    profile.BlockedText = ClassicBlockedTexts;
    profile.BuiltIn = true;
    return profile;
}

QStringList DefaultEngineFolders() { return {ExecutableFolder() + QStringLiteral("engines")}; }

TProfileLoad ParseEngineProfile(const QByteArray& Json)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(Json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return {
            std::nullopt,
            QStringLiteral("Not valid JSON: %1 at offset %2.").arg(parseError.errorString()).arg(parseError.offset)};
    if (!document.isObject()) return {std::nullopt, QStringLiteral("The file must hold one JSON object.")};
    const QJsonObject root = document.object();
    for (const QString& key : root.keys())
        if (!ProfileKeys.contains(key)) return {std::nullopt, QStringLiteral("Unknown field \"%1\".").arg(key)};

    TEngineProfile profile;
    QString error;
    profile.Name = root.value(u"name").toString();
    if (!IsFileSafeName(profile.Name))
        return {std::nullopt, QStringLiteral("\"name\" must be 1 to 64 letters, digits, \".\", \"_\" or \"-\", "
                                             "and not start with \".\".")};
    if (profile.Name.compare(QLatin1String(ClassicProfileName), Qt::CaseInsensitive) == 0)
        return {std::nullopt, QStringLiteral("The name \"%1\" belongs to the built-in profile.").arg(profile.Name)};
    profile.Title = root.value(u"title").toString(profile.Name);
    if (!ParseQueries(root.value(u"queries"), profile, error)) return {std::nullopt, error};

    const QString encoding = root.value(u"keywordEncoding").toString(QStringLiteral("classic"));
    if (encoding == u"classic")
        profile.Encoding = TKeywordEncoding::Classic;
    else if (encoding == u"form")
        profile.Encoding = TKeywordEncoding::Form;
    else
        return {std::nullopt, QStringLiteral("\"keywordEncoding\" must be \"classic\" or \"form\".")};

    if (root.contains(QStringLiteral("count"))) {
        profile.Count = ParseCountRule(root.value(u"count"), QStringLiteral("\"count\""), error);
        if (!profile.Count) return {std::nullopt, error};
    } else if (std::any_of(profile.Queries.begin(), profile.Queries.end(),
                           [](const TEngineQuery& Query) { return !Query.Count; })) {
        return {std::nullopt, QStringLiteral("\"count\" is missing (needed by every query without its own).")};
    }
    if (root.contains(QStringLiteral("blocked")) && !ParseBlocked(root.value(u"blocked"), profile, error))
        return {std::nullopt, error};

    const std::optional<TOnBlocked> onBlocked =
        ParseOnBlocked(root.value(u"onBlocked").toString(QStringLiteral("continue")));
    if (!onBlocked) return {std::nullopt, QStringLiteral("\"onBlocked\" must be \"continue\", \"retry\" or \"stop\".")};
    profile.OnBlocked = *onBlocked;

    const QJsonValue parallel = root.value(u"parallel");
    const double parallelValue = parallel.toDouble(1);
    if (!parallel.isUndefined() && (!parallel.isDouble() || parallelValue != std::floor(parallelValue) ||
                                    parallelValue < 1 || parallelValue > MaxParallel))
        return {std::nullopt, QStringLiteral("\"parallel\" must be a whole number from 1 to %1.").arg(MaxParallel)};
    profile.Parallel = int(parallelValue);

    const QJsonValue needsKey = root.value(u"needsKey");
    if (!needsKey.isUndefined() && !needsKey.isBool())
        return {std::nullopt, QStringLiteral("\"needsKey\" must be true or false.")};
    profile.NeedsKey = needsKey.toBool(false);
    return {std::move(profile), {}};
}

TProfileLoad ReadEngineProfileFile(const QString& Path)
{
    const FileReadResult read = ReadRegularFile(Path, MaxProfileFileBytes);
    if (!read) return {std::nullopt, QStringLiteral("Cannot read the file: %1").arg(read.ErrorText)};
    return ParseEngineProfile(read.Data);
}

namespace {

struct TListedFile {
    TEngineProfileInfo Info;
    TProfileLoad Load;
};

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
    TTakenNames() { FNames.insert(Folded(ClassicName()), ClassicName()); }

    // Why Name cannot be taken, or nothing (and then it is taken).
    std::optional<QString> Take(const QString& Name)
    {
        const auto found = FNames.constFind(Folded(Name));
        if (found == FNames.constEnd()) {
            FNames.insert(Folded(Name), Name);
            return std::nullopt;
        }
        if (*found == Name) return QStringLiteral("another profile already has the name \"%1\".").arg(Name);
        return QStringLiteral("another profile already has the name \"%1\" (names that differ only in letter case "
                              "are one name).")
            .arg(*found);
    }

private:
    static QString Folded(const QString& Name) { return Name.toCaseFolded(); }
    static QString ClassicName() { return QString::fromLatin1(ClassicProfileName); }
    QHash<QString, QString> FNames;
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

// Reads every *.json file of the folders in folder and name order and hands it to Visit, one at a
// time (a folder full of large files is never held at once), until Visit returns false. A name
// used before makes the later file unusable.
void VisitProfileFiles(const QStringList& Folders, const std::function<bool(TListedFile&)>& Visit)
{
    TTakenNames names;
    for (const QString& folder : Folders) {
        for (const QFileInfo& entry : ProfileEntries(folder)) {
            TListedFile file{{}, ReadEngineProfileFile(entry.absoluteFilePath())};
            TEngineProfileInfo& info = file.Info;
            if (file.Load) {
                const TEngineProfile& profile = *file.Load.Profile;
                info = {profile.Name, ShortTitle(profile.Title), true, {}, profile.NeedsKey, profile.Parallel};
                if (const std::optional<QString> taken = names.Take(profile.Name)) {
                    info.Usable = false;
                    info.Reason = QStringLiteral("%1: %2").arg(entry.fileName(), *taken);
                }
            } else {
                info.Name = entry.completeBaseName();
                info.Title = entry.fileName();
                info.Reason = ShortReason(QStringLiteral("%1: %2").arg(entry.fileName(), file.Load.ErrorText));
            }
            if (!Visit(file)) return;
        }
    }
}

} // namespace

std::vector<TEngineProfileInfo> ListEngineProfiles(const QStringList& Folders)
{
    const TEngineProfile classic = ClassicEngineProfile({});
    std::vector<TEngineProfileInfo> list = {{classic.Name, classic.Title, true, {}, false, 1}};
    VisitProfileFiles(Folders, [&list](TListedFile& File) {
        list.push_back(std::move(File.Info));
        return true;
    });
    return list;
}

TProfileLoad LoadEngineProfile(const QString& Name, const QStringList& Folders, const QByteArray& SearchHost)
{
    if (Name == QLatin1String(ClassicProfileName)) return {ClassicEngineProfile(SearchHost), {}};
    std::optional<TProfileLoad> found;
    VisitProfileFiles(Folders, [&](TListedFile& File) {
        if (File.Info.Name != Name) return true;
        if (File.Info.Usable)
            found = std::move(File.Load);
        else
            found = TProfileLoad{
                std::nullopt,
                QStringLiteral("The search engine profile \"%1\" cannot be used. %2").arg(Name, File.Info.Reason)};
        return false;
    });
    if (found) return std::move(*found);
    return {std::nullopt, QStringLiteral("There is no search engine profile \"%1\".").arg(Name)};
}

QByteArray EncodeKeywordFor(TKeywordEncoding Encoding, const QByteArray& Keyword)
{
    if (Encoding == TKeywordEncoding::Classic) return EncodeKeyword(Keyword);
    return BytesToDisplay(Keyword).toUtf8().toPercentEncoding(" ").replace(' ', '+');
}

TQueryAddress BuildQueryAddress(const TEngineProfile& Profile, const TEngineQuery& Query, const QByteArray& Keyword,
                                const QByteArray& Key)
{
    const QByteArray keyword = EncodeKeywordFor(Profile.Encoding, Keyword);
    TQueryAddress address{Query.Url, Query.Url};
    // The keyword first: a key never comes from the keyword, and a keyword holding "{key}" is
    // encoded, so it cannot pull the key in.
    address.Url.replace("{keyword}", keyword);
    address.ShownUrl.replace("{keyword}", keyword);
    address.Url.replace("{key}", Key.toPercentEncoding());
    address.ShownUrl.replace("{key}", "***");
    return address;
}

std::optional<QByteArray> ReadCount(const TCountRule& Rule, const QByteArray& Body, bool* InvalidJson)
{
    if (InvalidJson) *InvalidJson = false;
    switch (Rule.Kind) {
    case TCountRule::TKind::Markers: {
        QByteArray buffer = Body;
        QByteArray count;
        for (const auto& [start, end] : Rule.Markers) count = ExtractBetween(start, end, 0, buffer);
        if (count.isEmpty()) return std::nullopt;
        return count;
    }
    case TCountRule::TKind::Json: {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(Body, &error);
        if (error.error != QJsonParseError::NoError) {
            if (InvalidJson) *InvalidJson = true;
            return std::nullopt;
        }
        const QJsonValue root = document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
        return CountFromJson(FollowPointer(root, Rule.JsonPointer));
    }
    case TCountRule::TKind::Regex: {
        const QRegularExpressionMatch match = Rule.Regex.match(QString::fromUtf8(Body));
        if (!match.hasMatch() || match.captured(1).isEmpty()) return std::nullopt;
        return match.captured(1).toUtf8();
    }
    }
    return std::nullopt;
}

TCellVerdict JudgeAnswer(const TEngineProfile& Profile, const TEngineQuery& Query, const TFetchAnswer& Answer)
{
    TCellVerdict verdict;
    TCellResult& result = verdict.Result;
    result.HttpStatus = Answer.HttpStatus;
    if (Answer.Stopped) {
        result.Outcome = TCellOutcome::Stopped;
        result.Reason = QStringLiteral("Stopped before the answer came.");
        return verdict;
    }
    if (HasStatus(Profile.BlockedStatus, Answer.HttpStatus)) {
        result.Outcome = TCellOutcome::Blocked;
        result.Reason = StatusReason(Answer.HttpStatus);
        return verdict;
    }
    if (!Answer.Ok) {
        result.Outcome = TCellOutcome::Failed;
        result.Reason = Answer.ErrorText.isEmpty() ? QStringLiteral("The request failed.") : Answer.ErrorText;
        return verdict;
    }
    bool invalidJson = false;
    const std::optional<QByteArray> count = ReadCount(Profile.CountFor(Query), Answer.Body, &invalidJson);
    const bool ads = IsAdsColumn(Query.Column);
    if (count) {
        // A page with a count is a result page, whatever else it holds.
        result.Outcome = TCellOutcome::Counted;
        verdict.Text = ads ? CleanAdsCount(*count) : *count;
        return verdict;
    }
    if (const QByteArray refusal = FoundBlockedText(Profile.BlockedText, Answer.Body); !refusal.isEmpty()) {
        result.Outcome = TCellOutcome::Blocked;
        result.Reason = QStringLiteral("The search engine answered with a refusal page (it holds \"%1\").")
                            .arg(QString::fromUtf8(refusal));
        return verdict;
    }
    if (invalidJson) {
        result.Outcome = TCellOutcome::Failed;
        result.Reason = QStringLiteral("The answer is not valid JSON.");
        return verdict;
    }
    result.Outcome = TCellOutcome::NoCount;
    result.Reason = QStringLiteral("The page holds no result count.");
    verdict.Text = ads ? QByteArray("0") : QByteArray("");
    return verdict;
}

QString HideKey(QString Text, const QByteArray& Key)
{
    if (Key.isEmpty()) return Text;
    Text.replace(QString::fromUtf8(Key), QStringLiteral("***"));
    const QString encoded = QString::fromLatin1(Key.toPercentEncoding());
    if (!encoded.isEmpty()) Text.replace(encoded, QStringLiteral("***"));
    return Text;
}
