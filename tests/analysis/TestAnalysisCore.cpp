// The page fetcher and the run without the window: addresses and request headers as the server
// receives them, counts from result pages, pacing, the temporary page file, the outcomes of a
// fetch, and Stop.
#include "AnalysisRig.h"
#include "TestSelection.h"
#include "analysis/SearchQueries.h"
#include "analysis/TempPageFile.h"

#include <QFile>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

namespace {

// The six request targets for a keyword that needs no encoding.
QByteArrayList QueryTargets(const QByteArray& Keyword)
{
    return {"/search?q=" + Keyword,
            "/search?q=inurl%3A" + Keyword,
            "/search?q=inanchor%3A" + Keyword,
            "/search?q=intitle%3A" + Keyword,
            "/search?num=100&q=allintitle%3A" + Keyword,
            "/sponsoredlinks?hl=en&q=" + Keyword + "&btnG=Search+Sponsored+Links"};
}

} // namespace

class TestAnalysisCore : public QObject {
    Q_OBJECT
private slots:
    void queryRequestLines_data();
    void queryRequestLines();
    void requestHeadersCookiesAndConnections();
    void countFromPage_data();
    void countFromPage();
    void runWritesCountsFromFixturePages();
    void pacing_data();
    void pacing();
    void hundredthFetchOfRunWaitsByLongDelay();
    void existingPageFileIsNotTouched();
    void everyPageFileNameTaken();
    void unwritableFolderEndsRun();
    void fetchOutcome_data();
    void fetchOutcome();
    void fiftyMegabyteBody();
    void endlessPageIsAConnectionError();
    void stopDuringStalledRequest();
    void abortAfterCompletedRequest();
    void stopDuringThirdQuery();
    void threeOfFiveRowsSelected();
    void rowsDeletedDuringRun();
};

void TestAnalysisCore::queryRequestLines_data()
{
    QTest::addColumn<QByteArray>("keyword");
    QTest::addColumn<QByteArray>("encoded");
    QTest::newRow("plain words") << QByteArray("red shoes") << QByteArray("red+shoes");
    QTest::newRow("quoted phrase") << QByteArray("best \"red shoes\"") << QByteArray("best+%22red+shoes%22");
    QTest::newRow("leading space") << QByteArray(" shoes") << QByteArray("+shoes");
    QTest::newRow("ampersand") << QByteArray("AT&T") << QByteArray("AT%26T");
    QTest::newRow("hash") << QByteArray("c# tutorial") << QByteArray("c%23+tutorial");
    QTest::newRow("percent and plus") << QByteArray("100% a+b") << QByteArray("100%25+a%2Bb");
    QTest::newRow("utf-8 bytes") << QByteArray("caf\xC3\xA9") << QByteArray("caf%C3%A9");
    QTest::newRow("latin-1 byte") << QByteArray("\xFCml") << QByteArray("%FCml");
    QTest::newRow("delimiters") << QByteArray("a/b?c=d:e") << QByteArray("a%2Fb%3Fc%3Dd%3Ae");
    QTest::newRow("unreserved kept") << QByteArray("A-z.0_9~") << QByteArray("A-z.0_9~");
    QTest::newRow("control byte") << QByteArray("a\tb") << QByteArray("a%09b");
}

void TestAnalysisCore::queryRequestLines()
{
    QFETCH(QByteArray, keyword);
    QFETCH(QByteArray, encoded);
    LoopbackHttpServer server;
    server.SetHandler([](const auto&) { return LoopbackHttpServer::Response::Ok(ResultPage("5")); });
    TFetchRig rig;
    TVectorRows rows;
    rows.Rows.push_back({keyword, {}, true});
    RunClassic(rig.Fetcher, rows, HostOf(server));

    const QByteArrayList expected = {
        "GET /search?q=" + encoded + " HTTP/1.1",
        "GET /search?q=inurl%3A" + encoded + " HTTP/1.1",
        "GET /search?q=inanchor%3A" + encoded + " HTTP/1.1",
        "GET /search?q=intitle%3A" + encoded + " HTTP/1.1",
        "GET /search?num=100&q=allintitle%3A" + encoded + " HTTP/1.1",
        "GET /sponsoredlinks?hl=en&q=" + encoded + "&btnG=Search+Sponsored+Links HTTP/1.1",
    };
    QByteArrayList received;
    for (const auto& request : server.Requests()) received.append(request.Raw.left(request.Raw.indexOf("\r\n")));
    QCOMPARE(received, expected);
}

