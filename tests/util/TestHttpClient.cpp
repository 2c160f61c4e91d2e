#include "util/HttpClient.h"

#include "CountingDevice.h"
#include "LoopbackHttpServer.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>

using Response = LoopbackHttpServer::Response;
Q_DECLARE_METATYPE(LoopbackHttpServer::Response)

namespace {

// A device whose writes fail, as a full disk would.
class FailingDevice : public QIODevice {
public:
    FailingDevice() { open(QIODevice::WriteOnly); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64) override
    {
        setErrorString(QStringLiteral("No space left on device"));
        return -1;
    }
};

// Bytes that do not compress: their deflated form is longer than they are.
QByteArray Incompressible()
{
    QByteArray data(1000, Qt::Uninitialized);
    quint32 state = 12345;
    for (char& byte : data) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 24);
    }
    return data;
}

QByteArray Pattern(qint64 Size)
{
    QByteArray data(Size, Qt::Uninitialized);
    for (qint64 i = 0; i < Size; ++i) data[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return data;
}

// A port on which nothing listens.
quint16 ClosedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

struct GetOutcome {
    THttpResult Result;
    QByteArray Body;
};

// A GET of Url with its body written into Body, and a POST of Content with its answer kept in
// Response: the requests of the program without a secret, with the extra header fields Headers.
THttpResult Get(THttpClient& Client, const QByteArray& Url, QIODevice& Body, qint64 MaxBodySize = NoBodySizeLimit,
                const QList<QPair<QByteArray, QByteArray>>& Headers = {})
{
    THttpRequest request = GetRequest(Url, MaxBodySize);
    request.Headers = Headers;
    return Client.Send(request, Body);
}

THttpResult Post(THttpClient& Client, const QByteArray& Url, const QByteArray& ContentType, const QByteArray& Content,
                 QByteArray& Response, qint64 MaxBodySize = NoBodySizeLimit,
                 const QList<QPair<QByteArray, QByteArray>>& Headers = {})
{
    THttpRequest request = PostRequest(Url, ContentType, Content, MaxBodySize);
    request.Headers = Headers;
    THttpResult result = Client.Send(request);
    Response = std::move(result->Body);
    return result;
}

GetOutcome GetInto(THttpClient& Client, const QByteArray& Url, const QList<QPair<QByteArray, QByteArray>>& Headers = {})
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    GetOutcome outcome{Get(Client, Url, buffer, NoBodySizeLimit, Headers), {}};
    outcome.Body = buffer.data();
    return outcome;
}

} // namespace

class TestHttpClient : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void getSendsFixedRequestSettings();
    void urlBytesReachTheServerUnchanged();
    void postSendsBodyWithTypeAndLength();
    void cookiesOfOneResponseGoWithTheNext_data();
    void cookiesOfOneResponseGoWithTheNext();
    void disconnectMakesTheNextRequestUseANewConnection_data();
    void disconnectMakesTheNextRequestUseANewConnection();
    void outcomes_data();
    void outcomes();
    void redirectKeepsSettingsAndChoosesTheMethod_data();
    void redirectKeepsSettingsAndChoosesTheMethod();
    void connectionRefusedFails();
    void secretFollowsNoRedirectToAnotherOrigin_data();
    void secretFollowsNoRedirectToAnotherOrigin();
    void startedRequestsKeepTheRules_data();
    void startedRequestsKeepTheRules();
    void startedRequestsEndAtDisconnect();
    void readTimeOutEndsASilentRequest_data();
    void readTimeOutEndsASilentRequest();
    void readTimeOutsOfRequestsAtOnce_data();
    void readTimeOutsOfRequestsAtOnce();
    void invalidUrlFailsWithoutRequest_data();
    void invalidUrlFailsWithoutRequest();
    void disconnectDuringWaitEndsTheRequest_data();
    void disconnectDuringWaitEndsTheRequest();
    void disconnectWhenIdleIsHarmless();
    void progressSignalsComeInOrder_data();
    void progressSignalsComeInOrder();
    void largeBodyIsStreamedIntoTheDevice();
    void bodyOverTheCapFails_data();
    void bodyOverTheCapFails();
    void disconnectDuringEndlessBodyEndsTheRequest_data();
    void disconnectDuringEndlessBodyEndsTheRequest();
    void failingDeviceFailsTheRequest();
    void startedBodyThatCannotBeKeptFails_data();
    void startedBodyThatCannotBeKeptFails();
    void nestedRequestIsServed();
    void clientDestroyedDuringWait();
    void proxyFromEnvironment_data();
    void proxyFromEnvironment();

private:
    std::unique_ptr<LoopbackHttpServer> FServer;
    std::unique_ptr<THttpClient> FClient;
};

