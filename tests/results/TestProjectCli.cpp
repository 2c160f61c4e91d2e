// vantorel-cli with --project, --fresh-days and export, as a separate process against a fake engine
// on 127.0.0.1: what it records, what a later run leaves unasked (counted on the wire), what it
// refuses before asking, and what a kill or a signal leaves in the project.

#include "CliFixture.h"
#include "ProjectFixtures.h"
#include "TestFiles.h"
#include "results/Project.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>

#include <sys/stat.h>

#include <sys/mount.h>

namespace {

// What one finished vantorel-cli process left behind. The starting -1 equals none of the exit
// codes the tests expect (0, 1, 2, 3, 130).
struct TCliResult {
    int ExitCode = -1;
    bool Crashed = false;
    QByteArray Out;
    QByteArray Err;
};

struct TProjectCounts {
    int Cells = 0;   // cells with an answer
    int Counted = 0; // of them counted
    int Keywords = 0;
};

// Reads the project through the library, not through the program under test. OpenExisting keeps a
// missing project from being created here. If it cannot be opened, the counts stay zero and the
// reason goes to the test log, so a caller expecting answers fails on its own comparison.
TProjectCounts CountProject(const QString& Path)
{
    TProjectCounts counts;
    const TProjectOpening opening = OpenProject(Path, TProjectAccess::OpenExisting);
    if (!opening) {
        qWarning("%s", qPrintable(opening.ErrorText));
        return counts;
    }
    opening->Project->ReadLatest([&](TProjectRow&& Row) {
        ++counts.Keywords;
        for (const auto& cell : Row.Latest) {
            // An empty cell is a question without an answer so far. A blocked or failed one is
            // present and adds to Cells but not to Counted.
            if (!cell) continue;
            ++counts.Cells;
            if (cell->Result.Outcome == TCellOutcome::Counted) ++counts.Counted;
        }
        return true;
    });
    return counts;
}

// Gives the newest answer of the project at Path a cell that no version of the program writes.
bool DamageNewestAnswer(const QString& Path)
{
    // The connection needs a name of its own, because Qt registers connections by name for the
    // whole process and an unnamed one would take the default place.
    const QString connection = QStringLiteral("damage");
    bool damaged = false;
    {
        // The handle and the query live in this inner block, so both are gone before
        // removeDatabase, which Qt requires: removing a connection that is still in use warns and
        // breaks the queries on it.
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        database.setDatabaseName(Path);
        // The highest id is the answer recorded last. True means that the statement ran, not that
        // a row changed: in a project without answers it changes nothing, so callers record some
        // first.
        damaged = database.open() && QSqlQuery(database).exec(QStringLiteral(
                                         "UPDATE answers SET cell = 99 WHERE id = (SELECT max(id) FROM answers)"));
    }
    QSqlDatabase::removeDatabase(connection);
    return damaged;
}

} // namespace

// Each test function runs in the test's own process, beside the fake engine, and starts
// vantorel-cli through Run. Qt Test calls init and cleanup around every row of a _data table, so
// no row may lean on what another left in the folder or in the server's request list. The expected
// numbers come from init: 4 keywords times 6 questions make 24, of which 23 are counted and 1 is
// blocked.
class TTestProjectCli : public QObject, private TCliFixture {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void RecordsEveryAnswerAndExportsTheSameFile_data();
    void RecordsEveryAnswerAndExportsTheSameFile();
    void FreshDaysAsksOnlyWhatIsMissing_data();
    void FreshDaysAsksOnlyWhatIsMissing();
    void ProjectThatCannotBeWrittenAsksNothing_data();
    void ProjectThatCannotBeWrittenAsksNothing();
    void TwoWritersAtOnceKeepBoth();
    void EndedMidRunKeepsWhatArrived_data();
    void EndedMidRunKeepsWhatArrived();
    void ExportRefusals();
    void FullDiskStopsTheRun();
    void KeyNeverReachesTheProject();
    void HistoryOfRealRuns_data();
    void HistoryOfRealRuns();
    void HistoryRefusals_data();
    void HistoryRefusals();
    void ListingFailures_data();
    void ListingFailures();

private:
    // Runs the program to its end. WhileRunning gets the live process, which lets a test send it a
    // signal or write to the same project meanwhile.
    TCliResult Run(const QStringList& Arguments, const std::function<void(QProcess&)>& WhileRunning = {});
    QStringList Analyze(const QStringList& More) const;
    // A profile "fake" asking the six questions of the fake engine, Parallel at once.
    void WriteProfile(int Parallel);
};

void TTestProjectCli::init()
{
    // A QVERIFY that fails here makes Qt Test leave out the test function for this row, so the
    // tests may take the server and the folder for granted.
    QVERIFY(SetUpCli({QStringLiteral(VANTOREL_CLI), CliProxyVariables + QStringList{CliKeyVariable}}));
    // Every answer a count; a keyword containing "blocked" is refused on its intitle question.
    FServer->SetHandler([](const LoopbackHttpServer::RawRequest& Request) {
        // Path() is compared without the query, while the keyword is looked for in the whole
        // target, where the query carries it. Of the 24 questions just "blocked one" on /intitle
        // meets both conditions.
        if (Request.Target.contains("blocked") && Request.Path() == "/intitle")
            return LoopbackHttpServer::Response::Error(429, "slow down");
        // The number depends on the request alone, so a repeated question gets the same answer: a
        // target of 20 characters gives {"n": "140"}. HistoryOfRealRuns relies on each value being
        // a multiple of 7.
        return LoopbackHttpServer::Response::Ok("{\"n\": \"" + QByteArray::number(Request.Target.size() * 7) + "\"}");
    });
    // Needs the running server, since the profile contains its address. The 4 is repeated as the
    // constant parallel in EndedMidRunKeepsWhatArrived, and both must change together.
    WriteProfile(4);
    // Each line is there for a reason: a plain keyword, one that a spreadsheet would take for a
    // formula, one with a byte that is not valid UTF-8 and with quotes, and one that the handler
    // blocks.
    QVERIFY(WriteBytes(Path("keywords.txt"), "blue widget\n=HYPERLINK(\"x\")\ncaf\xe9 \"quoted\"\nblocked one\n"));
}

