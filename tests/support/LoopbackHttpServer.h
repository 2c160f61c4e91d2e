#pragma once
// A scriptable HTTP/1.1 server on 127.0.0.1 for network tests. It lives in the test's thread and is
// served by whatever event loop runs there, typically the nested wait of the client under test.
//
// Answers come, in this order of precedence, from the handler (SetHandler), from a response fixed
// for the request's path (Route), or from the queue (Enqueue); a request that none of them answers
// gets 404. Every request is recorded with all its raw bytes and the number of its connection.
//
//     LoopbackHttpServer server;
//     server.Enqueue(LoopbackHttpServer::Response::Ok("hello").WithCookie("id=1"));
//     client.Send(GetRequest(server.Url("/page"), NoBodySizeLimit), buffer);
//     QCOMPARE(server.Requests().at(0).Target, "/page");

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>

#include <deque>
#include <functional>
#include <memory>

class QTcpSocket;

class LoopbackHttpServer : public QObject {
    Q_OBJECT
public:
    using HeaderList = QList<QPair<QByteArray, QByteArray>>;

    struct RawRequest {
        QByteArray Raw; // every byte of the request: request line, header fields, blank line, body
        QByteArray Method;
        QByteArray Target; // as on the request line: a path, or an absolute URI when sent to a proxy
        QByteArray Version;
        HeaderList Headers; // in the order received
        QByteArray Body;
        int Connection = 0; // 1 for the first connection the server accepted, then 2, ...

        // The first value of a header field (names compare without regard to case); empty if absent.
        QByteArray Header(const QByteArray& Name) const;
        bool HasHeader(const QByteArray& Name) const;
        // Target without query and without scheme and host.
        QByteArray Path() const;
    };

    struct Response {
        int Status = 200;
        QByteArray Reason;  // empty: the usual phrase for Status
        HeaderList Headers; // sent as given, after the status line
        QByteArray Body;
        bool Chunked = false;   // Transfer-Encoding: chunked instead of Content-Length
        bool NoLength = false;  // neither: the body ends when the server closes the connection
        bool Close = false;     // send Connection: close and close after the response
        int DelayMs = 0;        // wait this long before answering
        bool Stall = false;     // never answer; the connection stays open until the client goes
        qint64 StallAfter = -1; // send the header and this many body bytes, then nothing more
        qint64 DropAfter = -1;  // send the header and this many body bytes, then close
        // Send Body over and over without end, as fast as the client takes it (chunked when
        // Chunked, otherwise without a length). Body must not be empty.
        bool Endless = false;
        bool HangUp = false; // close the connection without any answer
        int TrickleMs = 0;   // send the body one byte at a time, pausing this long after each

        static Response Ok(QByteArray Body = {});
        static Response Error(int Status, QByteArray Body = {});
        static Response Redirect(QByteArray Location, int Status = 302);
        static Response Stalled();
        static Response HungUp();
        static Response EndlessBody(QByteArray Piece = QByteArray(64 * 1024, 'x'));
        Response& WithHeader(QByteArray Name, QByteArray Value);
        Response& WithCookie(QByteArray SetCookieValue);
    };
    using Handler = std::function<Response(const RawRequest&)>;

    // A certificate for 127.0.0.1 and its private key, for a server that speaks HTTPS.
    struct TlsIdentity {
        QSslCertificate Certificate;
        QSslKey Key;
    };

    explicit LoopbackHttpServer(QObject* Parent = nullptr);
    // Speaks HTTPS with Identity (clients must trust its certificate, e.g. in the default
    // QSslConfiguration of the test).
    explicit LoopbackHttpServer(const TlsIdentity& Identity, QObject* Parent = nullptr);
    ~LoopbackHttpServer() override;

    bool IsListening() const { return FServer->isListening(); }
    quint16 Port() const { return FServer->serverPort(); }
    // "http://127.0.0.1:<port>" (https for a TLS server) followed by PathAndQuery.
    QByteArray Url(const QByteArray& PathAndQuery = "/") const;

    void Enqueue(Response Answer);
    void Route(const QByteArray& Path, Response Answer); // answers every request to Path
    void SetHandler(Handler Answer);

    const QList<RawRequest>& Requests() const { return FRequests; }
    int ConnectionCount() const { return FConnectionCount; }
    // Connections the client has not closed yet.
    int OpenConnections() const;
    void ClearRequests() { FRequests.clear(); }

signals:
    void RequestReceived(const LoopbackHttpServer::RawRequest& Request);

private:
    struct Connection;

    void Accept();
    void ReadFrom(Connection& Conn);
    bool TakeRequest(Connection& Conn, RawRequest& Request);
    Response AnswerFor(const RawRequest& Request);
    void StartAnswer(Connection& Conn, const Response& Answer);
    void Pump(Connection& Conn);
    void FinishAnswer(Connection& Conn);
    Connection* Find(QTcpSocket* Socket) const;
    void Forget(QTcpSocket* Socket);

    std::unique_ptr<QTcpServer> FServer;
    bool FTls = false;
    std::deque<Response> FQueue;
    QMap<QByteArray, Response> FRoutes;
    Handler FHandler;
    QList<RawRequest> FRequests;
    QList<Connection*> FConnections;
    int FConnectionCount = 0;
};
