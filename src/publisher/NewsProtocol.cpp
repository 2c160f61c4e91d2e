#include "publisher/NewsProtocol.h"

#include "util/HttpClient.h"
#include "util/UUtils.h"

namespace {

const QByteArray RecordSeparator("\xAF", 1);
const QByteArray EndOfAnswer = RecordSeparator + "OK";

// The field at Index, or empty when the record is shorter.
QByteArray FieldAt(const QByteArrayList& Fields, qsizetype Index)
{
    return Index < Fields.size() ? Fields.at(Index) : QByteArray();
}

// The fields of a record; FieldAt fills in those a short record lacks.
QByteArrayList SplitFields(const QByteArray& Record)
{
    QByteArrayList fields;
    SplitByChar('^', Record, fields);
    return fields;
}

QByteArray WithoutEndMarks(QByteArray Trimmed) { return Trimmed.replace(EndOfAnswer, QByteArray()); }

TFormFields CommonHead(const TNewsQuery& Query)
{
    return {{"memusername", Query.PublisherId}, {"prodcode", Query.ProductCode}, {"prodtype", Query.ProductType}};
}

void AppendTail(TFormFields& Fields, const TNewsQuery& Query)
{
    Fields.append(TFormField{"newstarget", Query.Target});
    Fields.append(TFormField{"something", QByteArray()});
}

} // namespace

QByteArray MultipartBoundary(const QDateTime& LocalTime)
{
    // "hh" without an AM/PM part counts hours 00 to 23.
    return "--------" + LocalTime.toString(u"MMddyyhhmmsszzz").toLatin1();
}

TMultipartBody BuildMultipartBody(const TFormFields& Fields, const QByteArray& Boundary)
{
    TMultipartBody body;
    body.Boundary = Boundary;
    body.ContentType = "multipart/form-data; boundary=" + Boundary;
    for (const TFormField& field : Fields) {
        body.Content += "--" + Boundary + "\r\n";
        body.Content += "Content-Disposition: form-data; name=\"" + field.Name + "\"\r\n";
        body.Content += "\r\n";
        body.Content += field.Value + "\r\n";
    }
    body.Content += "\r\n--" + Boundary + "--\r\n";
    return body;
}

TMultipartBody BuildMultipartBody(const TFormFields& Fields, const QDateTime& LocalTime)
{
    return BuildMultipartBody(Fields, MultipartBoundary(LocalTime));
}

std::optional<TNewsQuery> DispatchByBranderType(const TNewsAccount& Account)
{
    const TBranderTier<TNewsAccount>* tier = BranderTierOf<TNewsAccount>(Account.BranderType);
    if (!tier || (Account.*tier->PublID).isEmpty()) return std::nullopt;
    TNewsQuery query;
    query.PublisherId = Account.*tier->PublID;
    query.ProductCode = Account.BranderCode;
    query.ProductType = tier->ProductType;
    return query;
}

QByteArray NewsBaseUrl(const TNewsAccount& Account, const QByteArray& ProductType)
{
    for (const TBranderTier<TNewsAccount>& tier : BranderTiers<TNewsAccount>)
        if (ProductType == tier.ProductType) return Account.*tier.NewsBaseURL;
    return {};
}

QByteArray NewsRequestUrl(const QByteArray& BaseUrl, const QByteArray& ScriptName)
{
    return BaseUrl.endsWith('/') ? BaseUrl + ScriptName : BaseUrl + '/' + ScriptName;
}

TFormFields NewsListFields(const TNewsQuery& Query)
{
    TFormFields fields = CommonHead(Query);
    fields.append(TFormField{"conttype", "all"});
    AppendTail(fields, Query);
    return fields;
}

TFormFields LatestCodeFields(const TNewsQuery& Query)
{
    TFormFields fields = CommonHead(Query);
    fields.append(TFormField{"conttype", "lastcode"});
    AppendTail(fields, Query);
    return fields;
}

TFormFields NewsDetailsFields(const TNewsQuery& Query, const QByteArray& NewsId)
{
    TFormFields fields = CommonHead(Query);
    fields.append(TFormField{"newsid", NewsId});
    AppendTail(fields, Query);
    return fields;
}

