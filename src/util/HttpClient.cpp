#include "HttpClient.h"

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

bool IsSupported(const QUrl& Url)
{
    const QString scheme = Url.scheme().toLower();
    return Url.isValid() && !Url.host().isEmpty() && (scheme == u"http" || scheme == u"https");
}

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

// A body shorter than its announced length means the connection ended early. Only checked when the
// bytes we got are the bytes on the wire (no content coding undone by the network layer).
bool BodyCameShort(const QNetworkReply& Reply, qint64 Received)
{
    if (!Reply.rawHeader("Content-Encoding").isEmpty()) return false;
    bool known = false;
    const qint64 announced = Reply.rawHeader("Content-Length").trimmed().toLongLong(&known);
    return known && Received < announced;
}

} // namespace

struct THttpClient::TPendingRequest {
    QNetworkReply* Reply;
    QEventLoop* Loop;
    bool Aborted = false;    // Disconnect() ended it
    bool ClientGone = false; // the client was destroyed while this request waited
};

THttpClient::THttpClient(QObject* Parent) : QObject(Parent), FManager(new QNetworkAccessManager(this))
{
    // Reads http_proxy, https_proxy and no_proxy (or the desktop's proxy settings) per request.
    QNetworkProxyFactory::setUseSystemConfiguration(true);
    FManager->setCookieJar(new QNetworkCookieJar(FManager)); // memory only, lives as long as we do
    FManager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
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

QNetworkRequest THttpClient::BuildRequest(const QUrl& Url) const
{
    QNetworkRequest request(Url);
    request.setRawHeader("Accept", "text/html, */*");
    request.setRawHeader("User-Agent", "Mozilla/4.0 (compatible; MSIE 5.5; Windows NT 4.0)");
    for (const auto& [name, value] : FExtraHeaders) request.setRawHeader(name, value);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(MaxRedirects);
    request.setTransferTimeout(0); // a request waits until data comes, the connection fails or we disconnect
    return request;
}

THttpResult THttpClient::Get(const QByteArray& Url, QIODevice& Body)
{
    const QUrl url = ToUrl(Url);
    if (!IsSupported(url)) return Failure(QStringLiteral("Invalid URL: %1").arg(QString::fromLatin1(Url)));
    if (!Body.isWritable()) return Failure(QStringLiteral("The response body has nowhere to go."));

    QNetworkRequest request = BuildRequest(url);
    request.setRawHeader("Content-Type", "text/html");
    const TBodySink toDevice = [&Body](QNetworkReply& Reply) {
        while (Reply.bytesAvailable() > 0) {
            const QByteArray chunk = Reply.readAll();
            if (Body.write(chunk) != chunk.size()) return false;
        }
        return true;
    };
    THttpResult result = Run(FManager->get(request), toDevice);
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

    QNetworkRequest request = BuildRequest(url);
    request.setRawHeader("Content-Type", ContentType); // Content-Length follows from Content
    const TBodySink toArray = [&Response](QNetworkReply& Reply) {
        if (Response.isEmpty())
            Response = Reply.readAll(); // takes the network buffer over without a copy when it can
        else
            Response += Reply.readAll();
        return true;
    };
    return Run(FManager->post(request, Content), toArray);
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

THttpResult THttpClient::Run(QNetworkReply* Reply, const TBodySink& Sink)
{
    QEventLoop loop;
    TPendingRequest pending{Reply, &loop};
    FPending.append(&pending);

    bool sinkFailed = false;
    bool workBegun = false;
    qint64 received = 0;
    const auto drain = [&] {
        if (sinkFailed) return;
        const qint64 before = Reply->bytesAvailable();
        if (!Sink(*Reply)) {
            sinkFailed = true;
            Reply->abort();
            return;
        }
        received += before;
    };
    connect(Reply, &QIODevice::readyRead, &loop, drain);
    connect(Reply, &QNetworkReply::downloadProgress, &loop, [&](qint64 Done, qint64 Total) {
        if (!workBegun) {
            workBegun = true;
            emit WorkBegin(Total);
        }
        emit Work(Done);
    });
    connect(Reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);

    if (!Reply->isFinished()) loop.exec();
    if (pending.ClientGone) return Failure(QStringLiteral("The connection was closed."));
    FPending.removeOne(&pending);

    drain();
    const int status = Reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 0 && !workBegun) {
        workBegun = true;
        emit WorkBegin(Reply->header(QNetworkRequest::ContentLengthHeader).isValid()
                           ? Reply->header(QNetworkRequest::ContentLengthHeader).toLongLong()
                           : -1);
    }
    if (workBegun) emit WorkEnd();

    THttpResult result;
    result.Status = status;
    if (pending.Aborted) {
        result.Aborted = true;
        result.ErrorText = QStringLiteral("The connection was closed.");
    } else if (sinkFailed) {
        // the caller names the device's error
    } else if (Reply->error() == QNetworkReply::TooManyRedirectsError) {
        result.ErrorText = QStringLiteral("More than %1 redirects in a row.").arg(MaxRedirects);
    } else if (status != 0 && (status < 200 || status > 299)) {
        result.ErrorText = StatusText(*Reply, status);
    } else if (Reply->error() != QNetworkReply::NoError) {
        result.ErrorText = Reply->errorString();
    } else if (BodyCameShort(*Reply, received)) {
        result.ErrorText = QStringLiteral("The connection closed before the whole response arrived.");
    } else {
        result.Ok = true;
    }
    Reply->deleteLater();
    return result;
}
