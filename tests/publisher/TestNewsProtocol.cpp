// The news service's requests as they reach a loopback server, and the parsing of its answers.
#include "LoopbackHttpServer.h"
#include "publisher/NewsProtocol.h"
#include "util/HttpClient.h"

#include <QTcpServer>
#include <QTest>

namespace {

// Checks the three news requests against a loopback server, and the boundary, record and account
// helpers by direct calls. A request test first queues an answer on FServer, then posts through
// Ask or a Request function, and at last compares the parsed result or the request the server
// recorded. Connection() fixes the clock at FixedTime, which makes the multipart boundary constant
// and lets whole bodies be compared byte by byte. Server and client are made anew for each data
// row, so recorded requests and cookies do not leak from one row to the next.
const QByteArray Sep("\xAF", 1); // the record separator

const QDateTime FixedTime(QDate(2024, 3, 7), QTime(9, 5, 2, 45));
// Eight dashes, then month, day, two-digit year, hour, minute, second and three digits of
// milliseconds: 03 07 24 09 05 02 045 for FixedTime. Both constants must change together.
const QByteArray FixedBoundary = "--------030724090502045";

// Travels through the data tables as int and is cast back to Kind in the tests.
enum class Kind { List, LatestCode, Details };

// Expected for an empty or blank answer, an error status or a broken connection. The texts are
// compared in full, so a change of wording in the protocol code has to be repeated here.
const QString AccessWarning = "There is a trouble accessing the news site. Contact your provider.";
const QString SettingsWarning = "There is a trouble in the settings file on the news site.";
const QString UserWarning = "There is a trouble with the Publisher Id. Contact your provider.";
const QString ProductWarning = "There is a trouble with the product validation. Contact your provider.";
// Expected from the details request only; a list request that gets INVALIDNEWS fails without a
// warning.
const QString NewsWarning = "There is a trouble with this news. Contact your provider.";

// One multipart part as the server expects it: only a Content-Disposition header.
QByteArray Part(const QByteArray& Name, const QByteArray& Value)
{
    // The empty line ends the part's header. The value is copied raw, with no escaping, and its CR
    // LF belongs to the framing.
    return "--" + FixedBoundary + "\r\nContent-Disposition: form-data; name=\"" + Name + "\"\r\n\r\n" + Value + "\r\n";
}

// Its leading CR LF comes on top of the one that ends the last part, so an empty line stands
// before the final delimiter.
QByteArray Closing() { return "\r\n--" + FixedBoundary + "--\r\n"; }

} // namespace

class TestNewsProtocol : public QObject {
    Q_OBJECT

private:
    // Both objects live from init to cleanup. A TNewsConnection only borrows the client pointer,
    // so no connection may be kept beyond the test that made it.
    LoopbackHttpServer* FServer = nullptr;
    THttpClient* FClient = nullptr;

    // isNull rather than isEmpty decides on the default: a call without an argument gets the
    // loopback server, while QByteArray("") is empty but not null and is used as given. The
    // failure tests depend on that difference. All three account URLs get the same base, so the
    // query's product type does not matter here.
    TNewsConnection Connection(const QByteArray& BaseUrl = {}) const
    {
        TNewsConnection connection;
        connection.Client = FClient;
        const QByteArray base = BaseUrl.isNull() ? FServer->Url("/news/") : BaseUrl;
        connection.Account.MasterNewsBaseURL = base;
        connection.Account.PlatinumNewsBaseURL = base;
        connection.Account.GoldNewsBaseURL = base;
        connection.Now = [] { return FixedTime; };
        return connection;
    }
    // In order: publisher id, product code, product type and target, sent as memusername,
    // prodcode, prodtype and newstarget.
    static TNewsQuery Query() { return {"pub1", "prod9", "BM", "UA"}; }

