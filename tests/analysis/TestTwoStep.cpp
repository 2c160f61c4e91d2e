// Two-step profiles run against a twin of DataForSEO's standard queue on 127.0.0.1: the question
// posts a task, its result is asked for at the profile's interval until it is ready, has failed or
// the time limit has passed. Waiting tasks hold no slot and are not paced by the user's delays;
// Stop ends the run at once with every waiting task stopped; a key refused on any ask ends the run.
// The shipped profile, retargeted at the twin, is checked request by request on the wire.
#include "SessionRig.h"
#include "TestSelection.h"
#include "analysis/TaskBook.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <map>
#include <set>

using Response = LoopbackHttpServer::Response;
using RawRequest = LoopbackHttpServer::RawRequest;

namespace {

const QByteArray Key = "vantorel-login:Pa55+word/42";
constexpr double IntervalSeconds = 0.02;
constexpr int IntervalMs = 20;

const QByteArray PostPath = "/v3/serp/google/organic/task_post";
const QByteArray ResultPath = "/v3/serp/google/organic/task_get/advanced/";

QJsonObject Fixture(const QString& Name)
{
    return QJsonDocument::fromJson(ReadBytes(TestDataPath(QStringLiteral("engines/") + Name))).object();
}

QByteArray JsonBytes(const QJsonObject& Object) { return QJsonDocument(Object).toJson(QJsonDocument::Compact); }

// The keyword of a posted task as the service reads it: "intitle%3Ared+shoes" is "intitle:red shoes".
QByteArray PostedKeyword(const QByteArray& Text)
{
    return QUrl::fromPercentEncoding(QByteArray(Text).replace('+', ' ')).toUtf8();
}

// The keyword without the operator the profile put before it.
QByteArray BaseKeyword(const QByteArray& Keyword)
{
    for (const QByteArray& prefix : {QByteArray("allintitle:"), QByteArray("intitle:")})
        if (Keyword.startsWith(prefix)) return Keyword.mid(prefix.size());
    return Keyword;
}

// The twin's numbers: a result count for each searched text and a number of ads for each keyword.
int ResultsFor(const QByteArray& Keyword) { return 100000 + 977 * int(Keyword.size()) + int(uchar(Keyword.at(0))); }
int AdsFor(const QByteArray& Keyword) { return 1 + int(Keyword.size()) % 3; }

// DataForSEO's standard queue for Google organic results, as its documentation shows it: HTTP 200
// for nearly everything with the outcome in the status codes of the answer and of each task, 401
// for a wrong sign-in. task_post takes an array of tasks and answers each with an id (status
// 20100, "result": null); task_get/advanced/{id} answers 40601/40602 while the task waits and
// 20000 with the result once it is done, or the task's error code (40101: the search engine
// failed) with "result": null.
class TDataForSeoTwin {
public:
    struct TScenario {
        int NotReady = 0;        // asks answered "in queue" before the end; -1: never ends
        int TaskStatus = 20000;  // how the task ends
        int PostStatus = 200;    // the HTTP status of the answer to the post
        bool GivesTask = true;   // the answer to the post holds the task
        int ResultStatus = 200;  // the HTTP status of the answers about the task
        QByteArray ResultReason; // their reason phrase ("{auth}" stands for the sign-in header sent)
        bool StallAsks = false;  // the answers about the task never come
    };
    struct TTask {
        QByteArray Keyword; // as searched, with its operator
        int Asked = 0;
        bool Collected = false;
    };

    LoopbackHttpServer Server;
    std::map<QByteArray, TScenario> Scenarios; // by keyword (without the operator); others: the default
    std::map<QByteArray, TTask> Tasks;         // by id
    int MostOpen = 0;                          // the most tasks posted and not collected at once
    // The task id of the n-th post as the answer writes it (a JSON token); by default a text of its own.
    std::function<QByteArray(int)> IdToken;
    int Posts = 0;

    TDataForSeoTwin()
    {
        Server.SetHandler([this](const RawRequest& Request) { return Answer(Request); });
    }

    TScenario ScenarioOf(const QByteArray& Keyword) const
    {
        const auto found = Scenarios.find(BaseKeyword(Keyword));
        return found == Scenarios.end() ? TScenario{} : found->second;
    }
    int Open() const
    {
        return int(std::count_if(Tasks.begin(), Tasks.end(), [](const auto& Task) { return !Task.second.Collected; }));
    }
    // The task ids asked about, as they stand on the wire (percent-encoded), in the order asked.
    QByteArrayList AskedIds() const
    {
        QByteArrayList ids;
        for (const RawRequest& request : RequestsTo(ResultPath)) ids.append(request.Path().mid(ResultPath.size()));
        return ids;
    }
    QList<RawRequest> RequestsTo(const QByteArray& Path) const
    {
        QList<RawRequest> found;
        for (const RawRequest& request : Server.Requests())
            if (request.Path().startsWith(Path)) found.append(request);
        return found;
    }

private:
    Response Answer(const RawRequest& Request)
    {
        if (Request.Header("Authorization") != "Basic " + Key.toBase64()) return Response::Error(401);
        if (Request.Method == "POST" && Request.Path() == PostPath) return Post(Request);
        if (Request.Method == "GET" && Request.Path().startsWith(ResultPath))
            return Result(Request, QByteArray::fromPercentEncoding(Request.Path().mid(ResultPath.size())));
        return Response::Error(404);
    }

