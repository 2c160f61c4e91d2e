// What both ways of asking promise, over a loopback server: the built-in google-classic (through
// the page fetcher, one page at a time) and a JSON profile with "parallel" 8 (through the same
// client, asynchronously). Then the requests each answer puts on the wire under each blocked
// policy, the key's refusal, Retry-After and the key's masking in texts from outside.
#include "SessionRig.h"
#include "TestSelection.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

using Response = LoopbackHttpServer::Response;
Q_DECLARE_METATYPE(LoopbackHttpServer::Response)

namespace {

enum class TPath { Classic, Parallel };
const QByteArray Key = "Sec+ret/Key-42";
const QByteArray JsonCount = R"({"search_information":{"total_results":5}})";
// Long enough for the answer to have come, well short of the time its count takes to read.
constexpr int StopAfterRequestMs = 100;

// A profile of one question (the total column) to Server's /api, with the key in the address.
QJsonObject KeyProfile(const LoopbackHttpServer& Server, const QString& OnBlocked, int Parallel = 8)
{
    return QJsonObject{{"name", "keyed"},
                       {"queries", QJsonArray{QJsonObject{
                                       {"column", "total"},
                                       {"url", QString::fromLatin1(Server.Url("/api?q={keyword}&api_key={key}"))}}}},
                       {"keywordEncoding", "form"},
                       {"count", QJsonObject{{"json", "/search_information/total_results"}}},
                       {"blocked", QJsonObject{{"status", QJsonArray{429, 503}}}},
                       {"onBlocked", OnBlocked},
                       {"parallel", Parallel},
                       {"needsKey", true}};
}

// The certificate of a loopback server speaking HTTPS, trusted by the client while it lives.
class TTrustedTlsIdentity {
public:
    TTrustedTlsIdentity() : FSaved(QSslConfiguration::defaultConfiguration())
    {
        QFile certificate(TestDataPath(QStringLiteral("tls/loopback.crt")));
        QFile key(TestDataPath(QStringLiteral("tls/loopback.key")));
        if (!certificate.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly)) qFatal("no test certificate");
        Identity = {QSslCertificate(certificate.readAll()), QSslKey(key.readAll(), QSsl::Rsa)};
        QSslConfiguration trusting = FSaved;
        trusting.addCaCertificate(Identity.Certificate);
        QSslConfiguration::setDefaultConfiguration(trusting);
    }
    ~TTrustedTlsIdentity() { QSslConfiguration::setDefaultConfiguration(FSaved); }
    LoopbackHttpServer::TlsIdentity Identity;

private:
    QSslConfiguration FSaved;
};

// A redirect hop n of a chain: /hop?n=<n> leads to n-1, /hop?n=0 answers.
Response Hops(const LoopbackHttpServer::RawRequest& Request, const QByteArray& FinalBody)
{
    const int left = QUrlQuery(QUrl::fromEncoded("http://x" + Request.Target)).queryItemValue("n").toInt();
    if (left == 0) return Response::Ok(FinalBody);
    QByteArray target = Request.Target;
    target.replace("n=" + QByteArray::number(left), "n=" + QByteArray::number(left - 1));
    return Response::Redirect(target);
}

} // namespace

class TestAnalysisTransport : public QObject {
    Q_OBJECT
private slots:
    void promises_data();
    void promises();
    void keyedRedirectToAnotherPortIsNotFollowed();
    void requestsOnTheWire_data();
    void requestsOnTheWire();
    void refusedKeyEndsTheRun();
    void refusedKeyIsTheLastStatus_data();
    void refusedKeyIsTheLastStatus();
    void refusedKeyTakesTheAnswersInFlight();
    void retryAfter_data();
    void retryAfter();
    void longRetryAfterBlocksTheQuestion_data();
    void longRetryAfterBlocksTheQuestion();
    void keyMaskedInEveryForm_data();
    void keyMaskedInEveryForm();
    void keyMaskedInOutsideTexts();
    void stopWhileACountIsRead();
};

