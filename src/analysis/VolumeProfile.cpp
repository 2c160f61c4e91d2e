#include "analysis/VolumeProfile.h"

#include "analysis/CountRules.h"
#include "analysis/EngineProfile.h"
#include "util/RegularFile.h"
#include "util/UUtils.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>
#include <tuple>

namespace {

const QStringList VolumeKeys = {"name",    "title", "kind",      "url",      "method",   "headers", "body",
                                "form",    "batch", "perMinute", "read",     "needsKey", "blocked", "keyRefused",
                                "timeout", "price", "priceUnit", "currency", "priceAsOf"};
const QStringList ReadKeys = {"items", "keyword", "volume", "monthly", "ok", "message"};
const QStringList MonthlyKeys = {"items", "year", "month", "volume"};

// How long a text from the answer may be in a reason.
constexpr qsizetype ReasonExcerpt = 120;

bool IsSafeName(const QString& Name)
{
    static const QRegularExpression Safe(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-][A-Za-z0-9._-]{0,63}")));
    return Safe.match(Name).hasMatch();
}

std::optional<double> WholeNumber(const QJsonValue& Value, double Low, double High)
{
    const double number = Value.toDouble(std::nan(""));
    if (!Value.isDouble() || !std::isfinite(number) || number != std::floor(number) || number < Low || number > High)
        return std::nullopt;
    return number;
}

// Whether Value is a refusal rule, its statuses and texts added to Statuses and Texts.
bool ReadStatusesAndTexts(const QJsonValue& Value, std::vector<int>& Statuses, QByteArrayList& Texts)
{
    const QJsonObject object = Value.toObject();
    if (!Value.isObject()) return false;
    for (const QString& key : object.keys())
        if (key != u"status" && key != u"text") return false;
    const QJsonValue status = object.value(u"status");
    const QJsonValue text = object.value(u"text");
    if ((!status.isUndefined() && !status.isArray()) || (!text.isUndefined() && !text.isArray())) return false;
    for (const QJsonValue& code : status.toArray()) {
        const std::optional<double> number = WholeNumber(code, 100, 599);
        if (!number || (*number >= 200 && *number <= 299)) return false;
        Statuses.push_back(int(*number));
    }
    for (const QJsonValue& phrase : text.toArray()) {
        if (!phrase.isString() || phrase.toString().isEmpty()) return false;
        Texts.append(phrase.toString().toUtf8());
    }
    return true;
}

// "blocked" or "keyRefused" (Field).
TResult<> ParseStatusesAndTexts(const QJsonValue& Value, const QString& Field, std::vector<int>& Statuses,
                                QByteArrayList& Texts)
{
    if (ReadStatusesAndTexts(Value, Statuses, Texts)) return TResult<>::Success();
    return TResult<>::Failure(QStringLiteral("\"%1\" must be an object with the arrays \"status\" (HTTP statuses "
                                             "outside 200 to 299) and \"text\" (non-empty texts).")
                                  .arg(Field));
}

bool IsPointer(const QJsonValue& Value) { return Value.isString() && Value.toString().startsWith(u'/'); }
bool IsMemberPath(const QJsonValue& Value) { return Value.isString() && !Value.toString().isEmpty(); }

// A member of an item: a plain name, or a pointer into the item when it starts with "/".
QJsonValue MemberOf(const QJsonValue& Item, const QString& Member)
{
    if (Member.startsWith(u'/')) return FollowJsonPointer(Item, Member);
    return Item.toObject().value(Member);
}

TResult<> ParseMonthly(const QJsonValue& Value, TVolumeReading& Reading)
{
    const QJsonObject object = Value.toObject();
    bool ok = Value.isObject() && IsMemberPath(object.value(u"items"));
    for (const QString& key : object.keys()) ok = ok && MonthlyKeys.contains(key) && IsMemberPath(object.value(key));
    if (!ok)
        return TResult<>::Failure(
            QStringLiteral("\"read\": \"monthly\" must be an object naming \"items\" and, where they differ "
                           "from \"year\", \"month\" and \"search_volume\", \"year\", \"month\" and \"volume\"."));
    Reading.Monthly = object.value(u"items").toString();
    Reading.MonthlyYear = object.value(u"year").toString(Reading.MonthlyYear);
    Reading.MonthlyMonth = object.value(u"month").toString(Reading.MonthlyMonth);
    Reading.MonthlyVolume = object.value(u"volume").toString(Reading.MonthlyVolume);
    return TResult<>::Success();
}

TResult<> ParseOkTests(const QJsonValue& Value, TVolumeReading& Reading)
{
    const auto refuse = [] {
        return TResult<>::Failure(QStringLiteral("\"read\": \"ok\" must be an array of objects with a \"pointer\" "
                                                 "and the \"values\" that mean the batch was answered."));
    };
    if (!Value.isArray()) return refuse();
    for (const QJsonValue& test : Value.toArray()) {
        const QJsonObject object = test.toObject();
        if (!test.isObject() || object.size() != 2 || !IsPointer(object.value(u"pointer")) ||
            !object.value(u"values").isArray() || object.value(u"values").toArray().isEmpty())
            return refuse();
        Reading.Ok.push_back({object.value(u"pointer").toString(), object.value(u"values").toArray()});
    }
    return TResult<>::Success();
}

// "message": where the service says why it refused a batch.
TResult<> ParseMessage(const QJsonValue& Message, TVolumeReading& Reading)
{
    bool ok = Message.isArray();
    for (const QJsonValue& pointer : Message.toArray()) {
        ok = ok && IsPointer(pointer);
        Reading.Message.append(pointer.toString());
    }
    if (!ok) return TResult<>::Failure(QStringLiteral("\"read\": \"message\" must be an array of JSON pointers."));
    return TResult<>::Success();
}

TResult<> ParseReading(const QJsonValue& Value, TVolumeReading& Reading)
{
    if (!Value.isObject())
        return TResult<>::Failure(
            QStringLiteral("\"read\" must be an object (\"items\", \"keyword\", \"volume\", ...)."));
    const QJsonObject object = Value.toObject();
    for (const QString& key : object.keys())
        if (!ReadKeys.contains(key))
            return TResult<>::Failure(QStringLiteral("\"read\": unknown field \"%1\".").arg(key));
    const QJsonValue items = object.value(u"items");
    if (!items.isUndefined() && !(items.isString() && (items.toString().isEmpty() || IsPointer(items))))
        return TResult<>::Failure(
            QStringLiteral("\"read\": \"items\" must be a JSON pointer (\"/data\"; \"\" for the whole answer)."));
    Reading.Items = items.toString(Reading.Items);
    for (const auto& [field, target] : {std::pair{u"keyword", &Reading.Keyword}, {u"volume", &Reading.Volume}}) {
        const QJsonValue member = object.value(field);
        if (member.isUndefined()) continue;
        if (!IsMemberPath(member))
            return TResult<>::Failure(QStringLiteral("\"read\": \"%1\" must name a member of an item.").arg(field));
        *target = member.toString();
    }
    if (object.contains(QStringLiteral("monthly")))
        if (TResult<> monthly = ParseMonthly(object.value(u"monthly"), Reading); !monthly) return monthly;
    if (object.contains(QStringLiteral("ok")))
        if (TResult<> ok = ParseOkTests(object.value(u"ok"), Reading); !ok) return ok;
    if (object.contains(QStringLiteral("message"))) return ParseMessage(object.value(u"message"), Reading);
    return TResult<>::Success();
}

TResult<> ParsePriceFields(const QJsonObject& Root, TVolumeProfile& Profile)
{
    const QJsonValue price = Root.value(u"price");
    if (!price.isUndefined()) {
        const std::optional<double> amount = ReadPriceNumber(price, MaxPricePer1000);
        if (!amount)
            return TResult<>::Failure(
                QStringLiteral("\"price\" must be what 1,000 requests (or keywords) cost, a number from 0 to %1.")
                    .arg(QLocale(QLocale::English).toString(MaxPricePer1000, 'f', 0)));
        Profile.PricePer1000 = amount;
    }
    const QJsonValue unit = Root.value(u"priceUnit");
    if (!unit.isUndefined()) {
        if (unit == QJsonValue(QStringLiteral("keyword")))
            Profile.PriceUnit = TPriceUnit::Keyword;
        else if (unit != QJsonValue(QStringLiteral("request")))
            return TResult<>::Failure(QStringLiteral("\"priceUnit\" must be \"request\" or \"keyword\"."));
    }
    TResult<TPriceLabels> labels = ParsePriceLabels(Root);
    if (!labels) return TResult<>::Failure(std::move(labels.ErrorText));
    if (!Profile.PricePer1000 && (!unit.isUndefined() || labels->Given()))
        return TResult<>::Failure(
            QStringLiteral("\"priceUnit\", \"currency\" and \"priceAsOf\" belong to a \"price\"."));
    Profile.Currency = std::move(labels->Currency);
    Profile.PriceAsOf = std::move(labels->AsOf);
    return TResult<>::Success();
}

// Whether a JSON body template holds a string that is exactly {keywords}.
bool HoldsKeywordsArray(const QJsonValue& Value)
{
    if (Value.isString()) return Value.toString() == QLatin1String(KeywordsPlaceholder);
    for (const QJsonValue& item : Value.toArray())
        if (HoldsKeywordsArray(item)) return true;
    for (const QJsonValue& item : Value.toObject())
        if (HoldsKeywordsArray(item)) return true;
    return false;
}

bool NamesKeywords(const TVolumeProfile& Profile)
{
    const TBodyTemplate& body = Profile.Shape.Body;
    if (body.Kind == TBodyTemplate::TKind::Json) return HoldsKeywordsArray(body.Json);
    if (body.Kind == TBodyTemplate::TKind::Form)
        return std::any_of(body.Form.begin(), body.Form.end(),
                           [](const auto& Field) { return Field.second == KeywordsPlaceholder; });
    return false;
}

bool NamesOneKeyword(const TVolumeProfile& Profile)
{
    if (HasKeywordPlaceholder(Profile.Url)) return true;
    for (const auto& header : Profile.Shape.Headers)
        if (HasKeywordPlaceholder(header.second)) return true;
    QByteArrayList texts;
    const TBodyTemplate& body = Profile.Shape.Body;
    if (body.Kind == TBodyTemplate::TKind::Json)
        texts.append(QJsonDocument::fromVariant(body.Json.toVariant()).toJson());
    for (const auto& field : body.Form) texts.append(field.second);
    return std::any_of(texts.begin(), texts.end(), [](const QByteArray& Text) { return HasKeywordPlaceholder(Text); });
}

TResult<> ParseRequest(const QJsonObject& Root, TVolumeProfile& Profile)
{
    Profile.Url = Root.value(u"url").toString().toUtf8();
    const QUrl probe(QString::fromUtf8(AddressProbe(Profile.Url)), QUrl::StrictMode);
    if (!Root.value(u"url").isString() || !probe.isValid() ||
        (probe.scheme() != u"http" && probe.scheme() != u"https") || probe.host().isEmpty())
        return TResult<>::Failure(QStringLiteral("\"url\" must be an http or https address."));
    if (const TResult<> placeholders = CheckPlaceholders(Profile.Url, false); !placeholders)
        return TResult<>::Failure(QStringLiteral("\"url\": %1.").arg(placeholders.ErrorText));
    TResult<TRequestFields> fields = ParseRequestFields(Root, QStringLiteral("The profile"));
    if (!fields) return TResult<>::Failure(std::move(fields.ErrorText));
    fields->Method = fields->Method.value_or("POST");
    TResult<TRequestShape> shape = MergeRequestFields(*fields, {}, QStringLiteral("The profile"));
    if (!shape) return TResult<>::Failure(std::move(shape.ErrorText));
    Profile.Shape = std::move(*shape);
    if (!NamesKeywords(Profile))
        return TResult<>::Failure(QStringLiteral(
            "The request carries no keywords: give a \"body\" with a text that is exactly "
            "\"{keywords}\" or a \"form\" field whose text is \"{keywords}\" (and \"method\": \"POST\")."));
    if (NamesOneKeyword(Profile))
        return TResult<>::Failure(
            QStringLiteral("A volume profile asks many keywords at once: use \"{keywords}\", not \"{keyword}\"."));
    return TResult<>::Success();
}

} // namespace

