// vantorel-cli analyze --volumes-from PROFILE: volumes from a volume service's twin on 127.0.0.1
// beside the counts of a fake engine, run as a separate process.

#include "CliFixture.h"
#include "TestFiles.h"
#include "results/Project.h"
#include "results/ResultStore.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include <map>

namespace {

using Server = LoopbackHttpServer;

// The whole string, colon included, is what the Authorization header must carry in base64. The
// leak checks look for its "Vol+Key" part in the output, so a changed key has to keep that part or
// those checks would pass without testing anything.
const QByteArray VolumeKey = "cl1.login@e.test:Vol+Key/9";

// ExitCode starts at -1, so a result that was never filled in matches none of the expected codes
// 0, 2 and 3.
struct TRun {
    int ExitCode = -1;
    QByteArray Out;
    QByteArray Err;
};

// The same count for every keyword makes the expected KGR depend on the volume alone: 1000 / 1300
// gives 0.77 and 1000 / 300 gives 3.33.
Server::Response CountAnswer(const Server::RawRequest&) { return Server::Response::Ok("{\"n\": 1000}"); }

// The DataForSEO twin: rake 300, garden hose 1,300; shed door left out, as the service leaves out
// what it has no data for.
QByteArray VolumeAnswer(const QByteArray& Body)
{
    // The request is an array whose first element holds the keywords. Qt's JSON getters return
    // empty values for a wrong shape, so a malformed body ends in an empty result and fails the
    // later checks instead of crashing the twin.
    const QJsonArray keywords = QJsonDocument::fromJson(Body).array().at(0).toObject().value("keywords").toArray();
    QJsonArray result;
    for (const QJsonValue& keyword : keywords) {
        const QString text = keyword.toString();
        if (text == u"shed door") continue;
        // Any keyword other than rake gets 1300, so one added to keywords.txt would get that
        // volume too unless it is handled here.
        result.append(QJsonObject{
            {"keyword", text}, {"search_volume", text == u"rake" ? 300 : 1300}, {"monthly_searches", QJsonArray{}}});
    }
    // A status stands both on the answer and on its task. The first row of faults_data keeps the
    // outer one and changes only the task's, which is how a batch fails inside an answer that
    // arrived.
    const QJsonObject task{{"status_code", 20000}, {"status_message", "Ok."}, {"result", result}};
    return QJsonDocument(QJsonObject{{"status_code", 20000}, {"tasks", QJsonArray{task}}}).toJson();
}

} // namespace

// Qt Test calls init() and cleanup() around each test function and each data row, so every case
// gets new twins with empty request lists and the request counts need no resetting. A test runs
// the program through Run(Analyze(...)), then reads its output and what the twins were asked.
class TestCliVolumeService : public QObject, private TCliFixture {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void volumesFillTheColumn();
    void faults_data();
    void faults();
    void projectKeepsTheSourceAndTheDay();

private:
    TRun Run(const QStringList& Arguments);
    QStringList Analyze(const QStringList& Extra) const;

    // Two twins, the engine and the volume service, in place of the fixture's one.
    std::unique_ptr<Server> FEngine;
    std::unique_ptr<Server> FVolumes;
};

void TestCliVolumeService::init()
{
    // Proxy settings from the surroundings could send the loopback requests elsewhere, so they are
    // unset.
    QVERIFY(SetUpCli({.Program = QStringLiteral(VANTOREL_CLI),
                      .Unset = {"http_proxy", "https_proxy", CliKeyVariable},
                      .OwnDataFolder = false,
                      .WithServer = false}));
    // The twins have to exist before the profiles are written, because each profile contains the
    // address of its twin.
    FEngine = std::make_unique<Server>();
    FEngine->SetHandler(CountAnswer);
    FVolumes = std::make_unique<Server>();
    FVolumes->SetHandler(
        [](const Server::RawRequest& Request) { return Server::Response::Ok(VolumeAnswer(Request.Body)); });
    // Only one column is queried, so each distinct keyword costs one count request. The path "/n"
    // matches the body CountAnswer sends.
    QVERIFY(
        WriteBytes(Path("engines/fake.json"),
                   "{\"name\": \"fake\", \"keywordEncoding\": \"form\", \"count\": {\"json\": \"/n\"}, \"queries\": "
                   "[{\"column\": \"allintitle\", \"url\": \"" +
                       FEngine->Url("/a?q={keyword}") + "\"}]}"));
    // The ready DataForSEO profile, pointed at the twin and without its pacing.
    QJsonObject profile =
        QJsonDocument::fromJson(ReadBytes(QStringLiteral(ENGINES_DIR "/volume/dataforseo-volume-live.json"))).object();
    // The key is already in the shipped profile, and insert() replaces its value. The rest of that
    // profile stays in use, so a change to it shows up in these tests.
    profile.insert("url", QString::fromLatin1(FVolumes->Url("/v3/keywords_data/google_ads/search_volume/live")));
    profile.remove("perMinute");
    QVERIFY(WriteBytes(Path("engines/dataforseo-volume-live.json"), QJsonDocument(profile).toJson()));
    // rake stands here twice on purpose: it must be asked once but written in both places. shed
    // door is the keyword the twin has no volume for.
    QVERIFY(WriteBytes(Path("keywords.txt"), "garden hose\r\nrake\r\nshed door\r\nrake\r\n"));
    // The line end after the key must not reach the service: the expected header is built from
    // VolumeKey without it.
    QVERIFY(WriteBytes(Path("volume.key"), VolumeKey + "\n"));
}