void TestAnalysisTransport::promises_data()
{
    QTest::addColumn<int>("path");
    QTest::addColumn<QByteArray>("first"); // target of the first request (hops set by "n=")
    QTest::addColumn<Response>("answer");  // for every request not in a hop chain
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("reason"); // part of the first cell's reason

    for (const TPath path : {TPath::Classic, TPath::Parallel}) {
        const char* name = path == TPath::Classic ? "classic" : "parallel 8";
        const QByteArray body = path == TPath::Classic ? ResultPage("5") : JsonCount;
        const qint64 cap = path == TPath::Classic ? MaxSearchPageSize : MaxServiceAnswerSize;
        Response announced = Response::Ok("x");
        announced.NoLength = true;
        announced.StallAfter = 0;
        announced.WithHeader("Content-Length", QByteArray::number(cap + 1));
        QTest::addRow("%s: answer", name)
            << int(path) << QByteArray() << Response::Ok(body) << int(TCellOutcome::Counted) << QString();
        QTest::addRow("%s: announced over the cap", name)
            << int(path) << QByteArray() << announced << int(TCellOutcome::Failed) << QStringLiteral("larger than");
        QTest::addRow("%s: endless body", name) << int(path) << QByteArray() << Response::EndlessBody()
                                                << int(TCellOutcome::Failed) << QStringLiteral("larger than");
        QTest::addRow("%s: 15 redirects", name)
            << int(path) << QByteArray("n=15") << Response::Ok(body) << int(TCellOutcome::Counted) << QString();
        QTest::addRow("%s: 16 redirects", name) << int(path) << QByteArray("n=16") << Response::Ok(body)
                                                << int(TCellOutcome::Failed) << QStringLiteral("redirects");
        // "https": the first address redirects to an https server, which redirects back to http.
        QTest::addRow("%s: https to http", name) << int(path) << QByteArray("https") << Response::Ok(body)
                                                 << int(TCellOutcome::Failed) << QStringLiteral("not followed");
        QTest::addRow("%s: dropped connection", name) << int(path) << QByteArray() << Response::HungUp()
                                                      << int(TCellOutcome::Failed) << QString::fromLatin1(DroppedText);
    }
}

void TestAnalysisTransport::promises()
{
    QFETCH(int, path);
    QFETCH(QByteArray, first);
    QFETCH(Response, answer);
    QFETCH(int, outcome);
    QFETCH(QString, reason);

    LoopbackHttpServer server;
    const bool classic = TPath(path) == TPath::Classic;
    const QByteArray body = classic ? ResultPage("5") : JsonCount;
    std::optional<TTrustedTlsIdentity> trusted;
    std::unique_ptr<LoopbackHttpServer> tls;
    if (first == "https") {
        trusted.emplace();
        tls = std::make_unique<LoopbackHttpServer>(trusted->Identity);
        tls->SetHandler([&server](const auto&) { return Response::Redirect(server.Url("/downgraded")); });
    }
    server.SetHandler([&](const LoopbackHttpServer::RawRequest& Request) {
        if (Request.Target.contains("n=")) return Hops(Request, body);
        if (tls && Request.Target.contains("hop?https")) return Response::Redirect(tls->Url("/secure"));
        return answer;
    });
    TSessionRig rig(server);
    if (classic) {
        // The built-in profile's addresses carry the chain's start in the host part's path.
        rig.Session.SetSearchHost(HostOf(server) + (first.isEmpty() ? QByteArray() : "/hop?" + first + "&x="));
    } else {
        QJsonObject json = JsonApiProfile(server);
        json["parallel"] = 8;
        QJsonArray queries = json["queries"].toArray();
        for (qsizetype i = 0; i < queries.size(); ++i) {
            QJsonObject query = queries[i].toObject();
            if (!first.isEmpty())
                query["url"] = query["url"].toString().replace(QStringLiteral("/api?"),
                                                               QString::fromLatin1("/hop?" + first + "&"));
            queries[i] = query;
        }
        json["queries"] = queries;
        rig.Session.SetProfile(ProfileFrom(json));
    }
    rig.AddRow("shoes");
    rig.Run();

    const TCellResult& cell = rig.Rows.Rows[0].Results[0];
    QCOMPARE(int(cell.Outcome), outcome);
    QVERIFY2(cell.Reason.contains(reason), qPrintable(cell.Reason));
    // The fixed header fields, as the user guide's network section lists them, on every request.
    QVERIFY(!server.Requests().isEmpty());
    for (const auto& request : server.Requests()) {
        QCOMPARE(request.Header("Accept"), QByteArray("text/html, */*"));
        QCOMPARE(request.Header("User-Agent"), QByteArray("Mozilla/4.0 (compatible; MSIE 5.5; Windows NT 4.0)"));
        QCOMPARE(request.Header("Accept-Language"), QByteArray("en,*"));
        QCOMPARE(request.Header("Content-Type"), QByteArray("text/html"));
        QCOMPARE(request.Header("Pragma"), QByteArray("no-cache"));
        QCOMPARE(request.Header("Cache-Control"), QByteArray("no-cache"));
    }
    QVERIFY(!rig.Session.State().FSearching);
    if (tls) {
        // Every question reached the https server and none came back to plain http.
        QCOMPARE(tls->Requests().size(), server.Requests().size());
        for (const auto& request : server.Requests()) QVERIFY(request.Path() != "/downgraded");
    }
}