std::optional<double> TVolumeProfile::CostFor(qint64 Keywords) const
{
    if (!PricePer1000) return std::nullopt;
    const qint64 units = PriceUnit == TPriceUnit::Keyword ? std::max<qint64>(Keywords, 0) : RequestsFor(Keywords);
    return *PricePer1000 * double(units) / 1000.0;
}

QString ProfileKindOf(const QByteArray& Json)
{
    const QJsonDocument document = QJsonDocument::fromJson(Json);
    return document.object().value(u"kind").toString(QStringLiteral("count"));
}

TVolumeProfileLoad ParseVolumeProfile(const QByteArray& Json)
{
    const auto fail = [](QString Text) { return TVolumeProfileLoad::Failure(std::move(Text)); };
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(Json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return fail(
            QStringLiteral("Not valid JSON: %1 at offset %2.").arg(parseError.errorString()).arg(parseError.offset));
    if (!document.isObject()) return fail(QStringLiteral("The file must hold one JSON object."));
    const QJsonObject root = document.object();
    if (root.value(u"kind") != QJsonValue(QLatin1String(VolumeProfileKind)))
        return fail(QStringLiteral("\"kind\" must be \"volume\" for a volume profile."));
    for (const QString& key : root.keys())
        if (!VolumeKeys.contains(key)) return fail(QStringLiteral("Unknown field \"%1\".").arg(key));

    TVolumeProfile profile;
    profile.Name = root.value(u"name").toString();
    if (!IsSafeName(profile.Name))
        return fail(QStringLiteral("\"name\" must be 1 to 64 letters, digits, \".\", \"_\" or \"-\", and not start "
                                   "with \".\"."));
    profile.Title = root.value(u"title").toString(profile.Name);
    if (TResult<> request = ParseRequest(root, profile); !request) return fail(std::move(request.ErrorText));

    if (root.contains(QStringLiteral("batch"))) {
        const std::optional<double> batch = WholeNumber(root.value(u"batch"), 1, MaxVolumeBatch);
        if (!batch) return fail(QStringLiteral("\"batch\" must be a whole number from 1 to %1.").arg(MaxVolumeBatch));
        profile.Batch = int(*batch);
    }
    if (root.contains(QStringLiteral("perMinute"))) {
        const double perMinute = root.value(u"perMinute").toDouble(-1);
        if (!root.value(u"perMinute").isDouble() || !(perMinute >= 0 && perMinute <= MaxRequestsPerMinute))
            return fail(
                QStringLiteral("\"perMinute\" must be a number from 0 (no pacing) to %1.").arg(MaxRequestsPerMinute));
        profile.PerMinute = perMinute;
    }
    if (TResult<> reading = ParseReading(root.value(u"read"), profile.Reading); !reading)
        return fail(std::move(reading.ErrorText));
    for (const auto& [field, status, text] :
         {std::tuple(QStringLiteral("blocked"), &profile.BlockedStatus, &profile.BlockedText),
          std::tuple(QStringLiteral("keyRefused"), &profile.KeyRefusedStatus, &profile.KeyRefusedText)})
        if (root.contains(field))
            if (TResult<> rule = ParseStatusesAndTexts(root.value(field), field, *status, *text); !rule)
                return fail(std::move(rule.ErrorText));
    const QJsonValue needsKey = root.value(u"needsKey");
    if (!needsKey.isUndefined() && !needsKey.isBool())
        return fail(QStringLiteral("\"needsKey\" must be true or false."));
    profile.NeedsKey = needsKey.toBool(false);
    if (root.contains(QStringLiteral("timeout"))) {
        const std::optional<double> timeout = WholeNumber(root.value(u"timeout"), 1, MaxReadTimeoutSeconds);
        if (!timeout)
            return fail(QStringLiteral("\"timeout\" must be a whole number of seconds from 1 to %1.")
                            .arg(MaxReadTimeoutSeconds));
        profile.ReadTimeoutSeconds = int(*timeout);
    }
    if (TResult<> price = ParsePriceFields(root, profile); !price) return fail(std::move(price.ErrorText));
    return TVolumeProfileLoad::Success(std::move(profile));
}

TVolumeProfileLoad ReadVolumeProfileFile(const QString& Path)
{
    const FileReadResult read = ReadRegularFile(Path, MaxProfileFileBytes);
    if (!read) return TVolumeProfileLoad::Failure(QStringLiteral("Cannot read the file: %1").arg(read.ErrorText));
    TVolumeProfileLoad load = ParseVolumeProfile(read.Value);
    if (load) load->FileHash = QCryptographicHash::hash(read.Value, QCryptographicHash::Sha1).toHex();
    return load;
}

QStringList VolumeProfileFolders(const QString& CommandLineFolder)
{
    QStringList folders = DefaultEngineFolders(CommandLineFolder);
    folders.append(QDir::cleanPath(ExecutableFolder() + QStringLiteral("../share/vantorel/engines/volume")));
    folders.removeDuplicates();
    return folders;
}

namespace {

struct TListedVolumeFile {
    TVolumeProfileInfo Info;
    TVolumeProfileLoad Load;
};

// Reads the files of kind "volume" of the folders, one at a time, until Visit returns false.
void VisitVolumeFiles(const QStringList& Folders, const std::function<bool(TListedVolumeFile&)>& Visit)
{
    QHash<QString, QString> taken; // case-folded name: the name as first given
    for (const QString& folder : Folders) {
        const QFileInfoList entries = QDir(folder).entryInfoList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
        for (const QFileInfo& entry : entries) {
            const FileReadResult read = ReadRegularFile(entry.absoluteFilePath(), MaxProfileFileBytes);
            if (!read || ProfileKindOf(read.Value) != QLatin1String(VolumeProfileKind)) continue;
            TListedVolumeFile file{{}, ReadVolumeProfileFile(entry.absoluteFilePath())};
            if (file.Load) {
                const TVolumeProfile& profile = *file.Load;
                file.Info = {profile.Name, profile.Title.left(200), true, {}, profile.NeedsKey};
                const QString folded = profile.Name.toCaseFolded();
                if (taken.contains(folded)) {
                    file.Info.Usable = false;
                    file.Info.Reason = QStringLiteral("%1: another volume profile already has the name \"%2\".")
                                           .arg(entry.fileName(), taken.value(folded));
                } else {
                    taken.insert(folded, profile.Name);
                }
            } else {
                file.Info = {entry.completeBaseName(), entry.fileName(), false,
                             QStringLiteral("%1: %2").arg(entry.fileName(), file.Load.ErrorText.left(600)), false};
            }
            if (!Visit(file)) return;
        }
    }
}

} // namespace

std::vector<TVolumeProfileInfo> ListVolumeProfiles(const QStringList& Folders)
{
    std::vector<TVolumeProfileInfo> list;
    VisitVolumeFiles(Folders, [&list](TListedVolumeFile& File) {
        list.push_back(std::move(File.Info));
        return true;
    });
    return list;
}

TVolumeProfileLoad LoadVolumeProfile(const QString& Name, const QStringList& Folders)
{
    std::optional<TVolumeProfileLoad> found;
    VisitVolumeFiles(Folders, [&](TListedVolumeFile& File) {
        if (File.Info.Name != Name) return true;
        found = File.Info.Usable
                    ? std::move(File.Load)
                    : TVolumeProfileLoad::Failure(
                          QStringLiteral("The volume profile \"%1\" cannot be used. %2").arg(Name, File.Info.Reason));
        return false;
    });
    if (found) return std::move(*found);
    return TVolumeProfileLoad::Failure(QStringLiteral("There is no volume profile \"%1\".").arg(Name));
}

// ---- asking ----------------------------------------------------------------------------------

namespace {

QJsonValue WithKeywords(const QJsonValue& Value, const QJsonArray& Keywords)
{
    if (Value.isString() && Value.toString() == QLatin1String(KeywordsPlaceholder)) return Keywords;
    if (Value.isArray()) {
        QJsonArray array;
        for (const QJsonValue& item : Value.toArray()) array.append(WithKeywords(item, Keywords));
        return array;
    }
    if (Value.isObject()) {
        QJsonObject object = Value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) it.value() = WithKeywords(it.value(), Keywords);
        return object;
    }
    return Value;
}

} // namespace