    // A fixture answer whose first task Edit changes.
    static Response Answering(const QString& Name, const std::function<void(QJsonObject&)>& Edit)
    {
        QJsonObject answer = Fixture(Name);
        QJsonArray tasks = answer["tasks"].toArray();
        QJsonObject task = tasks[0].toObject();
        Edit(task);
        tasks[0] = task;
        answer["tasks"] = tasks;
        return Response::Ok(JsonBytes(answer));
    }

    Response Post(const RawRequest& Request)
    {
        const QJsonObject posted = QJsonDocument::fromJson(Request.Body).array().at(0).toObject();
        const QByteArray keyword = PostedKeyword(posted.value(u"keyword").toString().toUtf8());
        const TScenario scenario = ScenarioOf(keyword);
        if (scenario.PostStatus != 200) return Response::Error(scenario.PostStatus);
        if (!scenario.GivesTask) {
            QJsonObject answer = Fixture(QStringLiteral("dataforseo-google-queue.post.json"));
            answer["tasks_count"] = 0;
            answer["tasks"] = QJsonArray();
            return Response::Ok(JsonBytes(answer));
        }
        const int number = Posts++;
        const QByteArray token = IdToken ? IdToken(number)
                                         : '"' + QByteArray("07091423-1535-0066-0000-") +
                                               QByteArray::number(number).rightJustified(12, '0') + '"';
        // A task id given twice stays the first task's.
        Tasks.try_emplace(IdOf(token), TTask{keyword, 0, false});
        MostOpen = std::max(MostOpen, Open());
        Response answer = Answering(QStringLiteral("dataforseo-google-queue.post.json"), [&](QJsonObject& Task) {
            Task["id"] = "@task-id@";
            Task["data"] = posted;
        });
        answer.Body.replace("\"@task-id@\"", token);
        return answer;
    }

    // The id a JSON token stands for: a text's characters, a number's own digits.
    static QByteArray IdOf(const QByteArray& Token)
    {
        if (!Token.startsWith('"')) return Token;
        return QJsonDocument::fromJson("[" + Token + "]").array().at(0).toString().toUtf8();
    }

    Response Result(const RawRequest& Request, const QByteArray& Id)
    {
        const auto found = Tasks.find(Id);
        if (found == Tasks.end()) return Response::Error(404);
        TTask& task = found->second;
        const TScenario scenario = ScenarioOf(task.Keyword);
        if (scenario.StallAsks) return Response::Stalled();
        if (scenario.ResultStatus != 200) {
            Response refused = Response::Error(scenario.ResultStatus);
            refused.Reason = QByteArray(scenario.ResultReason).replace("{auth}", Request.Header("Authorization"));
            return refused;
        }
        ++task.Asked;
        if (scenario.NotReady < 0 || task.Asked <= scenario.NotReady)
            return Answering(QStringLiteral("dataforseo-google-queue.pending.json"), [&](QJsonObject& Pending) {
                Pending["id"] = QString::fromLatin1(Id);
                if (task.Asked == 1) { // handed to the search engine first, then waiting in its queue
                    Pending["status_code"] = 40601;
                    Pending["status_message"] = "Task Handed.";
                }
            });
        task.Collected = true;
        return Answering(QStringLiteral("dataforseo-google-queue.json"), [&](QJsonObject& Done) {
            Done["id"] = QString::fromLatin1(Id);
            if (scenario.TaskStatus != 20000) {
                Done["status_code"] = scenario.TaskStatus;
                Done["status_message"] = "Internal SE Server Error.";
                Done["result_count"] = 0;
                Done["result"] = QJsonValue::Null;
                return;
            }
            QJsonArray items;
            for (int ad = 0; ad < AdsFor(BaseKeyword(task.Keyword)); ++ad)
                items.append(QJsonObject{{"type", "paid"}, {"rank_group", ad + 1}});
            items.append(QJsonObject{{"type", "organic"}, {"rank_group", 1}});
            QJsonObject result = Done["result"].toArray()[0].toObject();
            result["keyword"] = QString::fromUtf8(task.Keyword);
            result["se_results_count"] = ResultsFor(task.Keyword);
            result["items_count"] = items.size();
            result["items"] = items;
            Done["result"] = QJsonArray{result};
        });
    }
};

// The shipped queue profile with its addresses at Server, asking for a result every Interval
// seconds for at most Limit seconds.
QJsonObject QueueProfile(const LoopbackHttpServer& Server, double Limit, int Parallel = 4)
{
    QByteArray text = ReadBytes(QStringLiteral(ENGINES_DIR "/dataforseo-google-queue.json"));
    text.replace("https://api.dataforseo.com", Server.Url(""));
    QJsonObject json = QJsonDocument::fromJson(text).object();
    QJsonObject twoStep = json["twoStep"].toObject();
    twoStep["interval"] = IntervalSeconds;
    twoStep["timeLimit"] = Limit;
    json["twoStep"] = twoStep;
    json["parallel"] = Parallel;
    return json;
}

// The columns the queue profile fills, and what the twin's answer gives for each.
struct TQuestion {
    int Column;
    QByteArray Operator;
};
const std::vector<TQuestion> Questions = {{int(TResultColumnId::Total), ""},
                                          {int(TResultColumnId::InTitle), "intitle:"},
                                          {int(TResultColumnId::AllInTitle), "allintitle:"},
                                          {int(TResultColumnId::Ads), ""}};
QByteArray ExpectedText(const QByteArray& Keyword, const TQuestion& Question)
{
    if (Question.Column == int(TResultColumnId::Ads)) return QByteArray::number(AdsFor(Keyword));
    return QByteArray::number(ResultsFor(Question.Operator + Keyword));
}

QString WaitingReason() { return QStringLiteral("waiting for the service to finish its task"); }

} // namespace

