// The analysis session without the window: what each kind of answer makes of a cell under each
// blocked policy, engine profiles from files, parallel requests, Stop with requests in flight,
// asking again, what a run says of how it ended, and the API key never leaving the request.
#include "SessionRig.h"
#include "TestSelection.h"

#include "OfflineUpdates.h"
#include "app/FMain.h"
#include "keywords/CsvExport.h"
#include "keywords/KeywordModel.h"
#include "results/ResultStore.h"
#include "util/MessageBox.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include <set>

using Response = LoopbackHttpServer::Response;
Q_DECLARE_METATYPE(LoopbackHttpServer::Response)

namespace {

const QByteArray SorryPage =
    "<html><head><title>https://www.google.com/search?q=shoes</title></head><body><div>"
    "Our systems have detected unusual traffic from your computer network. This page checks to see if "
    "it's really you sending the requests, and not a robot.</div>"
    "<form action=\"https://www.google.com/sorry/index\" method=\"post\"></form></body></html>";
const QByteArray ConsentPage =
    "<html><head><title>Before you continue to Google</title></head><body>"
    "<form action=\"https://consent.google.com/save\" method=\"POST\"><input type=\"submit\" value=\"Accept all\">"
    "</form></body></html>";
const QByteArray JavaScriptPage =
    "<html><body><noscript><meta content=\"0;url=/httpservice/retry/enablejs?sei=abc\" http-equiv=\"refresh\">"
    "<div>Please click <a href=\"/httpservice/retry/enablejs?sei=abc\">here</a> if you are not redirected within a "
    "few seconds.</div></noscript></body></html>";
// Result pages that mention what refusals say: the keyword was "consent" or "unusual traffic".
const QByteArray CountedConsentPage =
    "<html><body>About consent.google.com and our systems have detected unusual traffic from your computer network"
    "<font size=-1>Results <b>1</b> - <b>10</b> of about <b>1,230</b> for <b>consent</b>.</font></body></html>";
const QByteArray NoResultsForUnusualTraffic =
    "<html><body><p>Your search - <b>unusual traffic consent before you continue</b> - did not match any "
    "documents.</p></body></html>";

enum class TRules { Classic, Json };

constexpr int RunSucceeds = -1; // in place of a failure's kind

// A project whose one step Fails ("begin", "record", "end") cannot be done; empty: none fails.
class TFailingStore final : public TResultStore {
public:
    explicit TFailingStore(QString Fails) : FFails(std::move(Fails)) {}
    TResult<> AddKeywords(const QByteArrayList&) override { return TResult<>::Success(); }
    TRunStart BeginRun(const TStoredRun&) override
    {
        return FFails == u"begin" ? TRunStart::Failure(Text()) : TRunStart::Success({1});
    }
    TResult<> RecordAnswer(const TStoredAnswer&) override { return Step(u"record"); }
    TResult<> RecordVolumes(const std::vector<TStoredVolume>&) override { return TResult<>::Success(); }
    TResult<> EndRun(qint64, qint64, qint64) override { return Step(u"end"); }
    QString Text() const { return QStringLiteral("the project cannot %1").arg(FFails); }

private:
    TResult<> Step(QStringView Name) const
    {
        return FFails == Name ? TResult<>::Failure(Text()) : TResult<>::Success();
    }
    QString FFails;
};

} // namespace

class TestAnalysisSession : public QObject {
    Q_OBJECT
private slots:
    void answerTable_data();
    void answerTable();
    void profileFromEnginesFolderForWholeRun();
    void shippedExampleProfileIsUsable();
    void brokenProfileFiles_data();
    void brokenProfileFiles();
    void parallelAnswersInReverseOrder();
    void stopEndsEveryRequestInFlight_data();
    void stopEndsEveryRequestInFlight();
    void askAgainOnlyUnansweredCells();
    void gaugeCountsWhatTheRunAsks_data();
    void gaugeCountsWhatTheRunAsks();
    void retryWaitEndsAtStop();
    void keyNeverLeavesTheRequest();
    void runWithoutNeededKeyIsRefused();
    void runSaysHowItEnded_data();
    void runSaysHowItEnded();
    void windowGridKeepsOutcomesAndAsksAgain();
    void classicOrderOfEvents_data();
    void classicOrderOfEvents();
};