TBuiltRequest BuildVolumeRequest(const TVolumeProfile& Profile, const QByteArrayList& Keywords, const QByteArray& Key)
{
    // The count profiles' request layer fills in everything but {keywords}, which it leaves as text.
    TEngineProfile carrier;
    carrier.Encoding = TKeywordEncoding::Form;
    carrier.ReadTimeoutSeconds = Profile.ReadTimeoutSeconds;
    TEngineQuery query;
    query.Url = Profile.Url;
    query.Shape = Profile.Shape;
    TBuiltRequest built = BuildProfileRequest(carrier, query, {}, Key);
    if (!built) return built;
    THttpRequest& request = built.Value;
    const TBodyTemplate& body = Profile.Shape.Body;
    if (body.Kind == TBodyTemplate::TKind::Json) {
        QJsonArray keywords;
        for (const QByteArray& keyword : Keywords) keywords.append(BytesToDisplay(keyword));
        const QJsonValue filled = WithKeywords(QJsonDocument::fromJson(request.Body).isArray()
                                                   ? QJsonValue(QJsonDocument::fromJson(request.Body).array())
                                                   : QJsonValue(QJsonDocument::fromJson(request.Body).object()),
                                               keywords);
        request.Body = filled.isArray() ? QJsonDocument(filled.toArray()).toJson(QJsonDocument::Compact)
                                        : QJsonDocument(filled.toObject()).toJson(QJsonDocument::Compact);
    } else {
        // The form layer writes each field as name=value; the keywords' field is written once a keyword.
        QByteArrayList pairs;
        for (const QByteArray& pair : request.Body.split('&')) {
            if (!pair.endsWith(QByteArray("=") + KeywordsPlaceholder)) {
                pairs.append(pair);
                continue;
            }
            const QByteArray name = pair.left(pair.size() - qsizetype(sizeof(KeywordsPlaceholder) - 1));
            for (const QByteArray& keyword : Keywords)
                pairs.append(name + EncodeKeywordFor(TKeywordEncoding::Form, keyword));
        }
        request.Body = pairs.join('&');
    }
    PrepareQuestion(request, carrier);
    return built;
}