class TestTwoStep : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void taskOutcomes_data();
    void taskOutcomes();
    void waitingTasksHoldNoSlot();
    void stopWhileTasksWait();
    void refusedKeyOnAnAskEndsTheRun();
    void shippedProfileOnTheWire();
    void taskIdReading_data();
    void taskIdReading();
    void taskBook();
    void askAddress_data();
    void askAddress();
    void taskIds_data();
    void taskIds();
    void timeLimitEndsAStalledAsk();
    void sharedRequestsShareATask();
};

void TestTwoStep::initTestCase()
{
    // Counts are read by one reader for the whole program, and an earlier test may have left it
    // reading a large answer after Stop. A small run waits for that to end, so that the time
    // limits below measure only the tasks of these tests.
    LoopbackHttpServer server;
    server.SetHandler([](const auto&) { return Response::Ok(R"({"search_information":{"total_results":5}})"); });
    TSessionRig rig(server);
    QJsonObject json = JsonApiProfile(server);
    json["queries"] = QJsonArray{json["queries"].toArray().at(0)};
    rig.Session.SetProfile(ProfileFrom(json));
    rig.AddRow("warm-up");
    rig.Run();
    QCOMPARE(int(rig.Rows.Rows[0].Results[0].Outcome), int(TCellOutcome::Counted));
}

void TestTwoStep::taskOutcomes_data()
{
    QTest::addColumn<int>("notReady");
    QTest::addColumn<int>("taskStatus");
    QTest::addColumn<int>("postStatus");
    QTest::addColumn<bool>("givesTask");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("asks"); // about each task; -1: until the time limit
    const int counted = int(TCellOutcome::Counted);
    const int failed = int(TCellOutcome::Failed);
    QTest::newRow("ready at once") << 0 << 20000 << 200 << true << counted << QString() << 1;
    QTest::newRow("ready at the third ask") << 2 << 20000 << 200 << true << counted << QString() << 3;
    QTest::newRow("never ready") << -1 << 20000 << 200 << true << failed
                                 << QStringLiteral("The service did not finish the task within 0.3 seconds.") << -1;
    QTest::newRow("the search engine failed")
        << 1 << 40101 << 200 << true << failed
        << QStringLiteral("The service did not finish the task (/tasks/0/status_code is 40101).") << 2;
    QTest::newRow("post without a task") << 0 << 20000 << 200 << false << failed
                                         << QStringLiteral("gave no task id (nothing at /tasks/0/id") << 0;
    QTest::newRow("post: payment required") << 0 << 20000 << 402 << true << failed << QStringLiteral("402") << 0;
    QTest::newRow("post blocked") << 0 << 20000 << 429 << true << int(TCellOutcome::Blocked) << QStringLiteral("429")
                                  << 0;
}

void TestTwoStep::taskOutcomes()
{
    QFETCH(int, notReady);
    QFETCH(int, taskStatus);
    QFETCH(int, postStatus);
    QFETCH(bool, givesTask);
    QFETCH(int, outcome);
    QFETCH(QString, reason);
    QFETCH(int, asks);

    const QByteArray keyword = "red shoes";
    const double limit = asks < 0 ? 0.3 : 60;
    TDataForSeoTwin twin;
    twin.Scenarios[keyword] = {notReady, taskStatus, postStatus, givesTask, 200, {}};
    TSessionRig rig(twin.Server);
    rig.Session.SetProfile(ProfileFrom(QueueProfile(twin.Server, limit)));
    rig.Session.SetKey(Key);
    rig.AddRow(keyword);
    QElapsedTimer clock;
    clock.start();
    const TRunResult result = rig.Run();
    qInfo("run of %lld ms", clock.elapsed());

    QVERIFY2(result, qPrintable(result.ErrorText));
    const TFakeRow& row = rig.Rows.Rows[0];
    for (const TQuestion& question : Questions) {
        const TCellResult& cell = row.Results[size_t(question.Column)];
        QVERIFY2(int(cell.Outcome) == outcome && cell.Reason.contains(reason), qPrintable(cell.Reason));
        if (outcome == int(TCellOutcome::Counted))
            QCOMPARE(row.SubItems[size_t(question.Column)], ExpectedText(keyword, question));
    }
    QCOMPARE(twin.RequestsTo(PostPath).size(), qsizetype(Questions.size()) - 1); // total and ads: one request
    QCOMPARE(twin.Tasks.size(), givesTask && postStatus == 200 ? Questions.size() - 1 : size_t(0));
    for (const auto& [id, task] : twin.Tasks) {
        if (asks >= 0) {
            QCOMPARE(task.Asked, asks);
        } else {
            // Every interval until the time limit, the last ask at the limit itself.
            qInfo("%d asks about %s", task.Asked, id.constData());
            QVERIFY2(task.Asked >= 3 && task.Asked <= int(limit * 1000) / IntervalMs + 1, id.constData());
        }
    }
    QCOMPARE(rig.Rows.Released, 1);
    QVERIFY(!rig.Session.State().FSearching);
}

