#include "util/HttpClient.h"

#include "util/Platform.h"
#include "util/UUtils.h"

#include <QEventLoop>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace {

constexpr int MaxRedirects = 15;
// What the network layer may hold of a reply before it stops reading the socket, and the largest
// piece handed to a body sink at once. Small, so that memory stays flat and the wait gets back to
// window messages often, whatever the sender does.
constexpr qint64 ReadBufferSize = 64 * 1024;
// Qt 6.4 opens at most this many HTTP/1.1 connections per host and manager.
constexpr int ConnectionsPerManager = 6;
// A started request keeps this much of its body in memory; beyond it the body goes to a temporary
// file, so that many large (or endless) bodies at once do not add up in memory.
constexpr qint64 InMemoryBodySize = 256 * 1024;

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
    result->Status = Status;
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

bool IsRedirect(int Status)
{
    return Status == 301 || Status == 302 || Status == 303 || Status == 307 || Status == 308;
}

int StatusOf(const QNetworkReply& Reply) { return Reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }

bool Redirecting(const QNetworkReply& Reply) { return IsRedirect(StatusOf(Reply)) && Reply.hasRawHeader("Location"); }

bool Exceeds(qint64 Size, qint64 MaxSize) { return MaxSize != NoBodySizeLimit && Size > MaxSize; }

QString TooLargeText(qint64 MaxSize) { return QStringLiteral("The response is larger than %1 bytes.").arg(MaxSize); }

// A reply that went its request's read time-out without a byte is marked with this property
// (holding the seconds) by its silence watch, and then aborted.
constexpr char SilentSecondsProperty[] = "vantorelSilentSeconds";

int SilentSeconds(const QNetworkReply& Reply) { return Reply.property(SilentSecondsProperty).toInt(); }

// How the body of one response went.
struct TBodyCount {
    qint64 Received = 0;
    bool Aborted = false;
    bool TooLarge = false;
    bool SinkFailed = false;
    bool Silent = false; // the read time-out ended it
    bool Ended() const { return Aborted || TooLarge || SinkFailed || Silent; }
};

// The result of a final (not redirecting) response.
THttpResult FinalResult(const QNetworkReply& Reply, const TBodyCount& Count, qint64 MaxSize)
{
    THttpResult result;
    result->Status = StatusOf(Reply);
    result->RetryAfter = Reply.rawHeader("Retry-After");
    const qint64 announced = ExpectedLength(Reply);
    if (Count.Aborted) {
        result->Aborted = true;
        result.ErrorText = QStringLiteral("The connection was closed.");
    } else if (Count.Silent) {
        result->TimedOut = true;
        result.ErrorText = NoAnswerText(SilentSeconds(Reply));
    } else if (Count.TooLarge) {
        result->TooLarge = true;
        result.ErrorText = TooLargeText(MaxSize);
    } else if (Count.SinkFailed) {
        result->BodyNotStored = true; // the caller names the device's error
    } else if (result->Status != 0 && (result->Status < 200 || result->Status > 299)) {
        result.ErrorText = StatusText(Reply, result->Status);
    } else if (result->Status == 0 && Reply.error() == QNetworkReply::RemoteHostClosedError) {
        result.ErrorText = QString::fromLatin1(DroppedText);
    } else if (Reply.error() != QNetworkReply::NoError) {
        result.ErrorText = Reply.errorString();
    } else if (announced >= 0 && Count.Received < announced) {
        result.ErrorText = QStringLiteral("The connection closed before the whole response arrived.");
    } else {
        result.Ok = true;
    }
    return result;
}

bool SameOrigin(const QUrl& A, const QUrl& B)
{
    const auto defaultPort = [](const QUrl& Url) { return Url.port(Url.scheme() == u"https" ? 443 : 80); };
    return A.scheme() == B.scheme() && A.host().compare(B.host(), Qt::CaseInsensitive) == 0 &&
           defaultPort(A) == defaultPort(B);
}

