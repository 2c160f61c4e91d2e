#pragma once
// The one HTTP client layer of the program: every request (search pages, profile questions, news,
// the update descriptor) is a THttpRequest value sent here, over QNetworkAccessManager.
//
// Two ways to wait for the answer, with the same rules:
// - Send() blocks in a nested event loop, which is where window messages are processed while it
//   waits; Disconnect() (from a handler that runs during that wait) makes it fail at once. It
//   reports the body's progress through WorkBegin/Work/WorkEnd.
// - Start() returns at once; the result is handed to the given function later, from the event
//   loop (never from inside another call of this client). Up to 16 requests to one host are in
//   flight at once (Qt opens at most six connections per host and manager, so the client keeps
//   as many managers as it needs; they share the cookies).
//
// Fixed request settings: Accept "text/html, */*", User-Agent
// "Mozilla/4.0 (compatible; MSIE 5.5; Windows NT 4.0)", Accept-Language "en,*" whatever the desktop's
// language, Content-Type "text/html" on requests without a body (the request's own type on a
// POST), at most 15 redirects in a row (never from https down to http; a request that carries a
// secret follows none to another scheme, host or port), cookies kept in memory for the client's
// life. No read time-out unless the request sets one (THttpRequest::ReadTimeoutSeconds: engine
// profiles do; search pages, news and the update check wait as they always have). The standard
// proxy variables (http_proxy, https_proxy, no_proxy) are honoured.
//
// Memory stays bounded whatever the server sends: the network layer holds at most a small read
// buffer of a reply (a fast sender is slowed down by TCP instead of filling memory), the body is
// handed on in small pieces as it arrives, its size is checked against the request's cap both as
// announced and as counted, and a body Start() keeps goes to a temporary file once it is no longer
// small.
//
// Re-entrancy: a request started by a handler that runs during another request's wait is served
// in its own nested wait; the outer request goes on once it has returned. Progress signals of the
// two may then interleave, and Disconnect() ends both.
//
// Dropped connections: Qt re-sends a request whose connection closed before any answer came (a
// kept-alive connection the server had closed, or one dropped at once), up to three times; there
// is no public switch for it. The client adds no attempts of its own: such a request fails with
// DroppedText.

#include "util/HttpRequest.h"
#include "util/Result.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QIODevice;
class QNetworkAccessManager;
class QNetworkCookieJar;
class QNetworkReply;
class QTimer;
class QUrl;

inline constexpr char DroppedText[] = "The connection was closed without an answer.";
// Why a request that went its read time-out without a byte failed: "No answer within 60 seconds."
QString NoAnswerText(int Seconds);

// The answer to one request, from the transport to the cell: the final status, the body (for
// requests whose body is kept in memory) and, when it failed, why. Ok is a final status 200..299
// and the whole body received; a failure keeps all of this too (the status and body of an error
// answer, the flags below) for callers to tell failures apart.
struct THttpAnswer {
    int Status = 0;             // final HTTP status, 0 when no response arrived
    bool Aborted = false;       // ended by Disconnect() or Abort()
    bool BodyNotStored = false; // the device given for the body refused a write
    bool TooLarge = false;      // the body (announced or received) passed the request's size cap
    bool TimedOut = false;      // no byte came for the request's ReadTimeoutSeconds
    QByteArray RetryAfter;      // the final response's Retry-After field as sent, empty when none
    QByteArray Body;            // the body (also of an error status), for Start() and for Send() without a device
};
using THttpResult = TResult<THttpAnswer>;

class THttpClient : public QObject {
    Q_OBJECT
public:
    using TDone = std::function<void(THttpResult)>;
    using TRequestId = quint64;

    explicit THttpClient(QObject* Parent = nullptr);
    ~THttpClient() override;

    // Sends Request and waits, writing the final response's body into Body in small pieces as it
    // arrives. A body larger than Request.MaxBodySize fails the request with TooLarge set; what
    // arrived until then may already be in Body.
    THttpResult Send(const THttpRequest& Request, QIODevice& Body);
    // The same with the body kept in the result.
    THttpResult Send(const THttpRequest& Request);

    // Starts Request without waiting; Done receives the result (body in THttpResult::Body) once,
    // from the event loop, also when the request is aborted.
    TRequestId Start(const THttpRequest& Request, TDone Done);
    // Ends a started request at once (its result has Aborted set); nothing for an unknown id.
    void Abort(TRequestId Id);

    // Ends every pending request, waiting or started (they then fail with Aborted set), and drops
    // kept-alive connections, so the next request opens a new connection. Safe at any time.
    void Disconnect();

signals:
    // Progress of the response body of Send(): begin (expected total, -1 when unknown), work
    // (received so far), end. Handlers may process window messages and call Disconnect().
    void WorkBegin(qint64 ExpectedTotal);
    void Work(qint64 Transferred);
    void WorkEnd();

private:
    struct TPendingRequest;
    struct THop;
    struct TExchange;
    struct TStarted;
    struct TBodySink {
        // Takes the next piece of the body; false when it cannot be stored.
        std::function<bool(const QByteArray&)> Take;
        qint64 MaxSize = NoBodySizeLimit;
    };

    QNetworkReply* SendHop(const THop& Hop, int Manager);
    // Sends Request and follows its redirects; the final response's body goes to Sink.
    THttpResult Run(const THttpRequest& Request, const TBodySink& Sink);
    // Waits for one response.
    TExchange Exchange(QNetworkReply* Reply, const TBodySink& Sink);
    void SendStarted(TStarted& Started);
    // The read time-outs: one timer for every reply that has one, due at the earliest end of a
    // silence; a sign of life only moves that reply's end on.
    void WatchForSilence(QNetworkReply* Reply, int Seconds);
    void SignOfLife(const QNetworkReply* Reply);
    void StopWatching(const QNetworkReply* Reply);
    void EndSilentReplies();
    void ArmSilenceTimer(qint64 DueMs);
    void StartedFinished(TRequestId Id);
    void QueueDelivery(TDone Done, THttpResult Result);
    void Deliver();
    int QuietestManager();

    std::vector<QNetworkAccessManager*> FManagers; // the first serves Send()
    std::vector<int> FManagerLoad;                 // started requests per manager
    QNetworkCookieJar* FCookies;
    QList<TPendingRequest*> FPending; // innermost last; more than one only when requests nest
    bool FDropConnections = false;    // a reply was cut off; its connection must not be used again
    std::map<TRequestId, std::unique_ptr<TStarted>> FStarted;
    std::vector<std::pair<TDone, THttpResult>> FDelivery; // results waiting to be handed on
    TRequestId FNextId = 1;
    struct TSilenceWatch {
        QNetworkReply* Reply;
        qint64 LimitMs;
        qint64 LastSignMs; // on FSilenceClock
    };
    std::vector<TSilenceWatch> FSilenceWatches;
    QTimer* FSilenceTimer;
    QElapsedTimer FSilenceClock;
    qint64 FSilenceDueMs = 0; // when FSilenceTimer fires, while it is active
};