void TestAnalysisTransport::keyedRedirectToAnotherPortIsNotFollowed()
{
    // The profile's host sends every question on to another port: the key must not follow. A
    // redirect on the same host and port is followed as before.
    LoopbackHttpServer elsewhere;
    elsewhere.SetHandler([](const auto&) { return Response::Ok(JsonCount); });
    LoopbackHttpServer server;
    server.SetHandler([&](const LoopbackHttpServer::RawRequest& Request) {
        if (Request.Target.contains("moved=1")) return Response::Ok(JsonCount);
        if (Request.Target.contains("shoes")) return Response::Redirect(Request.Target + "&moved=1");
        return Response::Redirect(elsewhere.Url(Request.Target));
    });
    TSessionRig rig(server);
    rig.Session.SetProfile(ProfileFrom(KeyProfile(server, "continue")));
    rig.Session.SetKey(Key);
    rig.AddRow("shoes");
    rig.AddRow("boots");
    rig.Run();

    QCOMPARE(int(rig.Rows.Rows[0].Results[0].Outcome), int(TCellOutcome::Counted));
    const TCellResult& boots = rig.Rows.Rows[1].Results[0];
    QCOMPARE(int(boots.Outcome), int(TCellOutcome::Failed));
    QVERIFY2(boots.Reason.contains("another host") && boots.Reason.contains("API key"), qPrintable(boots.Reason));
    QVERIFY(!boots.Reason.contains(QString::fromLatin1(Key)) &&
            !boots.Reason.contains(QString::fromLatin1(Key.toPercentEncoding())));
    QCOMPARE(elsewhere.Requests().size(), 0);
}

void TestAnalysisTransport::requestsOnTheWire_data()
{
    // Requests per question: the program adds no attempts of its own to Qt's re-sending of a
    // request whose connection closed without an answer; "retry" asks a refusal (429) again, at
    // most three more times, never a refused key or a dropped question.
    QTest::addColumn<QString>("policy");
    QTest::addColumn<int>("status"); // 0: the connection is dropped without an answer
    QTest::addColumn<int>("requests");
    QTest::addColumn<int>("outcome");
    const int dropped = -1; // however often Qt re-sends: the same under every policy
    for (const char* policy : {"continue", "retry", "stop"}) {
        QTest::addRow("drop, %s", policy) << policy << 0 << dropped << int(TCellOutcome::Failed);
        QTest::addRow("401, %s", policy) << policy << 401 << 1 << int(TCellOutcome::Failed);
        QTest::addRow("429, %s", policy) << policy << 429 << (QByteArray(policy) == "retry" ? 4 : 1)
                                         << int(TCellOutcome::Blocked);
    }
}

void TestAnalysisTransport::requestsOnTheWire()
{
    QFETCH(QString, policy);
    QFETCH(int, status);
    QFETCH(int, requests);
    QFETCH(int, outcome);

    LoopbackHttpServer server;
    server.SetHandler([&](const auto&) { return status != 0 ? Response::Error(status) : Response::HungUp(); });
    TSessionRig rig(server);
    rig.Session.SetProfile(ProfileFrom(KeyProfile(server, policy, 1)));
    rig.Session.SetKey(Key);
    rig.AddRow("shoes");
    rig.Run();

    QCOMPARE(int(rig.Rows.Rows[0].Results[0].Outcome), outcome);
    const int sent = int(server.Requests().size());
    qInfo("%s: %d request(s) on the wire", QTest::currentDataTag(), sent);
    if (requests > 0) {
        QCOMPARE(sent, requests);
    } else {
        // Qt's own re-sending only: at most the first request and three more.
        QVERIFY(sent >= 1 && sent <= 4);
        QCOMPARE(rig.Pacing->RetryWaits.size(), size_t(0));
    }
}