void TestAnalysisCore::requestHeadersCookiesAndConnections()
{
    LoopbackHttpServer server;
    server.SetHandler([&server](const auto&) {
        if (server.Requests().size() == 1)
            return LoopbackHttpServer::Response::Ok(ResultPage("1")).WithCookie("PREF=ID=42; path=/");
        return LoopbackHttpServer::Response::Ok(ResultPage("2"));
    });
    TFetchRig rig;
    TVectorRows rows;
    rows.Rows.push_back({"shoes", {}, true});
    RunClassic(rig.Fetcher, rows, HostOf(server));

    const auto& requests = server.Requests();
    QCOMPARE(requests.size(), 6);
    for (int i = 0; i < requests.size(); ++i) {
        const auto& request = requests[i];
        QCOMPARE(request.Header("Host"), HostOf(server));
        QCOMPARE(request.Header("Accept"), QByteArray("text/html, */*"));
        QCOMPARE(request.Header("User-Agent"), QByteArray("Mozilla/4.0 (compatible; MSIE 5.5; Windows NT 4.0)"));
        QCOMPARE(request.Header("Content-Type"), QByteArray("text/html"));
        QCOMPARE(request.Header("Pragma"), QByteArray("no-cache"));
        QCOMPARE(request.Header("Cache-Control"), QByteArray("no-cache"));
        // A new connection for every fetch; the first answer's cookie goes with every later one.
        QCOMPARE(request.Connection, i + 1);
        if (i > 0) QCOMPARE(request.Header("Cookie"), QByteArray("PREF=ID=42"));
    }
    QVERIFY(!requests[0].HasHeader("Cookie"));
    QCOMPARE(rows.Rows[0].SubItems[0], QByteArray("1"));
    QCOMPARE(rows.Rows[0].SubItems[5], QByteArray("2"));
}

void TestAnalysisCore::countFromPage_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QByteArray>("count");
    QTest::addColumn<QByteArray>("adsCount");
    QTest::newRow("classic page, decoy before the header")
        << TestDataFile("classic_results.html") << QByteArray("1,230") << QByteArray("1230");
    QTest::newRow("no markers") << TestDataFile("no_results.html") << QByteArray() << QByteArray("0");
    QTest::newRow("markers in other case, blanks around the count")
        << TestDataFile("sponsored_results.html") << QByteArray("  12,345,678\n") << QByteArray("12345678");
    QTest::newRow("no header: first count on the page")
        << QByteArray("x of about <b>77</b> y of about <b>88</b>") << QByteArray("77") << QByteArray("77");
    QTest::newRow("header without count after it")
        << QByteArray("of about <b>5</b> <font size=-1>Results <b>1</b>") << QByteArray() << QByteArray("0");
    QTest::newRow("count without end marker")
        << QByteArray("<font size=-1>Results 1 of about <b>9") << QByteArray() << QByteArray("0");
    QTest::newRow("count of blanks and commas") << ResultPage(" , ") << QByteArray(" , ") << QByteArray("0");
}

