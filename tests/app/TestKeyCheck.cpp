// Checking a key before a run: one question (the total column, keyword "test") against a loopback
// server, judged as a cell would be, and the Key dialog's Test button that shows it.

#include "LoopbackHttpServer.h"
#include "OfflineUpdates.h"
#include "TestFiles.h"
#include "analysis/AnalysisSession.h"
#include "analysis/KeyCheck.h"
#include "app/FEngineKey.h"
#include "app/FMain.h"
#include "util/HttpClient.h"
#include "util/MessageBox.h"
#include "util/UUtils.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QByteArray SecretKey = "sk-check-0f1e2d3c4b5a6978";

using Response = LoopbackHttpServer::Response;

// A profile whose total question is its second, so that the check must pick it.
QByteArray ProfileJson(const LoopbackHttpServer& Server)
{
    return "{\"name\":\"keyed\",\"needsKey\":true,\"blocked\":{\"status\":[429]},\"queries\":["
           "{\"column\":\"inurl\",\"url\":\"" +
           Server.Url("/inurl?q=inurl:{keyword}&key={key}") + "\"},{\"column\":\"total\",\"url\":\"" +
           Server.Url("/total?q={keyword}&key={key}") + "\"}],\"count\":{\"json\":\"/total\"}}";
}

TEngineProfile Profile(const LoopbackHttpServer& Server)
{
    const TProfileLoad load = ParseEngineProfile(ProfileJson(Server));
    if (!load) qFatal("test profile unusable: %s", qPrintable(load.ErrorText));
    return *load;
}

Response WithReason(Response Answer, QByteArray Reason)
{
    Answer.Reason = std::move(Reason);
    return Answer;
}

} // namespace

Q_DECLARE_METATYPE(LoopbackHttpServer::Response)
Q_DECLARE_METATYPE(TCellOutcome)

class TestKeyCheck : public QObject {
    Q_OBJECT

private slots:
    void asksOneQuestion_data();
    void asksOneQuestion();
    void noServerNoStatus();
    void twoStepCheckPostsOneTask_data();
    void twoStepCheckPostsOneTask();
    void dialogShowsTheTestOutOfSightOfTheKey();
    void dialogWithoutATestHasNoButton();
    void windowTestsTheTypedOrTheStoredKey();
};

void TestKeyCheck::asksOneQuestion_data()
{
    QTest::addColumn<Response>("answer");
    QTest::addColumn<TCellOutcome>("outcome");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");

    QTest::newRow("counted") << Response::Ok("{\"total\": 1234}") << TCellOutcome::Counted << 200
                             << "counted: 1234; HTTP status 200";
    QTest::newRow("no count") << Response::Ok("{\"other\": 1}") << TCellOutcome::NoCount << 200
                              << "no-count: The page holds no result count; HTTP status 200";
    QTest::newRow("refused") << Response::Error(429) << TCellOutcome::Blocked << 429
                             << "blocked: The search engine refused the question (HTTP 429); HTTP status 429";
    // A server that echoes the address (and so the key) in its status line.
    QTest::newRow("key echoed by the server")
        << WithReason(Response::Error(500), "Broken for /total?key=" + SecretKey) << TCellOutcome::Failed << 500
        << "failed: The server answered 500 Broken for /total?key=***; HTTP status 500";
    // A wrong key is not a refusal to ask again: it fails with its own reason.
    QTest::newRow("key refused") << WithReason(Response::Error(401), "Unauthorized for /total?key=" + SecretKey)
                                 << TCellOutcome::Failed << 401
                                 << "failed: the engine refused the key; HTTP status 401";
}

