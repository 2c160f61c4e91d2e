#include "HttpClient.h"

#include "Platform.h"

#include <QEventLoop>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace {

constexpr int MaxRedirects = 15;

// A request's wire bytes may hold any byte (keywords are taken as typed). Bytes that cannot stand
// in a URL are percent-encoded here, so they reach the server unchanged instead of being read as
// UTF-8 by QUrl.
QUrl ToUrl(const QByteArray& Url)
{
    QByteArray encoded;
    encoded.reserve(Url.size());
    for (const char c : Url) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F) {
            encoded += '%';
            encoded += QByteArray::number(byte, 16).rightJustified(2, '0').toUpper();
        } else {
            encoded += c;
        }
    }
    return QUrl::fromEncoded(encoded, QUrl::TolerantMode);
}

bool IsSupported(const QUrl& Url) { return Url.isValid() && !Url.host().isEmpty() && IsWebAddress(Url); }

THttpResult Failure(QString Text, int Status = 0)
{
    THttpResult result;
    result.Status = Status;
    result.ErrorText = std::move(Text);
    return result;
}

QString StatusText(const QNetworkReply& Reply, int Status)
{
    const QByteArray reason = Reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    QString text = QStringLiteral("The server answered %1").arg(Status);
    if (!reason.isEmpty()) text += QLatin1Char(' ') + QString::fromLatin1(reason);
    return text + QLatin1Char('.');
}

// The announced body length, -1 when unknown or when the network layer undoes a content coding
// (the announced length is then not what we receive).
qint64 ExpectedLength(const QNetworkReply& Reply)
{
    if (!Reply.rawHeader("Content-Encoding").isEmpty()) return -1;
    bool known = false;
    const qint64 announced = Reply.rawHeader("Content-Length").trimmed().toLongLong(&known);
    return known && announced >= 0 ? announced : -1;
}

// A body shorter than its announced length means the connection ended early.
bool BodyCameShort(const QNetworkReply& Reply, qint64 Received)
{
    const qint64 announced = ExpectedLength(Reply);
    return announced >= 0 && Received < announced;
}

bool IsRedirect(int Status) { return Status == 301 || Status == 302 || Status == 303 || Status == 307 || Status == 308; }

} // namespace

struct THttpClient::TPendingRequest {
    QNetworkReply* Reply;
    QEventLoop* Loop;
    bool Aborted = false;    // Disconnect() ended it
    bool ClientGone = false; // the client was destroyed while this request waited
};

// One request as it goes out; a redirect turns it into the next one.
struct THttpClient::TRequest {
    QUrl Url;
    QByteArray Verb;
    QByteArray ContentType;
    QByteArray Content;
};

// How one exchange ended: a final result, or a redirect to follow.
struct THttpClient::TExchange {
    THttpResult Result;
    bool ClientGone = false;
    QByteArray Location; // set for a redirect
};

THttpClient::THttpClient(QObject* Parent) : QObject(Parent), FManager(new QNetworkAccessManager(this))
{
    // Reads http_proxy, https_proxy and no_proxy (or the desktop's proxy settings) per request.
    QNetworkProxyFactory::setUseSystemConfiguration(true);
    FManager->setCookieJar(new QNetworkCookieJar(FManager)); // memory only, lives as long as we do
    // Redirects are followed here rather than by the network layer: it then keeps our headers on
    // every hop and counts the hops the way we want.
    FManager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    FManager->setTransferTimeout(0);
    FManager->setAutoDeleteReplies(false);
}

THttpClient::~THttpClient()
{
    // A request may still wait further down the stack (the client was destroyed by a handler
    // running inside that wait): end it and tell it not to touch us any more.
    for (TPendingRequest* pending : FPending) {
        pending->ClientGone = true;
        pending->Reply->abort();
        pending->Loop->quit();
    }
}

void THttpClient::SetRequestHeader(const QByteArray& Name, const QByteArray& Value)
{
    const auto sameName = [&](const QPair<QByteArray, QByteArray>& Field) {
        return Field.first.compare(Name, Qt::CaseInsensitive) == 0;
    };
    FExtraHeaders.removeIf(sameName);
    if (!Value.isEmpty()) FExtraHeaders.append({Name, Value});
}

QNetworkReply* THttpClient::Send(const TRequest& Request)
{
    QNetworkRequest request(Request.Url);
    request.setRawHeader("Accept", "text/html, */*");
    request.setRawHeader("User-Agent", "Mozilla/4.0 (compatible; MSIE 5.5; Windows NT 4.0)");
    // Qt would otherwise ask for the desktop's language, and a search engine answering in another
    // language prints its result count between other words than the English ones we look for.
    request.setRawHeader("Accept-Language", "en,*");
    request.setRawHeader("Content-Type", Request.ContentType); // a POST's Content-Length follows from Content
    for (const auto& [name, value] : FExtraHeaders) request.setRawHeader(name, value);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(0); // a request waits until data comes, the connection fails or we disconnect
    if (Request.Verb == "POST") return FManager->post(request, Request.Content);
    return FManager->get(request);
}