void TestHttpClient::initTestCase()
{
    // The tests talk to 127.0.0.1 only; a proxy of the machine must not come between.
    for (const char* name :
         {"http_proxy", "https_proxy", "no_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "NO_PROXY", "ALL_PROXY"})
        qunsetenv(name);
}

void TestHttpClient::init()
{
    FServer = std::make_unique<LoopbackHttpServer>();
    QVERIFY(FServer->IsListening());
    FClient = std::make_unique<THttpClient>();
}

void TestHttpClient::cleanup()
{
    if (QTest::currentTestFailed()) // what the server saw helps to tell a client fault from a script fault
        for (const auto& request : FServer->Requests())
            qInfo("connection %d: %s", request.Connection, request.Raw.left(request.Raw.indexOf('\r')).constData());
    FClient.reset();
    FServer.reset();
}

void TestHttpClient::getSendsFixedRequestSettings()
{
    FServer->Enqueue(Response::Ok("page"));
    const GetOutcome got = GetInto(*FClient, FServer->Url("/search?q=a+b&num=10"), SearchRequestHeaders);
    QVERIFY2(got.Result.Ok, qPrintable(got.Result.ErrorText));
    QCOMPARE(got.Result->Status, 200);
    QCOMPARE(got.Body, QByteArray("page"));

    QCOMPARE(FServer->Requests().size(), 1);
    const LoopbackHttpServer::RawRequest& request = FServer->Requests().at(0);
    QVERIFY2(request.Raw.startsWith("GET /search?q=a+b&num=10 HTTP/1.1\r\n"), request.Raw.constData());
    const QList<QPair<QByteArray, QByteArray>> expected = {
        {"Host", "127.0.0.1:" + QByteArray::number(FServer->Port())},
        {"Accept", "text/html, */*"},
        {"User-Agent", "Mozilla/4.0 (compatible; MSIE 5.5; Windows NT 4.0)"},
        {"Accept-Language", "en,*"}, // whatever the desktop's language (this test runs under German)
        {"Content-Type", "text/html"},
        {"Pragma", "no-cache"},
        {"Cache-Control", "no-cache"},
    };
    for (const auto& field : expected) {
        const QByteArray& name = field.first; // a plain reference: clang 14 cannot capture a structured binding
        QCOMPARE(request.Header(name), field.second);
        QCOMPARE(std::count_if(request.Headers.begin(), request.Headers.end(),
                               [&](const auto& Field) { return Field.first.compare(name, Qt::CaseInsensitive) == 0; }),
                 1);
    }
    QVERIFY(!request.HasHeader("Cookie"));
    QVERIFY(request.Body.isEmpty());
}

void TestHttpClient::urlBytesReachTheServerUnchanged()
{
    FServer->Enqueue(Response::Ok());
    QVERIFY(GetInto(*FClient, FServer->Url("/search?q=caf\xE9 bar%2B")).Result.Ok);
    QCOMPARE(FServer->Requests().at(0).Target, QByteArray("/search?q=caf%E9%20bar%2B"));
}

void TestHttpClient::postSendsBodyWithTypeAndLength()
{
    const QByteArray boundary = "--------121326154501123";
    QByteArray content = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"something\"\r\n\r\n\r\n";
    content += QByteArray("\0\xAF\xFF binary", 10) + "\r\n--" + boundary + "--\r\n";
    const QByteArray type = "multipart/form-data; boundary=" + boundary;
    FServer->Enqueue(Response::Ok("a^b\xAFOK"));

    QByteArray answer = "stale";
    const THttpResult result = Post(*FClient, FServer->Url("/getlastnews.php"), type, content, answer);
    QVERIFY2(result.Ok, qPrintable(result.ErrorText));
    QCOMPARE(answer, QByteArray("a^b\xAFOK"));

    const LoopbackHttpServer::RawRequest& request = FServer->Requests().at(0);
    QVERIFY(request.Raw.startsWith("POST /getlastnews.php HTTP/1.1\r\n"));
    QCOMPARE(request.Header("Content-Type"), type);
    QCOMPARE(request.Header("Content-Length"), QByteArray::number(content.size()));
    QCOMPARE(request.Header("User-Agent"), QByteArray("Mozilla/4.0 (compatible; MSIE 5.5; Windows NT 4.0)"));
    QCOMPARE(request.Header("Accept"), QByteArray("text/html, */*"));
    QCOMPARE(request.Body, content);
    QVERIFY(request.Raw.endsWith("\r\n\r\n" + content));
}

void TestHttpClient::cookiesOfOneResponseGoWithTheNext_data()
{
    QTest::addColumn<bool>("setOnRedirect");
    QTest::newRow("set by a page") << false;
    QTest::newRow("set by a redirect") << true;
}

void TestHttpClient::cookiesOfOneResponseGoWithTheNext()
{
    QFETCH(bool, setOnRedirect);
    if (setOnRedirect) {
        FServer->Enqueue(Response::Redirect("/landing").WithCookie("sid=abc123; Path=/"));
        FServer->Enqueue(Response::Ok("landing"));
    } else {
        FServer->Enqueue(Response::Ok("first").WithCookie("sid=abc123; Path=/"));
    }
    FServer->Enqueue(Response::Ok("second"));

    const GetOutcome first = GetInto(*FClient, FServer->Url("/first"));
    QVERIFY2(first.Result.Ok, qPrintable(first.Result.ErrorText));
    FClient->Disconnect(); // cookies outlive the connection
    const GetOutcome second = GetInto(*FClient, FServer->Url("/second"));
    QVERIFY2(second.Result.Ok, qPrintable(second.Result.ErrorText));

    const auto& requests = FServer->Requests();
    QVERIFY(!requests.first().HasHeader("Cookie"));
    if (setOnRedirect) QCOMPARE(requests.at(1).Header("Cookie"), QByteArray("sid=abc123"));
    QCOMPARE(requests.last().Header("Cookie"), QByteArray("sid=abc123"));
}

void TestHttpClient::disconnectMakesTheNextRequestUseANewConnection_data()
{
    QTest::addColumn<bool>("disconnect");
    QTest::addColumn<int>("secondConnection");
    QTest::newRow("kept alive") << false << 1;
    QTest::newRow("disconnected") << true << 2;
}

void TestHttpClient::disconnectMakesTheNextRequestUseANewConnection()
{
    QFETCH(bool, disconnect);
    QFETCH(int, secondConnection);
    FServer->Enqueue(Response::Ok("one"));
    FServer->Enqueue(Response::Ok("two"));
    QVERIFY(GetInto(*FClient, FServer->Url("/1")).Result.Ok);
    if (disconnect) FClient->Disconnect();
    QVERIFY(GetInto(*FClient, FServer->Url("/2")).Result.Ok);
    QCOMPARE(FServer->Requests().at(0).Connection, 1);
    QCOMPARE(FServer->Requests().at(1).Connection, secondConnection);
    if (disconnect) QTRY_COMPARE(FServer->OpenConnections(), 1); // the first one was closed
}

void TestHttpClient::outcomes_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("errorPart");

    QTest::newRow("200") << QByteArray("/page") << true << 200 << QByteArray("hello") << QString();
    QTest::newRow("204 empty") << QByteArray("/empty") << true << 204 << QByteArray() << QString();
    QTest::newRow("chunked") << QByteArray("/chunked") << true << 200 << Pattern(200000) << QString();
    QTest::newRow("deflated") << QByteArray("/deflated") << true << 200 << Incompressible() << QString();
    QTest::newRow("ends at close") << QByteArray("/nolength") << true << 200 << QByteArray("till close") << QString();
    QTest::newRow("404") << QByteArray("/missing") << false << 404 << QByteArray("nothing here") << "404";
    QTest::newRow("500") << QByteArray("/broken") << false << 500 << QByteArray() << "500";
    QTest::newRow("15 redirects") << QByteArray("/hop/15") << true << 200 << QByteArray("arrived") << QString();
    QTest::newRow("16 redirects") << QByteArray("/hop/16") << false << 302 << QByteArray() << "redirects";
    QTest::newRow("redirect loop") << QByteArray("/loop") << false << 302 << QByteArray() << "redirects";
    QTest::newRow("dropped mid-body") << QByteArray("/dropped") << false << 200 << QByteArray() << QString();
}

void TestHttpClient::outcomes()
{
    QFETCH(QByteArray, path);
    QFETCH(bool, ok);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, errorPart);

    FServer->SetHandler([](const LoopbackHttpServer::RawRequest& Request) {
        const QByteArray path = Request.Path();
        if (path.startsWith("/hop/")) {
            const int left = path.mid(5).toInt();
            return left == 0 ? Response::Ok("arrived") : Response::Redirect("/hop/" + QByteArray::number(left - 1));
        }
        if (path == "/page") return Response::Ok("hello");
        if (path == "/empty") return Response::Error(204);
        if (path == "/deflated") // zlib stream without qCompress's length prefix
            return Response::Ok(qCompress(Incompressible()).mid(4)).WithHeader("Content-Encoding", "deflate");
        if (path == "/missing") return Response::Error(404, "nothing here");
        if (path == "/broken") return Response::Error(500).WithHeader("Connection", "close");
        if (path == "/loop") return Response::Redirect("/loop");
        Response answer = Response::Ok(path == "/chunked" ? Pattern(200000) : Pattern(100000));
        if (path == "/nolength") {
            answer.Body = "till close";
            answer.NoLength = true;
        }
        answer.Chunked = path == "/chunked";
        if (path == "/dropped") answer.DropAfter = 5000;
        return answer;
    });

    const GetOutcome got = GetInto(*FClient, FServer->Url(path));
    QCOMPARE(got.Result.Ok, ok);
    QCOMPARE(bool(got.Result), ok);
    QCOMPARE(got.Result->Status, status);
    QVERIFY(!got.Result->Aborted);
    if (ok) {
        QVERIFY(got.Result.ErrorText.isEmpty());
        QCOMPARE(got.Body, body);
    } else {
        QVERIFY(!got.Result.ErrorText.isEmpty());
        QVERIFY2(got.Result.ErrorText.contains(errorPart), qPrintable(got.Result.ErrorText));
    }
}