QString OriginText(const QUrl& Url)
{
    return Url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
        .toString(QUrl::FullyEncoded);
}

} // namespace

struct THttpClient::TPendingRequest {
    QNetworkReply* Reply;
    QEventLoop* Loop;
    bool Aborted = false;    // Disconnect() ended it
    bool ClientGone = false; // the client was destroyed while this request waited
};

// One request as it goes out; a redirect turns it into the next one.
struct THttpClient::THop {
    QUrl Url;
    QByteArray Verb;
    QByteArray ContentType;
    QByteArray Content;
    QList<QPair<QByteArray, QByteArray>> Headers;
    bool CarriesSecret = false;
    int ReadTimeoutSeconds = NoReadTimeout;

    static THop From(const THttpRequest& Request)
    {
        const bool post = Request.Method == "POST";
        return {ToUrl(Request.Url),
                post ? QByteArray("POST") : QByteArray("GET"),
                post ? Request.ContentType : QByteArray("text/html"),
                post ? Request.Body : QByteArray(),
                Request.Headers,
                Request.CarriesSecret,
                Request.ReadTimeoutSeconds};
    }

    // Turns this hop into the one a redirect leads to; a failure says why it is not followed.
    TResult<> Next(int Redirects, int Status, const QByteArray& Location)
    {
        if (Redirects == MaxRedirects)
            return TResult<>::Failure(QStringLiteral("More than %1 redirects in a row.").arg(MaxRedirects));
        const QUrl next = Url.resolved(ToUrl(Location));
        const bool downgrade = Url.scheme() == u"https" && next.scheme() != u"https";
        // A redirect's address may echo the secret: for such a request only its origin is named.
        const QString shown = CarriesSecret ? OriginText(next) : QString::fromLatin1(Location);
        if (!IsSupported(next) || downgrade)
            return TResult<>::Failure(QStringLiteral("Redirected to an address that is not followed: %1").arg(shown));
        if (CarriesSecret && !SameOrigin(Url, next))
            return TResult<>::Failure(
                QStringLiteral("Redirected to another host (%1); the request carries the API key, so the "
                               "redirect is not followed.")
                    .arg(shown));
        // As browsers do: only 307 and 308 repeat a POST; the others fetch the new address.
        if (Verb == "POST" && Status != 307 && Status != 308) {
            Verb = "GET";
            ContentType = "text/html";
            Content.clear();
        }
        Url = next;
        return TResult<>::Success();
    }
};

// How one exchange of Send() ended: a final result, or a redirect to follow.
struct THttpClient::TExchange {
    THttpResult Result;
    bool ClientGone = false;
    QByteArray Location; // set for a redirect
};

// A request of Start() on its way.
struct THttpClient::TStarted {
    TRequestId Id = 0;
    THop Hop;
    qint64 MaxSize = NoBodySizeLimit;
    TDone Done;
    int Manager = 0;
    int Redirects = 0;
    QNetworkReply* Reply = nullptr;
    TBodyCount Count;
    QByteArray Memory;
    std::unique_ptr<QTemporaryFile> Spill;
    QString SpillError; // why Take failed, for the result once the reply has finished

    // Keeps the next piece of the body: in memory, or beyond InMemoryBodySize in a temporary file.
    TResult<> Take(const QByteArray& Piece)
    {
        if (!Spill && Memory.size() + Piece.size() <= InMemoryBodySize) {
            Memory += Piece;
            return TResult<>::Success();
        }
        if (!Spill) {
            Spill = std::make_unique<QTemporaryFile>();
            if (!Spill->open() || Spill->write(Memory) != Memory.size()) return SpillFailed();
            Memory = QByteArray();
        }
        return Spill->write(Piece) == Piece.size() ? TResult<>::Success() : SpillFailed();
    }
    TResult<> SpillFailed() const
    {
        return TResult<>::Failure(QStringLiteral("Cannot keep the response body: %1").arg(Spill->errorString()));
    }
    QByteArray Body()
    {
        if (!Spill) return std::move(Memory);
        Spill->seek(0);
        return Spill->readAll();
    }
};