THttpResult THttpClient::Get(const QByteArray& Url, QIODevice& Body)
{
    const QUrl url = ToUrl(Url);
    if (!IsSupported(url)) return Failure(QStringLiteral("Invalid URL: %1").arg(QString::fromLatin1(Url)));
    if (!Body.isWritable()) return Failure(QStringLiteral("The response body has nowhere to go."));

    const TBodySink toDevice = [&Body](QNetworkReply& Reply) {
        while (Reply.bytesAvailable() > 0) {
            const QByteArray chunk = Reply.readAll();
            if (Body.write(chunk) != chunk.size()) return false;
        }
        return true;
    };
    THttpResult result = Run({url, "GET", "text/html", {}}, toDevice);
    if (result.ErrorText.isEmpty() && !result.Ok)
        result.ErrorText = QStringLiteral("Cannot write the response body: %1").arg(Body.errorString());
    return result;
}

THttpResult THttpClient::Post(const QByteArray& Url, const QByteArray& ContentType, const QByteArray& Content,
                              QByteArray& Response)
{
    Response.clear();
    const QUrl url = ToUrl(Url);
    if (!IsSupported(url)) return Failure(QStringLiteral("Invalid URL: %1").arg(QString::fromLatin1(Url)));

    const TBodySink toArray = [&Response](QNetworkReply& Reply) {
        if (Response.isEmpty())
            Response = Reply.readAll(); // takes the network buffer over without a copy when it can
        else
            Response += Reply.readAll();
        return true;
    };
    return Run({url, "POST", ContentType, Content}, toArray);
}

void THttpClient::Disconnect()
{
    const QList<TPendingRequest*> pending = FPending; // abort() runs handlers that may change the list
    for (TPendingRequest* request : pending) {
        if (request->Reply->isFinished()) continue;
        request->Aborted = true;
        request->Reply->abort(); // emits finished at once, which ends that request's wait
    }
    FManager->clearConnectionCache();
}

THttpResult THttpClient::Run(TRequest Request, const TBodySink& Sink)
{
    for (int redirects = 0;; ++redirects) {
        TExchange exchange = Exchange(Send(Request), Sink);
        if (exchange.ClientGone || exchange.Location.isNull()) return exchange.Result;

        const int status = exchange.Result.Status;
        if (redirects == MaxRedirects)
            return Failure(QStringLiteral("More than %1 redirects in a row.").arg(MaxRedirects), status);
        const QUrl next = Request.Url.resolved(ToUrl(exchange.Location));
        const bool downgrade = Request.Url.scheme() == u"https" && next.scheme() != u"https";
        if (!IsSupported(next) || downgrade)
            return Failure(QStringLiteral("Redirected to an address that is not followed: %1")
                               .arg(QString::fromLatin1(exchange.Location)),
                           status);
        // As browsers do: only 307 and 308 repeat a POST; the others fetch the new address.
        if (Request.Verb == "POST" && status != 307 && status != 308) Request = {next, "GET", "text/html", {}};
        Request.Url = next;
    }
}

THttpClient::TExchange THttpClient::Exchange(QNetworkReply* Reply, const TBodySink& Sink)
{
    QEventLoop loop;
    TPendingRequest pending{Reply, &loop};
    FPending.append(&pending);

    // Progress follows the bytes handed to the sink: QNetworkReply::downloadProgress is throttled
    // and can stay silent while a server stalls, which would leave a handler that wants to
    // disconnect without a chance to. The body of a redirect is dropped and shows no progress.
    const auto redirecting = [Reply] {
        return IsRedirect(Reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()) &&
               Reply->hasRawHeader("Location");
    };
    bool sinkFailed = false;
    bool workBegun = false;
    qint64 received = 0;
    const auto beginWork = [&] {
        if (workBegun) return;
        workBegun = true;
        emit WorkBegin(ExpectedLength(*Reply));
    };
    const auto drain = [&] {
        const qint64 available = Reply->bytesAvailable();
        if (sinkFailed || available <= 0) return;
        if (redirecting()) {
            Reply->skip(available);
            return;
        }
        beginWork();
        if (!Sink(*Reply)) {
            sinkFailed = true;
            Reply->abort();
            return;
        }
        received += available;
        emit Work(received);
    };
    connect(Reply, &QIODevice::readyRead, &loop, drain);
    connect(Reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);

    if (!Reply->isFinished()) loop.exec();
    TExchange exchange;
    if (pending.ClientGone) {
        exchange.ClientGone = true;
        exchange.Result = Failure(QStringLiteral("The connection was closed."));
        exchange.Result.Aborted = true;
        return exchange;
    }
    FPending.removeOne(&pending);

    THttpResult& result = exchange.Result;
    result.Status = Reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (!pending.Aborted) drain();
    const bool redirect = !pending.Aborted && !sinkFailed && redirecting();
    if (!redirect) {
        if (result.Status != 0) beginWork(); // an empty body still has a beginning and an end
        if (workBegun) emit WorkEnd();
    }

    if (pending.Aborted) {
        result.Aborted = true;
        result.ErrorText = QStringLiteral("The connection was closed.");
    } else if (sinkFailed) {
        result.BodyNotStored = true; // the caller names the device's error
    } else if (redirect) {
        exchange.Location = Reply->rawHeader("Location");
    } else if (result.Status != 0 && (result.Status < 200 || result.Status > 299)) {
        result.ErrorText = StatusText(*Reply, result.Status);
    } else if (Reply->error() != QNetworkReply::NoError) {
        result.ErrorText = Reply->errorString();
    } else if (BodyCameShort(*Reply, received)) {
        result.ErrorText = QStringLiteral("The connection closed before the whole response arrived.");
    } else {
        result.Ok = true;
    }
    Reply->deleteLater();
    return exchange;
}