void TestAnalysisSession::answerTable_data()
{
    QTest::addColumn<int>("rules");
    QTest::addColumn<int>("policy");
    QTest::addColumn<Response>("answer");
    QTest::addColumn<QByteArray>("text");    // the total cell; "o0" is its old text
    QTest::addColumn<QByteArray>("adsText"); // the sponsored-links cell; "o5" is its old text
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("requests");
    QTest::addColumn<qint64>("retryWait"); // the first wait before asking again, 0 for none

    struct TCase {
        const char* Name;
        TRules Rules;
        Response Answer;
        QByteArray Text;
        QByteArray AdsText;
        TCellOutcome Outcome;
        int Status;
        qint64 RetryAfterWait; // under "retry": the wait (long delay 2 s, unless Retry-After is longer)
    };
    const auto json = [](const QByteArray& Body) {
        return Response::Ok(Body).WithHeader("Content-Type", "application/json");
    };
    const std::vector<TCase> cases = {
        {"429 with Retry-After", TRules::Classic, Response::Error(429).WithHeader("Retry-After", "7"), "o0", "o5",
         TCellOutcome::Blocked, 429, 7000},
        {"429 without Retry-After", TRules::Classic, Response::Error(429), "o0", "o5", TCellOutcome::Blocked, 429,
         2000},
        {"503", TRules::Classic, Response::Error(503, "<html>Service Unavailable</html>"), "o0", "o5",
         TCellOutcome::Blocked, 503, 2000},
        {"consent page", TRules::Classic, Response::Ok(ConsentPage), "o0", "o5", TCellOutcome::Blocked, 200, 2000},
        {"JavaScript-required page", TRules::Classic, Response::Ok(JavaScriptPage), "o0", "o5", TCellOutcome::Blocked,
         200, 2000},
        {"unusual-traffic page", TRules::Classic, Response::Ok(SorryPage), "o0", "o5", TCellOutcome::Blocked, 200,
         2000},
        {"empty 200 page", TRules::Classic, Response::Ok(), "", "0", TCellOutcome::NoCount, 200, 0},
        {"classic result page", TRules::Classic, Response::Ok(ResultPage("1,230")), "1,230", "1230",
         TCellOutcome::Counted, 200, 0},
        {"result page quoting refusal phrases", TRules::Classic, Response::Ok(CountedConsentPage), "1,230", "1230",
         TCellOutcome::Counted, 200, 0},
        {"no results for the keyword \"unusual traffic\"", TRules::Classic, Response::Ok(NoResultsForUnusualTraffic),
         "", "0", TCellOutcome::NoCount, 200, 0},
        {"404", TRules::Classic, Response::Error(404), "o0", "o5", TCellOutcome::Failed, 404, 0},
        {"JSON number", TRules::Json, json(R"({"search_information":{"total_results":1230}})"), "1230", "1230",
         TCellOutcome::Counted, 200, 0},
        {"JSON string", TRules::Json, json(R"({"search_information":{"total_results":"1,230"}})"), "1,230", "1230",
         TCellOutcome::Counted, 200, 0},
        {"JSON array", TRules::Json, json(R"({"search_information":{"total_results":[4,5,6]}})"), "3", "3",
         TCellOutcome::Counted, 200, 0},
        {"JSON missing field", TRules::Json, json(R"({"search_information":{}})"), "", "0", TCellOutcome::NoCount, 200,
         0},
        {"JSON null", TRules::Json, json(R"({"search_information":{"total_results":null}})"), "", "0",
         TCellOutcome::NoCount, 200, 0},
        {"invalid JSON", TRules::Json, json(R"({"search_information":)"), "o0", "o5", TCellOutcome::Failed, 200, 0},
        {"JSON 429", TRules::Json, Response::Error(429, R"({"error":"rate"})"), "o0", "o5", TCellOutcome::Blocked, 429,
         2000},
    };
    const std::pair<TOnBlocked, const char*> policies[] = {
        {TOnBlocked::Continue, "continue"}, {TOnBlocked::Retry, "retry"}, {TOnBlocked::Stop, "stop"}};
    for (const TCase& c : cases) {
        const bool blocked = c.Outcome == TCellOutcome::Blocked;
        for (const auto& [policy, word] : policies) {
            // Six questions for the one row; a refusal is asked again three times under "retry",
            // and ends the run at once under "stop".
            int requests = 6;
            if (blocked && policy == TOnBlocked::Retry) requests = 6 * (1 + MaxBlockedRetries);
            if (blocked && policy == TOnBlocked::Stop) requests = 1;
            QTest::addRow("%s, %s", c.Name, word)
                << int(c.Rules) << int(policy) << c.Answer << c.Text
                << (blocked && policy == TOnBlocked::Stop ? QByteArray("o5") : c.AdsText) << int(c.Outcome) << c.Status
                << requests << (blocked && policy == TOnBlocked::Retry ? c.RetryAfterWait : qint64(0));
        }
    }
}

void TestAnalysisSession::answerTable()
{
    QFETCH(int, rules);
    QFETCH(int, policy);
    QFETCH(Response, answer);
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, adsText);
    QFETCH(int, outcome);
    QFETCH(int, status);
    QFETCH(int, requests);
    QFETCH(qint64, retryWait);
    LoopbackHttpServer server;
    server.SetHandler([answer](const auto&) { return answer; });
    TSessionRig rig(server);
    rig.View.Long = 2;
    rig.AddRow("shoes", {"o0", "o1", "o2", "o3", "o4", "o5"});
    // The built-in profile with "continue" is asked through the page fetcher; the other policies
    // and the JSON rules through the asynchronous path.
    TEngineProfile profile =
        TRules(rules) == TRules::Classic ? ClassicEngineProfile(HostOf(server)) : ProfileFrom(JsonApiProfile(server));
    profile.OnBlocked = TOnBlocked(policy);
    rig.Session.SetProfile(profile);
    const TRunResult result = rig.Run();

    const TFakeRow& row = rig.Rows.Rows[0];
    QCOMPARE(row.SubItems[0], text);
    QCOMPARE(row.SubItems[5], adsText);
    QCOMPARE(OutcomeWord(row.Results[0].Outcome), OutcomeWord(TCellOutcome(outcome)));
    QCOMPARE(row.Results[0].HttpStatus, status);
    QCOMPARE(row.Results[0].Reason.isEmpty(), TCellOutcome(outcome) == TCellOutcome::Counted);
    QCOMPARE(server.Requests().size(), requests);
    QCOMPARE(rig.Pacing->RetryWaits.empty() ? qint64(0) : rig.Pacing->RetryWaits.front(), retryWait);

    const bool stoppedOnBlocked =
        TCellOutcome(outcome) == TCellOutcome::Blocked && TOnBlocked(policy) == TOnBlocked::Stop;
    QCOMPARE(result->Ending == TRunEnding::StoppedOnBlocked, stoppedOnBlocked);
    if (stoppedOnBlocked) {
        QVERIFY2(result->BlockedWarning.contains("refused 1 question"), qPrintable(result->BlockedWarning));
        QVERIFY(result->BlockedWarning.contains("longer delays"));
        QVERIFY(result->BlockedWarning.contains("proxy"));
        QVERIFY(result->BlockedWarning.contains("another search engine profile"));
        // The questions the run did not come to are stopped, so asking again finds them.
        QCOMPARE(row.Results[5].Outcome, TCellOutcome::Stopped);
    } else {
        QVERIFY(result && result->BlockedWarning.isEmpty());
        QCOMPARE(rig.Session.Tally().Of(TCellOutcome(outcome)), 6);
    }
    QVERIFY(!rig.Session.State().FSearching);
    QVERIFY(rig.Folder.isValid());
    QCOMPARE(QDir(rig.Folder.path()).entryList(QDir::Files), QStringList());
}