void TestHttpClient::redirectKeepsSettingsAndChoosesTheMethod_data()
{
    QTest::addColumn<bool>("post");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("nextMethod");
    QTest::newRow("GET 302") << false << 302 << QByteArray("GET");
    QTest::newRow("POST 302") << true << 302 << QByteArray("GET");
    QTest::newRow("POST 303") << true << 303 << QByteArray("GET");
    QTest::newRow("POST 307") << true << 307 << QByteArray("POST");
    QTest::newRow("POST 308") << true << 308 << QByteArray("POST");
}

void TestHttpClient::redirectKeepsSettingsAndChoosesTheMethod()
{
    QFETCH(bool, post);
    QFETCH(int, status);
    QFETCH(QByteArray, nextMethod);
    Response redirect = Response::Redirect(FServer->Url("/moved?x=1"), status);
    redirect.Body = "gone"; // the redirect's own body must not reach the caller
    FServer->Enqueue(redirect);
    FServer->Enqueue(Response::Ok("final"));
    const QList<QPair<QByteArray, QByteArray>> pragma = {{"Pragma", "no-cache"}};

    QByteArray answer;
    if (post) {
        const THttpResult result =
            Post(*FClient, FServer->Url("/form"), "application/x-test", "a=1", answer, NoBodySizeLimit, pragma);
        QVERIFY2(result.Ok, qPrintable(result.ErrorText));
    } else {
        const GetOutcome got = GetInto(*FClient, FServer->Url("/form"), pragma);
        QVERIFY2(got.Result.Ok, qPrintable(got.Result.ErrorText));
        answer = got.Body;
    }
    QCOMPARE(answer, QByteArray("final"));
    QCOMPARE(FServer->Requests().size(), 2);
    const LoopbackHttpServer::RawRequest& next = FServer->Requests().at(1);
    QCOMPARE(next.Method, nextMethod);
    QCOMPARE(next.Target, QByteArray("/moved?x=1"));
    QCOMPARE(next.Header("Pragma"), QByteArray("no-cache"));
    QCOMPARE(next.Header("User-Agent"), QByteArray("Mozilla/4.0 (compatible; MSIE 5.5; Windows NT 4.0)"));
    const bool repeatsPost = nextMethod == "POST";
    QCOMPARE(next.Header("Content-Type"), repeatsPost ? QByteArray("application/x-test") : QByteArray("text/html"));
    QCOMPARE(next.Body, repeatsPost ? QByteArray("a=1") : QByteArray());
}