void TestKeyCheck::asksOneQuestion()
{
    QFETCH(Response, answer);
    QFETCH(TCellOutcome, outcome);
    QFETCH(int, status);
    QFETCH(QString, text);

    LoopbackHttpServer server;
    server.Enqueue(answer);
    THttpClient client;
    const TKeyCheck check = CheckKey(Profile(server), SecretKey, client);
    QCOMPARE(check.Outcome, outcome);
    QCOMPARE(check.HttpStatus, status);
    QVERIFY2(check.Text().contains(text), qPrintable(check.Text()));
    QVERIFY(!check.Text().contains(QString::fromLatin1(SecretKey)));
    QVERIFY(!check.Text().contains(QString::fromLatin1(SecretKey.toPercentEncoding())));

    QCOMPARE(server.Requests().size(), 1);
    QCOMPARE(server.Requests().at(0).Path(), QByteArray("/total"));
    QVERIFY(server.Requests().at(0).Target.contains("q=test&key=" + SecretKey));
}

void TestKeyCheck::noServerNoStatus()
{
    LoopbackHttpServer server;
    TEngineProfile profile = Profile(server);
    QTcpServer closed; // a port that was free a moment ago and is closed again
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const QByteArray port = QByteArray::number(closed.serverPort());
    closed.close();
    for (TEngineQuery& query : profile.Queries) query.Url = "http://127.0.0.1:" + port + "/total?key={key}";
    THttpClient client;
    const TKeyCheck check = CheckKey(profile, SecretKey, client);
    QCOMPARE(check.Outcome, TCellOutcome::Failed);
    QCOMPARE(check.HttpStatus, 0);
    QVERIFY2(check.Text().endsWith("; no HTTP answer"), qPrintable(check.Text()));
    QVERIFY(!check.Text().contains(QString::fromLatin1(SecretKey)));
}

void TestKeyCheck::twoStepCheckPostsOneTask_data()
{
    QTest::addColumn<Response>("answer"); // to the posted task
    QTest::addColumn<TCellOutcome>("outcome");
    QTest::addColumn<QString>("text");
    QTest::newRow("task taken") << Response::Ok(R"({"tasks":[{"id":"07281","status_code":20100}]})")
                                << TCellOutcome::NoCount << QStringLiteral("took the task");
    QTest::newRow("no task id") << Response::Ok(R"({"tasks":[{"status_code":40501}]})") << TCellOutcome::Failed
                                << QStringLiteral("no task id");
    QTest::newRow("key refused") << Response::Error(401) << TCellOutcome::Failed << QStringLiteral("refused the key");
}

// A two-step profile's check posts one task and never waits for its result: the key works when the
// service took the task. The post is sent as the run sends it, search header fields included.
void TestKeyCheck::twoStepCheckPostsOneTask()
{
    QFETCH(Response, answer);
    QFETCH(TCellOutcome, outcome);
    QFETCH(QString, text);

    LoopbackHttpServer server;
    server.Enqueue(answer);
    const TProfileLoad load = ParseEngineProfile(
        R"({"name":"queued","needsKey":true,"method":"POST","headers":{"Authorization":"Basic {key:basic}"},)"
        R"("queries":[{"column":"total","url":")" +
        server.Url("/task_post") +
        R"(","body":[{"keyword":"{keyword}"}]}],)"
        R"("count":{"json":"/tasks/0/result/0/se_results_count"},)"
        R"("twoStep":{"taskId":"/tasks/0/id","result":")" +
        server.Url("/task_get/{task}") +
        R"(","pending":{"json":"/tasks/0/status_code","values":[40602]},"interval":1,"timeLimit":60}})");
    QVERIFY2(load, qPrintable(load.ErrorText));
    THttpClient client;
    const TKeyCheck check = CheckKey(*load, "login:" + SecretKey, client);
    QCOMPARE(check.Outcome, outcome);
    QVERIFY2(check.Text().contains(text), qPrintable(check.Text()));
    QVERIFY(!check.Text().contains(QString::fromLatin1(SecretKey)));

    QCOMPARE(server.Requests().size(), 1);
    const auto& post = server.Requests().at(0);
    QCOMPARE(post.Method, QByteArray("POST"));
    QCOMPARE(post.Path(), QByteArray("/task_post"));
    QCOMPARE(post.Header("Pragma"), QByteArray("no-cache"));
    QCOMPARE(post.Header("Authorization"), "Basic " + ("login:" + SecretKey).toBase64());
}