void TTestProjectCli::cleanup() { TearDownCli(); }

void TTestProjectCli::WriteProfile(int Parallel)
{
    // One query per column, each with a path named after its column, so the handler can tell the
    // columns apart by path. Adding a column here changes every count in this file that is a
    // multiple of 6.
    QByteArrayList queries;
    for (const QByteArray column : {"total", "inurl", "inanchor", "intitle", "allintitle", "ads"})
        queries.append("{\"column\": \"" + column + "\", \"url\": \"" + FServer->Url("/" + column + "?q={keyword}") +
                       "\"}");
    // The count is read at /n, where the handler puts it, and status 429 is declared as blocked,
    // which turns the handler's refusal into a blocked cell instead of some other failure.
    QVERIFY(
        WriteBytes(Path("engines/fake.json"),
                   "{\"name\": \"fake\", \"title\": \"Fake engine\", \"keywordEncoding\": \"form\", \"parallel\": " +
                       QByteArray::number(Parallel) +
                       ", \"count\": {\"json\": \"/n\"}, \"blocked\": {\"status\": [429]}, \"queries\": [" +
                       queries.join(", ") + "]}"));
}

QStringList TTestProjectCli::Analyze(const QStringList& More) const
{
    // Both delays are 0 so that runs of up to 240 questions finish quickly. More comes last, so
    // callers can end it with the keywords file.
    return QStringList{"analyze", "--engines-dir", Path("engines"), "--engine", "fake", "--delay", "0", "--long-delay",
                       "0"} +
           More;
}

TCliResult TTestProjectCli::Run(const QStringList& Arguments, const std::function<void(QProcess&)>& WhileRunning)
{
    TCliProcessSetup setup = CliSetup();
    // Two minutes, well above the longest waits inside a WhileRunning: 30 s for the requests and
    // 10 s for the exit in EndedMidRunKeepsWhatArrived.
    setup.LimitMs = 120000;
    setup.WhileRunning = WhileRunning;
    const TCliProcessRun run = RunCliProcess(setup, Arguments);
    // The braces fill TCliResult by position, so this order must follow its fields. Out and Err
    // have the same type, and swapping them would still compile.
    return {run.ExitCode, run.Crashed, run.Out, run.Err};
}

void TTestProjectCli::RecordsEveryAnswerAndExportsTheSameFile_data()
{
    // These options go to analyze and to export alike, because the two files can be equal only in
    // the same format.
    QTest::addColumn<QStringList>("format");
    QTest::addColumn<bool>("volumes"); // analyze with --volumes: the project keeps them for export
    QTest::newRow("CSV") << QStringList() << false;
    QTest::newRow("CSV with status columns") << QStringList{"--status-columns"} << false;
    QTest::newRow("JSON lines") << QStringList{"--format", "jsonl"} << false;
    QTest::newRow("CSV with volumes") << QStringList{"--status-columns"} << true;
    QTest::newRow("JSON lines with volumes") << QStringList{"--format", "jsonl"} << true;
}