// ---- reading ---------------------------------------------------------------------------------

namespace {

QString Quoted(const QJsonValue& Value, const TKeyMask& Mask)
{
    const QByteArray text = Value.isString() ? QJsonDocument(QJsonArray{Value}).toJson(QJsonDocument::Compact)
                                             : QJsonDocument(QJsonArray{Value}).toJson(QJsonDocument::Compact);
    return Mask.Excerpt(QString::fromUtf8(text.mid(1, text.size() - 2)), ReasonExcerpt);
}

// A volume as the service writes it: a whole number from 0 to MaxServiceVolume; else why not.
TResult<int64_t> ReadVolume(const QJsonValue& Value, const TKeyMask& Mask)
{
    using TVolume = TResult<int64_t>;
    if (Value.isUndefined() || Value.isNull())
        return TVolume::Failure(QStringLiteral("The service has no volume for it."));
    if (!Value.isDouble())
        return TVolume::Failure(
            QStringLiteral("The service gave %1 as its volume, which is not a number.").arg(Quoted(Value, Mask)));
    const double number = Value.toDouble();
    if (!std::isfinite(number) || number > double(MaxServiceVolume))
        return TVolume::Failure(QStringLiteral("The service gave %1 as its volume, more than any keyword is searched.")
                                    .arg(Quoted(Value, Mask)));
    if (number < 0)
        return TVolume::Failure(QStringLiteral("The service gave a negative volume (%1).").arg(Quoted(Value, Mask)));
    if (number != std::floor(number))
        return TVolume::Failure(
            QStringLiteral("The service gave %1 as its volume, which is not a whole number.").arg(Quoted(Value, Mask)));
    return TVolume::Success(int64_t(number));
}

// The volume, or nothing, with the reason left aside.
std::optional<int64_t> VolumeOrNothing(const TResult<int64_t>& Volume)
{
    if (!Volume) return std::nullopt;
    return *Volume;
}

int MonthOf(const QJsonValue& Value)
{
    static const QStringList Names = {"january", "february", "march",     "april",   "may",      "june",
                                      "july",    "august",   "september", "october", "november", "december"};
    if (const std::optional<double> number = WholeNumber(Value, 1, 12)) return int(*number);
    return int(Names.indexOf(Value.toString().trimmed().toLower())) + 1;
}

std::vector<TMonthlyVolume> ReadMonthly(const TVolumeReading& Reading, const QJsonValue& Item)
{
    std::vector<TMonthlyVolume> series;
    if (Reading.Monthly.isEmpty()) return series;
    for (const QJsonValue& entry : MemberOf(Item, Reading.Monthly).toArray()) {
        const std::optional<double> year = WholeNumber(MemberOf(entry, Reading.MonthlyYear), 1900, 9999);
        const int month = MonthOf(MemberOf(entry, Reading.MonthlyMonth));
        if (!year || month == 0) continue; // an entry that names no month says nothing
        series.push_back({int(*year), month, VolumeOrNothing(ReadVolume(MemberOf(entry, Reading.MonthlyVolume), {}))});
    }
    return series;
}

TBatchVerdict WholeBatch(const QByteArrayList& Batch, const QString& Reason)
{
    TBatchVerdict verdict;
    verdict.Keywords.reserve(size_t(Batch.size()));
    for (const QByteArray& keyword : Batch) verdict.Keywords.push_back({keyword, std::nullopt, Reason, {}});
    return verdict;
}

// The service's own words about a refused batch, masked and short.
QString ServiceMessage(const TVolumeReading& Reading, const QJsonValue& Root, const TKeyMask& Mask)
{
    for (const QString& pointer : Reading.Message) {
        const QJsonValue message = FollowJsonPointer(Root, pointer);
        if (message.isString() && !message.toString().trimmed().isEmpty())
            return Mask.Excerpt(message.toString(), ReasonExcerpt);
    }
    return {};
}

// Which asked keyword an answer's item names: exactly, or else in another letter case when only
// one asked keyword has that form; -1 for none.
class TAskedKeywords {
public:
    explicit TAskedKeywords(const QByteArrayList& Batch)
    {
        for (qsizetype i = 0; i < Batch.size(); ++i) {
            const QString shown = BytesToDisplay(Batch[i]);
            FExact.insert(shown, int(i));
            FFolded.insert(shown.toCaseFolded(), FFolded.contains(shown.toCaseFolded()) ? -1 : int(i));
        }
    }
    int Find(const QString& Keyword) const
    {
        if (const auto exact = FExact.constFind(Keyword); exact != FExact.cend()) return exact.value();
        return FFolded.value(Keyword.toCaseFolded(), -1);
    }

private:
    QHash<QString, int> FExact;
    QHash<QString, int> FFolded; // -1: two asked keywords share the form
};

} // namespace