void TestHttpClient::secretFollowsNoRedirectToAnotherOrigin_data()
{
    QTest::addColumn<bool>("secret");
    QTest::addColumn<bool>("otherPort");
    QTest::addColumn<bool>("followed");
    QTest::newRow("secret, same host and port") << true << false << true;
    QTest::newRow("secret, another port") << true << true << false;
    QTest::newRow("no secret, another port") << false << true << true;
}

void TestHttpClient::secretFollowsNoRedirectToAnotherOrigin()
{
    QFETCH(bool, secret);
    QFETCH(bool, otherPort);
    QFETCH(bool, followed);
    LoopbackHttpServer other;
    other.SetHandler([](const auto&) { return Response::Ok("there"); });
    const QByteArray target = "/next?key=s3cret";
    FServer->SetHandler([&](const LoopbackHttpServer::RawRequest& Request) {
        if (Request.Path() == "/next") return Response::Ok("here");
        return Response::Redirect(otherPort ? other.Url(target) : FServer->Url(target), 307);
    });

    // The same rule whether the request waits (Send) or is started.
    for (const bool started : {false, true}) {
        THttpRequest request = GetRequest(FServer->Url("/ask?key=s3cret"), NoBodySizeLimit);
        request.CarriesSecret = secret;
        THttpResult result;
        if (started) {
            bool done = false;
            FClient->Start(request, [&](THttpResult Result) {
                result = std::move(Result);
                done = true;
            });
            QTRY_VERIFY(done);
        } else {
            result = FClient->Send(request);
        }
        QCOMPARE(result.Ok, followed);
        if (followed) {
            QCOMPARE(result->Body, QByteArray(otherPort ? "there" : "here"));
        } else {
            QVERIFY2(result.ErrorText.contains("another host") && !result.ErrorText.contains("s3cret"),
                     qPrintable(result.ErrorText));
            QCOMPARE(other.Requests().size(), 0); // the secret never reached it
        }
    }
}

void TestHttpClient::startedRequestsKeepTheRules_data()
{
    QTest::addColumn<Response>("answer");
    QTest::addColumn<qint64>("cap");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("small body") << Response::Ok("hello") << qint64(100) << true << QByteArray("hello");
    QTest::newRow("body beyond the in-memory part")
        << Response::Ok(Pattern(1000000)) << qint64(2000000) << true << Pattern(1000000);
    QTest::newRow("counted over the cap") << Response::EndlessBody() << qint64(1000000) << false << QByteArray();
    Response announced = Response::Ok("x");
    announced.NoLength = true;
    announced.StallAfter = 0;
    announced.WithHeader("Content-Length", "1000001");
    QTest::newRow("announced over the cap") << announced << qint64(1000000) << false << QByteArray();
    QTest::newRow("error status") << Response::Error(503) << qint64(100) << false << QByteArray();
    QTest::newRow("closed without an answer") << Response::HungUp() << qint64(100) << false << QByteArray();
}