// Test hands the typed key (or nothing, for the stored one) to the window's check, and shows
// outcome, count or reason and status with the key masked, whatever the check let through.
void TestKeyCheck::dialogShowsTheTestOutOfSightOfTheKey()
{
    TfrmEngineKey dialog("Keyed", true);
    QList<QByteArray> asked;
    dialog.SetKeyTest([&asked](const QByteArray& Key) {
        asked.append(Key);
        return TKeyCheck{TCellOutcome::Failed, 401, {}, QStringLiteral("refused ") + QString::fromLatin1(Key)};
    });
    QVERIFY(!dialog.btnTest->isHidden());
    dialog.btnTest->click();
    dialog.edtKey->setText(QString::fromLatin1(" " + SecretKey + " "));
    dialog.btnTest->click();
    QCOMPARE(asked.size(), 2);
    QVERIFY(asked.at(0).isEmpty());
    QVERIFY(asked.at(1) == SecretKey);
    QCOMPARE(dialog.lblTestResult->text(), QStringLiteral("Test: failed: refused ***; HTTP status 401"));
    QVERIFY(dialog.btnTest->isEnabled());
    QCOMPARE(dialog.Answer(), TfrmEngineKey::TAnswer::Cancelled); // a test stores nothing

    dialog.edtKey->setText("two\tparts");
    dialog.btnTest->click();
    QCOMPARE(asked.size(), 2);
    QVERIFY(dialog.lblTestResult->text().contains("control characters"));
}

void TestKeyCheck::dialogWithoutATestHasNoButton()
{
    TfrmEngineKey dialog("Keyed", false);
    QVERIFY(dialog.btnTest->isHidden());
    QVERIFY(dialog.lblTestResult->isHidden());
}

// The window's check asks the chosen profile with the typed key, else the stored one, and asks
// nothing without either.
void TestKeyCheck::windowTestsTheTypedOrTheStoredKey()
{
    KeepUpdateChecksLocal();
    QTemporaryDir dir;
    SetExecutableFolder(dir.path());
    TMessageBox::SetScripted(true);
    LoopbackHttpServer server;
    server.SetHandler([](const LoopbackHttpServer::RawRequest&) { return Response::Ok("{\"total\": 7}"); });
    QVERIFY(QDir(dir.path()).mkpath("engines"));
    QVERIFY(WriteBytes(dir.filePath("engines/keyed.json"), ProfileJson(server)));

    auto window = std::make_unique<TfrmMain>();
    const int index = window->findChild<QComboBox*>("cboEngine")->findData("keyed");
    QVERIFY(index >= 0);
    window->findChild<QComboBox*>("cboEngine")->setCurrentIndex(index);
    emit window->findChild<QComboBox*>("cboEngine")->activated(index);

    TKeyCheck check = window->CheckEngineKey("keyed", {});
    QCOMPARE(check.Outcome, TCellOutcome::NotAsked);
    QVERIFY(server.Requests().isEmpty());

    check = window->CheckEngineKey("keyed", "typed-key-1");
    QCOMPARE(check.Text(), QStringLiteral("counted: 7; HTTP status 200"));
    QVERIFY(server.Requests().at(0).Target.contains("key=typed-key-1"));

    QVERIFY(window->FEngineKeys.SetKey(window->FEngineSettings, "keyed", SecretKey));
    check = window->CheckEngineKey("keyed", {});
    QCOMPARE(check.Outcome, TCellOutcome::Counted);
    QCOMPARE(server.Requests().size(), 2);
    QVERIFY(server.Requests().at(1).Target.contains("key=" + SecretKey));
    QCOMPARE(TMessageBox::TakeShownMessages().size(), 0);

    window.reset();
    TMessageBox::SetScripted(false);
    SetExecutableFolder({});
}

QTEST_MAIN(TestKeyCheck)
#include "TestKeyCheck.moc"