THttpClient::THttpClient(QObject* Parent)
    : QObject(Parent), FCookies(new QNetworkCookieJar(this)), FSilenceTimer(new QTimer(this))
{
    FSilenceTimer->setSingleShot(true);
    FSilenceTimer->setTimerType(Qt::PreciseTimer);
    connect(FSilenceTimer, &QTimer::timeout, this, &THttpClient::EndSilentReplies);
    FSilenceClock.start();
    // Reads http_proxy, https_proxy and no_proxy (or the desktop's proxy settings) per request.
    QNetworkProxyFactory::setUseSystemConfiguration(true);
    QuietestManager(); // the first manager, which serves Send()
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
    // Started requests end without a word: whoever waited for them is going too.
    for (auto& [id, started] : FStarted) {
        started->Reply->disconnect(this);
        started->Reply->abort();
        started->Reply->deleteLater();
    }
}

int THttpClient::QuietestManager()
{
    for (size_t i = 0; i < FManagers.size(); ++i)
        if (FManagerLoad[i] < ConnectionsPerManager) return int(i);
    auto* manager = new QNetworkAccessManager(this);
    manager->setCookieJar(FCookies);
    FCookies->setParent(this); // shared by the managers, kept by the client
    // Redirects are followed here rather than by the network layer: it then keeps our headers on
    // every hop, counts the hops the way we want and keeps a secret to the host it was meant for.
    manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    manager->setTransferTimeout(0);
    manager->setAutoDeleteReplies(false);
    FManagers.push_back(manager);
    FManagerLoad.push_back(0);
    return int(FManagers.size() - 1);
}

namespace {

// The fixed part of every request, set up once; each request starts as a copy of it.
const QNetworkRequest& FixedRequest()
{
    static const QNetworkRequest fixed = [] {
        QNetworkRequest request;
        request.setRawHeader("Accept", "text/html, */*");
        request.setRawHeader("User-Agent", "Mozilla/4.0 (compatible; MSIE 5.5; Windows NT 4.0)");
        // Qt would otherwise ask for the desktop's language, and a search engine answering in another
        // language prints its result count between other words than the English ones we look for.
        request.setRawHeader("Accept-Language", "en,*");
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setTransferTimeout(0); // a request waits until data comes, the connection fails or we disconnect
        return request;
    }();
    return fixed;
}

} // namespace

QNetworkReply* THttpClient::SendHop(const THop& Hop, int Manager)
{
    QNetworkRequest request = FixedRequest();
    request.setUrl(Hop.Url);
    request.setRawHeader("Content-Type", Hop.ContentType); // a POST's Content-Length follows from Content
    for (const auto& [name, value] : Hop.Headers) request.setRawHeader(name, value);
    QNetworkAccessManager* manager = FManagers[size_t(Manager)];
    QNetworkReply* reply = Hop.Verb == "POST" ? manager->post(request, Hop.Content) : manager->get(request);
    reply->setReadBufferSize(ReadBufferSize);
    if (Hop.ReadTimeoutSeconds > 0) WatchForSilence(reply, Hop.ReadTimeoutSeconds);
    return reply;
}

// Every sign of life moves the end of the silence on: the header, a piece of the body (both seen
// by the handlers of each way of waiting), and the request's own upload moving on (only a POST
// has one).
void THttpClient::WatchForSilence(QNetworkReply* Reply, int Seconds)
{
    const qint64 now = FSilenceClock.elapsed();
    FSilenceWatches.push_back({Reply, qint64(Seconds) * 1000, now});
    if (Reply->operation() == QNetworkAccessManager::PostOperation)
        connect(Reply, &QNetworkReply::uploadProgress, this, [this, Reply] { SignOfLife(Reply); });
    ArmSilenceTimer(now + qint64(Seconds) * 1000);
}