    // Posts one request of the given kind; returns ok, warning, and the parsed payload as one text
    // (records joined by "|", "code|title", or the HTML).
    struct TOutcome {
        // Starts as a failure with empty texts, and Ask then overwrites all three members.
        bool Ok = false;
        QString Warning;
        QByteArray Payload;
    };
    TOutcome Ask(Kind What, const TNewsConnection& Conn)
    {
        TOutcome outcome;
        switch (What) {
        case Kind::List: {
            const TNewsListResult r = RequestNewsList(Conn, Query());
            outcome = {r.Ok, r.ErrorText, r.Value.join('|')};
            break;
        }
        case Kind::LatestCode: {
            const TLatestCodeResult r = RequestLatestCode(Conn, Query());
            outcome = {r.Ok, QString(), r.Value.Code + '|' + r.Value.Title};
            break;
        }
        case Kind::Details: {
            const TNewsDetailsResult r = RequestNewsDetails(Conn, Query(), "42");
            outcome = {r.Ok, r.ErrorText, r.Value};
            break;
        }
        }
        return outcome;
    }

private slots:
    void init()
    {
        // A new client also means an empty cookie store, and a new server an empty list of
        // requests; requestsOnTheWire counts on finding exactly one.
        FServer = new LoopbackHttpServer(this);
        FClient = new THttpClient(this);
    }
    void cleanup()
    {
        // Qt Test calls cleanup after a failed test too, so an early return from QVERIFY leaves
        // nothing behind for the next row. Deleting a child detaches it from its parent, so the
        // test object does not delete it again.
        delete FClient;
        delete FServer;
    }

    void boundary_data()
    {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QByteArray>("boundary");
        QTest::newRow("morning") << FixedTime << FixedBoundary;
        // All fields zero or one: each must keep its leading zeros, which gives 15 digits after
        // the dashes whatever the time.
        QTest::newRow("year 2000, midnight")
            << QDateTime(QDate(2000, 1, 1), QTime(0, 0, 0, 0)) << QByteArray("--------010100000000000");
        QTest::newRow("last millisecond of a year")
            << QDateTime(QDate(2009, 12, 31), QTime(23, 59, 59, 999)) << QByteArray("--------123109235959999");
    }
    void boundary()
    {
        QFETCH(QDateTime, time);
        QFETCH(QByteArray, boundary);
        QCOMPARE(MultipartBoundary(time), boundary);
        // The content type must name the same boundary even when there are no fields, since the
        // receiver splits the body by it.
        QCOMPARE(BuildMultipartBody({}, time).ContentType, "multipart/form-data; boundary=" + boundary);
    }

    // The three requests byte for byte: script path by the "/" rule, base URL by product type,
    // fields in their order with only a Content-Disposition header, the extra CR LF before the
    // closing delimiter, Content-Type and Content-Length.
    void requestsOnTheWire_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("productType");
        QTest::addColumn<bool>("baseEndsWithSlash");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("body");