// The project holds every answer of the run with its keywords byte for byte, and export writes
// the file analyze wrote, byte for byte.
void TTestProjectCli::RecordsEveryAnswerAndExportsTheSameFile()
{
    QFETCH(QStringList, format);
    QFETCH(bool, volumes);
    const QString project = Path("p.vantorel");
    QStringList volumeOptions;
    if (volumes) {
        // Volumes for two of the four keywords, so that both a keyword with a volume and one
        // without pass through the project.
        QVERIFY(WriteBytes(Path("volumes.csv"), "Keyword,Volume\nblue widget,880\nblocked one,40\n"));
        volumeOptions << "--volumes" << Path("volumes.csv");
    }
    // The volumes file is given to analyze alone. Export gets no such option below and has to find
    // the volumes in the project.
    const TCliResult analyzed = Run(Analyze(QStringList{"--project", project, "-o", Path("analyzed.out")} + format +
                                            volumeOptions + QStringList{Path("keywords.txt")}));
    QCOMPARE(analyzed.ExitCode, 3); // the blocked cell
    QCOMPARE(FServer->Requests().size(), 24);

    // This opening lives to the end of the test, so the export runs below read the project while
    // another process has it open.
    const TProjectOpening opening = OpenProject(project, TProjectAccess::OpenExisting);
    QVERIFY2(opening, qPrintable(opening.ErrorText));
    QByteArrayList keywords;
    int answers = 0;
    QVERIFY(opening->Project->ReadLatest([&](TProjectRow&& Row) {
        keywords << Row.Keyword;
        // Any stored cell counts here whatever its outcome, the blocked one included: hence 24 and
        // not 23.
        for (const auto& cell : Row.Latest) answers += cell ? 1 : 0;
        return true;
    }));
    // The order is checked too: keywords come back as they stood in the file, with the byte E9
    // unchanged.
    QCOMPARE(keywords, (QByteArrayList{"blue widget", "=HYPERLINK(\"x\")", "caf\xe9 \"quoted\"", "blocked one"}));
    QCOMPARE(answers, 24);
    if (volumes) {
        std::vector<TStoredVolume> kept;
        QVERIFY(opening->Project->ReadLatest([&](TProjectRow&& Row) {
            if (Row.Volume) kept.push_back(*Row.Volume);
            return true;
        }));
        // Just the two keywords named in volumes.csv have a volume; the others must come back
        // without one instead of with a zero. The source is the file's name without its folder.
        QCOMPARE(kept.size(), size_t(2));
        QCOMPARE(kept[0].Keyword, QByteArray("blue widget"));
        QCOMPARE(kept[0].Volume, int64_t(880));
        QCOMPARE(kept[0].Source, QStringLiteral("volumes.csv"));
        QVERIFY(kept[0].AtMs > 0);
    }
    std::vector<TStoredRun> runs;
    // push_back returns nothing, so the comma operator supplies the true that the callback has to
    // return.
    QVERIFY(opening->Project->ReadRuns([&](qint64, const TStoredRun& Run) { return runs.push_back(Run), true; }));
    QCOMPARE(runs.size(), size_t(1));
    QCOMPARE(runs[0].Where, QStringLiteral("command line"));
    QCOMPARE(runs[0].Profile, QStringLiteral("fake"));
    QCOMPARE(runs[0].ProfileHash.size(), 40);
    QCOMPARE(runs[0].QuestionsAsked, qint64(24));
    QVERIFY(runs[0].EndedAtMs >= runs[0].StartedAtMs);

    const TCliResult exported = Run(QStringList{"export", "--project", project, "-o", Path("exported.out")} + format);
    // The blocked cell made analyze exit with 3, but writing it out again is no failure of export.
    QCOMPARE(exported.ExitCode, 0);
    QCOMPARE(ReadBytes(Path("exported.out")), ReadBytes(Path("analyzed.out")));
    // Without -o it goes to standard output.
    const TCliResult toStandardOutput = Run(QStringList{"export", "--project", project} + format);
    QCOMPARE(toStandardOutput.ExitCode, 0);
    QCOMPARE(toStandardOutput.Out, ReadBytes(Path("analyzed.out")));
}

void TTestProjectCli::FreshDaysAsksOnlyWhatIsMissing_data()
{
    QTest::addColumn<int>("firstLimit");     // --max-questions of the first run
    QTest::addColumn<QStringList>("second"); // the second run's options beside --project
    QTest::addColumn<int>("secondAsks");     // questions on the wire in the second run

    // 24 questions: 23 answers and one blocked cell, which is asked again.
    QTest::newRow("all fresh") << 0 << QStringList{"--fresh-days", "30"} << 1;
    // The first 10 questions must all be counted for 24 - 10 = 14 to hold. The blocked cell
    // belongs to the last keyword, so it falls into the second run.
    QTest::newRow("the rest of a limited run") << 10 << QStringList{"--fresh-days", "30"} << 14;
    // 14 questions are missing and 5 may be asked. The 10 cells filled from the project do not use
    // up the limit; if they did, nothing would be asked.
    QTest::newRow("--max-questions counts what is asked")
        << 10 << QStringList{"--fresh-days", "30", "--max-questions", "5"} << 5;
    QTest::newRow("0 days: nothing is fresh") << 0 << QStringList{"--fresh-days", "0"} << 24;
    QTest::newRow("without --fresh-days everything is asked") << 0 << QStringList() << 24;
}

void TTestProjectCli::FreshDaysAsksOnlyWhatIsMissing()
{
    QFETCH(int, firstLimit);
    QFETCH(QStringList, second);
    QFETCH(int, secondAsks);
    const QString project = Path("p.vantorel");
    QStringList first = {"--project", project, "-o", Path("first.csv")};
    // 0 in the table stands for no limit and leaves the option out.
    if (firstLimit > 0) first << "--max-questions" << QString::number(firstLimit);
    // Exit code 3 holds for both kinds of first run: the full one has a blocked cell, the limited
    // one leaves cells unasked.
    QCOMPARE(Run(Analyze(first << Path("keywords.txt"))).ExitCode, 3);
    // The server keeps its list across processes; without this the first run's questions would be
    // added to secondAsks.
    FServer->ClearRequests();

    const TCliResult again =
        Run(Analyze(QStringList{"--project", project, "-o", Path("second.csv"), "--status-columns"} + second +
                    QStringList{Path("keywords.txt")}));
    QCOMPARE(FServer->Requests().size(), secondAsks);
    // Either code will do, since this test is about the questions on the wire. Ruled out are 1 and
    // 2, the codes of a failed run and of a usage error.
    QVERIFY2(again.ExitCode == 3 || again.ExitCode == 0, again.Err.constData());
    // The cells filled from the project are written as if asked.
    if (secondAsks == 1) {
        // All 23 counted cells come from the project and the one question asked is blocked again,
        // so the second file still shows 23 + 1 = 24 outcomes.
        const QByteArray csv = ReadBytes(Path("second.csv"));
        QCOMPARE(csv.count("\"counted\""), 23);
        QCOMPARE(csv.count("\"blocked\""), 1);
        QVERIFY2(again.Err.contains("23 cells filled from the project"), again.Err.constData());
    }
}