bool IsVolumeKeyRefusal(const TVolumeProfile& Profile, const THttpResult& Answer)
{
    const int status = Answer->Status;
    return !Answer->Aborted &&
           ((Profile.NeedsKey && (status == 401 || status == 403)) || HasStatus(Profile.KeyRefusedStatus, status) ||
            (!Answer.Ok && !FoundBlockedText(Profile.KeyRefusedText, Answer->Body).isEmpty()));
}

TBatchVerdict JudgeVolumeAnswer(const TVolumeProfile& Profile, const QByteArrayList& Batch, const THttpResult& Answer,
                                const TKeyMask& Mask)
{
    if (Answer->Aborted) return WholeBatch(Batch, QStringLiteral("Stopped before the answer came."));
    const int status = Answer->Status;
    if (IsVolumeKeyRefusal(Profile, Answer)) {
        TBatchVerdict verdict = WholeBatch(Batch, QString::fromLatin1(VolumeKeyRefusedReason));
        verdict.KeyRefused = true;
        return verdict;
    }
    if (HasStatus(Profile.BlockedStatus, status) || !FoundBlockedText(Profile.BlockedText, Answer->Body).isEmpty()) {
        TBatchVerdict verdict =
            WholeBatch(Batch, QStringLiteral("The volume service refused the request (HTTP %1).").arg(status));
        verdict.Blocked = true;
        return verdict;
    }
    if (!Answer.Ok)
        return WholeBatch(Batch, Answer.ErrorText.isEmpty() ? QStringLiteral("The request failed.")
                                                            : Mask.Hide(Answer.ErrorText));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(Answer->Body, &parseError);
    if (parseError.error != QJsonParseError::NoError || document.isNull())
        return WholeBatch(Batch, QStringLiteral("The answer is not valid JSON."));
    const QJsonValue root = document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
    const TVolumeReading& reading = Profile.Reading;
    for (const TJsonValueTest& test : reading.Ok) {
        if (test.Values.contains(FollowJsonPointer(root, test.Pointer))) continue;
        const QString message = ServiceMessage(reading, root, Mask);
        return WholeBatch(Batch, message.isEmpty()
                                     ? QStringLiteral("The service did not answer the batch (%1 is %2).")
                                           .arg(test.Pointer, Quoted(FollowJsonPointer(root, test.Pointer), Mask))
                                     : QStringLiteral("The service did not answer the batch: %1").arg(message));
    }
    const QJsonValue items = reading.Items.isEmpty() ? root : FollowJsonPointer(root, reading.Items);
    if (!items.isArray())
        return WholeBatch(Batch, QStringLiteral("The answer holds no list of volumes at \"%1\".").arg(reading.Items));

    TBatchVerdict verdict = WholeBatch(Batch, QStringLiteral("The service gave no volume for it."));
    for (TKeywordVolume& keyword : verdict.Keywords) keyword.FromAnswer = true;
    const TAskedKeywords asked(Batch);
    std::vector<int> seen(size_t(Batch.size()), 0);
    for (const QJsonValue& item : items.toArray()) {
        const QJsonValue keyword = MemberOf(item, reading.Keyword);
        const int index = keyword.isString() ? asked.Find(keyword.toString()) : -1;
        if (index < 0) {
            ++verdict.Unasked;
            continue;
        }
        TKeywordVolume& answer = verdict.Keywords[size_t(index)];
        const TResult<int64_t> read = ReadVolume(MemberOf(item, reading.Volume), Mask);
        const std::optional<int64_t> volume = VolumeOrNothing(read);
        if (seen[size_t(index)]++ > 0) {
            // Listed twice: believed only when both items say the same.
            if (volume != answer.Volume) {
                answer.Volume.reset();
                answer.Monthly.clear();
                answer.Reason = QStringLiteral("The service listed it more than once with different volumes.");
            }
            continue;
        }
        answer.Volume = volume;
        answer.Reason = read.ErrorText;
        answer.Monthly = ReadMonthly(reading, item);
    }
    return verdict;
}