void TestTwoStep::waitingTasksHoldNoSlot()
{
    // Parallel 2 and twelve tasks of three asks each: every task is posted while the first ones
    // still wait, and never more than two requests are in flight. Only the posts are paced by the
    // user's delays; the asks about a task keep the profile's interval.
    TDataForSeoTwin twin;
    for (const QByteArray& keyword : {QByteArray("alpha"), QByteArray("beta"), QByteArray("gamma")})
        twin.Scenarios[keyword] = {2, 20000, 200, true, 200, {}};
    TSessionRig rig(twin.Server);
    rig.View.Short = 1;
    rig.Session.SetProfile(ProfileFrom(QueueProfile(twin.Server, 60, 2)));
    rig.Session.SetKey(Key);
    for (const char* keyword : {"alpha", "beta", "gamma"}) rig.AddRow(keyword);
    int mostInFlight = 0;
    connect(&twin.Server, &LoopbackHttpServer::RequestReceived, this,
            [&] { mostInFlight = std::max(mostInFlight, rig.Session.RequestsInFlight()); });
    rig.Run();

    qInfo("at most %d tasks open, %d requests in flight", twin.MostOpen, mostInFlight);
    QVERIFY2(twin.MostOpen > 2, qPrintable(QString::number(twin.MostOpen)));
    QVERIFY(mostInFlight >= 1 && mostInFlight <= 2);
    for (const TFakeRow& row : rig.Rows.Rows)
        for (const TQuestion& question : Questions) {
            QCOMPARE(int(row.Results[size_t(question.Column)].Outcome), int(TCellOutcome::Counted));
            QCOMPARE(row.SubItems[size_t(question.Column)], ExpectedText(row.Caption, question));
        }
    QCOMPARE(twin.RequestsTo(PostPath).size(), 9); // total and ads: one request
    QCOMPARE(twin.RequestsTo(ResultPath).size(), 27);
    QCOMPARE(rig.Pacing->Sleeps.size(), size_t(9));
    QCOMPARE(rig.Session.State().FFetchCount, 9);
}

void TestTwoStep::stopWhileTasksWait()
{
    // Four tasks that never finish, asked for one at a time: Stop comes between two asks, with
    // nothing in flight. The run ends at once (long before the minute the tasks may take), every
    // task is stopped, and no ask goes out after Stop.
    TDataForSeoTwin twin;
    twin.Scenarios["red shoes"] = {-1, 20000, 200, true, 200, {}};
    TSessionRig rig(twin.Server);
    rig.Session.SetProfile(ProfileFrom(QueueProfile(twin.Server, 60, 1)));
    rig.Session.SetKey(Key);
    rig.AddRow("red shoes");
    QElapsedTimer clock;
    qint64 stoppedAt = -1;
    qsizetype requestsAtStop = -1;
    connect(&twin.Server, &LoopbackHttpServer::RequestReceived, this, [&] {
        if (twin.Server.Requests().size() != 10) return;
        // Stop as the user would, at the processing point after this answer is taken.
        rig.View.OnProcessMessages = [&] {
            stoppedAt = clock.elapsed();
            requestsAtStop = twin.Server.Requests().size();
            rig.Session.Stop();
        };
    });
    clock.start();
    rig.Run();
    const qint64 endedAt = clock.elapsed();
    qInfo("Stop at %lld ms, run ended at %lld ms", stoppedAt, endedAt);

    QCOMPARE(requestsAtStop, 10);
    QCOMPARE(twin.MostOpen, 3); // all three (total and ads: one) waited at once with a single slot
    for (const TQuestion& question : Questions) {
        const TCellResult& cell = rig.Rows.Rows[0].Results[size_t(question.Column)];
        QCOMPARE(int(cell.Outcome), int(TCellOutcome::Stopped));
        QVERIFY2(cell.Reason.contains(WaitingReason()), qPrintable(cell.Reason));
    }
    QCOMPARE(rig.Session.RequestsInFlight(), 0);
    QTest::qWait(10 * IntervalMs);
    QCOMPARE(twin.Server.Requests().size(), 10);
}