void TTestProjectCli::ProjectThatCannotBeWrittenAsksNothing_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a CSV") << "csv";
    QTest::newRow("read-only") << "read-only";
    QTest::newRow("folder missing") << "missing";
}

void TTestProjectCli::ProjectThatCannotBeWrittenAsksNothing()
{
    QFETCH(QString, kind);
    QString project = Path("p.vantorel");
    // Does nothing until a case below changes the machine, so it can be called for every kind.
    std::function<void()> undo = [] {};
    if (kind == "csv") {
        project = Path("results.csv");
        // A file that is no project at all, as when a results file is named by mistake. It must
        // survive unchanged.
        QVERIFY(WriteBytes(project, "\"Keyword\",\"Total Results\"\r\n"));
    } else if (kind == "missing") {
        project = Path("nowhere/p.vantorel");
    } else {
        QVERIFY(QDir(FFolder->path()).mkdir("ro"));
        project = Path("ro/p.vantorel");
        // The project has to be made while the folder can still be written. The opening is a
        // temporary and is closed again at the end of this statement, before the folder is locked.
        QVERIFY(OpenProject(project)->Project);
        if (geteuid() == 0) {
            // Root writes whatever the permissions say: a read-only bind mount stops it.
            const QByteArray folder = QFile::encodeName(Path("ro"));
            // Binding the folder onto itself makes it a mount of its own. Linux ignores the
            // read-only flag on a first bind, which is why a second mount call has to set it.
            if (mount(folder.constData(), folder.constData(), nullptr, MS_BIND, nullptr) != 0)
                QSKIP("this machine does not allow mounts");
            undo = [folder] { umount2(folder.constData(), MNT_DETACH); };
            if (mount(nullptr, folder.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
                // QSKIP leaves the function at once, so the bind mount has to be taken away before
                // it.
                undo();
                QSKIP("this machine does not allow read-only remounts");
            }
        } else {
            QVERIFY(QFile::setPermissions(project, QFileDevice::ReadOwner));
            // The folder is locked as well as the file, because SQLite creates its journal files
            // beside the database. The undo restores just the folder: deleting a file depends on
            // the rights of its folder, not on its own.
            QVERIFY(QFile::setPermissions(Path("ro"), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
            undo = [this] {
                QFile::setPermissions(Path("ro"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            };
        }
    }
    const QByteArray before = ReadBytes(project);
    const TCliResult result = Run(Analyze({"--project", project, "-o", Path("out.csv"), Path("keywords.txt")}));
    const QByteArray after = ReadBytes(project);
    // Undone before the first check, because a failing QCOMPARE returns from the function and
    // would leave the mount or the locked folder behind.
    undo();
    QCOMPARE(result.ExitCode, 1);
    QCOMPARE(FServer->Requests().size(), 0);
    QVERIFY2(result.Err.contains(project.toLocal8Bit()), result.Err.constData());
    if (kind == "read-only") QVERIFY2(result.Err.contains("cannot be recorded"), result.Err.constData());
    QCOMPARE(after, before);
    QVERIFY(!QFile::exists(Path("out.csv")));
}

// vantorel-cli records while another program (here the test, through its own connection) records
// answers of its own into the same project: both are kept.
void TTestProjectCli::TwoWritersAtOnceKeepBoth()
{
    const QString project = Path("p.vantorel");
    // The test's own connection, held open for the whole run of the program so that the two really
    // write side by side.
    const std::unique_ptr<TProject> mine = OpenProject(project).Value.Project;
    QVERIFY(mine);
    QByteArrayList lines;
    for (int i = 0; i < 30; ++i) lines << "keyword " + QByteArray::number(i);
    QVERIFY(WriteBytes(Path("many.txt"), lines.join('\n')));
    int recorded = 0;
    const TCliResult result =
        Run(Analyze({"--project", project, "-o", Path("out.csv"), Path("many.txt")}), [&](QProcess& Process) {
            // Goes on until the program has ended and at least 50 answers are in, so a very quick
            // run still gets a second writer. The processEvents call is also what lets QProcess
            // notice the exit; without it this loop would not end.
            while (Process.state() != QProcess::NotRunning || recorded < 50) {
                TStoredAnswer answer;
                // A new keyword each time: CountProject sees the latest answer of a cell, so
                // repeating one keyword would count once however often it was recorded.
                answer.Keyword = "the other writer's " + QByteArray::number(recorded);
                answer.Result.Outcome = TCellOutcome::Counted;
                answer.Text = "1";
                answer.Profile = QStringLiteral("window-profile");
                const TResult<> kept = mine->RecordAnswer(answer);
                QVERIFY2(kept, qPrintable(kept.ErrorText));
                ++recorded;
                QCoreApplication::processEvents(); // the fake engine answers meanwhile
            }
        });
    QCOMPARE(result.ExitCode, 0);
    const TProjectCounts counts = CountProject(project);
    // 30 keywords times 6 columns are the program's 180. None of them contains "blocked", so all
    // are counted.
    QCOMPARE(counts.Counted, 180 + recorded);
}

void TTestProjectCli::EndedMidRunKeepsWhatArrived_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGKILL") << int(SIGKILL);
    QTest::newRow("Ctrl-C") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
}

// The run is ended after some answers: the project holds at least every answer but those still on
// the wire, and a run with --fresh-days asks exactly the rest.
void TTestProjectCli::EndedMidRunKeepsWhatArrived()
{
    QFETCH(int, signalNumber);
    // The same number as in init's WriteProfile(4): the most requests that can be unanswered when
    // the run is ended.
    constexpr int parallel = 4;
    constexpr int keywords = 40;
    QByteArrayList lines;
    for (int i = 0; i < keywords; ++i) lines << "word " + QByteArray::number(i);
    QVERIFY(WriteBytes(Path("many.txt"), lines.join('\n')));
    const QString project = Path("p.vantorel");
    const TCliResult ended =
        Run(Analyze({"--project", project, "-o", Path("out.csv"), Path("many.txt")}), [&](QProcess& Process) {
            // The macro runs the event loop while it waits, which the fake engine needs to answer.
            // 60 of the 240 questions leave plenty of the run still to be cut off.
            QTRY_VERIFY_WITH_TIMEOUT(FServer->Requests().size() >= 60, 30000);
            ::kill(pid_t(Process.processId()), signalNumber);
            Process.waitForFinished(10000);
        });
    // The requests that were on the wire reach the server's list too.
    QTest::qWait(500);
    // SIGKILL cannot be handled, so the process counts as crashed. The other two are handled by
    // the program, which exits in an orderly way with 130 for both.
    if (signalNumber == SIGKILL)
        QVERIFY(ended.Crashed);
    else
        QCOMPARE(ended.ExitCode, 130);
    const int asked = int(FServer->Requests().size());
    // Makes sure that the run was cut short; a complete one would pass the checks below without
    // proving anything.
    QVERIFY(asked < keywords * 6);
    const TProjectCounts kept = CountProject(project);
    // All 40 keywords are there although most have no answer yet, so they are stored ahead of the
    // answers.
    QCOMPARE(kept.Keywords, keywords);
    // With 62 requests seen, for example, up to 4 may have lacked an answer, so at least 58 must
    // be stored.
    QVERIFY2(kept.Counted >= asked - parallel, qPrintable(QStringLiteral("%1 of %2").arg(kept.Counted).arg(asked)));

    FServer->ClearRequests();
    const TCliResult rest =
        Run(Analyze({"--project", project, "--fresh-days", "30", "-o", Path("rest.csv"), Path("many.txt")}));
    QCOMPARE(rest.ExitCode, 0);
    // Exactly the gap and no more: with 58 kept, 240 - 58 = 182 are asked.
    QCOMPARE(int(FServer->Requests().size()), keywords * 6 - kept.Counted);
    QCOMPARE(CountProject(project).Counted, keywords * 6);
}

void TTestProjectCli::ExportRefusals()
{
    const QString project = Path("p.vantorel");
    QVERIFY(OpenProject(project)->Project);
    // The project itself is no output, of export or of analyze.
    TCliResult result = Run({"export", "--project", project, "-o", project});
    QCOMPARE(result.ExitCode, 2);
    // Opening it again shows that the refused output did not overwrite the project.
    QVERIFY(OpenProject(project, TProjectAccess::OpenExisting));
    result = Run(Analyze({"--project", project, "-o", project, Path("keywords.txt")}));
    QCOMPARE(result.ExitCode, 2);
    QVERIFY2(result.Err.contains("the project"), result.Err.constData());
    QVERIFY(OpenProject(project, TProjectAccess::OpenExisting));
    // A missing project is not made by export.
    result = Run({"export", "--project", Path("missing.vantorel")});
    QCOMPARE(result.ExitCode, 2);
    QVERIFY(!QFile::exists(Path("missing.vantorel")));
    QVERIFY2(result.Err.contains("does not exist"), result.Err.constData());
    // Usage: no project, an option of analyze, --fresh-days without a project.
    QCOMPARE(Run({"export"}).ExitCode, 2);
    QCOMPARE(Run({"export", "--project", project, "--resume"}).ExitCode, 2);
    result = Run(Analyze({"--fresh-days", "3", Path("keywords.txt")}));
    QCOMPARE(result.ExitCode, 2);
    QVERIFY2(result.Err.contains("--fresh-days needs --project"), result.Err.constData());
    // Covers the analyze calls above too: both were refused before a question went out.
    QCOMPARE(FServer->Requests().size(), 0);
}

// The project's disk fills up during the run: the run stops asking with a message that says so,
// exits with 1, and the project opens with what was recorded.
void TTestProjectCli::FullDiskStopsTheRun()
{
    if (geteuid() != 0) QSKIP("a small tmpfs needs root");
    QVERIFY(QDir(FFolder->path()).mkdir("small"));
    const QByteArray small = QFile::encodeName(Path("small"));
    if (mount("tmpfs", small.constData(), "tmpfs", 0, "size=1m") != 0) QSKIP("this machine does not allow mounts");
    const QString project = Path("small/p.vantorel");
    // Made before the disk is filled, so that the space runs out while answers are being recorded
    // and not when the project is created.
    QVERIFY(OpenProject(project)->Project);
    {
        QFile fill(Path("small/filler"));
        QVERIFY(fill.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'f');
        // QFile buffers its writes, so the flush after each block is what brings the full disk to
        // light and ends the loop.
        while (fill.write(block) == block.size() && fill.flush()) {}
    }
    // Gives back 96 KiB, which is 24 blocks of 4096 bytes: room for the keywords and some answers,
    // but not for all 240. The test fails if this is too little for one answer or enough for the
    // whole run.
    QVERIFY(QFile::resize(Path("small/filler"), QFileInfo(Path("small/filler")).size() - 96 * 1024));
    QByteArrayList lines;
    for (int i = 0; i < 40; ++i) lines << "word " + QByteArray::number(i);
    QVERIFY(WriteBytes(Path("many.txt"), lines.join('\n')));
    const TCliResult result = Run(Analyze({"--project", project, "-o", Path("out.csv"), Path("many.txt")}));
    // Makes room again before the project is opened, since SQLite may have to write while it
    // recovers the database.
    QFile::remove(Path("small/filler"));
    const TProjectCounts kept = CountProject(project);
    // The project has been counted by now, and the unmount has to come before the checks, each of
    // which may return.
    umount2(small.constData(), MNT_DETACH);
    QCOMPARE(result.ExitCode, 1);
    QVERIFY2(result.Err.contains("disk is full"), result.Err.constData());
    QVERIFY2(FServer->Requests().size() < 240, "the run went on asking");
    // The output lies outside the small disk, so it is kept although the run failed.
    QVERIFY(QFile::exists(Path("out.csv")));
    QCOMPARE(kept.Keywords, 40);
    QVERIFY(kept.Counted > 0);
    QVERIFY(kept.Counted <= int(FServer->Requests().size()));
}

// The engine refuses with a body that echoes the request, key and all: the reason the project
// keeps has the key masked, and no byte of the project's files holds it.
void TTestProjectCli::KeyNeverReachesTheProject()
{
    // Letters, digits and hyphens pass through URL encoding unchanged, so one byte search finds
    // the key in the request as well as in the files.
    const QByteArray key = "k3y-SECRET-4711";
    // A refusal with the request in its body, and a connection closed without an answer (whose
    // error text names the address).
    FServer->SetHandler([](const LoopbackHttpServer::RawRequest& Request) {
        // Of the four keywords "blue widget" takes this way and the other three get the echo, so
        // both kinds of error text reach the project.
        if (Request.Target.contains("blue")) return LoopbackHttpServer::Response::HungUp();
        return LoopbackHttpServer::Response::Error(500, "bad request " + Request.Target);
    });
    QVERIFY(WriteBytes(Path("engines/keyed.json"),
                       "{\"name\": \"keyed\", \"title\": \"Keyed\", \"needsKey\": true, \"count\": {\"json\": \"/n\"},"
                       " \"queries\": [{\"column\": \"total\", \"url\": \"" +
                           FServer->Url("/total?q={keyword}&key={key}") + "\"}]}"));
    QVERIFY(WriteBytes(Path("key.txt"), key + "\n"));
    const QString project = Path("p.vantorel");
    // Spelled out instead of built with Analyze, which names the engine "fake".
    const TCliResult result =
        Run({"analyze", "--engines-dir", Path("engines"), "--engine", "keyed", "--key-file", Path("key.txt"), "--delay",
             "0", "--long-delay", "0", "--project", project, "-o", Path("out.csv"), Path("keywords.txt")});
    QCOMPARE(result.ExitCode, 3);
    QVERIFY(FServer->Requests().size() > 0);
    // Shows that the key really went out and was there to be echoed; otherwise its absence below
    // would prove nothing.
    QVERIFY(FServer->Requests().front().Target.contains(key));
    std::vector<QString> reasons;
    {
        // The inner block closes the project before its files are read byte by byte.
        const TProjectOpening opening = OpenProject(project, TProjectAccess::OpenExisting);
        QVERIFY(opening);
        QVERIFY(opening->Project->ReadLatest([&](TProjectRow&& Row) {
            // The keyed profile has a single column, so index 0 holds each keyword's one answer.
            if (Row.Latest[0]) reasons.push_back(Row.Latest[0]->Result.Reason);
            return true;
        }));
    }
    // One reason for each of the four keywords: the failures were recorded, masked, and not simply
    // left out.
    QCOMPARE(reasons.size(), size_t(4));
    // SQLite may hold recent writes in the -wal file beside the database, so looking through the
    // main file alone could miss the key.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const QString file = project + QLatin1String(suffix);
        if (QFile::exists(file)) QVERIFY2(!ReadBytes(file).contains(key), qPrintable(file));
    }
    for (const QString& reason : reasons) QVERIFY(!reason.contains(QString::fromLatin1(key)));
}

void TTestProjectCli::HistoryOfRealRuns_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("records");
    QTest::addColumn<QByteArray>("keyword"); // every record's; empty: any
    // A row with JSON lines must name its keyword, because the test compares it there without
    // allowing for an empty one.
    QTest::addColumn<bool>("jsonLines");
    const QString yesterday = QDateTime::currentDateTimeUtc().addDays(-1).toString("yyyy-MM-dd");
    const QString tomorrow = QDateTime::currentDateTimeUtc().addDays(1).toString("yyyy-MM-dd");
    // Two runs of 24 questions give 48 records; a single keyword has 2 times 6 = 12.
    QTest::newRow("every answer") << QStringList() << 48 << QByteArray() << false;
    QTest::newRow("one keyword") << QStringList{"--keyword", "blue widget"} << 12 << QByteArray("blue widget") << false;
    QTest::newRow("one keyword with quotes") << QStringList{"--keyword=caf\u00e9 \"quoted\""} << 0 << QByteArray()
                                             << false; // the file's byte 0xE9 is no UTF-8: not what was typed
    QTest::newRow("formula keyword as JSON lines") << QStringList{"--keyword", "=HYPERLINK(\"x\")", "--format", "jsonl"}
                                                   << 12 << QByteArray("=HYPERLINK(\"x\")") << true;
    QTest::newRow("since yesterday") << QStringList{"--since", yesterday} << 48 << QByteArray() << false;
    QTest::newRow("since tomorrow") << QStringList{"--since", tomorrow} << 0 << QByteArray() << false;
    QTest::newRow("since a zoned time, JSON lines")
        << QStringList{"--since", "2000-01-01T00:00:00+05:00", "--format", "jsonl", "--keyword", "blocked one"} << 12
        << QByteArray("blocked one") << true;
}

// Two analyze runs against the fake engine fill a project; history gives one record per answer
// in the order they were recorded, filtered as asked; export --history writes the same records;
// runs lists both runs with what they asked and what was answered.
void TTestProjectCli::HistoryOfRealRuns()
{
    QFETCH(QStringList, options);
    QFETCH(int, records);
    QFETCH(QByteArray, keyword);
    QFETCH(bool, jsonLines);
    const QString project = Path("p.vantorel");
    // Without --fresh-days the second run asks everything again, so each cell gets two answers.
    for (int run = 0; run < 2; ++run)
        QCOMPARE(Run(Analyze({"--project", project, "-o", Path("analyzed.csv"), Path("keywords.txt")})).ExitCode, 3);
    QCOMPARE(FServer->Requests().size(), 48);

    const TCliResult history = Run(QStringList{"history", "--project", project} + options);
    QCOMPARE(history.ExitCode, 0);
    // The output ends with a newline, so the last piece is empty and is taken off first. The \r of
    // each CSV line end stays on its piece.
    QByteArrayList lines = history.Out.split('\n');
    QCOMPARE(lines.takeLast(), QByteArray());
    if (!jsonLines)
        QCOMPARE(lines.takeFirst(), QByteArray("\"Keyword\",\"Column\",\"Time\",\"Profile\",\"Outcome\",\"Value\","
                                               "\"Reason\",\"Run\"\r"));
    QCOMPARE(lines.size(), records);
    QStringList runsSeen;
    for (const QByteArray& line : lines) {
        if (jsonLines) {
            const QJsonObject record = QJsonDocument::fromJson(line).object();
            // QJsonObject returns its keys sorted, so this list is alphabetical and says nothing
            // about the order in which they are written.
            QCOMPARE(record.keys(),
                     (QStringList{"column", "keyword", "outcome", "profile", "reason", "run", "time", "value"}));
            QCOMPARE(record["keyword"].toString().toUtf8(), keyword);
            QCOMPARE(record["profile"].toString(), QStringLiteral("fake"));
            const bool blocked = keyword == "blocked one" && record["column"].toString() == "intitle";
            QCOMPARE(record["outcome"].toString(), blocked ? QStringLiteral("blocked") : QStringLiteral("counted"));
            QCOMPARE(record["reason"].toString().isEmpty(), !blocked);
            if (!blocked) QCOMPARE(record["value"].toString().toInt() % 7, 0);
            runsSeen << QString::number(record["run"].toInt());
        } else {
            QVERIFY2(line.endsWith("\"\r"), line.constData());
            // The keyword is compared as it stands, so a CSV row of the table should name one
            // without quotes, which CSV would double.
            if (!keyword.isEmpty()) QVERIFY2(line.startsWith('"' + keyword + "\","), line.constData());
            QVERIFY2(line.contains(",\"fake\","), line.constData());
        }
    }
    if (jsonLines) {
        // Each column's answers in the order recorded: the first run's, then the second's.
        QCOMPARE(runsSeen.mid(0, 2), (QStringList{"1", "2"}));
    }

    // export --history: the same records, all of them.
    QCOMPARE(Run({"export", "--project", project, "--history", "-o", Path("history.csv")}).ExitCode, 0);
    QCOMPARE(Run({"history", "--project", project, "-o", Path("history2.csv")}).ExitCode, 0);
    QCOMPARE(ReadBytes(Path("history.csv")), ReadBytes(Path("history2.csv")));
    // 48 records and the header.
    QCOMPARE(ReadBytes(Path("history.csv")).count("\r\n"), 49);

    const TCliResult runs = Run({"runs", "--project", project});
    QCOMPARE(runs.ExitCode, 0);
    QByteArrayList runLines = runs.Out.split('\n');
    // The header, two runs and the empty piece after the last newline.
    QCOMPARE(runLines.size(), 4);
    QCOMPARE(runLines[0], QByteArray("\"Run\",\"Start\",\"End\",\"Where\",\"Host\",\"Profile\",\"Asked\",\"Answered\","
                                     "\"Cost\",\"Currency\"\r"));
    for (int run = 1; run <= 2; ++run) {
        QVERIFY2(runLines[run].startsWith('"' + QByteArray::number(run) + "\",\"20"), runLines[run].constData());
        QVERIFY2(runLines[run].contains("\"command line\","), runLines[run].constData());
        // The blocked question counts as asked but not as answered: 24 and 23, although the
        // project stores a cell for it too.
        QVERIFY2(runLines[run].contains(",\"fake\",\"24\",\"23\","), runLines[run].constData());
    }
    const TCliResult runsJson = Run({"runs", "--project", project, "--format", "jsonl"});
    const QJsonObject first = QJsonDocument::fromJson(runsJson.Out.split('\n').first()).object();
    QCOMPARE(first["asked"].toInt(), 24);
    QCOMPARE(first["answered"].toInt(), 23);
    QVERIFY(first["end"].isString());
    QVERIFY(first["cost"].isNull());
}

void TTestProjectCli::HistoryRefusals_data()
{
    // The paths are relative: the program runs in the fixture's folder, where the test makes
    // p.vantorel.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("named"); // what the message names
    QTest::newRow("no such month") << QStringList{"history", "--project", "p.vantorel", "--since", "2027-13-01"}
                                   << QByteArray("--since");
    QTest::newRow("a word") << QStringList{"history", "--project", "p.vantorel", "--since", "yesterday"}
                            << QByteArray("--since");
    // A date alone and a time with its offset are accepted in HistoryOfRealRuns; a time without an
    // offset is refused instead of being read in some assumed zone.
    QTest::newRow("a time without its zone")
        << QStringList{"history", "--project", "p.vantorel", "--since=2027-01-01T08:00:00"} << QByteArray("--since");
    QTest::newRow("no project") << QStringList{"history", "--keyword", "x"} << QByteArray("--project");
    QTest::newRow("missing project") << QStringList{"history", "--project", "missing.vantorel"}
                                     << QByteArray("does not exist");
    QTest::newRow("an option of analyze")
        << QStringList{"history", "--project", "p.vantorel", "--fresh-days", "3"} << QByteArray("--fresh-days");
    QTest::newRow("since on analyze") << QStringList{"analyze", "--since", "2027-01-01", "keywords.txt"}
                                      << QByteArray("--since");
    QTest::newRow("runs with since") << QStringList{"runs", "--project", "p.vantorel", "--since", "2027-01-01"}
                                     << QByteArray("--since");
    QTest::newRow("the project as output")
        << QStringList{"history", "--project", "p.vantorel", "-o", "p.vantorel"} << QByteArray("the project");
    // Export accepts --status-columns for the results table, so it is the combination with
    // --history that is refused.
    QTest::newRow("history with status columns")
        << QStringList{"export", "--project", "p.vantorel", "--history", "--status-columns"}
        << QByteArray("--status-columns");
}

void TTestProjectCli::HistoryRefusals()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, named);
    // Made for every row, so that a refusal comes from the arguments and not from an absent
    // project. The row for a missing one names another file.
    QVERIFY(OpenProject(Path("p.vantorel"))->Project);
    const QByteArray before = ReadBytes(Path("p.vantorel"));
    const TCliResult result = Run(arguments);
    QCOMPARE(result.ExitCode, 2);
    QVERIFY2(result.Err.contains(named), result.Err.constData());
    // Not even a header may be printed before the refusal, or a pipe would receive what looks like
    // an empty listing.
    QCOMPARE(result.Out, QByteArray());
    QCOMPARE(ReadBytes(Path("p.vantorel")), before);
    QVERIFY(!QFile::exists(Path("missing.vantorel")));
}