        // The bodies differ only between prodtype and newstarget: list and latest send conttype
        // there, details sends newsid. Everything before and after is shared through head and
        // tail.
        const QByteArray head = Part("memusername", "pub1") + Part("prodcode", "prod9");
        const QByteArray tail = Part("newstarget", "UA") + Part("something", "") + Closing();
        const struct {
            const char* Type;
            const char* Folder;
        } products[] = {{"BM", "/master"}, {"BP", "/platinum"}, {"BG", "/gold"}};
        // Three product types, two forms of base URL and three kinds make 18 rows.
        for (const auto& product : products) {
            const QByteArray type = product.Type;
            const QByteArray typePart = Part("prodtype", type);
            for (bool slash : {false, true}) {
                // The expected path is the same for both slash values: "/master" and "/master/"
                // must each lead to "/master/getlastnews.php", with neither a missing nor a
                // doubled slash.
                const QByteArray folder = QByteArray(product.Folder) + "/";
                const QByteArray tag = type + (slash ? " base/" : " base");
                QTest::newRow(tag + " list") << int(Kind::List) << type << slash << folder + "getlastnews.php"
                                             << head + typePart + Part("conttype", "all") + tail;
                QTest::newRow(tag + " latest") << int(Kind::LatestCode) << type << slash << folder + "getlastnews.php"
                                               << head + typePart + Part("conttype", "lastcode") + tail;
                QTest::newRow(tag + " details") << int(Kind::Details) << type << slash << folder + "getnewsdetails.php"
                                                << head + typePart + Part("newsid", "42") + tail;
            }
        }
    }
    void requestsOnTheWire()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, productType);
        QFETCH(bool, baseEndsWithSlash);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, body);

        const QByteArray slash = baseEndsWithSlash ? "/" : "";
        TNewsConnection conn = Connection();
        // Each product type gets a folder of its own, so picking the wrong base URL shows up in
        // the request target.
        conn.Account.MasterNewsBaseURL = FServer->Url("/master") + slash;
        conn.Account.PlatinumNewsBaseURL = FServer->Url("/platinum") + slash;
        conn.Account.GoldNewsBaseURL = FServer->Url("/gold") + slash;
        FServer->Enqueue(LoopbackHttpServer::Response::Ok("OK"));

        TNewsQuery query = Query();
        query.ProductType = productType;
        switch (Kind(kind)) {
        case Kind::List: QVERIFY(RequestNewsList(conn, query).Ok); break;
        case Kind::LatestCode: QVERIFY(RequestLatestCode(conn, query).Ok); break;
        case Kind::Details: QVERIFY(RequestNewsDetails(conn, query, "42").Ok); break;
        }

        // Exactly one request may arrive; a retry or a second post fails here.
        QCOMPARE(FServer->Requests().size(), 1);
        const LoopbackHttpServer::RawRequest& request = FServer->Requests().first();
        QCOMPARE(request.Method, QByteArray("POST"));
        QCOMPARE(request.Target, path);
        QCOMPARE(request.Header("Content-Type"), "multipart/form-data; boundary=" + FixedBoundary);
        QCOMPARE(request.Header("Content-Length"), QByteArray::number(body.size()));
        QCOMPARE(request.Header("User-Agent"), QByteArray("Mozilla/4.0 (compatible; MSIE 5.5; Windows NT 4.0)"));
        QCOMPARE(request.Body, body);
        // Compares the end of the raw bytes as well, which proves that the body follows directly
        // after the headers and that nothing comes after it.
        QVERIFY(request.Raw.endsWith("\r\n\r\n" + body));
    }

    // The nine bytes include a quote, CR LF, the record separator, a caret and a dollar, all of
    // which mean something elsewhere in the protocol. The request must still carry them raw, as
    // Part writes them. Type BG also reaches the loopback server, because Connection() sets all
    // three base URLs.
    void fieldValuesTravelUnchanged()
    {
        // Publisher ids and codes come from the brand file and may hold any byte.
        const QByteArray odd("a\"b\r\n\xAF^$\x01", 9);
        FServer->Enqueue(LoopbackHttpServer::Response::Ok("OK"));
        QVERIFY(RequestNewsList(Connection(), {odd, "p", "BG", "UA"}).Ok);
        QVERIFY(FServer->Requests().first().Body.contains(Part("memusername", odd)));
    }

    void answers_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("warning");

        const int L = int(Kind::List), C = int(Kind::LatestCode), D = int(Kind::Details);
        const QString none;

        // The separator cuts the answer into pieces; the OK piece marks success and is not a
        // record. Ask joins the remaining two with a bar.
        QTest::newRow("list: two records")
            << L << 200 << "1^First^2024-01-02" + Sep + "2^Second^2024-02-03" + Sep + "OK" << true
            << QByteArray("1^First^2024-01-02|2^Second^2024-02-03") << none;
        QTest::newRow("list: only OK") << L << 200 << QByteArray("OK") << true << QByteArray() << none;
        // Control bytes such as 0x01 and 0x1f are stripped from the ends along with blanks;
        // otherwise the last piece would not equal OK.
        QTest::newRow("list: blanks and controls around")
            << L << 200 << "\r\n\t 1^A^B" + Sep + "OK \x01\x1f" << true << QByteArray("1^A^B") << none;
        // An OK in the middle does not end the list: the record after it is still taken, and empty
        // pieces add no records.
        QTest::newRow("list: empty and OK pieces skipped")
            << L << 200 << Sep + "1^A^B" + Sep + Sep + "OK" + Sep + "2^C^D" + Sep + "OK" << true
            << QByteArray("1^A^B|2^C^D") << none;
        // Error words count only when no OK piece is present. Here the word is taken as an
        // ordinary record.
        QTest::newRow("list: OK beside an error word")
            << L << 200 << "INVALIDUSER" + Sep + "OK" << true << QByteArray("INVALIDUSER") << none;
        QTest::newRow("list: empty answer") << L << 200 << QByteArray() << false << QByteArray() << AccessWarning;
        QTest::newRow("list: blanks only")
            << L << 200 << QByteArray(" \r\n\t") << false << QByteArray() << AccessWarning;
        QTest::newRow("list: CONNECTIONFAIL")
            << L << 200 << QByteArray("CONNECTIONFAIL") << false << QByteArray() << SettingsWarning;
        QTest::newRow("list: INVALIDUSER")
            << L << 200 << QByteArray("INVALIDUSER") << false << QByteArray() << UserWarning;
        QTest::newRow("list: INVALIDPRODUCT padded")
            << L << 200 << QByteArray("\r\nINVALIDPRODUCT \r\n") << false << QByteArray() << ProductWarning;
        QTest::newRow("list: INVALIDNEWS is silent")
            << L << 200 << QByteArray("INVALIDNEWS") << false << QByteArray() << none;
        // Error words must match exactly, in capitals and with no extra text. Anything else
        // without OK fails silently.
        QTest::newRow("list: error word in lower case")
            << L << 200 << QByteArray("invaliduser") << false << QByteArray() << none;
        QTest::newRow("list: error word with more text")
            << L << 200 << QByteArray("INVALIDUSER!") << false << QByteArray() << none;
        // OK is case-sensitive as well, and without it the record that did arrive is thrown away.
        QTest::newRow("list: ok in lower case")
            << L << 200 << QByteArray("1^a^b" + Sep + "ok") << false << QByteArray() << none;
        // The status is judged before the body: OK does not rescue a 500, and INVALIDUSER in a 404
        // gives the access warning, not the user warning.
        QTest::newRow("list: error status") << L << 500 << QByteArray("OK") << false << QByteArray() << AccessWarning;
        QTest::newRow("list: not found") << L << 404 << QByteArray("INVALIDUSER") << false << QByteArray()
                                         << AccessWarning;

        QTest::newRow("latest: code and title")
            << C << 200 << "7^Big news" + Sep + "OK" << true << QByteArray("7|Big news") << none;
        // A success can carry no news at all, so Ok alone does not mean that there is a code.
        QTest::newRow("latest: only OK") << C << 200 << QByteArray("OK") << true << QByteArray("|") << none;
        QTest::newRow("latest: code without title") << C << 200 << "7" + Sep + "OK" << true << QByteArray("7|") << none;
        QTest::newRow("latest: extra fields ignored")
            << C << 200 << "7^T^x" + Sep + "OK" << true << QByteArray("7|T") << none;
        // The latest-code request stays silent on failure: every row from here to the 503 expects
        // no warning.
        QTest::newRow("latest: empty answer") << C << 200 << QByteArray() << false << QByteArray("|") << none;
        QTest::newRow("latest: CONNECTIONFAIL")
            << C << 200 << QByteArray("CONNECTIONFAIL") << false << QByteArray("|") << none;
        QTest::newRow("latest: INVALIDUSER")
            << C << 200 << QByteArray("INVALIDUSER") << false << QByteArray("|") << none;
        QTest::newRow("latest: INVALIDPRODUCT")
            << C << 200 << QByteArray("INVALIDPRODUCT") << false << QByteArray("|") << none;
        QTest::newRow("latest: INVALIDNEWS")
            << C << 200 << QByteArray("INVALIDNEWS") << false << QByteArray("|") << none;
        QTest::newRow("latest: error status") << C << 503 << QByteArray() << false << QByteArray("|") << none;

        // A dollar takes exactly two hex digits in either case: $41 is A, $25 is %, and $4a and
        // $4A are both J. The b after $41 is a hex digit too but stays plain text.
        QTest::newRow("details: escapes and plain text") << D << 200 << "<p>a$41b 100$25 $4a$4A</p>" + Sep + "OK"
                                                         << true << QByteArray("<p>aAb 100% JJ</p>") << none;
        // The expected value needs its explicit length of 3, because a plain literal would end at
        // the zero byte.
        QTest::newRow("details: escaped zero byte")
            << D << 200 << "x$00y" + Sep + "OK" << true << QByteArray("x\0y", 3) << none;
        // One bad escape discards the whole text, including the good part before it, yet the
        // request still counts as a success without a warning.
        QTest::newRow("details: non-hex escape empties")
            << D << 200 << "<p>ok$G1</p>" + Sep + "OK" << true << QByteArray() << none;
        QTest::newRow("details: dollar at the end empties")
            << D << 200 << "abc$" + Sep + "OK" << true << QByteArray() << none;
        QTest::newRow("details: empty answer") << D << 200 << QByteArray() << false << QByteArray() << AccessWarning;
        QTest::newRow("details: CONNECTIONFAIL")
            << D << 200 << QByteArray("CONNECTIONFAIL") << false << QByteArray() << SettingsWarning;
        QTest::newRow("details: INVALIDUSER")
            << D << 200 << QByteArray("INVALIDUSER") << false << QByteArray() << UserWarning;
        QTest::newRow("details: INVALIDPRODUCT")
            << D << 200 << QByteArray("INVALIDPRODUCT") << false << QByteArray() << ProductWarning;
        QTest::newRow("details: INVALIDNEWS")
            << D << 200 << QByteArray("INVALIDNEWS") << false << QByteArray() << NewsWarning;
        // As with the list, OK outranks the error word, which then becomes the page text.
        QTest::newRow("details: OK beside INVALIDNEWS")
            << D << 200 << "INVALIDNEWS" + Sep + "OK" << true << QByteArray("INVALIDNEWS") << none;
        QTest::newRow("details: error status")
            << D << 500 << "<p>x</p>" + Sep + "OK" << false << QByteArray() << AccessWarning;
    }
    void answers()
    {
        QFETCH(int, kind);
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(bool, ok);
        QFETCH(QByteArray, payload);
        QFETCH(QString, warning);

        // Status 200 goes through Response::Ok and any other through Response::Error, which keeps
        // the answer as the body so that rows can prove it is ignored.
        FServer->Enqueue(status == 200 ? LoopbackHttpServer::Response::Ok(answer)
                                       : LoopbackHttpServer::Response::Error(status, answer));
        const TOutcome outcome = Ask(Kind(kind), Connection());
        QCOMPARE(outcome.Ok, ok);
        QCOMPARE(outcome.Payload, payload);
        QCOMPARE(outcome.Warning, warning);
    }

    // The expected warning depends on the kind alone, which lets endlessAnswerCountsAsNoAnswer use
    // the same table.
    void failuresWithoutAnAnswer_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("warning");
        QTest::newRow("list") << int(Kind::List) << AccessWarning;
        QTest::newRow("latest") << int(Kind::LatestCode) << QString();
        QTest::newRow("details") << int(Kind::Details) << AccessWarning;
    }
    void failuresWithoutAnAnswer()
    {
        QFETCH(int, kind);
        QFETCH(QString, warning);

        // Listening without a port number makes the system choose a free one. After close nobody
        // listens there, so a connection to it is refused.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const QByteArray unreachable = "http://127.0.0.1:" + QByteArray::number(closed.serverPort()) + "/";
        closed.close();

        // A refused connection, an empty address and text that is no URL must all look the same to
        // the caller. The base is given to QVERIFY2 so that a failure names the one at fault.
        for (const QByteArray& base : {unreachable, QByteArray(""), QByteArray("not a url at all")}) {
            const TOutcome outcome = Ask(Kind(kind), Connection(base));
            QVERIFY2(!outcome.Ok, base.constData());
            QCOMPARE(outcome.Warning, warning);
        }

        // A connection that drops in the middle of the answer counts the same.
        LoopbackHttpServer::Response dropped = LoopbackHttpServer::Response::Ok("1^a^b" + Sep + "OK");
        // The complete answer would be a success for each kind, so only the cut can make this
        // request fail.
        dropped.DropAfter = 3;
        FServer->Enqueue(dropped);
        const TOutcome outcome = Ask(Kind(kind), Connection());
        QVERIFY(!outcome.Ok);
        QCOMPARE(outcome.Warning, warning);
    }

    // A server that never stops sending is cut off and counts as no answer.
    void endlessAnswerCountsAsNoAnswer_data() { failuresWithoutAnAnswer_data(); }
    void endlessAnswerCountsAsNoAnswer()
    {
        QFETCH(int, kind);
        QFETCH(QString, warning);
        // The endless body contains an OK piece early on. A client that parsed what it had
        // received before the cut-off would report success and fail this test.
        FServer->Enqueue(LoopbackHttpServer::Response::EndlessBody("1^a^b" + Sep + "OK" + Sep));
        const TOutcome outcome = Ask(Kind(kind), Connection());
        QVERIFY(!outcome.Ok);
        QCOMPARE(outcome.Warning, warning);
    }

    // Fields go by position: id, title, date. Missing ones come out empty and those after the
    // third are ignored, so "12^T^D^extra" gives 12, T and D.
    void newsRecordFields_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<QByteArray>("title");
        QTest::addColumn<QByteArray>("published");
        QTest::newRow("three fields") << QByteArray("12^Title^2024-05-01") << QByteArray("12") << QByteArray("Title")
                                      << QByteArray("2024-05-01");
        QTest::newRow("more fields") << QByteArray("12^T^D^extra") << QByteArray("12") << QByteArray("T")
                                     << QByteArray("D");
        QTest::newRow("two fields") << QByteArray("12^T") << QByteArray("12") << QByteArray("T") << QByteArray();
        QTest::newRow("one field") << QByteArray("12") << QByteArray("12") << QByteArray() << QByteArray();
        QTest::newRow("empty fields") << QByteArray("^^") << QByteArray() << QByteArray() << QByteArray();
    }
    void newsRecordFields()
    {
        QFETCH(QByteArray, record);
        const TNewsRecord news = SplitNewsRecord(record);
        QTEST(news.Id, "id");
        QTEST(news.Title, "title");
        QTEST(news.Published, "published");
    }

    void branderTypeDispatch_data()
    {
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("publisherId");
        QTest::addColumn<QByteArray>("productType");
        // The type must match exactly, including capitals and blanks. Each known type picks its
        // own publisher id and product code letters; other types give no query.
        QTest::newRow("Master") << QByteArray("Master") << QByteArray("m-id") << QByteArray("BM");
        QTest::newRow("Platinum") << QByteArray("Platinum") << QByteArray("p-id") << QByteArray("BP");
        QTest::newRow("Gold") << QByteArray("Gold") << QByteArray("g-id") << QByteArray("BG");
        QTest::newRow("Free") << QByteArray("Free") << QByteArray() << QByteArray();
        QTest::newRow("other capitals") << QByteArray("master") << QByteArray() << QByteArray();
        QTest::newRow("padded") << QByteArray("Gold ") << QByteArray() << QByteArray();
        QTest::newRow("empty") << QByteArray() << QByteArray() << QByteArray();
    }
    void branderTypeDispatch()
    {
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, publisherId);
        QFETCH(QByteArray, productType);

        TNewsAccount account;
        account.BranderType = type;
        account.BranderCode = "code";
        account.MasterPublID = "m-id";
        account.PlatinumPublID = "p-id";
        account.GoldPublID = "g-id";
        const std::optional<TNewsQuery> query = DispatchByBranderType(account);
        // An empty productType in a row means that no query is expected.
        QCOMPARE(query.has_value(), !productType.isEmpty());
        // The rows without a query end here, since the lines below dereference it.
        if (!query) return;
        QCOMPARE(query->PublisherId, publisherId);
        QCOMPARE(query->ProductType, productType);
        QCOMPARE(query->ProductCode, QByteArray("code"));
        QCOMPARE(query->Target, QByteArray("UA"));

        // The matching publisher id must not be empty.
        account.MasterPublID.clear();
        // With all three ids cleared, even a known type must give no query.
        account.PlatinumPublID.clear();
        account.GoldPublID.clear();
        QVERIFY(!DispatchByBranderType(account));
    }

    // ---- bad input ------------------------------------------------------------------------------

    void hugeAndBinaryAnswers_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("ok");

        QByteArray binary(1 << 20, '\0');
        // A fixed formula instead of random data, so every run sends the same bytes: i = 0, 1, 2
        // give 0, 221 and 187 after the cast to one byte.
        for (qsizetype i = 0; i < binary.size(); ++i) binary[i] = char((i * 7919) >> 3);
        // Removes any OK that the formula happens to produce, so that the rows without OK really
        // have none. The length stays the same.
        binary.replace("OK", "ok");
        // This size must be accepted while an endless answer is cut off, so a size limit in the
        // client has to stay above 10 MB.
        const QByteArray tenMegabytes(10 * 1024 * 1024, 'x');
        for (int kind : {int(Kind::List), int(Kind::LatestCode), int(Kind::Details)}) {
            // The kind's number in the row name tells the rows of the three kinds apart.
            const QByteArray k = QByteArray::number(kind);
            QTest::newRow("10 MB without OK " + k) << kind << tenMegabytes << false;
            QTest::newRow("10 MB then OK " + k) << kind << tenMegabytes + Sep + "OK" << true;
            QTest::newRow("binary without OK " + k) << kind << binary << false;
            QTest::newRow("binary then OK " + k) << kind << binary + Sep + "OK" << true;
        }
    }
    void hugeAndBinaryAnswers()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, answer);
        QFETCH(bool, ok);
        FServer->Enqueue(LoopbackHttpServer::Response::Ok(answer));
        const TOutcome outcome = Ask(Kind(kind), Connection());
        QCOMPARE(outcome.Ok, ok);
        // Only the list payload is checked: in the details text a stray dollar among the binary
        // bytes may rightly empty the result.
        if (ok && Kind(kind) == Kind::List) QVERIFY(!outcome.Payload.isEmpty());
        if (!ok) QCOMPARE(outcome.Warning, QString()); // not one of the error words
    }

    void thousandsOfRecordsKeepTheirOrder()
    {
        QByteArray answer;
        for (int i = 0; i < 20000; ++i)
            answer += QByteArray::number(i) + "^Title " + QByteArray::number(i) + "^d" + Sep;
        FServer->Enqueue(LoopbackHttpServer::Response::Ok(answer + "OK"));
        const TNewsListResult result = RequestNewsList(Connection(), Query());
        QVERIFY(result.Ok);
        QCOMPARE(result.Value.size(), 20000);
        QCOMPARE(result.Value.first(), QByteArray("0^Title 0^d"));
        QCOMPARE(result.Value.at(12345), QByteArray("12345^Title 12345^d"));
    }

    void everyByteThroughDollarEscapes()
    {
        QByteArray encoded;
        QByteArray expected;
        for (int round = 0; round < 40; ++round)
            for (int b = 0; b < 256; ++b) {
                encoded += '$' + QByteArray::number(b, 16).rightJustified(2, '0');
                expected += char(b);
            }
        FServer->Enqueue(LoopbackHttpServer::Response::Ok(encoded + Sep + "OK"));
        const TNewsDetailsResult result = RequestNewsDetails(Connection(), Query(), "1");
        QVERIFY(result.Ok);
        QCOMPARE(result.Value, expected);
    }

    // The two Connection() calls return separate objects that share FClient, so the cookie has to
    // be kept in the client. The second request is of another kind, which shows that the cookie is
    // not tied to one script.
    void cookiesOfTheServerAreReturned()
    {
        FServer->Enqueue(LoopbackHttpServer::Response::Ok("OK").WithCookie("session=abc"));
        FServer->Enqueue(LoopbackHttpServer::Response::Ok("OK"));
        QVERIFY(RequestNewsList(Connection(), Query()).Ok);
        QVERIFY(RequestNewsDetails(Connection(), Query(), "3").Ok);
        QCOMPARE(FServer->Requests().at(1).Header("Cookie"), QByteArray("session=abc"));
    }
};

// Starts a QCoreApplication, which provides the event loop that networking needs without requiring
// a display. The moc include below is needed because the Q_OBJECT class is defined in a source
// file.
QTEST_GUILESS_MAIN(TestNewsProtocol)
#include "TestNewsProtocol.moc"