void TestTwoStep::refusedKeyOnAnAskEndsTheRun()
{
    // The key is refused when the first result is asked for: the run ends at once; that question
    // failed on the key, the other posted tasks are stopped, the questions not posted stay not asked.
    TDataForSeoTwin twin;
    for (const QByteArray& keyword : {QByteArray("k0"), QByteArray("k1"), QByteArray("k2")})
        twin.Scenarios[keyword] = {0, 20000, 200, true, 401, {}};
    TSessionRig rig(twin.Server);
    rig.Session.SetProfile(ProfileFrom(QueueProfile(twin.Server, 60, 1)));
    rig.Session.SetKey(Key);
    for (const char* keyword : {"k0", "k1", "k2"}) rig.AddRow(keyword);
    const TRunResult result = rig.Run();

    QVERIFY(FailedAs(result, TRunFailure::KeyRefused));
    QVERIFY(result.ErrorText.contains("Key..."));
    const QList<RawRequest> asks = twin.RequestsTo(ResultPath);
    QCOMPARE(asks.size(), 1);
    QCOMPARE(twin.Server.Requests().last().Target, asks.first().Target); // nothing after the refusal
    int refused = 0, stopped = 0, notAsked = 0;
    for (const TFakeRow& row : rig.Rows.Rows)
        for (const TQuestion& question : Questions) {
            const TCellResult& cell = row.Results[size_t(question.Column)];
            if (cell.Outcome == TCellOutcome::Failed && cell.Reason == QLatin1String(KeyRefusedReason)) ++refused;
            if (cell.Outcome == TCellOutcome::Stopped && cell.Reason.contains(WaitingReason())) ++stopped;
            if (cell.Outcome == TCellOutcome::NotAsked) ++notAsked;
        }
    const int posted = int(twin.RequestsTo(PostPath).size());
    QCOMPARE(refused, 2);                // total and ads: one request
    QCOMPARE(stopped, posted - 1 + 2);   // each other row's ads cell shares its total's task
    QCOMPARE(notAsked, 12 - posted - 3); // total and ads: one request in each of the three rows
}

void TestTwoStep::shippedProfileOnTheWire()
{
    // Every request of a whole run of the shipped profile: the posts with their JSON bodies, the
    // asks for the results of exactly the tasks posted, the Basic sign-in on each; the counts read
    // by the questions' rules; the key masked in a reason phrase that echoes the sign-in.
    TDataForSeoTwin twin;
    twin.Scenarios["100% cotton+wool"] = {1, 20000, 200, true, 200, {}};
    twin.Scenarios["broken"] = {0, 20000, 200, true, 500, "Server Error for {auth}"};
    TSessionRig rig(twin.Server);
    rig.Session.SetProfile(ProfileFrom(QueueProfile(twin.Server, 60)));
    rig.Session.SetKey(Key);
    const QByteArrayList keywords = {"100% cotton+wool", "red shoes", "broken"};
    for (const QByteArray& keyword : keywords) rig.AddRow(keyword);
    rig.Run();

    const QByteArray basic = "Basic " + Key.toBase64();
    std::multiset<QByteArray> bodies;
    std::set<QByteArray> asked;
    for (const RawRequest& request : twin.Server.Requests()) {
        QCOMPARE(request.Header("Authorization"), basic);
        if (request.Method == "POST") {
            QCOMPARE(request.Path(), PostPath);
            QCOMPARE(request.Header("Content-Type"), QByteArray("application/json"));
            bodies.insert(request.Body);
        } else {
            QCOMPARE(request.Method, QByteArray("GET"));
            QVERIFY2(request.Path().startsWith(ResultPath), request.Target.constData());
            QVERIFY(request.Body.isEmpty());
            const QByteArray id = request.Path().mid(ResultPath.size());
            QVERIFY2(twin.Tasks.count(id) == 1, id.constData());
            asked.insert(id);
        }
    }
    std::multiset<QByteArray> expectedBodies;
    for (const QByteArray& encoded :
         {QByteArray("100%25+cotton%2Bwool"), QByteArray("red+shoes"), QByteArray("broken")})
        for (const QByteArray& op :
             {QByteArray(""), QByteArray("intitle%3A"), QByteArray("allintitle%3A")}) // ads: total's
            expectedBodies.insert(R"([{"keyword":")" + op + encoded +
                                  R"(","language_code":"en","location_code":2840}])");
    QVERIFY(bodies == expectedBodies);
    QCOMPARE(asked.size(), twin.Tasks.size()); // every task asked for, none made up
    QCOMPARE(twin.Tasks.size(), size_t(9));
    QCOMPARE(twin.RequestsTo(ResultPath).size(), 3 * 2 + 3 + 3);

    for (const TFakeRow& row : rig.Rows.Rows)
        for (const TQuestion& question : Questions) {
            const TCellResult& cell = row.Results[size_t(question.Column)];
            if (row.Caption == "broken") {
                QCOMPARE(int(cell.Outcome), int(TCellOutcome::Failed));
                QVERIFY2(cell.Reason.contains("Server Error for") && cell.Reason.contains("***"),
                         qPrintable(cell.Reason));
                continue;
            }
            QCOMPARE(int(cell.Outcome), int(TCellOutcome::Counted));
            QCOMPARE(row.SubItems[size_t(question.Column)], ExpectedText(row.Caption, question));
        }
    QStringList texts = rig.View.StatusTexts + rig.View.Tallies;
    for (const TFakeRow& row : rig.Rows.Rows)
        for (const TCellResult& cell : row.Results) texts.append(cell.Reason);
    const QByteArray password = Key.mid(Key.indexOf(':') + 1);
    for (const QString& text : texts)
        for (const QByteArray& secret : {Key, password, Key.toBase64(), Key.toPercentEncoding()})
            QVERIFY2(!text.contains(QString::fromLatin1(secret)), qPrintable(text));
}