void TestAnalysisTransport::refusedKeyIsTheLastStatus_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("401") << 401 << QByteArray();
    QTest::newRow("403") << 403 << QByteArray();
    QTest::newRow("refusal text with 200") << 200 << QByteArray(R"({"error": "Invalid API key."})");
}

// The status bar says what ended the run, not "Connection error" for the refusing HTTP status.
void TestAnalysisTransport::refusedKeyIsTheLastStatus()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    LoopbackHttpServer server;
    server.SetHandler([&](const auto&) {
        Response response = Response::Error(status);
        if (status == 200) response = Response::Ok(body);
        return response;
    });
    TSessionRig rig(server);
    QJsonObject json = KeyProfile(server, "continue", 1);
    json["keyRefused"] = QJsonObject{{"text", QJsonArray{"invalid api key"}}};
    rig.Session.SetProfile(ProfileFrom(json));
    rig.Session.SetKey(Key);
    rig.AddRow("k0");
    QVERIFY(FailedAs(rig.Run(), TRunFailure::KeyRefused));
    QCOMPARE(rig.View.LastStatus(), QString::fromLatin1(StatusKeyRefused));
}

void TestAnalysisTransport::refusedKeyEndsTheRun()
{
    // 401 from a profile that needs a key wins over its blocked rule for 401 and ends the run at
    // once; the questions not reached stay not asked, so that the next run goes on with them.
    LoopbackHttpServer server;
    server.SetHandler([](const auto&) { return Response::Error(401); });
    TSessionRig rig(server);
    QJsonObject json = KeyProfile(server, "retry", 1);
    json["blocked"] = QJsonObject{{"status", QJsonArray{401, 429}}};
    rig.Session.SetProfile(ProfileFrom(json));
    rig.Session.SetKey(Key);
    for (const char* keyword : {"k0", "k1", "k2"}) rig.AddRow(keyword);
    const TRunResult result = rig.Run();

    QCOMPARE(server.Requests().size(), 1);
    QVERIFY(FailedAs(result, TRunFailure::KeyRefused));
    QVERIFY(result.ErrorText.contains("Key..."));
    QVERIFY(KeyRefusedCliText("keyed").contains("--key-file"));
    const TCellResult& first = rig.Rows.Rows[0].Results[0];
    QCOMPARE(int(first.Outcome), int(TCellOutcome::Failed));
    QCOMPARE(first.Reason, QString::fromLatin1(KeyRefusedReason));
    QCOMPARE(int(rig.Rows.Rows[1].Results[0].Outcome), int(TCellOutcome::NotAsked));
    QCOMPARE(int(rig.Rows.Rows[2].Results[0].Outcome), int(TCellOutcome::NotAsked));
    QCOMPARE(rig.Pacing->RetryWaits.size(), size_t(0));

    // A profile's own keyRefused texts mark an answer that has no count.
    json = KeyProfile(server, "continue", 1);
    json.remove("needsKey");
    json["keyRefused"] = QJsonObject{{"text", QJsonArray{"invalid api key"}}};
    const TEngineProfile profile = ProfileFrom(json);
    THttpResult answer;
    answer.Ok = true;
    answer->Status = 200;
    answer->Body = R"({"error": "Invalid API key."})";
    QVERIFY(JudgeAnswer(profile, profile.Queries[0], answer).KeyRefused);
    answer->Body = JsonCount;
    QVERIFY(!JudgeAnswer(profile, profile.Queries[0], answer).KeyRefused);
    json["keyRefused"] = QJsonObject{{"status", "401"}};
    QVERIFY(!ParseEngineProfile(QJsonDocument(json).toJson()));
}