void THttpClient::SignOfLife(const QNetworkReply* Reply)
{
    for (TSilenceWatch& watch : FSilenceWatches)
        if (watch.Reply == Reply) {
            watch.LastSignMs = FSilenceClock.elapsed();
            return;
        }
}

void THttpClient::StopWatching(const QNetworkReply* Reply)
{
    std::erase_if(FSilenceWatches, [Reply](const TSilenceWatch& Watch) { return Watch.Reply == Reply; });
}

void THttpClient::ArmSilenceTimer(qint64 DueMs)
{
    if (FSilenceTimer->isActive() && FSilenceDueMs <= DueMs) return;
    FSilenceDueMs = DueMs;
    FSilenceTimer->start(int(std::max<qint64>(0, DueMs - FSilenceClock.elapsed())));
}

// A reply that went its time-out without a byte is marked with the seconds and aborted, which
// finishes it at once; the others are looked at again when the first of them may end.
void THttpClient::EndSilentReplies()
{
    const qint64 now = FSilenceClock.elapsed();
    std::vector<std::pair<QNetworkReply*, qint64>> silent;
    qint64 nextDue = -1;
    for (const TSilenceWatch& watch : FSilenceWatches) {
        // A finished reply whose handler has not run yet (an outer wait) is no longer watched.
        if (watch.Reply->isFinished()) continue;
        const qint64 due = watch.LastSignMs + watch.LimitMs;
        if (due <= now)
            silent.emplace_back(watch.Reply, watch.LimitMs / 1000);
        else if (nextDue < 0 || due < nextDue)
            nextDue = due;
    }
    for (const auto& [reply, seconds] : silent) StopWatching(reply);
    if (nextDue >= 0) ArmSilenceTimer(nextDue);
    const QPointer<THttpClient> self(this);
    for (const auto& [reply, seconds] : silent) {
        reply->setProperty(SilentSecondsProperty, int(seconds));
        reply->abort();
        if (!self) return; // a handler of the abort ended the client
    }
}

THttpResult THttpClient::Send(const THttpRequest& Request, QIODevice& Body)
{
    if (!IsSupported(ToUrl(Request.Url))) return Failure(QStringLiteral("Invalid URL: %1").arg(Request.ShownUrl));
    if (!Body.isWritable()) return Failure(QStringLiteral("The response body has nowhere to go."));

    const TBodySink toDevice{[&Body](const QByteArray& Piece) { return Body.write(Piece) == Piece.size(); },
                             Request.MaxBodySize};
    THttpResult result = Run(Request, toDevice);
    if (result->BodyNotStored)
        result.ErrorText = QStringLiteral("Cannot write the response body: %1").arg(Body.errorString());
    return result;
}

THttpResult THttpClient::Send(const THttpRequest& Request)
{
    if (!IsSupported(ToUrl(Request.Url))) return Failure(QStringLiteral("Invalid URL: %1").arg(Request.ShownUrl));
    QByteArray body;
    const TBodySink toArray{[&body](const QByteArray& Piece) {
                                body += Piece;
                                return true;
                            },
                            Request.MaxBodySize};
    THttpResult result = Run(Request, toArray);
    result->Body = std::move(body);
    return result;
}

void THttpClient::Disconnect()
{
    const QList<TPendingRequest*> pending = FPending; // abort() runs handlers that may change the list
    for (TPendingRequest* request : pending) {
        if (request->Reply->isFinished()) continue;
        request->Aborted = true;
        request->Reply->abort(); // emits finished at once, which ends that request's wait
    }
    std::vector<TRequestId> started;
    for (const auto& [id, request] : FStarted) started.push_back(id);
    for (const TRequestId id : started) Abort(id);
    for (QNetworkAccessManager* manager : FManagers) manager->clearConnectionCache();
}