void TestAnalysisCore::countFromPage()
{
    QFETCH(QByteArray, page);
    QFETCH(QByteArray, count);
    QFETCH(QByteArray, adsCount);
    QVERIFY(!page.isEmpty());
    // What the built-in profile makes of the page for each column.
    const TEngineProfile classic = ClassicEngineProfile("example.com");
    THttpResult answer;
    answer.Ok = true;
    answer->Status = 200;
    answer->Body = page;
    for (const TEngineQuery& query : classic.Queries)
        QCOMPARE(JudgeAnswer(classic, query, answer).Text.value_or("(kept)"),
                 ResultColumns[size_t(query.Column)].Id == TResultColumnId::Ads ? adsCount : count);
}

void TestAnalysisCore::runWritesCountsFromFixturePages()
{
    // The pages come over the wire, so the count keeps what the line-end normalisation made of it.
    LoopbackHttpServer server;
    const QByteArrayList pages = {"classic_results.html", "no_results.html", "sponsored_results.html",
                                  "classic_results.html", "no_results.html", "sponsored_results.html"};
    for (const QByteArray& page : pages)
        server.Enqueue(LoopbackHttpServer::Response::Ok(TestDataFile(QString::fromLatin1(page))));
    TFetchRig rig;
    TVectorRows rows;
    rows.Rows.push_back({"red shoes", {"a", "b", "c", "d", "e", "f"}, true});
    RunClassic(rig.Fetcher, rows, HostOf(server));
    const std::array<QByteArray, 6> expected = {"1,230", "", "  12,345,678\r\n", "1,230", "", "12345678"};
    QCOMPARE(rows.Rows[0].SubItems, expected);
}

void TestAnalysisCore::pacing_data()
{
    QTest::addColumn<int>("shortDelay");
    QTest::addColumn<int>("longDelay");
    QTest::addColumn<int>("fetchNumber");
    QTest::addColumn<qint64>("bound"); // 0: no wait at all
    QTest::newRow("first fetch, short delay") << 5 << 60 << 1 << qint64(5000);
    QTest::newRow("99th fetch") << 5 << 60 << 99 << qint64(5000);
    QTest::newRow("100th fetch, long delay") << 5 << 60 << 100 << qint64(60000);
    QTest::newRow("101st fetch") << 5 << 60 << 101 << qint64(5000);
    QTest::newRow("200th fetch") << 5 << 60 << 200 << qint64(60000);
    QTest::newRow("both delays 0") << 0 << 0 << 1 << qint64(0);
    QTest::newRow("both delays 0, 100th fetch") << 0 << 0 << 100 << qint64(0);
    QTest::newRow("negative short delay") << -3 << 60 << 1 << qint64(0);
    QTest::newRow("negative long delay") << 5 << -60 << 100 << qint64(0);
    QTest::newRow("long delay beyond 32 bits of ms") << 1 << 3000000 << 300 << qint64(3000000000);
}

void TestAnalysisCore::pacing()
{
    QFETCH(int, shortDelay);
    QFETCH(int, longDelay);
    QFETCH(int, fetchNumber);
    QFETCH(qint64, bound);
    TFetchRig rig;
    rig.View.Short = shortDelay;
    rig.View.Long = longDelay;
    rig.View.StatusTexts = {"before"};
    rig.FetchCount = fetchNumber - 1;
    rig.Pacing.Answers = {bound - 1};
    // Stop was pressed: the fetch still counts and waits, then returns before any file or request.
    rig.AbortRequested = true;
    QByteArray page = "old";
    QVERIFY(!*rig.Fetcher.FetchPage("http://127.0.0.1:9/never", page));

    QCOMPARE(rig.FetchCount, fetchNumber);
    if (bound == 0) {
        QVERIFY(rig.Pacing.Sleeps.empty());
    } else {
        QCOMPARE(rig.Pacing.Bounds, std::vector<qint64>{bound});
        QCOMPARE(rig.Pacing.Sleeps, std::vector<qint64>{bound - 1});
    }
    QCOMPARE(page, QByteArray("old"));
    QCOMPARE(rig.View.StatusTexts, QStringList{"before"});
    QVERIFY(rig.FilesInFolder().isEmpty());
}