void TestTwoStep::taskIdReading_data()
{
    // The id at the shipped profile's pointer /tasks/0/id, read from the answer's text as
    // QJsonDocument reads the answer (the last of two members of one name counts), or the reason.
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<QString>("reason");
    const QString none = QStringLiteral("gave no task id");
    QTest::newRow("the second of two ids")
        << QByteArray(R"({"tasks":[{"id":1,"id":9007199254740993}]})") << QByteArray("9007199254740993") << QString();
    QTest::newRow("an id in a task named again without one")
        << QByteArray(R"({"tasks":[{"id":"a"}],"tasks":[{"x":1}]})") << QByteArray() << none;
    QTest::newRow("blanks around") << QByteArray(" {\"tasks\" :\t[ {\"id\" :\r\n 1E-7 } ] } ") << QByteArray("1E-7")
                                   << QString();
    QTest::newRow("the first task") << QByteArray(R"({"tasks":[{"id":"a"},{"id":"b"}]})") << QByteArray("a")
                                    << QString();
    QTest::newRow("an object's member named 0")
        << QByteArray(R"({"tasks":{"0":{"id":"k"}}})") << QByteArray("k") << QString();
    QTest::newRow("escaped control characters")
        << QByteArray(R"({"tasks":[{"id":"\u0000\n"}]})") << QByteArray("\0\n", 2) << QString();
    QTest::newRow("a lone surrogate") << QByteArray(R"({"tasks":[{"id":"a\ud800"}]})") << QByteArray()
                                      << QStringLiteral("is not valid text");
    QTest::newRow("an empty text") << QByteArray(R"({"tasks":[{"id":""}]})") << QByteArray() << none;
    QTest::newRow("true") << QByteArray(R"({"tasks":[{"id":true}]})") << QByteArray() << none;
    QTest::newRow("not JSON") << QByteArray(R"({"tasks":[{"id":"a"}])") << QByteArray() << none;
    QTest::newRow("a number with a leading zero") << QByteArray(R"({"tasks":[{"id":012}]})") << QByteArray() << none;
}

void TestTwoStep::taskIdReading()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, id);
    QFETCH(QString, reason);
    TTwoStep twoStep;
    twoStep.TaskIdPointer = QStringLiteral("/tasks/0/id");
    const TResult<QByteArray> read = ReadTaskId(twoStep, body);
    if (reason.isEmpty()) {
        QVERIFY2(read, qPrintable(read.ErrorText));
        QCOMPARE(*read, id);
    } else {
        QVERIFY(!read);
        QVERIFY2(read.ErrorText.contains(reason), qPrintable(read.ErrorText));
    }
}

void TestTwoStep::taskBook()
{
    // An id is its first question's for the whole run, while it waits and after its answer.
    TTaskBook book;
    QVERIFY(book.Claim("a", 1));
    QVERIFY(book.Claim("b", 2));
    const TResult<> waiting = book.Claim("a", 3);
    QVERIFY(!waiting);
    QVERIFY2(waiting.ErrorText.contains("which still waits for its result"), qPrintable(waiting.ErrorText));
    QCOMPARE(book.WaitingFor("a"), std::optional<quint64>(1));
    book.Finish("a");
    QVERIFY(!book.WaitingFor("a"));
    const TResult<> answered = book.Claim("a", 3);
    QVERIFY(!answered);
    QVERIFY2(answered.ErrorText.contains("which has its answer already"), qPrintable(answered.ErrorText));
    QCOMPARE(book.Waiting(), 1);
}

void TestTwoStep::askAddress_data()
{
    // Where the result of a task is asked for, by the result's address and the task id; empty: the
    // id cannot be sent unchanged there and is not asked for.
    QTest::addColumn<QByteArray>("result");
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<QByteArray>("url");
    QTest::newRow("slashes and dots") << QByteArray("https://e.test/t/{task}") << QByteArray("a/../b")
                                      << QByteArray("https://e.test/t/a%2F..%2Fb");
    QTest::newRow("a dot and a letter at the end")
        << QByteArray("https://e.test/t/{task}") << QByteArray(".a") << QByteArray("https://e.test/t/.a");
    QTest::newRow("a dot and a letter before a slash")
        << QByteArray("https://e.test/t/{task}/result") << QByteArray(".a") << QByteArray();
    QTest::newRow("a dot after the address's dot")
        << QByteArray("https://e.test/t/.{task}/r") << QByteArray(".") << QByteArray();
    QTest::newRow("a dot after a letter")
        << QByteArray("https://e.test/t/x{task}") << QByteArray(".") << QByteArray("https://e.test/t/x.");
    QTest::newRow("two dots in the query")
        << QByteArray("https://e.test/t?id={task}&n=1") << QByteArray("..") << QByteArray("https://e.test/t?id=..&n=1");
    QTest::newRow("a query and a fragment")
        << QByteArray("https://e.test/t/{task}") << QByteArray("?a=1#b") << QByteArray("https://e.test/t/%3Fa%3D1%23b");
}