void TestCliVolumeService::cleanup()
{
    FVolumes.reset();
    FEngine.reset();
    TearDownCli();
}

TRun TestCliVolumeService::Run(const QStringList& Arguments)
{
    TCliProcessSetup setup = CliSetup();
    setup.CloseInput = false;
    const TCliProcessRun run = RunCliProcess(setup, Arguments);
    return {run.ExitCode, run.Out, run.Err};
}

// The keyword file goes last, after Extra, so that Extra can hold options together with their
// values. Both delays are 0 to keep the runs short.
QStringList TestCliVolumeService::Analyze(const QStringList& Extra) const
{
    return QStringList{"analyze", "--engines-dir", Path("engines"), "--engine", "fake", "--delay", "0", "--long-delay",
                       "0"} +
           Extra + QStringList{Path("keywords.txt")};
}

void TestCliVolumeService::volumesFillTheColumn()
{
    const TRun run =
        Run(Analyze({"--volumes-from", "dataforseo-volume-live", "--volumes-key-file", Path("volume.key")}));
    QVERIFY2(run.ExitCode == 0, run.Err.constData());
    // Rows end in CR LF, so each piece keeps its CR. The six pieces are the header, four keyword
    // rows and the empty piece after the last line end.
    const QByteArrayList lines = run.Out.split('\n');
    QCOMPARE(lines.size(), 6);
    QVERIFY2(lines[0].endsWith(",\"Search Volume\",\"KGR\"\r"), lines[0].constData());
    QVERIFY2(lines[1].startsWith("\"garden hose\"") && lines[1].endsWith(",\"1300\",\"0.77\"\r"), lines[1].constData());
    QVERIFY2(lines[2].startsWith("\"rake\"") && lines[2].endsWith(",\"300\",\"3.33\"\r"), lines[2].constData());
    QVERIFY2(lines[3].startsWith("\"shed door\"") && lines[3].endsWith(",\"\",\"\"\r"), lines[3].constData());
    // The second rake gets the same volume as the first although the service was asked for it
    // once.
    QVERIFY2(lines[4].startsWith("\"rake\"") && lines[4].endsWith(",\"300\",\"3.33\"\r"), lines[4].constData());
    // One request, each keyword in it once, signed in with the key.
    QCOMPARE(FVolumes->Requests().size(), 1);
    const QJsonArray asked =
        QJsonDocument::fromJson(FVolumes->Requests()[0].Body).array().at(0).toObject().value("keywords").toArray();
    QCOMPARE(asked, (QJsonArray{"garden hose", "rake", "shed door"}));
    QCOMPARE(FVolumes->Requests()[0].Header("Authorization"), "Basic " + VolumeKey.toBase64());
    // The numbers count distinct keywords, not rows: four rows hold three keywords, and two of
    // them got a volume.
    QVERIFY2(run.Err.contains("search volumes for 2 of 3 keywords from dataforseo-volume-live (1 request)"),
             run.Err.constData());
    QVERIFY2(run.Err.contains("1 keyword without a volume: The service gave no volume for it."), run.Err.constData());
    QVERIFY(!run.Err.contains("Vol+Key") && !run.Out.contains("Vol+Key"));
}