void TestAnalysisCore::hundredthFetchOfRunWaitsByLongDelay()
{
    LoopbackHttpServer server;
    server.SetHandler([](const auto&) { return LoopbackHttpServer::Response::Ok(ResultPage("3")); });
    TFetchRig rig;
    rig.View.Short = 2;
    rig.View.Long = 9;
    rig.FetchCount = 57; // a new run counts afresh
    TVectorRows rows;
    for (int i = 0; i < 17; ++i) rows.Rows.push_back({"k" + QByteArray::number(i), {}, true});
    RunClassic(rig.Fetcher, rows, HostOf(server));

    QCOMPARE(server.Requests().size(), 102);
    QCOMPARE(rig.Pacing.Reseeds, 1);
    // Per fetch: the wait's bound, then the page file's number.
    QCOMPARE(rig.Pacing.Bounds.size(), size_t(204));
    for (size_t fetch = 1; fetch <= 102; ++fetch) {
        QCOMPARE(rig.Pacing.Bounds[2 * fetch - 2], fetch == 100 ? qint64(9000) : qint64(2000));
        QCOMPARE(rig.Pacing.Bounds[2 * fetch - 1], qint64(1000));
    }
    // The 100th is the intitle query of the 17th keyword.
    QCOMPARE(server.Requests()[99].Target, QByteArray("/search?q=intitle%3Ak16"));
}

