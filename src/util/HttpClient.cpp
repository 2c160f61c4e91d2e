#include "util/HttpClient.h"

#include "util/Platform.h"

#include <QEventLoop>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <algorithm>

namespace {

constexpr int MaxRedirects = 15;
// What the network layer may hold of a reply before it stops reading the socket, and the largest
// piece handed to a body sink at once. Small, so that memory stays flat and the wait gets back to
// window messages often, whatever the sender does.
constexpr qint64 ReadBufferSize = 64 * 1024;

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

bool IsRedirect(int Status)
{
    return Status == 301 || Status == 302 || Status == 303 || Status == 307 || Status == 308;
}

bool Exceeds(qint64 Size, qint64 MaxSize) { return MaxSize != NoBodySizeLimit && Size > MaxSize; }

QString TooLargeText(qint64 MaxSize) { return QStringLiteral("The response is larger than %1 bytes.").arg(MaxSize); }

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
    QNetworkReply* reply = Request.Verb == "POST" ? FManager->post(request, Request.Content) : FManager->get(request);
    reply->setReadBufferSize(ReadBufferSize);
    return reply;
}

THttpResult THttpClient::Get(const QByteArray& Url, QIODevice& Body, qint64 MaxBodySize)
{
    const QUrl url = ToUrl(Url);
    if (!IsSupported(url)) return Failure(QStringLiteral("Invalid URL: %1").arg(QString::fromLatin1(Url)));
    if (!Body.isWritable()) return Failure(QStringLiteral("The response body has nowhere to go."));

    const TBodySink toDevice{[&Body](const QByteArray& Piece) { return Body.write(Piece) == Piece.size(); },
                             MaxBodySize};
    THttpResult result = Run({url, "GET", "text/html", {}}, toDevice);
    if (result.ErrorText.isEmpty() && !result.Ok)
        result.ErrorText = QStringLiteral("Cannot write the response body: %1").arg(Body.errorString());
    return result;
}

THttpResult THttpClient::Post(const QByteArray& Url, const QByteArray& ContentType, const QByteArray& Content,
                              QByteArray& Response, qint64 MaxBodySize)
{
    Response.clear();
    const QUrl url = ToUrl(Url);
    if (!IsSupported(url)) return Failure(QStringLiteral("Invalid URL: %1").arg(QString::fromLatin1(Url)));

    const TBodySink toArray{[&Response](const QByteArray& Piece) {
                                Response += Piece;
                                return true;
                            },
                            MaxBodySize};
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
    bool tooLarge = false;
    bool workBegun = false;
    bool draining = false;
    qint64 received = 0;
    const auto ended = [&] { return pending.Aborted || pending.ClientGone || sinkFailed || tooLarge; };
    // Ends the wait; the reply is aborted once the wait is over, outside its own signals.
    const auto fail = [&](bool& Reason) {
        Reason = true;
        loop.quit();
    };
    const auto beginWork = [&] {
        if (workBegun) return;
        workBegun = true;
        emit WorkBegin(ExpectedLength(*Reply));
    };
    // A body announced larger than the cap is refused before any of it comes.
    const auto checkAnnounced = [&] {
        if (!ended() && Exceeds(ExpectedLength(*Reply), Sink.MaxSize)) fail(tooLarge);
    };
    // Hands the body on in pieces of at most ReadBufferSize bytes. The progress handlers may
    // process window messages, which can deliver more of the body and call this again: the loop of
    // the outer call takes that data, so the inner call returns at once.
    const auto drain = [&] {
        if (draining) return;
        draining = true;
        checkAnnounced();
        while (!ended() && Reply->bytesAvailable() > 0) {
            const QByteArray piece = Reply->read(std::min(Reply->bytesAvailable(), ReadBufferSize));
            if (Exceeds(received + piece.size(), Sink.MaxSize)) {
                fail(tooLarge);
                break;
            }
            received += piece.size();
            if (redirecting()) continue;
            beginWork();
            if (ended()) break;
            if (!Sink.Take(piece)) {
                fail(sinkFailed);
                break;
            }
            emit Work(received);
        }
        draining = false;
    };
    connect(Reply, &QNetworkReply::metaDataChanged, &loop, checkAnnounced);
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
    drain();
    if (sinkFailed || tooLarge) {
        Reply->abort();
        // The rest of the body still comes on that connection, yet the network layer would send
        // the next request on it. The connections are dropped once no outer request uses them.
        FDropConnections = true;
    }
    if (FDropConnections && FPending.isEmpty()) {
        FDropConnections = false;
        FManager->clearConnectionCache();
    }
    const bool redirect = !ended() && redirecting();
    if (!redirect) {
        if (result.Status != 0) beginWork(); // an empty body still has a beginning and an end
        if (workBegun) emit WorkEnd();
    }

    if (pending.Aborted) {
        result.Aborted = true;
        result.ErrorText = QStringLiteral("The connection was closed.");
    } else if (tooLarge) {
        result.TooLarge = true;
        result.ErrorText = TooLargeText(Sink.MaxSize);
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