void TestAnalysisTransport::refusedKeyTakesTheAnswersInFlight()
{
    // With four questions on the wire, the first answer refuses the key: nothing new is asked, and
    // the three answers already under way (asked, so paid for) are taken, not thrown away.
    LoopbackHttpServer server;
    server.SetHandler([](const LoopbackHttpServer::RawRequest& Request) {
        if (Request.Target.contains("q=k0")) return Response::Error(401);
        Response late = Response::Ok(JsonCount);
        late.DelayMs = 100;
        return late;
    });
    TSessionRig rig(server);
    rig.Session.SetProfile(ProfileFrom(KeyProfile(server, "continue", 4)));
    rig.Session.SetKey(Key);
    for (const char* keyword : {"k0", "k1", "k2", "k3", "k4", "k5"}) rig.AddRow(keyword);
    const TRunResult result = rig.Run();

    QVERIFY(FailedAs(result, TRunFailure::KeyRefused));
    QCOMPARE(server.Requests().size(), 4);
    const auto outcome = [&rig](int Row) { return OutcomeWord(rig.Rows.Rows[size_t(Row)].Results[0].Outcome); };
    QCOMPARE(outcome(0), OutcomeWord(TCellOutcome::Failed));
    for (int row : {1, 2, 3}) QCOMPARE(outcome(row), OutcomeWord(TCellOutcome::Counted));
    for (int row : {4, 5}) QCOMPARE(outcome(row), OutcomeWord(TCellOutcome::NotAsked));
}

void TestAnalysisTransport::retryAfter_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<qint64>("ms");
    const qint64 overDay = 24LL * 60 * 60 * 1000 + 1;
    QTest::newRow("none") << QByteArray() << qint64(-1);
    QTest::newRow("seconds") << QByteArray(" 120 ") << qint64(120000);
    QTest::newRow("zero") << QByteArray("0") << qint64(0);
    QTest::newRow("31 years") << QByteArray("1000000000") << overDay;
    QTest::newRow("largest 64-bit number") << QByteArray("9223372036854775807") << overDay;
    QTest::newRow("past 64 bits") << QByteArray("99999999999999999999999999") << overDay;
    QTest::newRow("negative") << QByteArray("-5") << qint64(-1);
    QTest::newRow("past date") << QByteArray("Wed, 21 Oct 2015 07:28:00 GMT") << qint64(0);
    QTest::newRow("far date") << QByteArray("Fri, 31 Dec 9999 23:59:59 GMT") << overDay;
    QTest::newRow("garbage") << QByteArray("soon") << qint64(-1);
}

void TestAnalysisTransport::retryAfter()
{
    QFETCH(QByteArray, field);
    QFETCH(qint64, ms);
    QCOMPARE(RetryAfterMs(field), ms);
}

void TestAnalysisTransport::longRetryAfterBlocksTheQuestion_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<int>("requests");
    QTest::addColumn<QString>("reason");
    QTest::newRow("within the cap") << QByteArray("600") << 4 << QString();
    QTest::newRow("31 years") << QByteArray("1000000000") << 1 << QStringLiteral("1000000000 seconds");
    QTest::newRow("overflowing") << QByteArray("9223372036854775807") << 1
                                 << QStringLiteral("9223372036854775807 seconds");
}

void TestAnalysisTransport::longRetryAfterBlocksTheQuestion()
{
    QFETCH(QByteArray, field);
    QFETCH(int, requests);
    QFETCH(QString, reason);
    LoopbackHttpServer server;
    server.SetHandler([&](const auto&) { return Response::Error(429).WithHeader("Retry-After", field); });
    TSessionRig rig(server);
    rig.Session.SetProfile(ProfileFrom(KeyProfile(server, "retry", 1)));
    rig.Session.SetKey(Key);
    rig.AddRow("shoes");
    rig.Run();
    QCOMPARE(server.Requests().size(), requests);
    const TCellResult& cell = rig.Rows.Rows[0].Results[0];
    QCOMPARE(int(cell.Outcome), int(TCellOutcome::Blocked));
    QVERIFY2(cell.Reason.contains(reason), qPrintable(cell.Reason));
    for (const qint64 wait : rig.Pacing->RetryWaits) QVERIFY(wait <= MaxRetryAfterSeconds * 1000);
}

