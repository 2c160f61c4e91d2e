#pragma once
// A blocking HTTP client over QNetworkAccessManager. A request waits in a nested event loop, which
// is where window messages are processed while it blocks; Disconnect() (from a handler that runs
// during that wait) makes the pending request fail at once.
//
// Fixed request settings: Accept "text/html, */*", User-Agent
// "Mozilla/4.0 (compatible; MSIE 5.5; Windows NT 4.0)", Accept-Language "en,*" whatever the desktop's
// language, Content-Type "text/html" on requests
// without a body, at most 15 redirects in a row (never from https down to http), cookies kept in
// memory for the client's life, no read time-out. The standard proxy variables (http_proxy,
// https_proxy, no_proxy) are honoured.
//
// Memory stays bounded whatever the server sends: the network layer holds at most a small read
// buffer of a reply (a fast sender is slowed down by TCP instead of filling memory), the body is
// handed on in small pieces as it arrives, and a request may cap the body's size.
//
// Re-entrancy: a request started by a handler that runs during another request's wait is served
// in its own nested wait; the outer request goes on once it has returned. Progress signals of the
// two may then interleave, and Disconnect() ends both.

#include "util/HttpRequest.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <functional>

class QIODevice;
class QNetworkAccessManager;
class QNetworkReply;
class QUrl;

struct THttpResult {
    bool Ok = false;            // a final status 200..299 and the whole body received
    int Status = 0;             // final HTTP status, 0 when no response arrived
    bool Aborted = false;       // ended by Disconnect()
    bool BodyNotStored = false; // the device given for the body refused a write
    bool TooLarge = false;      // the body (announced or received) passed the request's size cap
    QString ErrorText;          // why it failed, for status texts and messages
    explicit operator bool() const { return Ok; }
};

class THttpClient : public QObject {
    Q_OBJECT
public:
    explicit THttpClient(QObject* Parent = nullptr);
    ~THttpClient() override;

    // Extra header fields sent with every following request (e.g. Pragma, Cache-Control). Setting
    // a name again replaces its value (names compare without regard to case); an empty value
    // removes the field.
    void SetRequestHeader(const QByteArray& Name, const QByteArray& Value);

    // GET Url, writing the response body into Body in small pieces as it arrives. A body larger
    // than MaxBodySize bytes (NoBodySizeLimit: no cap) fails the request with TooLarge set; what
    // arrived until then may already be in Body.
    THttpResult Get(const QByteArray& Url, QIODevice& Body, qint64 MaxBodySize = NoBodySizeLimit);
    // POST Content (sent with ContentType and its length); the response body goes into Response,
    // capped like a GET's.
    THttpResult Post(const QByteArray& Url, const QByteArray& ContentType, const QByteArray& Content,
                     QByteArray& Response, qint64 MaxBodySize = NoBodySizeLimit);

    // Ends a pending request (it then fails with Aborted set) and drops kept-alive connections,
    // so the next request opens a new connection. Safe to call at any time, also twice.
    void Disconnect();

signals:
    // Progress of the response body: begin (expected total, -1 when unknown), work (received so
    // far), end. Handlers may process window messages and call Disconnect().
    void WorkBegin(qint64 ExpectedTotal);
    void Work(qint64 Transferred);
    void WorkEnd();

private:
    struct TPendingRequest;
    struct TRequest;
    struct TExchange;
    struct TBodySink {
        // Takes the next piece of the body; false when it cannot be stored.
        std::function<bool(const QByteArray&)> Take;
        qint64 MaxSize = NoBodySizeLimit;
    };

    QNetworkReply* Send(const TRequest& Request);
    // Sends Request and follows its redirects; the final response's body goes to Sink.
    THttpResult Run(TRequest Request, const TBodySink& Sink);
    // Waits for one response.
    TExchange Exchange(QNetworkReply* Reply, const TBodySink& Sink);

    QNetworkAccessManager* FManager;
    QList<TPendingRequest*> FPending; // innermost last; more than one only when requests nest
    QList<QPair<QByteArray, QByteArray>> FExtraHeaders;
    bool FDropConnections = false; // a reply was cut off; its connection must not be used again
};