void TTestProjectCli::ListingFailures_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("damaged"); // the second answer cannot be read
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("said");

    const QStringList history{"history", "--project", "p.vantorel"};
    const QByteArray unreadable = "holds an answer this version cannot read";
    QTest::newRow("history, sound, to a file")
        << history + QStringList{"-o", "out.csv"} << false << 0 << QByteArray("wrote 2 answers");
    QTest::newRow("history, damaged, to standard output") << history << true << 2 << unreadable;
    QTest::newRow("history, damaged, to a file") << history + QStringList{"-o", "out.csv"} << true << 2 << unreadable;
    QTest::newRow("history, damaged, as JSON lines")
        << history + QStringList{"--format", "jsonl", "-o", "out.csv"} << true << 2 << unreadable;
    QTest::newRow("history into a missing folder")
        << history + QStringList{"-o", "none/out.csv"} << false << 1 << QByteArray("Cannot create file");
    QTest::newRow("runs into a missing folder") << QStringList{"runs", "--project", "p.vantorel", "-o", "none/out.csv"}
                                                << false << 1 << QByteArray("Cannot create file");
}

// A listing that cannot be finished: a project that fails to read halfway is its usage error,
// said as the project said it, and leaves no output file; an output that cannot be made is the
// output's failure.
void TTestProjectCli::ListingFailures()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, damaged);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, said);
    {
        // The block closes the project before DamageNewestAnswer and the program open it on their
        // own.
        const TProjectOpening opening = OpenProject(Path("p.vantorel"));
        QVERIFY2(opening, qPrintable(opening.ErrorText));
        TProject& project = *opening->Project;
        QVERIFY(project.AddKeywords({"first", "second"}));
        QVERIFY(project.RecordAnswer(Answer("first", 0, TCellOutcome::Counted, "10", 1000, "p", 1)));
        // Recorded last, so this is the answer that gets damaged. The first stays readable, which
        // makes the listing fail halfway and not at its start.
        QVERIFY(project.RecordAnswer(Answer("second", 0, TCellOutcome::Counted, "20", 2000, "p", 1)));
    }
    if (damaged) QVERIFY(DamageNewestAnswer(Path("p.vantorel")));

    const TCliResult result = Run(arguments);
    QCOMPARE(result.ExitCode, exitCode);
    QVERIFY2(result.Err.contains(said), result.Err.constData());
    // The file must exist exactly when the listing succeeded, so a row expecting exit code 0 has
    // to write to out.csv.
    QCOMPARE(QFile::exists(Path("out.csv")), exitCode == 0);
    // A missing output folder is reported, not created.
    QVERIFY(!QFile::exists(Path("none")));
}

// Supplies a QCoreApplication without any GUI, which the fake engine's sockets and QProcess need
// for their events. The .moc include has to follow because the Q_OBJECT class is declared in this
// source file and not in a header.
QTEST_GUILESS_MAIN(TTestProjectCli)
#include "TestProjectCli.moc"