void TestAnalysisSession::profileFromEnginesFolderForWholeRun()
{
    LoopbackHttpServer server;
    server.SetHandler([](const LoopbackHttpServer::RawRequest& Request) {
        // The count names the column and the keyword's length, so every cell has its own.
        const QUrlQuery query(QUrl::fromEncoded("http://x" + Request.Target));
        const int column = ResultColumnIndex(query.queryItemValue("c"));
        const int length = query.queryItemValue("q", QUrl::FullyDecoded).size();
        return Response::Ok("{\"search_information\":{\"total_results\":" + QByteArray::number(column * 100 + length) +
                            "}}");
    });
    TSessionRig rig(server);
    QVERIFY(QDir().mkpath(rig.EnginesFolder()));
    QVERIFY(WriteFile(rig.EnginesFolder() + "/api.json", QJsonDocument(JsonApiProfile(server)).toJson()));

    const std::vector<TEngineProfileInfo> listed = ListEngineProfiles(DefaultEngineFolders());
    QCOMPARE(listed.size(), size_t(2));
    QCOMPARE(listed[0].Name, QString::fromLatin1(ClassicProfileName));
    QCOMPARE(listed[1].Name, QStringLiteral("api"));
    QVERIFY(listed[1].Usable);
    const TProfileLoad load = LoadEngineProfile("api", DefaultEngineFolders(), HostOf(server));
    QVERIFY2(load, qPrintable(load.ErrorText));
    rig.Session.SetProfile(*load);

    rig.AddRow("red shoes");
    rig.AddRow("caf\xE9"); // Windows-1252: goes out as UTF-8 under the "form" encoding
    rig.AddRow("skipped");
    rig.Rows.Rows[2].Selected = false;
    rig.View.Short = 3;
    rig.View.Long = 9;
    const TRunResult result = rig.Run();
    QVERIFY(result && result->BlockedWarning.isEmpty());
    QCOMPARE(server.Requests().size(), 12);
    QCOMPARE(server.Requests()[0].Target, QByteArray("/api?c=total&q=red+shoes"));
    QCOMPARE(server.Requests()[6].Target, QByteArray("/api?c=total&q=caf%C3%A9"));
    for (int sub = 0; sub < 6; ++sub) {
        QCOMPARE(rig.Rows.Rows[0].SubItems[size_t(sub)], QByteArray::number(sub * 100 + 9));
        QCOMPARE(rig.Rows.Rows[1].SubItems[size_t(sub)], QByteArray::number(sub * 100 + 4));
        QCOMPARE(rig.Rows.Rows[2].Results[size_t(sub)].Outcome, TCellOutcome::NotAsked);
    }
    QCOMPARE(rig.Session.Tally().Text(), QStringLiteral("12 counted"));
    // Every question is paced like a fetch: the wait's bound, then nothing else drawn.
    QCOMPARE(rig.Session.State().FFetchCount, 12);
    QCOMPARE(rig.Pacing->Bounds, std::vector<qint64>(12, 3000));
    QCOMPARE(rig.Pacing->Sleeps.size(), size_t(12));
    QCOMPARE(rig.Rows.Released, 2);
}

void TestAnalysisSession::shippedExampleProfileIsUsable()
{
    // Not enabled by default: it lives in the examples, not in engines/.
    QVERIFY(QDir(ENGINE_EXAMPLES).entryList({"*.json"}, QDir::Files).size() >= 1);
    const std::vector<TEngineProfileInfo> listed = ListEngineProfiles({ENGINE_EXAMPLES});
    for (const TEngineProfileInfo& info : listed) QVERIFY2(info.Usable, qPrintable(info.Reason));
    const TProfileLoad load = ReadEngineProfileFile(ENGINE_EXAMPLES "/json-count-api.json");
    QVERIFY2(load, qPrintable(load.ErrorText));
    const TEngineProfile& profile = *load;
    QCOMPARE(profile.Queries.size(), size_t(6));
    QVERIFY(profile.NeedsKey);
    QCOMPARE(profile.Parallel, 8);
    bool invalid = true;
    const QByteArray answer = R"({"search_information":{"total_results":1230},"ads":[{},{}]})";
    QCOMPARE(ReadCount(profile.CountFor(profile.Queries[0]), answer, &invalid), std::optional<QByteArray>("1230"));
    QVERIFY(!invalid);
    QCOMPARE(ReadCount(profile.CountFor(*profile.QueryFor(5)), answer), std::optional<QByteArray>("2"));
}