THttpResult THttpClient::Run(const THttpRequest& Request, const TBodySink& Sink)
{
    THop hop = THop::From(Request);
    for (int redirects = 0;; ++redirects) {
        TExchange exchange = Exchange(SendHop(hop, 0), Sink);
        if (exchange.ClientGone || exchange.Location.isNull()) return exchange.Result;
        if (const TResult<> followed = hop.Next(redirects, exchange.Result->Status, exchange.Location); !followed)
            return Failure(followed.ErrorText, exchange.Result->Status);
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
    TBodyCount count;
    bool workBegun = false;
    bool draining = false;
    const auto ended = [&] { return pending.Aborted || pending.ClientGone || count.Ended(); };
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
        if (!ended() && Exceeds(ExpectedLength(*Reply), Sink.MaxSize)) fail(count.TooLarge);
    };
    const auto headerCame = [&] {
        SignOfLife(Reply);
        checkAnnounced();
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
            if (Exceeds(count.Received + piece.size(), Sink.MaxSize)) {
                fail(count.TooLarge);
                break;
            }
            count.Received += piece.size();
            if (Redirecting(*Reply)) continue;
            beginWork();
            if (ended()) break;
            if (!Sink.Take(piece)) {
                fail(count.SinkFailed);
                break;
            }
            emit Work(count.Received);
        }
        draining = false;
    };
    connect(Reply, &QNetworkReply::metaDataChanged, &loop, headerCame);
    connect(Reply, &QIODevice::readyRead, &loop, [&] {
        SignOfLife(Reply);
        drain();
    });
    connect(Reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);

    if (!Reply->isFinished()) loop.exec();
    TExchange exchange;
    if (pending.ClientGone) {
        exchange.ClientGone = true;
        exchange.Result = Failure(QStringLiteral("The connection was closed."));
        exchange.Result->Aborted = true;
        return exchange;
    }
    FPending.removeOne(&pending);
    StopWatching(Reply);

    count.Silent = SilentSeconds(*Reply) > 0;
    drain();
    if (count.SinkFailed || count.TooLarge) {
        Reply->abort();
        // The rest of the body still comes on that connection, yet the network layer would send
        // the next request on it. The connections are dropped once no outer request uses them.
        FDropConnections = true;
    }
    if (FDropConnections && FPending.isEmpty()) {
        FDropConnections = false;
        FManagers.front()->clearConnectionCache();
    }
    count.Aborted = pending.Aborted;
    const bool redirect = !ended() && Redirecting(*Reply);
    if (!redirect) {
        if (StatusOf(*Reply) != 0) beginWork(); // an empty body still has a beginning and an end
        if (workBegun) emit WorkEnd();
    }
    if (redirect) {
        exchange.Result->Status = StatusOf(*Reply);
        exchange.Location = Reply->rawHeader("Location");
    } else {
        exchange.Result = FinalResult(*Reply, count, Sink.MaxSize);
    }
    Reply->deleteLater();
    return exchange;
}

THttpClient::TRequestId THttpClient::Start(const THttpRequest& Request, TDone Done)
{
    auto started = std::make_unique<TStarted>();
    started->Id = FNextId++;
    started->Hop = THop::From(Request);
    started->MaxSize = Request.MaxBodySize;
    started->Done = std::move(Done);
    const TRequestId id = started->Id;
    if (!IsSupported(started->Hop.Url)) {
        QueueDelivery(std::move(started->Done), Failure(QStringLiteral("Invalid URL: %1").arg(Request.ShownUrl)));
        return id;
    }
    started->Manager = QuietestManager();
    ++FManagerLoad[size_t(started->Manager)];
    TStarted& request = *started;
    FStarted.emplace(id, std::move(started));
    SendStarted(request);
    return id;
}