void TestHttpClient::startedRequestsKeepTheRules()
{
    QFETCH(Response, answer);
    QFETCH(qint64, cap);
    QFETCH(bool, ok);
    QFETCH(QByteArray, body);
    FServer->SetHandler([&](const auto&) { return answer; });
    THttpRequest request = PostRequest(FServer->Url("/ask"), "application/json", "{}", cap);
    THttpResult result;
    bool done = false;
    FClient->Start(request, [&](THttpResult Result) {
        result = std::move(Result);
        done = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(done, 20000);
    QCOMPARE(result.Ok, ok);
    if (ok) QCOMPARE(result->Body, body);
    const QString why = result.ErrorText;
    if (answer.Endless || answer.StallAfter == 0) QVERIFY2(result->TooLarge, qPrintable(why));
    if (answer.HangUp) QCOMPARE(why, QString::fromLatin1(DroppedText));
    const LoopbackHttpServer::RawRequest& sent = FServer->Requests().first();
    QCOMPARE(sent.Header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(sent.Header("Accept-Language"), QByteArray("en,*"));
    QCOMPARE(sent.Body, QByteArray("{}"));
}

void TestHttpClient::startedRequestsEndAtDisconnect()
{
    // Sixteen at once to one host: every one reaches the server, and Disconnect ends them all.
    FServer->SetHandler([](const auto&) { return Response::Stalled(); });
    int aborted = 0;
    for (int i = 0; i < 16; ++i)
        FClient->Start(GetRequest(FServer->Url("/wait"), NoBodySizeLimit),
                       [&](const THttpResult& Result) { aborted += Result->Aborted ? 1 : 0; });
    QTRY_COMPARE(FServer->Requests().size(), 16);
    FClient->Disconnect();
    QTRY_COMPARE(aborted, 16);
}

void TestHttpClient::readTimeOutEndsASilentRequest_data()
{
    QTest::addColumn<Response>("answer");
    QTest::addColumn<int>("timeout");  // seconds
    QTest::addColumn<bool>("started"); // Start() rather than Send()
    QTest::addColumn<bool>("timedOut");
    QTest::newRow("no answer, waiting") << Response::Stalled() << 1 << false << true;
    QTest::newRow("no answer, started") << Response::Stalled() << 1 << true << true;
    Response cut = Response::Ok("0123456789");
    cut.StallAfter = 4;
    QTest::newRow("silent after the header and a few bytes, waiting") << cut << 1 << false << true;
    QTest::newRow("silent after the header and a few bytes, started") << cut << 1 << true << true;
    Response late = Response::Ok("0123456789");
    late.DelayMs = 400;
    QTest::newRow("an answer within the time-out") << late << 1 << false << false;
    // Ten bytes 300 ms apart: the whole answer takes three times the time-out, no gap reaches it.
    Response trickle = Response::Ok("0123456789");
    trickle.TrickleMs = 300;
    QTest::newRow("a body that keeps coming, waiting") << trickle << 1 << false << false;
    QTest::newRow("a body that keeps coming, started") << trickle << 1 << true << false;
    Response later = Response::Ok("0123456789");
    later.DelayMs = 1500;
    QTest::newRow("no time-out set") << later << NoReadTimeout << false << false;
}

void TestHttpClient::readTimeOutEndsASilentRequest()
{
    QFETCH(Response, answer);
    QFETCH(int, timeout);
    QFETCH(bool, started);
    QFETCH(bool, timedOut);
    FServer->SetHandler([&](const auto&) { return answer; });
    THttpRequest request = GetRequest(FServer->Url("/ask"), NoBodySizeLimit);
    request.ReadTimeoutSeconds = timeout;
    QElapsedTimer clock;
    clock.start();
    THttpResult result;
    if (started) {
        bool done = false;
        FClient->Start(request, [&](THttpResult Result) {
            result = std::move(Result);
            done = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(done, 20000);
    } else {
        result = FClient->Send(request);
    }
    QCOMPARE(result->TimedOut, timedOut);
    QCOMPARE(result.Ok, !timedOut);
    QVERIFY(!result->Aborted);
    if (timedOut) {
        QCOMPARE(result.ErrorText, QStringLiteral("No answer within 1 second."));
        QVERIFY2(clock.elapsed() >= 900, qPrintable(QString::number(clock.elapsed())));
    } else {
        QCOMPARE(result->Body, QByteArray("0123456789"));
    }
    QCOMPARE(FServer->Requests().size(), 1); // a silent server is not asked again
}

void TestHttpClient::readTimeOutsOfRequestsAtOnce_data()
{
    // Two started requests, the first at /first and the second at /second.
    QTest::addColumn<int>("firstTimeout"); // seconds
    QTest::addColumn<int>("secondTimeout");
    QTest::addColumn<bool>("secondTrickles"); // the second answer keeps coming (else it stalls too)
    QTest::addColumn<bool>("secondEndsFirst");
    QTest::newRow("the shorter time-out, started later, ends first") << 2 << 1 << false << true;
    QTest::newRow("one that keeps coming saves no silent one with a longer time-out") << 2 << 1 << true << false;
}

// The read time-out holds for each request on its own, whatever the others in flight do.
void TestHttpClient::readTimeOutsOfRequestsAtOnce()
{
    QFETCH(int, firstTimeout);
    QFETCH(int, secondTimeout);
    QFETCH(bool, secondTrickles);
    QFETCH(bool, secondEndsFirst);
    Response trickle = Response::Ok("0123456789");
    trickle.TrickleMs = 300; // no gap reaches a second; the whole answer takes three
    FServer->SetHandler([&](const LoopbackHttpServer::RawRequest& Request) {
        return Request.Target == "/second" && secondTrickles ? trickle : Response::Stalled();
    });
    QElapsedTimer clock;
    clock.start();
    struct TEnd {
        THttpResult Result;
        qint64 AtMs = -1;
    };
    TEnd first;
    TEnd second;
    const auto start = [&](const char* Path, int Timeout, TEnd& End) {
        THttpRequest request = GetRequest(FServer->Url(Path), NoBodySizeLimit);
        request.ReadTimeoutSeconds = Timeout;
        FClient->Start(request, [&End, &clock](THttpResult Result) {
            End.Result = std::move(Result);
            End.AtMs = clock.elapsed();
        });
    };
    start("/first", firstTimeout, first);
    QTest::qWait(100);
    start("/second", secondTimeout, second);
    QTRY_VERIFY_WITH_TIMEOUT(first.AtMs >= 0 && second.AtMs >= 0, 20000);

    QVERIFY(first.Result->TimedOut);
    QCOMPARE(first.Result.ErrorText, NoAnswerText(firstTimeout));
    QVERIFY2(first.AtMs >= firstTimeout * 1000 - 100, qPrintable(QString::number(first.AtMs)));
    QCOMPARE(second.Result->TimedOut, !secondTrickles);
    if (secondTrickles) {
        QVERIFY(second.Result.Ok);
        QCOMPARE(second.Result->Body, QByteArray("0123456789"));
    } else {
        QCOMPARE(second.Result.ErrorText, NoAnswerText(secondTimeout));
        QVERIFY2(second.AtMs >= 100 + secondTimeout * 1000 - 100, qPrintable(QString::number(second.AtMs)));
    }
    QCOMPARE(second.AtMs < first.AtMs, secondEndsFirst);
}

void TestHttpClient::connectionRefusedFails()
{
    const QByteArray url = "http://127.0.0.1:" + QByteArray::number(ClosedPort()) + "/";
    const GetOutcome got = GetInto(*FClient, url);
    QVERIFY(!got.Result.Ok);
    QCOMPARE(got.Result->Status, 0);
    QVERIFY(!got.Result->Aborted);
    QVERIFY(!got.Result.ErrorText.isEmpty());

    QByteArray answer;
    const THttpResult posted = Post(*FClient, url, "text/plain", "x", answer);
    QVERIFY(!posted.Ok);
    QVERIFY(answer.isEmpty());
}

void TestHttpClient::invalidUrlFailsWithoutRequest_data()
{
    QTest::addColumn<QByteArray>("url");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("script name only") << QByteArray("/getlastnews.php");
    QTest::newRow("other scheme") << QByteArray("ftp://127.0.0.1/x");
    QTest::newRow("no host") << QByteArray("http:///x");
}

void TestHttpClient::invalidUrlFailsWithoutRequest()
{
    QFETCH(QByteArray, url);
    const GetOutcome got = GetInto(*FClient, url);
    QVERIFY(!got.Result.Ok);
    QVERIFY(!got.Result.ErrorText.isEmpty());
    QByteArray answer;
    QVERIFY(!Post(*FClient, url, "text/plain", "x", answer).Ok);
    QCOMPARE(FServer->ConnectionCount(), 0);
}

void TestHttpClient::disconnectDuringWaitEndsTheRequest_data()
{
    QTest::addColumn<qint64>("stallAfter"); // -1: no answer at all
    QTest::addColumn<bool>("fromWorkSignal");
    QTest::newRow("no answer, timer") << qint64(-1) << false;
    QTest::newRow("half a body, timer") << qint64(3000) << false;
    QTest::newRow("half a body, progress handler") << qint64(3000) << true;
}

void TestHttpClient::disconnectDuringWaitEndsTheRequest()
{
    QFETCH(qint64, stallAfter);
    QFETCH(bool, fromWorkSignal);
    Response stalled = Response::Ok(Pattern(10000));
    stalled.Stall = stallAfter < 0;
    stalled.StallAfter = stallAfter;
    FServer->Enqueue(stalled);
    FServer->Enqueue(Response::Ok("after"));

    if (fromWorkSignal)
        connect(FClient.get(), &THttpClient::Work, this, [this] { FClient->Disconnect(); });
    else
        QTimer::singleShot(200, FClient.get(), [this] { FClient->Disconnect(); });

    QElapsedTimer clock;
    clock.start();
    const GetOutcome got = GetInto(*FClient, FServer->Url("/stall"));
    QVERIFY2(clock.elapsed() < 3000, "the wait did not end at Disconnect");
    QVERIFY(!got.Result.Ok);
    QVERIFY(got.Result->Aborted);
    QVERIFY(!got.Result.ErrorText.isEmpty());
    QCOMPARE(got.Result->Status, stallAfter < 0 ? 0 : 200);
    QTRY_COMPARE(FServer->OpenConnections(), 0);

    FClient->disconnect(this);
    const GetOutcome next = GetInto(*FClient, FServer->Url("/after"));
    QVERIFY2(next.Result.Ok, qPrintable(next.Result.ErrorText));
    QCOMPARE(next.Body, QByteArray("after"));
    QCOMPARE(FServer->Requests().last().Connection, 2);
}

void TestHttpClient::disconnectWhenIdleIsHarmless()
{
    FClient->Disconnect();
    FClient->Disconnect();
    FServer->Enqueue(Response::Ok("fine"));
    const GetOutcome got = GetInto(*FClient, FServer->Url("/"));
    QVERIFY(got.Result.Ok);
    QVERIFY(!got.Result->Aborted);
    FClient->Disconnect();
    FClient->Disconnect();
}

void TestHttpClient::progressSignalsComeInOrder_data()
{
    QTest::addColumn<bool>("chunked");
    QTest::addColumn<bool>("redirectFirst");
    QTest::newRow("with length") << false << false;
    QTest::newRow("chunked") << true << false;
    QTest::newRow("after a redirect") << false << true;
}

void TestHttpClient::progressSignalsComeInOrder()
{
    QFETCH(bool, chunked);
    QFETCH(bool, redirectFirst);
    const QByteArray body = Pattern(700000);
    if (redirectFirst) FServer->Enqueue(Response::Redirect("/target").WithHeader("Content-Length", "0"));
    Response answer = Response::Ok(body);
    answer.Chunked = chunked;
    FServer->Enqueue(answer);

    QStringList events;
    QList<qint64> amounts;
    connect(FClient.get(), &THttpClient::WorkBegin, this,
            [&](qint64 Total) { events << QStringLiteral("begin %1").arg(Total); });
    connect(FClient.get(), &THttpClient::Work, this, [&](qint64 Done) {
        if (events.isEmpty() || events.last() != u"work") events << QStringLiteral("work");
        amounts << Done;
    });
    connect(FClient.get(), &THttpClient::WorkEnd, this, [&] { events << QStringLiteral("end"); });

    const GetOutcome got = GetInto(*FClient, FServer->Url("/start"));
    FClient->disconnect(this);
    QVERIFY2(got.Result.Ok, qPrintable(got.Result.ErrorText));
    QCOMPARE(got.Body, body);
    const QString begin = QStringLiteral("begin %1").arg(chunked ? -1 : body.size());
    QCOMPARE(events, QStringList({begin, "work", "end"}));
    QVERIFY(std::is_sorted(amounts.begin(), amounts.end()));
    QCOMPARE(amounts.last(), qint64(body.size()));

    // A request that gets no answer gives no progress at all.
    QStringList none;
    connect(FClient.get(), &THttpClient::WorkBegin, this, [&] { none << "begin"; });
    connect(FClient.get(), &THttpClient::WorkEnd, this, [&] { none << "end"; });
    GetInto(*FClient, "http://127.0.0.1:" + QByteArray::number(ClosedPort()) + "/");
    QVERIFY(none.isEmpty());
}

void TestHttpClient::largeBodyIsStreamedIntoTheDevice()
{
    const QByteArray body = Pattern(50 * 1024 * 1024);
    FServer->Enqueue(Response::Ok(body));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath("test1.html"));
    QVERIFY(file.open(QIODevice::WriteOnly));

    // By every progress signal the bytes reported so far are already in the file.
    qint64 lagging = 0;
    int workSignals = 0;
    connect(FClient.get(), &THttpClient::Work, this, [&](qint64 Done) {
        ++workSignals;
        if (file.pos() != Done) ++lagging;
    });
    const THttpResult result = Get(*FClient, FServer->Url("/big"), file);
    file.close();
    QVERIFY2(result.Ok, qPrintable(result.ErrorText));
    QVERIFY(workSignals > 10);
    QCOMPARE(lagging, 0);

    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.size(), body.size());
    QVERIFY(file.readAll() == body);
}

void TestHttpClient::bodyOverTheCapFails_data()
{
    QTest::addColumn<bool>("post");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("status");

    for (const bool post : {false, true}) {
        const QByteArray method = post ? "POST " : "GET ";
        QTest::newRow(method + "exactly the cap") << post << QByteArray("/cap") << true << 200;
        QTest::newRow(method + "one byte over") << post << QByteArray("/over") << false << 200;
        QTest::newRow(method + "announced over, nothing sent") << post << QByteArray("/announced") << false << 200;
        QTest::newRow(method + "chunked over") << post << QByteArray("/chunked") << false << 200;
        QTest::newRow(method + "endless, ends at close") << post << QByteArray("/endless") << false << 200;
        QTest::newRow(method + "endless, chunked") << post << QByteArray("/endless-chunked") << false << 200;
        QTest::newRow(method + "deflated, unpacks over") << post << QByteArray("/deflated") << false << 200;
        QTest::newRow(method + "redirect with an endless body") << post << QByteArray("/redirect") << false << 302;
        QTest::newRow(method + "error with an endless body") << post << QByteArray("/error") << false << 500;
    }
}

void TestHttpClient::bodyOverTheCapFails()
{
    QFETCH(bool, post);
    QFETCH(QByteArray, path);
    QFETCH(bool, ok);
    QFETCH(int, status);
    constexpr qint64 Cap = 100000;

    FServer->SetHandler([](const LoopbackHttpServer::RawRequest& Request) {
        const QByteArray path = Request.Path();
        if (path == "/after") return Response::Ok("after");
        if (path == "/cap") return Response::Ok(Pattern(Cap));
        if (path == "/over") return Response::Ok(Pattern(Cap + 1));
        if (path == "/deflated") // a small zlib stream that unpacks to twenty times the cap
            return Response::Ok(qCompress(QByteArray(20 * Cap, 'z')).mid(4)).WithHeader("Content-Encoding", "deflate");
        Response answer = Response::EndlessBody(Pattern(1000));
        if (path == "/announced") {
            answer = Response::Ok(Pattern(Cap + 1));
            answer.StallAfter = 0; // only a refusal at the header ends this request
        }
        if (path == "/chunked") answer = Response::Ok(Pattern(Cap + 1));
        answer.Chunked = path.endsWith("chunked");
        if (path == "/redirect") answer.WithHeader("Location", "/after").Status = 302;
        if (path == "/error") answer.Status = 500;
        return answer;
    });

    THttpResult result;
    QByteArray body;
    if (post) {
        result = Post(*FClient, FServer->Url(path), "text/plain", "x", body, Cap);
    } else {
        QBuffer buffer(&body);
        buffer.open(QIODevice::WriteOnly);
        result = Get(*FClient, FServer->Url(path), buffer, Cap);
    }
    QCOMPARE(result.Ok, ok);
    QCOMPARE(result->Status, status);
    QVERIFY(!result->Aborted);
    QVERIFY(body.size() <= Cap);
    if (ok) {
        QCOMPARE(body, Pattern(Cap));
    } else {
        QVERIFY(result->TooLarge);
        QVERIFY(!result->BodyNotStored);
        QVERIFY2(result.ErrorText.contains("larger than 100000 bytes"), qPrintable(result.ErrorText));
    }
    QCOMPARE(FServer->Requests().size(), 1); // a redirect with too much to skip is not followed

    // The client is fit for the next request.
    const GetOutcome next = GetInto(*FClient, FServer->Url("/after"));
    QVERIFY2(next.Result.Ok, qPrintable(next.Result.ErrorText));
    QCOMPARE(next.Body, QByteArray("after"));
}

void TestHttpClient::disconnectDuringEndlessBodyEndsTheRequest_data()
{
    QTest::addColumn<bool>("chunked");
    QTest::addColumn<bool>("fromWorkSignal");
    QTest::newRow("ends at close, timer") << false << false;
    QTest::newRow("chunked, timer") << true << false;
    QTest::newRow("ends at close, progress handler") << false << true;
    QTest::newRow("chunked, progress handler") << true << true;
}

void TestHttpClient::disconnectDuringEndlessBodyEndsTheRequest()
{
    QFETCH(bool, chunked);
    QFETCH(bool, fromWorkSignal);
    Response endless = Response::EndlessBody(Pattern(10000));
    endless.Chunked = chunked;
    FServer->Enqueue(endless);

    // Stop comes as a handler that processes window messages would bring it: from a timer, or
    // from a progress handler once a few megabytes are in.
    TCountingDevice sink;
    qint64 storedAtDisconnect = -1;
    const auto disconnect = [&] {
        storedAtDisconnect = sink.Written;
        FClient->Disconnect();
    };
    if (fromWorkSignal)
        connect(FClient.get(), &THttpClient::Work, this, [&](qint64 Done) {
            if (Done >= 4 * 1024 * 1024 && storedAtDisconnect < 0) disconnect();
        });
    else
        QTimer::singleShot(300, FClient.get(), disconnect);

    const THttpResult result = Get(*FClient, FServer->Url("/endless"), sink);
    FClient->disconnect(this);
    QVERIFY(!result.Ok);
    QVERIFY(result->Aborted);
    QVERIFY(!result->TooLarge);
    QCOMPARE(result->Status, 200);
    QVERIFY(storedAtDisconnect > 0);
    QCOMPARE(sink.Written, storedAtDisconnect); // nothing more is stored after Disconnect
    QTRY_COMPARE(FServer->OpenConnections(), 0);
}

void TestHttpClient::failingDeviceFailsTheRequest()
{
    FServer->Enqueue(Response::Ok(Pattern(100000)));
    FailingDevice device;
    const THttpResult result = Get(*FClient, FServer->Url("/"), device);
    QVERIFY(!result.Ok);
    QVERIFY(!result->Aborted);
    QVERIFY2(result.ErrorText.contains("No space left on device"), qPrintable(result.ErrorText));

    QBuffer closed;
    QVERIFY(!Get(*FClient, FServer->Url("/"), closed).Ok);
}

void TestHttpClient::startedBodyThatCannotBeKeptFails_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("kept");
    // A started request keeps a body of up to 256 KiB in memory, a larger one in a temporary file.
    QTest::newRow("in memory: no temporary file needed") << qint64(256 * 1024) << true;
    QTest::newRow("beyond memory: the temporary file cannot be made") << qint64(256 * 1024 + 1) << false;
}

void TestHttpClient::startedBodyThatCannotBeKeptFails()
{
    QFETCH(qint64, size);
    QFETCH(bool, kept);
    // A temporary folder that is a file: no temporary file can be made in it, not even by root.
    QTemporaryDir folder;
    QFile notAFolder(folder.filePath("file"));
    QVERIFY(notAFolder.open(QIODevice::WriteOnly));
    notAFolder.close();
    const QByteArray tmpdir = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(notAFolder.fileName()));
    const auto restore = qScopeGuard([&tmpdir] {
        if (tmpdir.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", tmpdir);
    });
    FServer->Enqueue(Response::Ok(Pattern(size)));
    FServer->Enqueue(Response::Ok("after"));
    THttpResult result;
    bool done = false;
    FClient->Start(GetRequest(FServer->Url("/big"), NoBodySizeLimit), [&](THttpResult Result) {
        result = std::move(Result);
        done = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(done, 20000);
    QCOMPARE(result.Ok, kept);
    QCOMPARE(result->BodyNotStored, !kept);
    if (kept) QCOMPARE(result->Body, Pattern(size));
    if (!kept) QVERIFY2(result.ErrorText.startsWith("Cannot keep the response body: "), qPrintable(result.ErrorText));
    const GetOutcome next = GetInto(*FClient, FServer->Url("/after"));
    QVERIFY2(next.Result.Ok, qPrintable(next.Result.ErrorText));
}

void TestHttpClient::nestedRequestIsServed()
{
    Response slow = Response::Ok("outer");
    slow.DelayMs = 400;
    FServer->Route("/slow", slow);
    FServer->Route("/fast", Response::Ok("inner"));

    GetOutcome inner;
    QTimer::singleShot(50, this, [&] { inner = GetInto(*FClient, FServer->Url("/fast")); });
    const GetOutcome outer = GetInto(*FClient, FServer->Url("/slow"));
    QVERIFY2(inner.Result.Ok, qPrintable(inner.Result.ErrorText));
    QCOMPARE(inner.Body, QByteArray("inner"));
    QVERIFY2(outer.Result.Ok, qPrintable(outer.Result.ErrorText));
    QCOMPARE(outer.Body, QByteArray("outer"));
}

void TestHttpClient::clientDestroyedDuringWait()
{
    FServer->Enqueue(Response::Stalled());
    auto* client = new THttpClient;
    QPointer<THttpClient> watch(client);
    QTimer::singleShot(100, this, [client] { delete client; });
    const GetOutcome got = GetInto(*client, FServer->Url("/"));
    QVERIFY(watch.isNull());
    QVERIFY(!got.Result.Ok);
    QVERIFY(got.Result->Aborted);
}

void TestHttpClient::proxyFromEnvironment_data()
{
    QTest::addColumn<bool>("excluded");
    QTest::newRow("through the proxy") << false;
    QTest::newRow("host in no_proxy") << true;
}

void TestHttpClient::proxyFromEnvironment()
{
    QFETCH(bool, excluded);
    LoopbackHttpServer proxy;
    QVERIFY(proxy.IsListening());
    proxy.Enqueue(Response::Ok("via proxy"));
    FServer->Enqueue(Response::Ok("direct"));
    qputenv("http_proxy", proxy.Url(""));
    if (excluded) qputenv("no_proxy", "127.0.0.1");
    const auto restore = qScopeGuard([] {
        qunsetenv("http_proxy");
        qunsetenv("no_proxy");
    });

    if (excluded) {
        const GetOutcome got = GetInto(*FClient, FServer->Url("/direct"));
        QVERIFY2(got.Result.Ok, qPrintable(got.Result.ErrorText));
        QCOMPARE(got.Body, QByteArray("direct"));
        QCOMPARE(proxy.Requests().size(), 0);
        QCOMPARE(FServer->Requests().at(0).Target, QByteArray("/direct"));
        return;
    }
    const GetOutcome got = GetInto(*FClient, "http://search.vantorel.invalid/search?q=x");
    QVERIFY2(got.Result.Ok, qPrintable(got.Result.ErrorText));
    QCOMPARE(got.Body, QByteArray("via proxy"));
    QCOMPARE(proxy.Requests().size(), 1);
    const LoopbackHttpServer::RawRequest& request = proxy.Requests().at(0);
    QVERIFY2(request.Raw.startsWith("GET http://search.vantorel.invalid/search?q=x HTTP/1.1\r\n"),
             request.Raw.constData());
    QCOMPARE(request.Header("Host"), QByteArray("search.vantorel.invalid"));
}

QTEST_GUILESS_MAIN(TestHttpClient)
#include "TestHttpClient.moc"