void TestAnalysisSession::brokenProfileFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");
    const auto withQuery = [](const char* Query) {
        return QByteArray(R"({"name":"broken","queries":[)") + Query + R"(],"count":{"json":"/n"}})";
    };
    QTest::newRow("invalid JSON") << QByteArray(R"({"name":"broken",)") << "Not valid JSON";
    QTest::newRow("unknown column") << withQuery(R"({"column":"inbody","url":"http://e.test/?q={keyword}"})")
                                    << "unknown column \"inbody\"";
    QTest::newRow("missing {keyword}") << withQuery(R"({"column":"total","url":"http://e.test/?q=x"})")
                                       << "has no {keyword}";
    QTest::newRow("non-http address") << withQuery(R"({"column":"total","url":"ftp://e.test/{keyword}"})")
                                      << "is not an http or https address";
    QTest::newRow("no count rule")
        << QByteArray(R"({"name":"broken","queries":[{"column":"total","url":"http://e.test/{keyword}"}]})")
        << "\"count\" is missing";
    QTest::newRow("parallel out of range")
        << QByteArray(
               R"J({"name":"broken","parallel":17,"queries":[{"column":"total","url":"http://e.test/{keyword}"}],"count":{"regex":"(\\d+)"}})J")
        << "\"parallel\" must be";
    QTest::newRow("not an object") << QByteArray("[1, 2]") << "one JSON object";
    QTest::newRow("name of the built-in profile")
        << QByteArray(
               R"({"name":"google-classic","queries":[{"column":"total","url":"http://e.test/{keyword}"}],"count":{"json":""}})")
        << "belongs to the built-in profile";
}

void TestAnalysisSession::brokenProfileFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    LoopbackHttpServer server;
    TSessionRig rig(server);
    QVERIFY(QDir().mkpath(rig.EnginesFolder()));
    // The broken file sorts between two good ones; neither of them may suffer.
    QVERIFY(WriteFile(rig.EnginesFolder() + "/a-good.json", QJsonDocument(JsonApiProfile(server, "a-good")).toJson()));
    QVERIFY(WriteFile(rig.EnginesFolder() + "/broken.json", content));
    QVERIFY(WriteFile(rig.EnginesFolder() + "/z-good.json", QJsonDocument(JsonApiProfile(server, "z-good")).toJson()));

    const std::vector<TEngineProfileInfo> listed = ListEngineProfiles(DefaultEngineFolders());
    QCOMPARE(listed.size(), size_t(4));
    QCOMPARE(listed[0].Name, QString::fromLatin1(ClassicProfileName));
    QVERIFY(listed[1].Usable && listed[3].Usable);
    QCOMPARE(listed[2].Name, QStringLiteral("broken"));
    QVERIFY(!listed[2].Usable);
    QVERIFY2(listed[2].Reason.startsWith("broken.json: ") && listed[2].Reason.contains(reason),
             qPrintable(listed[2].Reason));
    const TProfileLoad load = LoadEngineProfile("broken", DefaultEngineFolders(), {});
    QVERIFY(!load);
    QVERIFY2(load.ErrorText.contains(reason), qPrintable(load.ErrorText));
    QVERIFY(LoadEngineProfile("z-good", DefaultEngineFolders(), {}));
}

void TestAnalysisSession::parallelAnswersInReverseOrder()
{
    // Twelve questions in flight at once; the first asked is answered last.
    LoopbackHttpServer server;
    QElapsedTimer sinceFirst;
    server.SetHandler([&sinceFirst](const LoopbackHttpServer::RawRequest& Request) {
        if (!sinceFirst.isValid()) sinceFirst.start();
        const QUrlQuery query(QUrl::fromEncoded("http://x" + Request.Target));
        const int column = ResultColumnIndex(query.queryItemValue("c"));
        const QByteArray keyword = query.queryItemValue("q").toLatin1();
        // A profile's count is a number: tens for the column, ones for the row.
        const QByteArray count = QByteArray::number(column * 10 + (keyword == "k1" ? 1 : 0));
        Response answer = Response::Ok("{\"search_information\":{\"total_results\":\"" + count + "\"}}");
        // The requests may reach the server in any order and at any time over their connections;
        // the answers leave at fixed times after the first arrived: the second row's a second
        // before the first row's, each row's last question first.
        const qint64 leaves = (keyword == "k0" ? 2500 : 1500) + (6 - column) * 20;
        answer.DelayMs = int(std::max<qint64>(0, leaves - sinceFirst.elapsed()));
        return answer;
    });
    TSessionRig rig(server);
    QJsonObject json = JsonApiProfile(server);
    json["parallel"] = 12;
    rig.Session.SetProfile(ProfileFrom(json));
    rig.AddRow("k0");
    rig.AddRow("k1");
    rig.Run();

    QCOMPARE(server.Requests().size(), 12);
    for (int row = 0; row < 2; ++row)
        for (int sub = 0; sub < 5; ++sub)
            QCOMPARE(rig.Rows.Rows[size_t(row)].SubItems[size_t(sub)], QByteArray::number(sub * 10 + row));
    QCOMPARE(rig.Rows.Rows[1].SubItems[5], QByteArray("51"));
    // The answers came in reverse order: every answer of the second row before any of the first.
    QCOMPARE(rig.Rows.AnswerOrder.size(), size_t(12));
    for (size_t i = 0; i < 12; ++i) QCOMPARE(rig.Rows.AnswerOrder[i].first, i < 6 ? 1 : 0);
    QVERIFY(server.ConnectionCount() >= 12);
}

void TestAnalysisSession::stopEndsEveryRequestInFlight_data()
{
    QTest::addColumn<bool>("stopButton");
    QTest::newRow("Stop button") << true;
    // Closing the window only sets the flag.
    QTest::newRow("window closing") << false;
}

void TestAnalysisSession::stopEndsEveryRequestInFlight()
{
    QFETCH(bool, stopButton);
    LoopbackHttpServer server;
    server.SetHandler([](const auto&) { return Response::Stalled(); });
    TSessionRig rig(server);
    QJsonObject json = JsonApiProfile(server);
    json["parallel"] = 8;
    rig.Session.SetProfile(ProfileFrom(json));
    for (int i = 0; i < 3; ++i) rig.AddRow("k" + QByteArray::number(i), {"o0", "o1", "o2", "o3", "o4", "o5"});
    int inFlightAtStop = -1;
    QObject::connect(&server, &LoopbackHttpServer::RequestReceived, [&] {
        if (server.Requests().size() != 8) return;
        // A moment later, to see that no ninth request starts while eight are in flight.
        QTimer::singleShot(150, [&] {
            inFlightAtStop = rig.Session.RequestsInFlight();
            if (stopButton)
                rig.Session.Stop();
            else
                rig.Session.State().FAbortRequested = true;
        });
    });
    const TRunResult result = rig.Run();

    QVERIFY(result && result->BlockedWarning.isEmpty());
    QCOMPARE(inFlightAtStop, 8);
    QCOMPARE(server.Requests().size(), 8);
    QCOMPARE(rig.Session.RequestsInFlight(), 0);
    QVERIFY(!rig.Session.State().FSearching);
    QCOMPARE(rig.View.LastStatus(), QStringLiteral("Proccess aborted by user."));
    // Every cell of the rows taken is stopped and keeps its text; the third row was never taken.
    for (int row = 0; row < 2; ++row)
        for (int sub = 0; sub < 6; ++sub) {
            QCOMPARE(rig.Rows.Rows[size_t(row)].Results[size_t(sub)].Outcome, TCellOutcome::Stopped);
            QCOMPARE(rig.Rows.Rows[size_t(row)].SubItems[size_t(sub)], "o" + QByteArray::number(sub));
        }
    QCOMPARE(rig.Rows.Rows[2].Results[0].Outcome, TCellOutcome::NotAsked);
    QCOMPARE(rig.Session.Tally().Text(), QStringLiteral("12 stopped"));
    QTRY_COMPARE(server.OpenConnections(), 0);
}

void TestAnalysisSession::askAgainOnlyUnansweredCells()
{
    // First run: the inurl and ads questions are refused, the intitle one fails.
    LoopbackHttpServer server;
    bool refuse = true;
    server.SetHandler([&](const LoopbackHttpServer::RawRequest& Request) {
        if (refuse && (Request.Target.contains("inurl") || Request.Target.startsWith("/sponsoredlinks")))
            return Response::Ok(SorryPage);
        if (refuse && Request.Target.contains("q=intitle")) return Response::Error(500);
        return Response::Ok(ResultPage(refuse ? "1" : "2"));
    });
    TSessionRig rig(server);
    rig.AddRow("a");
    rig.AddRow("b");
    rig.Run();
    QCOMPARE(rig.Session.Tally().Text(), QStringLiteral("6 counted, 4 blocked, 2 failed"));
    QCOMPARE(rig.View.Tallies.last(), QStringLiteral("6 counted, 4 blocked, 2 failed"));

    refuse = false;
    server.ClearRequests();
    rig.Run(TRunScope::CellsToAskAgain);
    QByteArrayList targets;
    for (const auto& request : server.Requests()) targets.append(request.Target);
    QCOMPARE(targets,
             (QByteArrayList{"/search?q=inurl%3Aa", "/search?q=intitle%3Aa",
                             "/sponsoredlinks?hl=en&q=a&btnG=Search+Sponsored+Links", "/search?q=inurl%3Ab",
                             "/search?q=intitle%3Ab", "/sponsoredlinks?hl=en&q=b&btnG=Search+Sponsored+Links"}));
    const std::array<QByteArray, 6> expected = {"1", "2", "1", "2", "1", "2"};
    QCOMPARE(rig.Rows.Rows[0].SubItems, expected);
    QCOMPARE(rig.Rows.Rows[1].SubItems, expected);
    QCOMPARE(rig.Session.Tally().Text(), QStringLiteral("6 counted"));
}

void TestAnalysisSession::gaugeCountsWhatTheRunAsks_data()
{
    QTest::addColumn<int>("answeredBefore"); // cells of the first row counted before the run
    QTest::addColumn<bool>("askAgain");
    QTest::addColumn<int>("limit"); // 0: none
    QTest::addColumn<int>("gauge"); // its maximum, which the run reaches
    QTest::addColumn<QString>("lastStatus");
    const QString completed = QString::fromLatin1(StatusCompleted);
    QTest::newRow("every cell") << 0 << false << 0 << 12 << completed;
    QTest::newRow("cells to ask again") << 4 << true << 0 << 8 << completed;
    QTest::newRow("every cell, some answered") << 4 << false << 0 << 12 << completed;
    QTest::newRow("limit") << 0 << false << 5 << 5
                           << QStringLiteral("The question limit was reached; the questions left are not asked yet.");
}

// A profile run's gauge counts the questions it asks and ends full when it has asked them all; a
// run that ends early does not end on the completed text.
void TestAnalysisSession::gaugeCountsWhatTheRunAsks()
{
    QFETCH(int, answeredBefore);
    QFETCH(bool, askAgain);
    QFETCH(int, limit);
    QFETCH(int, gauge);
    QFETCH(QString, lastStatus);
    LoopbackHttpServer server;
    server.SetHandler([](const auto&) { return Response::Ok(R"({"search_information":{"total_results":7}})"); });
    TSessionRig rig(server);
    QJsonObject json = JsonApiProfile(server);
    json["parallel"] = 4;
    rig.Session.SetProfile(ProfileFrom(json));
    if (limit > 0) rig.Session.SetQuestionLimit(limit);
    rig.AddRow("a");
    rig.AddRow("b");
    for (int column = 0; column < answeredBefore; ++column)
        rig.Rows.Rows[0].Results[size_t(column)].Outcome = TCellOutcome::Counted;
    rig.View.Value = -1;
    rig.Run(askAgain ? TRunScope::CellsToAskAgain : TRunScope::AllCells);

    QCOMPARE(int(server.Requests().size()), gauge);
    QCOMPARE(rig.View.Max, qint64(gauge));
    QCOMPARE(rig.View.Value, qint64(gauge));
    QCOMPARE(rig.View.LastStatus(), lastStatus);
}

void TestAnalysisSession::retryWaitEndsAtStop()
{
    // An hour's wait before asking again; Stop is clicked while it runs (the click is handled
    // during the wait) and ends it.
    TSystemPacing pacing;
    bool stopped = false;
    QTimer::singleShot(20, [&] { stopped = true; });
    pacing.WaitForRetry(60 * 60 * 1000, [&] { return stopped; });
    QVERIFY(stopped);
}

void TestAnalysisSession::keyNeverLeavesTheRequest()
{
    const QByteArray key = "K3yZ-9q7w-Distinct";
    LoopbackHttpServer server;
    server.SetHandler([](const LoopbackHttpServer::RawRequest& Request) {
        const QByteArray column =
            QUrlQuery(QUrl::fromEncoded("http://x" + Request.Target)).queryItemValue("c").toLatin1();
        if (column == "inurl") return Response::Error(404);
        if (column == "inanchor") return Response::Error(429);
        if (column == "intitle") {
            Response dropped = Response::Ok(QByteArray(5000, 'x'));
            dropped.DropAfter = 100;
            return dropped;
        }
        if (column == "allintitle" && !Request.Target.contains("moved"))
            return Response::Redirect(Request.Target + "&moved=1");
        return Response::Ok(R"({"search_information":{"total_results":5}})");
    });
    TSessionRig rig(server);
    QJsonObject json = JsonApiProfile(server);
    QJsonArray queries = json["queries"].toArray();
    for (qsizetype i = 0; i < queries.size(); ++i) {
        QJsonObject query = queries[i].toObject();
        query["url"] = query["url"].toString() + "&api_key={key}";
        queries[i] = query;
    }
    json["queries"] = queries;
    json["needsKey"] = true;
    json["parallel"] = 3;
    rig.Session.SetProfile(ProfileFrom(json));
    rig.Session.SetKey(key);
    rig.AddRow("shoes");
    const TRunResult result = rig.Run();

    // The key reached the server with every question...
    // Six questions and the redirect; Qt may send the dropped one again on a new connection.
    QVERIFY(server.Requests().size() >= 7);
    for (const auto& request : server.Requests()) QVERIFY(request.Target.contains("api_key=" + key));
    // ...and nothing else: not the status texts (which show it as ***), not the reasons, not a
    // message, not a file of the folder, not the CSV.
    QVERIFY(rig.View.StatusTexts.filter("Getting URL: ").size() == 6);
    for (const QString& text : rig.View.StatusTexts) {
        QVERIFY(!text.contains(QString::fromLatin1(key)));
        if (text.startsWith("Getting URL: ")) QVERIFY(text.contains("api_key=***"));
    }
    QVERIFY(!result->BlockedWarning.contains(QString::fromLatin1(key)) &&
            !result.ErrorText.contains(QString::fromLatin1(key)));
    TKeywordModel model;
    model.AppendKeywords(QByteArrayList{"shoes"});
    model.SelectAll();
    std::set<TCellOutcome> outcomes;
    for (int sub = 0; sub < 6; ++sub) {
        const TCellResult& cell = rig.Rows.Rows[0].Results[size_t(sub)];
        outcomes.insert(cell.Outcome);
        QVERIFY2(!cell.Reason.contains(QString::fromLatin1(key)), qPrintable(OutcomeWord(cell.Outcome)));
        model.SetSubItem(0, sub, rig.Rows.Rows[0].SubItems[size_t(sub)]);
        model.SetCellResult(0, sub, cell);
    }
    QVERIFY(outcomes == (std::set<TCellOutcome>{TCellOutcome::Counted, TCellOutcome::Failed, TCellOutcome::Blocked}));
    QVERIFY(WriteCsvExport(rig.Folder.filePath("export.csv"), model, {"Keyword"}));
    QDirIterator files(rig.Folder.path(), QDir::Files, QDirIterator::Subdirectories);
    int checked = 0;
    while (files.hasNext()) {
        const QString path = files.next();
        QVERIFY(!path.contains(QString::fromLatin1(key)));
        QVERIFY(!ReadBytes(path).contains(key));
        ++checked;
    }
    QCOMPARE(checked, 1);
}

void TestAnalysisSession::runWithoutNeededKeyIsRefused()
{
    LoopbackHttpServer server;
    TSessionRig rig(server);
    QJsonObject json = JsonApiProfile(server);
    json["needsKey"] = true;
    rig.Session.SetProfile(ProfileFrom(json));
    rig.AddRow("shoes");
    const TRunResult result = rig.Run();
    QVERIFY(FailedAs(result, TRunFailure::RefusedAtPress));
    QCOMPARE(result.ErrorText,
             QStringLiteral("The search engine profile \"api title\" needs an API key. Enter your key "
                            "with \"Key...\" and press Analyze again."));
    QCOMPARE(server.Requests().size(), 0);
    QVERIFY(!rig.Session.State().FSearching);
}

// What a run answers is all its callers know of how it ended: the window's warning and error and
// the command line's lines and exit status are made from it alone.
void TestAnalysisSession::runSaysHowItEnded_data()
{
    QTest::addColumn<int>("status");     // of every answer
    QTest::addColumn<QString>("policy"); // onBlocked
    QTest::addColumn<bool>("needsKey");  // the profile's; the key is given unless noKey
    QTest::addColumn<bool>("noKey");
    QTest::addColumn<bool>("selected");      // the rows
    QTest::addColumn<int>("limit");          // questions; 0: none
    QTest::addColumn<bool>("stop");          // Stop at the first request
    QTest::addColumn<QString>("storeFails"); // the step of the project that fails; empty: no project
    QTest::addColumn<int>("failure");        // RunSucceeds, or the kind
    QTest::addColumn<int>("ending");
    QTest::addColumn<bool>("limitReached");
    QTest::addColumn<bool>("blockedWarning");
    QTest::addColumn<int>("requests");

    const int ok = RunSucceeds;
    const int completed = int(TRunEnding::Completed);
    const int stopped = int(TRunEnding::Stopped);
    const int onBlocked = int(TRunEnding::StoppedOnBlocked);
    const int refused = int(TRunFailure::RefusedAtPress);
    const int failed = int(TRunFailure::Failed);
    // clang-format off
    QTest::newRow("everything asked")
        << 200 << "stop" << false << false << true << 0 << false << "" << ok << completed << false << false << 12;
    QTest::newRow("Stop")
        << 200 << "stop" << false << false << true << 0 << true << "" << ok << stopped << false << false << 1;
    QTest::newRow("stop policy")
        << 429 << "stop" << false << false << true << 0 << false << "" << ok << onBlocked << false << true << 1;
    QTest::newRow("continue policy")
        << 429 << "continue" << false << false << true << 0 << false << "" << ok << completed << false << false << 12;
    QTest::newRow("question limit")
        << 200 << "stop" << false << false << true << 5 << false << "" << ok << completed << true << false << 5;
    QTest::newRow("question limit, stop policy")
        << 429 << "stop" << false << false << true << 5 << false << "" << ok << onBlocked << false << true << 1;
    QTest::newRow("key refused")
        << 401 << "stop" << true << false << true << 0 << false << ""
        << int(TRunFailure::KeyRefused) << completed << false << false << 1;
    QTest::newRow("no selection")
        << 200 << "stop" << false << false << false << 0 << false << "" << refused << completed << false << false << 0;
    QTest::newRow("no key")
        << 200 << "stop" << true << true << true << 0 << false << "" << refused << completed << false << false << 0;
    QTest::newRow("recorded")
        << 200 << "stop" << false << false << true << 0 << false << "none" << ok << completed << false << false << 12;
    QTest::newRow("project cannot begin")
        << 200 << "stop" << false << false << true << 0 << false << "begin" << failed << completed << false << false << 0;
    // The session stops a run whose answers cannot be kept.
    QTest::newRow("project cannot record")
        << 200 << "stop" << false << false << true << 0 << false << "record" << failed << stopped << false << false << 1;
    // The run did its work, and its warning comes with the project's error.
    QTest::newRow("project cannot end, stop policy")
        << 429 << "stop" << false << false << true << 0 << false << "end" << failed << onBlocked << false << true << 1;
    QTest::newRow("project cannot end, question limit")
        << 200 << "stop" << false << false << true << 5 << false << "end" << failed << completed << true << false << 5;
    // clang-format on
}

void TestAnalysisSession::runSaysHowItEnded()
{
    QFETCH(int, status);
    QFETCH(QString, policy);
    QFETCH(bool, needsKey);
    QFETCH(bool, noKey);
    QFETCH(bool, selected);
    QFETCH(int, limit);
    QFETCH(bool, stop);
    QFETCH(QString, storeFails);
    QFETCH(int, failure);
    QFETCH(int, ending);
    QFETCH(bool, limitReached);
    QFETCH(bool, blockedWarning);
    QFETCH(int, requests);
    LoopbackHttpServer server;
    server.SetHandler([status, stop](const auto&) {
        if (stop) return Response::Stalled(); // until Stop ends it
        if (status != 200) return Response::Error(status);
        return Response::Ok(R"({"search_information":{"total_results":7}})");
    });
    TSessionRig rig(server);
    QJsonObject json = JsonApiProfile(server);
    json["onBlocked"] = policy;
    json["needsKey"] = needsKey;
    rig.Session.SetProfile(ProfileFrom(json));
    if (!noKey) rig.Session.SetKey("k3y");
    if (limit > 0) rig.Session.SetQuestionLimit(limit);
    TFailingStore store(storeFails);
    if (!storeFails.isEmpty()) rig.Session.SetStore(&store, QStringLiteral("test"));
    if (stop)
        QObject::connect(&server, &LoopbackHttpServer::RequestReceived,
                         [&] { QTimer::singleShot(0, [&] { rig.Session.Stop(); }); });
    rig.AddRow("a");
    rig.AddRow("b");
    for (TFakeRow& row : rig.Rows.Rows) row.Selected = selected;
    const TRunResult result = rig.Run();

    QCOMPARE(server.Requests().size(), requests);
    QCOMPARE(result.Ok, failure == RunSucceeds);
    if (failure != RunSucceeds) {
        QCOMPARE(int(result.Kind), failure);
        QVERIFY(!result.ErrorText.isEmpty());
        if (!storeFails.isEmpty()) QCOMPARE(result.ErrorText, store.Text());
    }
    QCOMPARE(int(result->Ending), ending);
    QCOMPARE(result->LimitReached, limitReached);
    QCOMPARE(!result->BlockedWarning.isEmpty(), blockedWarning);
    if (blockedWarning) QVERIFY(result->BlockedWarning.contains(QLatin1String("refused 1 question")));
    QVERIFY(!rig.Session.State().FSearching);
}

void TestAnalysisSession::windowGridKeepsOutcomesAndAsksAgain()
{
    KeepUpdateChecksLocal();
    TMessageBox::SetScripted(true);
    TMessageBox::TakeShownMessages();
    QTemporaryDir folder;
    SetExecutableFolder(folder.path());
    LoopbackHttpServer server;
    bool refuse = true;
    server.SetHandler([&](const LoopbackHttpServer::RawRequest& Request) {
        if (refuse && Request.Target.contains("inurl")) return Response::Error(429);
        return Response::Ok(ResultPage("7"));
    });
    auto window = std::make_unique<TfrmMain>();
    if (window->Timer1) window->Timer1->stop();
    window->SearchHost = HostOf(server);
    window->SetPacing(std::make_shared<TScriptedPacing>());
    QStringList tallies;
    QObject::connect(&window->Session(), &TAnalysisSession::TallyChanged,
                     [&](const TOutcomeTally& Tally) { tallies.append(Tally.Text()); });
    TKeywordModel& model = *window->FKeywords;
    model.AppendKeywords(QByteArrayList{"a", "b", "c"});
    model.SetSelected(0, true);
    model.SetSelected(2, true);
    window->btnSearchClick();

    QCOMPARE(model.CellOutcome(0, 0), TCellOutcome::Counted);
    QCOMPARE(model.CellResult(0, 1).Outcome, TCellOutcome::Blocked);
    QCOMPARE(model.CellResult(0, 1).HttpStatus, 429);
    QCOMPARE(model.CellText(0, TKeywordModel::colInUrl), QByteArray());
    QCOMPARE(model.CellOutcome(1, 0), TCellOutcome::NotAsked);
    QCOMPARE(tallies.last(), QStringLiteral("10 counted, 2 blocked"));

    // The rows move; their outcomes and selection move with them.
    model.Sort(TKeywordModel::colKeyword, false); // c, b, a
    refuse = false;
    server.ClearRequests();
    window->AnalyzeCellsAgain();
    QByteArrayList targets;
    for (const auto& request : server.Requests()) targets.append(request.Target);
    QCOMPARE(targets, (QByteArrayList{"/search?q=inurl%3Ac", "/search?q=inurl%3Aa"}));
    QCOMPARE(model.CellText(0, TKeywordModel::colInUrl), QByteArray("7"));
    QCOMPARE(model.CellOutcome(2, 1), TCellOutcome::Counted);
    QCOMPARE(tallies.last(), QStringLiteral("2 counted"));
    QVERIFY(!window->Session().State().FSearching);
    QVERIFY(TMessageBox::TakeShownMessages().isEmpty());
    window.reset();
    SetExecutableFolder({});
    TMessageBox::SetScripted(false);
}

namespace {

// Rows and a view that write everything the run does to them into one log: "P" where the user's
// actions are let in, "take r", "cell r/c outcome", "release r"; the server adds "ask" for every
// request.
struct TEventLog {
    QStringList Lines;
    // The log without the processing points inside a download (the fetcher's progress, as many as
    // the network gives), and with repeated points as one.
    QString Normalized() const
    {
        QStringList lines;
        bool inFetch = false;
        for (const QString& line : Lines) {
            if (line == "ask") inFetch = true;
            if (line.startsWith("cell")) inFetch = false;
            if (line == "P" && (inFetch || (!lines.isEmpty() && lines.last() == "P"))) continue;
            lines.append(line);
        }
        return lines.join(' ');
    }
};

class TLoggingRows : public TVectorRows {
public:
    explicit TLoggingRows(TEventLog& Log) : FLog(Log) {}
    bool TakeRow(int Position, TTakenRow& Row) override
    {
        FLog.Lines.append(QStringLiteral("take %1").arg(Position));
        return TVectorRows::TakeRow(Position, Row);
    }
    void SetCellAnswer(TRowHandle Row, const TCellAnswer& Answer) override
    {
        FLog.Lines.append(
            QStringLiteral("cell %1/%2 %3").arg(Row).arg(Answer.SubItem).arg(OutcomeWord(Answer.Result.Outcome)));
        TVectorRows::SetCellAnswer(Row, Answer);
    }
    void ReleaseRow(TRowHandle Row) override { FLog.Lines.append(QStringLiteral("release %1").arg(Row)); }

private:
    TEventLog& FLog;
};

} // namespace

void TestAnalysisSession::classicOrderOfEvents_data()
{
    QTest::addColumn<QByteArray>("failing"); // questions (by their query text) the server answers with 500
    QTest::addColumn<int>("stopAfter");      // Stop at the processing point after this many cells, -1 never
    QTest::addColumn<bool>("askAgain");      // second row fully answered, asked with "ask again"
    QTest::addColumn<QString>("expected");

    const auto answered = [](int Row, const QString& Outcome = QStringLiteral("counted")) {
        QStringList lines;
        for (int column = 0; column < 6; ++column)
            lines << QStringLiteral("ask cell %1/%2 %3 P").arg(Row).arg(column).arg(Outcome);
        return lines.join(' ');
    };
    QTest::newRow("two rows") << QByteArray() << -1 << false
                              << "P take 0 " + answered(0) + " release 0 P take 1 " + answered(1) + " release 1";
    // A failed page: no processing point after its cell (the fetcher had its own).
    QTest::newRow("failed page") << QByteArray("inurl%3A") << -1 << false
                                 << "P take 0 ask cell 0/0 counted P ask cell 0/1 failed ask cell 0/2 counted P "
                                    "ask cell 0/3 counted P ask cell 0/4 counted P ask cell 0/5 counted P release 0 "
                                    "P take 1 ask cell 1/0 counted P ask cell 1/1 failed ask cell 1/2 counted P "
                                    "ask cell 1/3 counted P ask cell 1/4 counted P ask cell 1/5 counted P release 1";
    // Stop after the second answer: the rest of the row is stopped, the next row is never taken.
    QTest::newRow("stop") << QByteArray() << 2 << false
                          << "P take 0 ask cell 0/0 counted P ask cell 0/1 counted P cell 0/2 stopped cell 0/3 stopped "
                             "cell 0/4 stopped cell 0/5 stopped release 0";
    // A row with nothing to ask again is taken and let go between two processing points.
    QTest::newRow("nothing to ask again")
        << QByteArray() << -1 << true << "P take 0 " + answered(0) + " release 0 P take 1 release 1";
}

void TestAnalysisSession::classicOrderOfEvents()
{
    QFETCH(QByteArray, failing);
    QFETCH(int, stopAfter);
    QFETCH(bool, askAgain);
    QFETCH(QString, expected);

    TEventLog log;
    LoopbackHttpServer server;
    server.SetHandler([&](const LoopbackHttpServer::RawRequest& Request) {
        log.Lines.append("ask");
        if (!failing.isEmpty() && Request.Target.contains(failing)) return LoopbackHttpServer::Response::Error(500);
        return LoopbackHttpServer::Response::Ok(ResultPage("7"));
    });
    TSessionRig rig(server);
    TLoggingRows rows(log);
    rows.Rows.push_back({"red", {}, true});
    rows.Rows.push_back({"blue", {}, true});
    if (askAgain)
        for (TCellResult& cell : rows.Rows[1].Results) cell.Outcome = TCellOutcome::Counted;
    std::function<void()> watch = [&] {
        log.Lines.append("P");
        if (stopAfter >= 0 && log.Lines.filter(QRegularExpression("^cell")).size() == stopAfter) rig.Session.Stop();
        rig.View.OnProcessMessages = watch;
    };
    rig.View.OnProcessMessages = watch;
    rig.Session.AnalyzeSelected(rows, askAgain ? TRunScope::CellsToAskAgain : TRunScope::AllCells);
    QCOMPARE(log.Normalized(), expected);
}

int RunAnalysisSessionTests(int Argc, char** Argv)
{
    TestAnalysisSession tests;
    return RunIfSelected(tests, Argc, Argv);
}

#include "TestSession.moc"