void TestTwoStep::askAddress()
{
    QFETCH(QByteArray, result);
    QFETCH(QByteArray, id);
    QFETCH(QByteArray, url);
    TEngineProfile profile;
    profile.Queries.push_back({0, "https://e.test/post?q={keyword}", std::nullopt, {}});
    profile.TwoStep = TTwoStep{};
    profile.TwoStep->ResultUrl = result;
    const TBuiltRequest built = BuildTaskResultRequest(profile, profile.Queries[0], id, Key);
    if (url.isEmpty()) {
        QVERIFY(!built);
        QVERIFY2(built.ErrorText.contains("cannot be sent unchanged"), qPrintable(built.ErrorText));
    } else {
        QVERIFY2(built, qPrintable(built.ErrorText));
        QCOMPARE(built->Url, url);
    }
}

void TestTwoStep::taskIds_data()
{
    // The ids the service gives the four questions of one keyword (JSON tokens, in the order the
    // questions are posted), the id each question's result is then asked for under, as it stands
    // on the wire (empty: never asked), and each cell's reason (empty: counted, with its own
    // keyword's count).
    QTest::addColumn<QByteArrayList>("tokens");
    QTest::addColumn<QByteArrayList>("asked");
    QTest::addColumn<QStringList>("reasons");
    const QStringList counted = {{}, {}, {}, {}};
    QTest::newRow("whole numbers above 2^53")
        << QByteArrayList{"9007199254740992", "9007199254740993", "9007199254740994", "9007199254740995"}
        << QByteArrayList{"9007199254740992", "9007199254740993", "9007199254740994"} << counted;
    QTest::newRow("whole numbers up to 2^64 - 1")
        << QByteArrayList{"18446744073709551615", "18446744073709551614", "18446744073709551613",
                          "-18446744073709551615"}
        << QByteArrayList{"18446744073709551615", "18446744073709551614", "18446744073709551613"} << counted;
    QTest::newRow("a negative whole number") << QByteArrayList{"-18446744073709551615", "1", "2", "3"}
                                             << QByteArrayList{"-18446744073709551615", "1", "2"} << counted;
    QTest::newRow("fractions, exponents, minus zero")
        << QByteArrayList{"0.1", "1e3", "1E+3", "-0"} << QByteArrayList{"0.1", "1e3", "1E%2B3"} << counted;
    QTest::newRow("minus zero") << QByteArrayList{"-0", "1", "2"} << QByteArrayList{"-0", "1", "2"} << counted;
    QTest::newRow("texts with escapes") << QByteArrayList{R"("a\"b")", R"("back\\slash\/")",
                                                          R"("\u00e9t\u00e9 \ud83d\ude00")", R"("07/1 x?y#z;%41")"}
                                        << QByteArrayList{"a%22b", "back%5Cslash%2F", "%C3%A9t%C3%A9%20%F0%9F%98%80"}
                                        << counted;
    QTest::newRow("a text of address signs") << QByteArrayList{R"("07/1 x?y#z;%41")", "1", "2"}
                                             << QByteArrayList{"07%2F1%20x%3Fy%23z%3B%2541", "1", "2"} << counted;
    const QString moves = QStringLiteral("cannot be sent unchanged in the result's address");
    QTest::newRow("dot segments") << QByteArrayList{R"("..")", R"(".")", R"("...")", R"("a..b")"}
                                  << QByteArrayList{"", "", "..."} << QStringList{moves, moves, {}, moves};
    QTest::newRow("dots inside") << QByteArrayList{R"("a..b")", "1", "2"} << QByteArrayList{"a..b", "1", "2"}
                                 << counted;
    const QString another = QStringLiteral("The service gave the task id of another question");
    QTest::newRow("one id for every question")
        << QByteArrayList{R"("same")", R"("same")", "7", R"("7")"} << QByteArrayList{"same", "", "7", ""}
        << QStringList{{}, another, {}, {}};
    QTest::newRow("a number and the text of its digits")
        << QByteArrayList{"7", R"("7")", "8"} << QByteArrayList{"7", "", "8"} << QStringList{{}, another, {}, {}};
    const QByteArray longest(1024, 'a');
    QTest::newRow("long ids") << QByteArrayList{'"' + longest + '"', '"' + longest + "b\"", "1" + QByteArray(1024, '0'),
                                                '"' + QByteArray(1 << 20, 'c') + '"'}
                              << QByteArrayList{QByteArray(1024, 'a'), "", "", ""}
                              << QStringList{{},
                                             QStringLiteral("task id of 1025 bytes"),
                                             QStringLiteral("task id of 1025 bytes"),
                                             {}};
    QTest::newRow("an id of a mebibyte")
        << QByteArrayList{'"' + QByteArray(1 << 20, 'c') + '"', "1", "2"} << QByteArrayList{"1", "2"}
        << QStringList{QStringLiteral("task id of 1048576 bytes; the program takes task ids of at most 1024 bytes"),
                       {},
                       {},
                       QStringLiteral("task id of 1048576 bytes; the program takes task ids of at most 1024 bytes")};
    QTest::newRow("the key in an id") << QByteArrayList{'"' + Key + '"', R"("k2")", R"("k3")", R"("k4")"}
                                      << QByteArrayList{Key.toPercentEncoding(), "k2", "k3"} << counted;
}

void TestTwoStep::taskIds()
{
    // Each id is asked for exactly as the service wrote it, and only for the question it was given
    // to: every counted cell holds its own question's count, which the twin gives for each task.
    QFETCH(QByteArrayList, tokens);
    QFETCH(QByteArrayList, asked);
    QFETCH(QStringList, reasons);

    const QByteArray keyword = "red shoes";
    TDataForSeoTwin twin;
    twin.IdToken = [&tokens](int Number) { return tokens.value(Number); };
    TSessionRig rig(twin.Server);
    rig.Session.SetProfile(ProfileFrom(QueueProfile(twin.Server, 60, 1))); // posted in the questions' order
    rig.Session.SetKey(Key);
    rig.AddRow(keyword);
    rig.Run();

    QCOMPARE(twin.RequestsTo(PostPath).size(), qsizetype(Questions.size()) - 1); // total and ads: one request
    const QByteArrayList askedIds = twin.AskedIds();
    QByteArrayList expectedAsks;
    for (const QByteArray& id : asked)
        if (!id.isEmpty()) expectedAsks.append(id);
    QCOMPARE(askedIds, expectedAsks); // each asked once: the twin's tasks are ready at once
    const TFakeRow& row = rig.Rows.Rows[0];
    for (size_t q = 0; q < Questions.size(); ++q) {
        const TCellResult& cell = row.Results[size_t(Questions[q].Column)];
        const QString& reason = reasons[qsizetype(q)];
        if (reason.isEmpty()) {
            QVERIFY2(cell.Outcome == TCellOutcome::Counted, qPrintable(cell.Reason));
            QCOMPARE(row.SubItems[size_t(Questions[q].Column)], ExpectedText(keyword, Questions[q]));
        } else {
            QCOMPARE(int(cell.Outcome), int(TCellOutcome::Failed));
            QVERIFY2(cell.Reason.contains(reason), qPrintable(cell.Reason));
            QVERIFY(row.SubItems[size_t(Questions[q].Column)].isEmpty());
        }
    }
    QStringList texts = rig.View.StatusTexts;
    for (const TCellResult& cell : row.Results) texts.append(cell.Reason);
    for (const QString& text : texts)
        for (const QByteArray& secret : {Key, Key.toPercentEncoding()})
            QVERIFY2(!text.contains(QString::fromLatin1(secret)), qPrintable(text.left(200)));
}

void TestTwoStep::timeLimitEndsAStalledAsk()
{
    // The service takes the posts and then never answers an ask: at the time limit the asks on the
    // wire are ended and the tasks failed, long before the Stop that ends a run that waits on.
    TDataForSeoTwin twin;
    twin.Scenarios["red shoes"] = {0, 20000, 200, true, 200, {}, true};
    TSessionRig rig(twin.Server);
    rig.Session.SetProfile(ProfileFrom(QueueProfile(twin.Server, 0.5)));
    rig.Session.SetKey(Key);
    rig.AddRow("red shoes");
    QTimer::singleShot(10000, &rig.Session, [&] { rig.Session.Stop(); });
    QElapsedTimer clock;
    clock.start();
    rig.Run();
    const qint64 endedAt = clock.elapsed();
    qInfo("run ended at %lld ms", endedAt);

    QVERIFY2(endedAt < 3000, qPrintable(QString::number(endedAt)));
    for (const TQuestion& question : Questions) {
        const TCellResult& cell = rig.Rows.Rows[0].Results[size_t(question.Column)];
        QCOMPARE(int(cell.Outcome), int(TCellOutcome::Failed));
        QCOMPARE(cell.Reason, QStringLiteral("The service did not finish the task within 0.5 seconds."));
    }
    QCOMPARE(twin.RequestsTo(ResultPath).size(), qsizetype(Questions.size()) - 1); // one stalled ask each task
    QCOMPARE(rig.Session.RequestsInFlight(), 0);
}

void TestTwoStep::sharedRequestsShareATask()
{
    // Total and ads are one request, and a keyword listed twice asks what its first row asks: one
    // post and one task for each distinct request, every waiting question of it answered from the
    // task's one result by its own rule.
    TDataForSeoTwin twin;
    twin.Scenarios["red shoes"] = {1, 20000, 200, true, 200, {}};
    TSessionRig rig(twin.Server);
    rig.Session.SetProfile(ProfileFrom(QueueProfile(twin.Server, 60, 1)));
    rig.Session.SetKey(Key);
    for (const char* keyword : {"red shoes", "blue", "red shoes"}) rig.AddRow(keyword);
    rig.Run();

    QCOMPARE(twin.RequestsTo(PostPath).size(), 6);
    QCOMPARE(twin.Tasks.size(), size_t(6));
    for (const auto& [id, task] : twin.Tasks) QVERIFY2(task.Collected, id.constData());
    for (const TFakeRow& row : rig.Rows.Rows)
        for (const TQuestion& question : Questions) {
            QCOMPARE(int(row.Results[size_t(question.Column)].Outcome), int(TCellOutcome::Counted));
            QCOMPARE(row.SubItems[size_t(question.Column)], ExpectedText(row.Caption, question));
        }
    QCOMPARE(rig.Session.Tally().Text(), QStringLiteral("6 counted, 6 cells filled from a shared answer"));
    QCOMPARE(rig.Rows.Released, 3);
}

int RunAnalysisTwoStepTests(int Argc, char** Argv)
{
    TestTwoStep tests;
    return RunIfSelected(tests, Argc, Argv);
}

#include "TestTwoStep.moc"