bool IsSuccessfulAnswer(const QByteArray& Trimmed) { return Trimmed.contains("OK"); }

QString NewsWarningFor(TNewsRequestKind Kind, const QByteArray& Trimmed)
{
    if (IsSuccessfulAnswer(Trimmed)) return {};
    if (Trimmed.isEmpty()) return QStringLiteral("There is a trouble accessing the news site. Contact your provider.");
    if (Trimmed == "CONNECTIONFAIL") return QStringLiteral("There is a trouble in the settings file on the news site.");
    if (Trimmed == "INVALIDUSER")
        return QStringLiteral("There is a trouble with the Publisher Id. Contact your provider.");
    if (Trimmed == "INVALIDPRODUCT")
        return QStringLiteral("There is a trouble with the product validation. Contact your provider.");
    if (Trimmed == "INVALIDNEWS" && Kind == TNewsRequestKind::Details)
        return QStringLiteral("There is a trouble with this news. Contact your provider.");
    return {};
}

void ParseNewsList(const QByteArray& Trimmed, QByteArrayList& List)
{
    QByteArrayList pieces;
    SplitByString(Trimmed, RecordSeparator, pieces);
    for (const QByteArray& piece : pieces)
        if (!piece.isEmpty() && piece != "OK") List.append(piece);
}

TLatestCode ParseLatestCode(const QByteArray& Trimmed)
{
    const QByteArray rest = WithoutEndMarks(Trimmed);
    if (rest == "OK") return {};
    const QByteArrayList fields = SplitFields(rest);
    return {FieldAt(fields, 0), FieldAt(fields, 1)};
}

QByteArray ParseNewsDetails(const QByteArray& Trimmed) { return DecodeDollarHex(WithoutEndMarks(Trimmed)); }

TNewsRecord SplitNewsRecord(const QByteArray& Record)
{
    const QByteArrayList fields = SplitFields(Record);
    return {FieldAt(fields, 0), FieldAt(fields, 1), FieldAt(fields, 2)};
}

QByteArray PostNewsRequest(const TNewsConnection& Connection, const QByteArray& ProductType,
                           const QByteArray& ScriptName, const TFormFields& Fields)
{
    if (!Connection.Client) return {};
    const TMultipartBody body = BuildMultipartBody(Fields, Connection.Now());
    const QByteArray url = NewsRequestUrl(NewsBaseUrl(Connection.Account, ProductType), ScriptName);
    const THttpResult answer =
        Connection.Client->Send(PostRequest(url, body.ContentType, body.Content, MaxServiceAnswerSize));
    if (!answer) return {};
    return TrimBlanks(answer->Body);
}

TNewsListResult RequestNewsList(const TNewsConnection& Connection, const TNewsQuery& Query)
{
    const QByteArray answer = PostNewsRequest(Connection, Query.ProductType, NewsListScript, NewsListFields(Query));
    if (!IsSuccessfulAnswer(answer)) return TNewsListResult::Failure(NewsWarningFor(TNewsRequestKind::List, answer));
    TNewsListResult result = TNewsListResult::Success({});
    ParseNewsList(answer, result.Value);
    return result;
}

TLatestCodeResult RequestLatestCode(const TNewsConnection& Connection, const TNewsQuery& Query)
{
    const QByteArray answer = PostNewsRequest(Connection, Query.ProductType, NewsListScript, LatestCodeFields(Query));
    if (!IsSuccessfulAnswer(answer)) return TLatestCodeResult::Failure({});
    return TLatestCodeResult::Success(ParseLatestCode(answer));
}

TNewsDetailsResult RequestNewsDetails(const TNewsConnection& Connection, const TNewsQuery& Query,
                                      const QByteArray& NewsId)
{
    const QByteArray answer =
        PostNewsRequest(Connection, Query.ProductType, NewsDetailsScript, NewsDetailsFields(Query, NewsId));
    if (!IsSuccessfulAnswer(answer))
        return TNewsDetailsResult::Failure(NewsWarningFor(TNewsRequestKind::Details, answer));
    return TNewsDetailsResult::Success(ParseNewsDetails(answer));
}