void TestAnalysisTransport::keyMaskedInEveryForm_data()
{
    QTest::addColumn<QString>("text");
    const QString typed = QString::fromLatin1(Key);
    QTest::newRow("as typed") << QStringLiteral("401 Unauthorized for /x?k=%1").arg(typed);
    QTest::newRow("percent-encoded") << QStringLiteral("/x?k=%1").arg(QString::fromLatin1(Key.toPercentEncoding()));
    QTest::newRow("percent-encoded, lower case")
        << QStringLiteral("/x?k=%1").arg(QString::fromLatin1(Key.toPercentEncoding()).toLower());
    QTest::newRow("lower-cased host") << QStringLiteral("Host %1.example.com not found").arg(typed.toLower());
    for (const QByteArray& user : {QByteArray(""), QByteArray("u"), QByteArray("us"), QByteArray("user")})
        QTest::addRow("Basic sign-in after \"%s:\"", user.constData())
            << QStringLiteral("Authorization: Basic %1").arg(QString::fromLatin1((user + ":" + Key).toBase64()));
    QTest::newRow("Basic sign-in as the user")
        << QStringLiteral("Basic %1").arg(QString::fromLatin1((Key + ":x").toBase64()));
}

void TestAnalysisTransport::keyMaskedInEveryForm()
{
    QFETCH(QString, text);
    const QString masked = HideKey(text, Key);
    QVERIFY(masked.contains("***"));
    // No run of five characters of any form of the key is left.
    const QByteArrayList forms = {Key, Key.toPercentEncoding(), Key.toLower(), Key.toBase64()};
    for (const QByteArray& form : forms)
        for (qsizetype at = 0; at + 5 <= form.size(); ++at)
            QVERIFY2(!masked.contains(QString::fromLatin1(form.mid(at, 5)), Qt::CaseInsensitive), qPrintable(masked));
}

void TestAnalysisTransport::keyMaskedInOutsideTexts()
{
    // The server's status line echoes the address, and with it the key.
    LoopbackHttpServer server;
    server.SetHandler([](const LoopbackHttpServer::RawRequest& Request) {
        Response echo = Response::Error(418);
        echo.Reason = "Teapot for " + Request.Target;
        return echo;
    });
    TSessionRig rig(server);
    rig.Session.SetProfile(ProfileFrom(KeyProfile(server, "continue")));
    rig.Session.SetKey(Key);
    rig.AddRow("shoes");
    rig.Run();
    const TCellResult& cell = rig.Rows.Rows[0].Results[0];
    QCOMPARE(int(cell.Outcome), int(TCellOutcome::Failed));
    QVERIFY2(cell.Reason.contains("Teapot for /api") && cell.Reason.contains("***"), qPrintable(cell.Reason));
    QVERIFY(!cell.Reason.contains(QString::fromLatin1(Key.toPercentEncoding()), Qt::CaseInsensitive));
}

void TestAnalysisTransport::stopWhileACountIsRead()
{
    // Reading the count of an answer near its size cap (JSON of millions of items) takes a quarter
    // of a second or more. Stop comes while the first answer's count is read: the run ends without
    // waiting for it, and that answer is stopped, so that asking again takes it.
    QByteArray big = R"({"items":[)";
    const qsizetype items = (MaxServiceAnswerSize - 1024) / 2;
    big.reserve(MaxServiceAnswerSize);
    for (qsizetype i = 0; i < items; ++i) big += "1,";
    big += R"(1],"search_information":{"total_results":5}})";
    LoopbackHttpServer server;
    server.SetHandler([&big](const auto&) { return Response::Ok(big); });
    TSessionRig rig(server);
    rig.Session.SetProfile(ProfileFrom(KeyProfile(server, "continue", 1)));
    rig.Session.SetKey(Key);
    rig.AddRow("k0");
    rig.AddRow("k1");
    QElapsedTimer clock;
    qint64 stoppedAt = -1;
    connect(
        &server, &LoopbackHttpServer::RequestReceived, this,
        [&] {
            QTimer::singleShot(StopAfterRequestMs, [&] {
                stoppedAt = clock.elapsed();
                rig.Session.Stop();
            });
        },
        Qt::SingleShotConnection);
    clock.start();
    rig.Run();
    const qint64 endedAt = clock.elapsed();
    qInfo("Stop at %lld ms, run ended at %lld ms", stoppedAt, endedAt);

    QCOMPARE(server.Requests().size(), 1);
    for (const TFakeRow& row : rig.Rows.Rows)
        QVERIFY2(row.Results[0].Outcome == TCellOutcome::Stopped, qPrintable(row.Results[0].Reason));
}

int RunAnalysisTransportTests(int Argc, char** Argv)
{
    TestAnalysisTransport tests;
    return RunIfSelected(tests, Argc, Argv);
}

#include "TestTransport.moc"