void TestAnalysisCore::existingPageFileIsNotTouched()
{
    LoopbackHttpServer server;
    server.Enqueue(LoopbackHttpServer::Response::Ok("page"));
    TFetchRig rig;
    const QStringList kept = {"test7.html", "test8.html"};
    for (const QString& name : kept) {
        QFile file(rig.Folder.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep me");
    }
    QVERIFY(QDir(rig.Folder.path()).mkdir("test9.html"));
    rig.Pacing.Answers = {7};
    QString seenName;
    QObject::connect(&server, &LoopbackHttpServer::RequestReceived, [&] {
        const QStringList now = QDir(rig.Folder.path()).entryList({"test*.html"}, QDir::Files);
        for (const QString& name : now)
            if (!kept.contains(name)) seenName = name;
    });
    QByteArray page;
    QVERIFY(*rig.Fetcher.FetchPage(server.Url("/p"), page));
    QCOMPARE(page, QByteArray("page\r\n"));
    QCOMPARE(seenName, QStringLiteral("test10.html"));
    QCOMPARE(rig.FilesInFolder(), kept);
    for (const QString& name : kept) {
        QFile file(rig.Folder.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("keep me"));
    }
}

void TestAnalysisCore::everyPageFileNameTaken()
{
    QTemporaryDir folder;
    for (int i = 0; i < TempPageFileNumbers; ++i) {
        QFile file(folder.filePath(TempPageFileName(i)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const TCreatedPageFile created = CreateTempPageFile(folder.path() + "/", 500);
    QVERIFY(!created);
    QVERIFY(created.ErrorText.contains(QDir::toNativeSeparators(folder.path())));
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files).size(), TempPageFileNumbers);
}

void TestAnalysisCore::unwritableFolderEndsRun()
{
    LoopbackHttpServer server;
    server.SetHandler([](const auto&) { return LoopbackHttpServer::Response::Ok(ResultPage("3")); });
    TFetchRig rig;
    // A folder below a regular file cannot exist, whoever runs the test.
    QFile blocker(rig.Folder.filePath("blocker"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString folder = rig.Folder.filePath("blocker/pages/");
    SetExecutableFolder(folder);
    TVectorRows rows;
    rows.Rows.push_back({"a", {}, true});
    rows.Rows.push_back({"b", {}, true});
    const TRunResult result = RunClassic(rig.Fetcher, rows, HostOf(server));

    QVERIFY(FailedAs(result, TRunFailure::Failed));
    QVERIFY2(result.ErrorText.contains(QDir::toNativeSeparators(folder)), qPrintable(result.ErrorText));
    QVERIFY2(result.ErrorText.endsWith("Not a directory"), qPrintable(result.ErrorText));
    QVERIFY(!rig.Searching);
    QCOMPARE(rig.FetchCount, 1);
    QCOMPARE(server.Requests().size(), 0);
}

void TestAnalysisCore::fetchOutcome_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("pageText");
    QTest::newRow("CR LF lines") << QByteArray("/crlf") << true << QByteArray("a\r\nb\r\n");
    QTest::newRow("LF only, last line open") << QByteArray("/lf") << true << QByteArray("a\r\nb\r\n\r\nc\r\n");
    QTest::newRow("lone CR") << QByteArray("/cr") << true << QByteArray("a\r\nb\r\n");
    QTest::newRow("NUL ends the text") << QByteArray("/nul") << true << QByteArray("abc\r\n");
    QTest::newRow("empty body") << QByteArray("/empty") << true << QByteArray();
    QTest::newRow("chunked body") << QByteArray("/chunked") << true << QByteArray("x\r\ny\r\n");
    QTest::newRow("15 redirects") << QByteArray("/r/1") << true << QByteArray("landed\r\n");
    QTest::newRow("404") << QByteArray("/missing") << false << QByteArray("old");
    QTest::newRow("500 with a body") << QByteArray("/error") << false << QByteArray("old");
    QTest::newRow("redirect loop of 16") << QByteArray("/r/0") << false << QByteArray("old");
    QTest::newRow("dropped mid-body") << QByteArray("/drop") << false << QByteArray("old");
    QTest::newRow("connection refused") << QByteArray() << false << QByteArray("old");
}

void TestAnalysisCore::fetchOutcome()
{
    using Response = LoopbackHttpServer::Response;
    QFETCH(QByteArray, path);
    QFETCH(bool, ok);
    QFETCH(QByteArray, pageText);
    LoopbackHttpServer server;
    server.Route("/crlf", Response::Ok("a\r\nb\r\n"));
    server.Route("/lf", Response::Ok("a\nb\n\nc"));
    server.Route("/cr", Response::Ok("a\rb"));
    server.Route("/nul", Response::Ok(QByteArray("abc\0def\nghi", 11)));
    server.Route("/empty", Response::Ok());
    Response chunked = Response::Ok("x\ny");
    chunked.Chunked = true;
    server.Route("/chunked", chunked);
    server.Route("/error", Response::Error(500, ResultPage("9")));
    Response dropped = Response::Ok(QByteArray(100000, 'd'));
    dropped.DropAfter = 5000;
    server.Route("/drop", dropped);
    for (int i = 0; i < 16; ++i)
        server.Route("/r/" + QByteArray::number(i), Response::Redirect("/r/" + QByteArray::number(i + 1)));
    server.Route("/r/16", Response::Ok("landed"));

    QByteArray url = server.Url(path);
    if (path.isEmpty()) { // a port nobody listens on
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        url = "http://127.0.0.1:" + QByteArray::number(closed.serverPort()) + "/";
        closed.close();
    }
    TFetchRig rig;
    QByteArray page = "old";
    QCOMPARE(bool(*rig.Fetcher.FetchPage(url, page)), ok);
    QCOMPARE(page, pageText);
    QCOMPARE(rig.View.StatusTexts.first(), "Getting URL: " + QString::fromLatin1(url) + "...");
    QCOMPARE(rig.View.LastStatus(),
             ok ? QStringLiteral("Process completed sucessfull!")
                : QStringLiteral("Connection error, check if you are connected and url exists."));
    if (ok) QCOMPARE(rig.View.Value, rig.View.Max);
    QVERIFY(rig.FilesInFolder().isEmpty());
}

void TestAnalysisCore::fiftyMegabyteBody()
{
    constexpr qsizetype Size = 50 * 1024 * 1024;
    LoopbackHttpServer server;
    QByteArray body(Size, 'x');
    body[Size / 2] = '\n';
    server.Enqueue(LoopbackHttpServer::Response::Ok(body));
    body.clear();
    TFetchRig rig;
    QByteArray page;
    QVERIFY(*rig.Fetcher.FetchPage(server.Url("/big"), page));
    QCOMPARE(page.size(), Size + 3);
    QVERIFY(page.endsWith("x\r\n"));
    QCOMPARE(page.mid(Size / 2 - 1, 4), QByteArray("x\r\nx"));
    QCOMPARE(rig.View.Value, qint64(Size));
    QCOMPARE(rig.View.Max, qint64(Size));
    QVERIFY(rig.FilesInFolder().isEmpty());
}

void TestAnalysisCore::endlessPageIsAConnectionError()
{
    LoopbackHttpServer server;
    server.Enqueue(LoopbackHttpServer::Response::EndlessBody(ResultPage("9")));
    TFetchRig rig;
    QByteArray page = "old";
    QVERIFY(!*rig.Fetcher.FetchPage(server.Url("/endless"), page));
    QCOMPARE(page, QByteArray("old"));
    QCOMPARE(rig.View.LastStatus(), QStringLiteral("Connection error, check if you are connected and url exists."));
    QVERIFY(rig.FilesInFolder().isEmpty());
}

void TestAnalysisCore::stopDuringStalledRequest()
{
    LoopbackHttpServer server;
    server.Enqueue(LoopbackHttpServer::Response::Stalled());
    TFetchRig rig;
    rig.Searching = true;
    rig.View.Value = 40;
    QStringList statusAtStop;
    qint64 gaugeAtStop = -1;
    // The user presses Stop while the request waits for its answer.
    QObject::connect(&server, &LoopbackHttpServer::RequestReceived, [&] {
        QTimer::singleShot(20, [&] {
            rig.Fetcher.Stop();
            statusAtStop = rig.View.StatusTexts;
            gaugeAtStop = rig.View.Value;
        });
    });
    QByteArray page = "old";
    QVERIFY(!*rig.Fetcher.FetchPage(server.Url("/stall"), page));
    QCOMPARE(page, QByteArray("old"));
    QCOMPARE(statusAtStop.last(), QStringLiteral("Proccess aborted by user."));
    QCOMPARE(gaugeAtStop, qint64(0));
    QCOMPARE(rig.View.LastStatus(), QStringLiteral("Proccess aborted by user."));
    QCOMPARE(rig.View.StatusTexts.size(), statusAtStop.size() + 1);
    QVERIFY(rig.AbortRequested);
    QVERIFY(!rig.Searching);
    QVERIFY(rig.FilesInFolder().isEmpty());
    QTRY_COMPARE(server.OpenConnections(), 0);
}

void TestAnalysisCore::abortAfterCompletedRequest()
{
    // The window is closed just as the last bytes arrive: the page was received, but is not used.
    LoopbackHttpServer server;
    server.Enqueue(LoopbackHttpServer::Response::Ok(ResultPage("4")));
    TFetchRig rig;
    QObject::connect(&rig.Client, &THttpClient::WorkEnd, [&] { rig.AbortRequested = true; });
    QByteArray page = "old";
    QVERIFY(!*rig.Fetcher.FetchPage(server.Url("/"), page));
    QCOMPARE(page, QByteArray("old"));
    QCOMPARE(rig.View.LastStatus(), QStringLiteral("Process aborted by user."));
    QVERIFY(rig.FilesInFolder().isEmpty());
}

void TestAnalysisCore::stopDuringThirdQuery()
{
    LoopbackHttpServer server;
    server.Enqueue(LoopbackHttpServer::Response::Ok(ResultPage("10")));
    server.Enqueue(LoopbackHttpServer::Response::Ok(ResultPage("11")));
    server.Enqueue(LoopbackHttpServer::Response::Stalled());
    TFetchRig rig;
    QObject::connect(&server, &LoopbackHttpServer::RequestReceived, [&] {
        if (server.Requests().size() == 3) QTimer::singleShot(10, [&] { rig.Fetcher.Stop(); });
    });
    TVectorRows rows;
    rows.Rows.push_back({"first", {"o0", "o1", "o2", "o3", "o4", "o5"}, true});
    rows.Rows.push_back({"second", {}, true});
    const TRunResult result = RunClassic(rig.Fetcher, rows, HostOf(server));

    QVERIFY(result);
    const std::array<QByteArray, 6> expected = {"10", "11", "o2", "o3", "o4", "o5"};
    QCOMPARE(rows.Rows[0].SubItems, expected);
    QCOMPARE(rows.Rows[1].SubItems, (std::array<QByteArray, 6>{}));
    QCOMPARE(server.Requests().size(), 3);
    QCOMPARE(rig.FetchCount, 3);
    QVERIFY(!rig.Searching);
    QVERIFY(rig.AbortRequested);
    QCOMPARE(rig.View.LastStatus(), QStringLiteral("Proccess aborted by user."));
}

void TestAnalysisCore::threeOfFiveRowsSelected()
{
    LoopbackHttpServer server;
    int answered = 0;
    server.SetHandler(
        [&](const auto&) { return LoopbackHttpServer::Response::Ok(ResultPage(QByteArray::number(++answered))); });
    TFetchRig rig;
    TVectorRows rows;
    for (const char* keyword : {"k0", "k1", "k2", "k3", "k4"}) rows.Rows.push_back({keyword, {}, false});
    rows.Rows[0].Selected = rows.Rows[2].Selected = rows.Rows[4].Selected = true;
    RunClassic(rig.Fetcher, rows, HostOf(server));

    const auto& requests = server.Requests();
    QCOMPARE(requests.size(), 18);
    QByteArrayList targets;
    for (const auto& request : requests) targets.append(request.Target);
    QCOMPARE(targets, QueryTargets("k0") + QueryTargets("k2") + QueryTargets("k4"));
    QCOMPARE(rows.Rows[0].SubItems[0], QByteArray("1"));
    QCOMPARE(rows.Rows[2].SubItems[0], QByteArray("7"));
    QCOMPARE(rows.Rows[4].SubItems[5], QByteArray("18"));
    QCOMPARE(rows.Rows[1].SubItems, (std::array<QByteArray, 6>{}));
    QCOMPARE(rows.Rows[3].SubItems, (std::array<QByteArray, 6>{}));
    QVERIFY(!rig.Searching);
    QCOMPARE(rig.FetchCount, 18);
}

void TestAnalysisCore::rowsDeletedDuringRun()
{
    LoopbackHttpServer server;
    server.SetHandler([](const auto&) { return LoopbackHttpServer::Response::Ok(ResultPage("8")); });
    TFetchRig rig;
    TVectorRows rows;
    for (const char* keyword : {"k0", "k1", "k2", "k3"}) rows.Rows.push_back({keyword, {}, true});
    // During the first request of the second row the user deletes the last three rows.
    QObject::connect(&server, &LoopbackHttpServer::RequestReceived, [&] {
        if (server.Requests().size() == 7) rows.Rows.resize(1);
    });
    const TRunResult result = RunClassic(rig.Fetcher, rows, HostOf(server));
    QVERIFY(result);
    QCOMPARE(server.Requests().size(), 12);
    QCOMPARE(rows.Rows.size(), size_t(1));
    QCOMPARE(rows.Rows[0].SubItems[5], QByteArray("8"));
    QVERIFY(!rig.Searching);
}

int RunAnalysisCoreTests(int Argc, char** Argv)
{
    TestAnalysisCore tests;
    return RunIfSelected(tests, Argc, Argv);
}

#include "TestAnalysisCore.moc"