void THttpClient::SendStarted(TStarted& Started)
{
    QNetworkReply* reply = SendHop(Started.Hop, Started.Manager);
    Started.Reply = reply;
    Started.Count = {};
    TStarted* request = &Started;
    // On a failure the reply is aborted as the last step: that finishes the request at once, and
    // its state is gone afterwards.
    const auto checkAnnounced = [this, request, reply] {
        SignOfLife(reply);
        if (request->Count.Ended() || !Exceeds(ExpectedLength(*reply), request->MaxSize)) return;
        request->Count.TooLarge = true;
        reply->abort();
    };
    const auto drain = [request, reply] {
        while (!request->Count.Ended() && reply->bytesAvailable() > 0) {
            const QByteArray piece = reply->read(std::min(reply->bytesAvailable(), ReadBufferSize));
            if (Exceeds(request->Count.Received + piece.size(), request->MaxSize)) {
                request->Count.TooLarge = true;
                reply->abort();
                return;
            }
            request->Count.Received += piece.size();
            if (Redirecting(*reply)) continue;
            if (const TResult<> taken = request->Take(piece); !taken) {
                request->SpillError = taken.ErrorText;
                request->Count.SinkFailed = true;
                reply->abort();
                return;
            }
        }
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, checkAnnounced);
    connect(reply, &QIODevice::readyRead, this, [this, reply, drain] {
        SignOfLife(reply);
        drain();
    });
    const TRequestId id = Started.Id;
    connect(reply, &QNetworkReply::finished, this, [this, id, drain] {
        if (const auto found = FStarted.find(id); found != FStarted.end() && !found->second->Count.Ended()) drain();
        StartedFinished(id);
    });
}

void THttpClient::StartedFinished(TRequestId Id)
{
    const auto found = FStarted.find(Id);
    if (found == FStarted.end()) return;
    TStarted& request = *found->second;
    QNetworkReply* reply = std::exchange(request.Reply, nullptr);
    StopWatching(reply);
    request.Count.Silent = SilentSeconds(*reply) > 0;
    reply->disconnect(this);
    reply->deleteLater();
    THttpResult result;
    if (!request.Count.Ended() && Redirecting(*reply)) {
        const TResult<> followed =
            request.Hop.Next(request.Redirects++, StatusOf(*reply), reply->rawHeader("Location"));
        if (followed) {
            request.Memory.clear();
            request.Spill.reset();
            SendStarted(request);
            return;
        }
        result = Failure(followed.ErrorText, StatusOf(*reply));
    } else {
        result = FinalResult(*reply, request.Count, request.MaxSize);
        if (result->BodyNotStored) result.ErrorText = request.SpillError;
        // Also the body of an error status: it may say why (a refused key, for instance).
        if (!request.Count.Ended()) result->Body = request.Body();
    }
    --FManagerLoad[size_t(request.Manager)];
    QueueDelivery(std::move(request.Done), std::move(result));
    FStarted.erase(found);
}

void THttpClient::Abort(TRequestId Id)
{
    const auto found = FStarted.find(Id);
    if (found == FStarted.end() || !found->second->Reply) return;
    found->second->Count.Aborted = true;
    found->second->Reply->abort(); // finishes at once
}

void THttpClient::QueueDelivery(TDone Done, THttpResult Result)
{
    // One posted call hands on every result that came before it runs, in the order they came.
    FDelivery.emplace_back(std::move(Done), std::move(Result));
    if (FDelivery.size() == 1) QMetaObject::invokeMethod(this, &THttpClient::Deliver, Qt::QueuedConnection);
}

void THttpClient::Deliver()
{
    std::vector<std::pair<TDone, THttpResult>> ready;
    ready.swap(FDelivery);
    for (auto& [done, result] : ready)
        if (done) done(std::move(result));
}

QString NoAnswerText(int Seconds)
{
    return QStringLiteral("No answer within %1.").arg(CountText(Seconds, "second", "seconds"));
}