// Rows with status 3 fail at the service, after which the run still writes its counts. Rows with
// status 2 are options that are refused.
void TestCliVolumeService::faults_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("answer"); // the twin's answer; empty: the documented one
    QTest::addColumn<int>("answerStatus");
    QTest::addColumn<QByteArray>("said");
    // Data functions run before init(), when the test's folder is not set up yet, so the key file
    // is given by its bare name and faults() puts the path in.
    const QStringList withKey = {"--volumes-from", "dataforseo-volume-live", "--volumes-key-file", "volume.key"};
    QTest::newRow("one error for the whole batch")
        << withKey << 3
        << QByteArray(
               R"({"status_code":20000,"tasks":[{"status_code":40501,"status_message":"Invalid Field: 'keywords'."}]})")
        << 200 << QByteArray("3 keywords without a volume: The service did not answer the batch: Invalid Field");
    QTest::newRow("key refused") << withKey << 3 << QByteArray(R"({"status_code":40100})") << 401
                                 << QByteArray("refused the key");
    QTest::newRow("no key") << QStringList{"--volumes-from", "dataforseo-volume-live"} << 2 << QByteArray() << 200
                            << QByteArray("needs an API key: give it with --volumes-key-file FILE");
    QTest::newRow("no such profile") << QStringList{"--volumes-from", "nothing"} << 2 << QByteArray() << 200
                                     << QByteArray("There is no volume profile \"nothing\"");
    QTest::newRow("a count profile") << QStringList{"--volumes-from", "fake"} << 2 << QByteArray() << 200
                                     << QByteArray("There is no volume profile \"fake\"");
    // Neither a profile "x" nor a file v.csv is made, so the message has to come from the clash of
    // the two options.
    QTest::newRow("both volume options") << QStringList{"--volumes-from", "x", "--volumes", "v.csv"} << 2
                                         << QByteArray() << 200 << QByteArray("not both");
    QTest::newRow("key file alone") << QStringList{"--volumes-key-file", "volume.key"} << 2 << QByteArray() << 200
                                    << QByteArray("--volumes-key-file needs --volumes-from PROFILE");
}

void TestCliVolumeService::faults()
{
    QFETCH(QStringList, options);
    QFETCH(int, status);
    QFETCH(QByteArray, answer);
    QFETCH(int, answerStatus);
    QFETCH(QByteArray, said);
    // An empty answer keeps the handler set in init(). The new handler refers to this function's
    // variables, which is enough because the program has ended before they go away.
    if (!answer.isEmpty())
        FVolumes->SetHandler([&](const Server::RawRequest&) {
            return answerStatus == 200 ? Server::Response::Ok(answer) : Server::Response::Error(answerStatus, answer);
        });
    for (QString& option : options)
        if (option == u"volume.key") option = Path(option);
    const TRun run = Run(Analyze(options));
    QVERIFY2(run.ExitCode == status, run.Err.constData());
    QVERIFY2(run.Err.contains(said), run.Err.constData());
    QVERIFY(!run.Err.contains("Vol+Key"));
    // Only allintitle is queried, so its 1000 is the one filled cell; the three empty cells after
    // it are the ads count, the volume and the KGR. The engine gets three requests for four rows,
    // as rake is counted once.
    if (status == 3) {
        // The counts are asked all the same, and the keywords keep an empty volume.
        QVERIFY2(run.Out.contains("\"rake\",\"\",\"\",\"\",\"\",\"1000\",\"\",\"\",\"\""), run.Out.constData());
        QCOMPARE(FEngine->Requests().size(), 3);
    }
}

// The project records each volume with the profile's name as its source and the time it was asked.
void TestCliVolumeService::projectKeepsTheSourceAndTheDay()
{
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const TRun run = Run(Analyze({"--volumes-from", "dataforseo-volume-live", "--volumes-key-file", Path("volume.key"),
                                  "--project", Path("research.vantorel")}));
    QVERIFY2(run.ExitCode == 0, run.Err.constData());
    TProjectOpening opened = OpenProject(Path("research.vantorel"), TProjectAccess::OpenExisting);
    QVERIFY2(opened, qPrintable(opened.ErrorText));
    // Keyed by keyword, so the two rake rows would share one entry, and rows without a volume add
    // none.
    std::map<QByteArray, TStoredVolume> volumes;
    QVERIFY(opened->Project->ReadLatest([&](TProjectRow&& Row) {
        if (Row.Volume) volumes[Row.Keyword] = *Row.Volume;
        return true;
    }));
    QCOMPARE(volumes.size(), size_t(2)); // shed door has none
    QCOMPARE(volumes.at("garden hose").Volume, int64_t(1300));
    QCOMPARE(volumes.at("rake").Volume, int64_t(300));
    for (const auto& [keyword, volume] : volumes) {
        QCOMPARE(volume.Source, QStringLiteral("dataforseo-volume-live"));
        // The lower bound is a second early, so a time cut to whole seconds still passes: a run
        // begun at .900 and stored as .000 is 900 ms before the start.
        QVERIFY(volume.AtMs >= before - 1000 && volume.AtMs <= QDateTime::currentMSecsSinceEpoch());
    }
}

// No GUI application object is created, so the test needs no display.
QTEST_GUILESS_MAIN(TestCliVolumeService)
#include "TestCliVolumeService.moc"
