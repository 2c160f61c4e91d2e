// vantorel-cli with search volumes (--volumes) and its chart command, run as separate processes
// against a fake engine on 127.0.0.1, without a display.

#include "CliFixture.h"
#include "TestFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include <csignal>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using Server = LoopbackHttpServer;

struct TRun {
    int ExitCode = -1;
    QByteArray Out;
    QByteArray Err;
};

// The fake engine's count: the keyword's length times ten for allintitle, 1000 for the others.
Server::Response Answer(const Server::RawRequest& Request)
{
    const QUrlQuery query(QString::fromLatin1(Request.Target.mid(Request.Target.indexOf('?') + 1)));
    const QString keyword = query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded);
    const int count = Request.Path() == "/allintitle" ? int(keyword.size()) * 10 : 1000;
    return Server::Response::Ok("{\"n\": " + QByteArray::number(count) + "}");
}

// A results CSV as Export writes it, with volumes: three points.
const QByteArray ResultsCsv =
    "\"Keyword\",\"Total Results\",\"InUrl Results\",\"InAnchor Results\",\"InTitle Results\","
    "\"AllInTitle Results\",\"Google Ads Results\",\"Search Volume\",\"KGR\"\r\n"
    "\"rake\",\"1000\",\"1000\",\"1000\",\"1000\",\"40\",\"1000\",\"300\",\"0.13\"\r\n"
    "\"garden hose\",\"1000\",\"1000\",\"1000\",\"1000\",\"110\",\"1000\",\"1300\",\"0.08\"\r\n"
    "\"shed door\",\"1000\",\"1000\",\"1000\",\"1000\",\"90\",\"1000\",\"\",\"\"\r\n";

// The process Pid is still there and not a zombie waiting to be reaped.
bool Running(qint64 Pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(Pid));
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray line = stat.readAll();
    const qsizetype state = line.lastIndexOf(')') + 2;
    return state < line.size() && line[state] != 'Z' && line[state] != 'X';
}

} // namespace

class TestCliVolumes : public QObject, private TCliFixture {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void csvGetsTheScoreColumns_data();
    void csvGetsTheScoreColumns();
    void jsonLinesGetVolumeAndKgr();
    void badVolumeFiles_data();
    void badVolumeFiles();
    void specialFiles_data();
    void specialFiles();
    void signalEndsTheReading_data();
    void signalEndsTheReading();
    void resumeFromAFileWithVolumes_data();
    void resumeFromAFileWithVolumes();
    void formulaKeywordsNamed();
    void chartFromTheCsv();
    void chartWithoutItsProgram();
    void chartOutputThatIsNotANewPicture_data();
    void chartOutputThatIsNotANewPicture();
    void signalEndsTheChartDrawer_data();
    void signalEndsTheChartDrawer();

private:
    TRun Run(const QStringList& Arguments, const std::function<void(QProcess&)>& During = {})
    {
        return RunProgram(FProgram, Arguments, During);
    }
    TRun RunProgram(const QString& Program, const QStringList& Arguments,
                    const std::function<void(QProcess&)>& During = {});
    QStringList Analyze(const QStringList& Extra);
};

void TestCliVolumes::init()
{
    // The chart command starts the drawer beside the program; no display may reach either.
    QVERIFY(SetUpCli({.Program = QStringLiteral(VANTOREL_CLI),
                      .Unset = QStringList{"http_proxy", "https_proxy"} + CliDisplayVariables,
                      .OwnDataFolder = false,
                      .AlsoCopied = {QStringLiteral(VANTOREL_CHART)}}));
    FServer->SetHandler(Answer);
    QByteArrayList queries;
    for (const char* column : {"total", "inurl", "inanchor", "intitle", "allintitle", "ads"})
        queries.append("{\"column\": \"" + QByteArray(column) + "\", \"url\": \"" +
                       FServer->Url("/" + QByteArray(column) + "?q={keyword}") + "\"}");
    QVERIFY(WriteBytes(Path("engines/fake.json"),
                       "{\"name\": \"fake\", \"title\": \"Fake\", \"keywordEncoding\": \"form\", \"count\": "
                       "{\"json\": \"/n\"}, \"queries\": [" +
                           queries.join(", ") + "]}"));
    QVERIFY(WriteBytes(Path("keywords.txt"), "garden hose\r\nrake\r\nshed door\r\n"));
    // rake: 40 / 300; garden hose: 110 / 1,300; shed door has no volume; lawn is not in the list.
    QVERIFY(WriteBytes(Path("volumes.csv"),
                       "Keyword,Avg. monthly searches\r\nrake,300\r\n\"garden hose\",\"1,300\"\r\nlawn,90\r\n"
                       "shed door,1K-10K\r\n"));
}

void TestCliVolumes::cleanup() { TearDownCli(); }

TRun TestCliVolumes::RunProgram(const QString& Program, const QStringList& Arguments,
                                const std::function<void(QProcess&)>& During)
{
    TCliProcessSetup setup = CliSetup();
    setup.Program = Program;
    setup.LimitMs = 120000;
    setup.CloseInput = false;
    setup.WhileRunning = During;
    const TCliProcessRun run = RunCliProcess(setup, Arguments);
    return {run.ExitCode, run.Out, run.Err};
}

QStringList TestCliVolumes::Analyze(const QStringList& Extra)
{
    return QStringList{"analyze", "--engines-dir", Path("engines"), "--engine", "fake", "--delay", "0", "--long-delay",
                       "0"} +
           Extra + QStringList{Path("keywords.txt")};
}

void TestCliVolumes::csvGetsTheScoreColumns_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QByteArray>("firstRowEnd");
    const QByteArray seven = "\"Keyword\",\"Total Results\",\"InUrl Results\",\"InAnchor Results\",\"InTitle Results\","
                             "\"AllInTitle Results\",\"Google Ads Results\"";
    QTest::newRow("volumes") << QStringList{"--volumes", "volumes.csv"} << seven + ",\"Search Volume\",\"KGR\""
                             << QByteArray("\"110\",\"1000\",\"1300\",\"0.08\"");
    QTest::newRow("volumes before the status columns")
        << QStringList{"--volumes", "volumes.csv", "--status-columns"}
        << seven + ",\"Search Volume\",\"KGR\",\"Total Results Status\",\"InUrl Results Status\",\"InAnchor Results "
                   "Status\",\"InTitle Results Status\",\"AllInTitle Results Status\",\"Google Ads Results Status\""
        << QByteArray("\"1300\",\"0.08\",\"counted\",\"counted\",\"counted\",\"counted\",\"counted\",\"counted\"");
    QTest::newRow("without volumes, as ever") << QStringList{} << seven << QByteArray("\"110\",\"1000\"");
}

void TestCliVolumes::csvGetsTheScoreColumns()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, header);
    QFETCH(QByteArray, firstRowEnd);
    for (QString& option : options)
        if (option.endsWith(QLatin1String(".csv"))) option = Path(option);
    const TRun run = Run(Analyze(options));
    QVERIFY2(run.ExitCode == 0, run.Err.constData());
    const QByteArrayList lines = run.Out.split('\n');
    QCOMPARE(lines.size(), 5); // header, three keywords, the empty end; "lawn" is not asked
    QCOMPARE(lines[0], header + '\r');
    QVERIFY2(lines[1].startsWith("\"garden hose\"") && lines[1].endsWith(firstRowEnd + '\r'), lines[1].constData());
    if (options.isEmpty()) return;
    QVERIFY2(lines[2].contains("\"300\",\"0.13\""), lines[2].constData());
    QVERIFY2(lines[3].contains("\"1000\",\"\",\"\""), lines[3].constData()); // shed door: no volume, no KGR
    QVERIFY2(run.Err.contains("search volumes for 2 of 3 keywords"), run.Err.constData());
    QVERIFY2(run.Err.contains("1 row skipped"), run.Err.constData());
}

void TestCliVolumes::jsonLinesGetVolumeAndKgr()
{
    const TRun run = Run(Analyze({"--format", "jsonl", "--volumes", Path("volumes.csv")}));
    QVERIFY2(run.ExitCode == 0, run.Err.constData());
    QByteArrayList lines = run.Out.split('\n');
    QCOMPARE(lines.takeLast(), QByteArray());
    QCOMPARE(lines.size(), 3);
    const QJsonObject hose = QJsonDocument::fromJson(lines[0]).object();
    QCOMPARE(hose.value("volume").toDouble(), 1300.0);
    QCOMPARE(hose.value("kgr").toDouble(), 0.08);
    const QJsonObject shed = QJsonDocument::fromJson(lines[2]).object();
    QVERIFY(shed.contains("volume") && shed.value("volume").isNull());
    QVERIFY(shed.contains("kgr") && shed.value("kgr").isNull());
}

void TestCliVolumes::badVolumeFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("missing") << "none.csv" << QByteArray("none.csv");
    QTest::newRow("no volume column") << "keywords.txt" << QByteArray("no header naming a keyword column");
    QTest::newRow("a folder") << "engines" << QByteArray("it is a folder");
}

void TestCliVolumes::badVolumeFiles()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, message);
    const TRun run = Run(Analyze({"--volumes", Path(file)}));
    QCOMPARE(run.ExitCode, 2);
    QVERIFY2(run.Err.contains(message), run.Err.constData());
    QCOMPARE(FServer->Requests().size(), 0);
}

// Special files as the volume file or the keyword file are refused at once, never waited on.
void TestCliVolumes::specialFiles_data()
{
    QTest::addColumn<QString>("option"); // "" for the keyword file
    QTest::addColumn<QString>("file");
    QTest::newRow("a FIFO to --volumes") << "--volumes"
                                         << "volumes.fifo";
    QTest::newRow("/dev/zero to --volumes") << "--volumes"
                                            << "/dev/zero";
    QTest::newRow("a link to /dev/zero to --volumes") << "--volumes"
                                                      << "zero-link";
    QTest::newRow("a FIFO as the keyword file") << ""
                                                << "volumes.fifo";
}

void TestCliVolumes::specialFiles()
{
    QFETCH(QString, option);
    QFETCH(QString, file);
    QVERIFY(mkfifo(QFile::encodeName(Path("volumes.fifo")).constData(), 0600) == 0);
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), Path("zero-link")));
    const QString path = file.startsWith(QLatin1Char('/')) ? file : Path(file);
    QStringList arguments = Analyze(option.isEmpty() ? QStringList{} : QStringList{option, path});
    if (option.isEmpty()) arguments.last() = path;
    QElapsedTimer clock;
    clock.start();
    const TRun run = Run(arguments);
    QVERIFY2(clock.elapsed() < 10000, "refused at once");
    QCOMPARE(run.ExitCode, 2);
    QVERIFY2(run.Err.contains("not a regular file"), run.Err.constData());
    QCOMPARE(FServer->Requests().size(), 0);
}

// Ctrl-C and SIGTERM end the run while a big volume file is being read.
void TestCliVolumes::signalEndsTheReading_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("Ctrl-C") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
}

void TestCliVolumes::signalEndsTheReading()
{
    QFETCH(int, signalNumber);
    // 3 GiB, sparse: a first column of NUL bytes that is not kept, read for seconds.
    const QString big = Path("big.csv");
    QVERIFY(WriteBytes(big, "Other,Keyword,Volume\n"));
    QVERIFY(truncate(QFile::encodeName(big).constData(), qint64(3) << 30) == 0);
    QElapsedTimer sinceSignal;
    const TRun run = Run(Analyze({"--volumes", big}), [&](QProcess& Process) {
        // Reading: the file is open in the process.
        const QString fds = QStringLiteral("/proc/%1/fd").arg(Process.processId());
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const QFileInfo& fd : QDir(fds).entryInfoList(QDir::Files | QDir::System))
                    if (fd.symLinkTarget() == big) return true;
                return false;
            }(),
            30000);
        QTest::qWait(200);
        sinceSignal.start();
        ::kill(pid_t(Process.processId()), signalNumber);
    });
    QCOMPARE(run.ExitCode, 130);
    QVERIFY2(sinceSignal.elapsed() < 3000, "ended soon after the signal");
    QVERIFY2(run.Err.contains("interrupted while reading the volume file"), run.Err.constData());
    QCOMPARE(FServer->Requests().size(), 0);
}

// --resume goes on from a file written with --status-columns and --volumes; the volumes stay.
void TestCliVolumes::resumeFromAFileWithVolumes_data()
{
    QTest::addColumn<bool>("volumesAgain");
    QTest::newRow("--volumes given again") << true;
    QTest::newRow("the file's volumes kept") << false;
}

void TestCliVolumes::resumeFromAFileWithVolumes()
{
    QFETCH(bool, volumesAgain);
    FServer->SetHandler([](const Server::RawRequest& Request) {
        return Request.Path() == "/inurl" ? Server::Response::Error(500, "no") : Answer(Request);
    });
    const QString output = Path("results.csv");
    const TRun first = Run(Analyze({"--volumes", Path("volumes.csv"), "--status-columns", "-o", output}));
    QCOMPARE(first.ExitCode, 3);
    FServer->ClearRequests();
    FServer->SetHandler(Answer);
    QStringList again = {"--resume", "-o", output};
    if (volumesAgain) again += QStringList{"--volumes", Path("volumes.csv")};
    const TRun resumed = Run(Analyze(again));
    QVERIFY2(resumed.ExitCode == 0, resumed.Err.constData());
    QCOMPARE(FServer->Requests().size(), 3); // the three failed inurl cells, nothing else
    const QByteArrayList lines = ReadBytes(output).split('\n');
    QVERIFY2(lines[0].contains("\"Search Volume\",\"KGR\",\"Total Results Status\""), lines[0].constData());
    QVERIFY2(lines[1].startsWith("\"garden hose\",\"1000\",\"1000\","), lines[1].constData());
    QVERIFY2(lines[1].contains("\"1300\",\"0.08\",\"counted\",\"counted\""), lines[1].constData());
    QVERIFY2(lines[2].contains("\"300\",\"0.13\""), lines[2].constData());
}

// Keywords of a volume file that a spreadsheet would run as formulas are named on standard error.
void TestCliVolumes::formulaKeywordsNamed()
{
    QVERIFY(
        WriteBytes(Path("volumes.csv"),
                   "Keyword,Volume\r\nrake,300\r\n\"=HYPERLINK(\"\"http://x\"\")\",5\r\n@SUM(A1),6\r\nplain,1\r\n"));
    const TRun run = Run(Analyze({"--volumes", Path("volumes.csv")}));
    QVERIFY2(run.ExitCode == 0, run.Err.constData());
    QVERIFY2(run.Err.contains("holds 2 keywords that begin with =, +, -, @, a tab or a CR"), run.Err.constData());
    QVERIFY2(run.Err.contains("\"=HYPERLINK(\"http://x\")\", \"@SUM(A1)\""), run.Err.constData());
    QVERIFY2(!run.Out.contains("HYPERLINK"), run.Out.constData()); // the keyword list decides what is written
}

void TestCliVolumes::chartFromTheCsv()
{
    const TRun analyze = Run(Analyze({"--volumes", Path("volumes.csv"), "-o", Path("results.csv")}));
    QCOMPARE(analyze.ExitCode, 0);
    const TRun png = Run({"chart", Path("results.csv"), "-o", Path("chart.png")});
    QVERIFY2(png.ExitCode == 0, png.Err.constData());
    QCOMPARE(QImage(Path("chart.png")).size(), QSize(900, 600));
    const TRun svg = Run({"chart", Path("results.csv"), "--size", "640x480", "-o", Path("chart.svg")});
    QVERIFY2(svg.ExitCode == 0, svg.Err.constData());
    QVERIFY(ReadBytes(Path("chart.svg")).contains("<svg"));
    const TRun usage = Run({"chart", Path("results.csv")});
    QCOMPARE(usage.ExitCode, 2);
    QVERIFY2(usage.Err.contains("Usage: vantorel-cli chart"), usage.Err.constData());
}

void TestCliVolumes::chartWithoutItsProgram()
{
    QVERIFY(QFile::remove(Path("vantorel-chart")));
    const TRun run = Run({"chart", Path("volumes.csv"), "-o", Path("chart.png")});
    QCOMPARE(run.ExitCode, 2);
    QVERIFY2(run.Err.contains("cannot run"), run.Err.constData());
}

void TestCliVolumes::chartOutputThatIsNotANewPicture_data()
{
    // How out.png is made before the chart is drawn into it.
    QTest::addColumn<QString>("setUp");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("a link to a text file") << "link to text" << 1 << "out.png" << QByteArray("symbolic link");
    QTest::newRow("a link to nothing") << "dangling link" << 1 << "out.png" << QByteArray("symbolic link");
    QTest::newRow("a FIFO") << "fifo" << 1 << "out.png" << QByteArray("not a regular file");
    QTest::newRow("a device") << "" << 1 << "/dev/null" << QByteArray("not a regular file");
    QTest::newRow("a folder") << "folder" << 1 << "out.png" << QByteArray("folder");
    QTest::newRow("the input, same path") << "" << 2 << "same.png" << QByteArray("the results CSV");
    QTest::newRow("the input, another path") << "" << 2 << "sub/../same.png" << QByteArray("the results CSV");
    QTest::newRow("the input through a link") << "link to input" << 2 << "out.png" << QByteArray("the results CSV");
    QTest::newRow("the input, a hard link") << "hard link to input" << 2 << "out.png" << QByteArray("the results CSV");
}

void TestCliVolumes::chartOutputThatIsNotANewPicture()
{
    QFETCH(QString, setUp);
    QFETCH(int, status);
    QFETCH(QString, output);
    QFETCH(QByteArray, message);
    // The input is a CSV named like a picture, so that only its being the input keeps it.
    QVERIFY(WriteBytes(Path("same.png"), ResultsCsv));
    QVERIFY(WriteBytes(Path("text.txt"), "a text the chart must not replace\n"));
    QVERIFY(QDir(FFolder->path()).mkdir("sub"));
    const QByteArray out = QFile::encodeName(Path("out.png"));
    if (setUp == "link to text") QVERIFY(QFile::link(Path("text.txt"), Path("out.png")));
    if (setUp == "dangling link") QVERIFY(QFile::link(Path("missing.png"), Path("out.png")));
    if (setUp == "link to input") QVERIFY(QFile::link(Path("same.png"), Path("out.png")));
    if (setUp == "hard link to input")
        QCOMPARE(link(QFile::encodeName(Path("same.png")).constData(), out.constData()), 0);
    if (setUp == "fifo") QCOMPARE(mkfifo(out.constData(), 0600), 0);
    if (setUp == "folder") QVERIFY(QDir(FFolder->path()).mkdir("out.png"));
    struct stat before {};
    QCOMPARE(lstat(out.constData(), &before) == 0, !setUp.isEmpty());
    const QString target = output.startsWith('/') ? output : Path(output);

    // vantorel-chart itself, and through vantorel-cli.
    for (const QString& program : {Path("vantorel-chart"), Path("vantorel-cli")}) {
        QStringList arguments = {Path("same.png"), "-o", target};
        if (program.endsWith("cli")) arguments.prepend("chart");
        const TRun run = RunProgram(program, arguments);
        QVERIFY2(run.ExitCode == status, qPrintable(program + ": " + run.Err));
        QVERIFY2(run.Err.contains(message), run.Err.constData());
        QCOMPARE(ReadBytes(Path("same.png")), ResultsCsv);
        QCOMPARE(ReadBytes(Path("text.txt")), QByteArray("a text the chart must not replace\n"));
        QVERIFY(!QFile::exists(Path("missing.png")));
        struct stat after {};
        QCOMPARE(lstat(out.constData(), &after) == 0, !setUp.isEmpty());
        QCOMPARE(after.st_mode, before.st_mode); // still the link, FIFO or folder it was
        QCOMPARE(after.st_ino, before.st_ino);
    }
    QCOMPARE(QDir(FFolder->path()).entryList(QDir::Hidden | QDir::Files | QDir::System).filter("out.png").size(),
             setUp.isEmpty() || setUp == "folder" ? 0 : 1); // no temporary file left beside it
}

void TestCliVolumes::signalEndsTheChartDrawer_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGHUP") << SIGHUP;
    QTest::newRow("SIGKILL") << SIGKILL; // nothing handled: the kernel ends the drawer
}

void TestCliVolumes::signalEndsTheChartDrawer()
{
    QFETCH(int, signal);
    // A drawer that never finishes, as vantorel-chart blocked on a FIFO for its input: it tells
    // its process id and waits.
    QVERIFY(QFile::remove(Path("vantorel-chart")));
    QVERIFY(WriteBytes(Path("vantorel-chart"), "#!/bin/sh\necho $$ > drawer.pid.part && mv drawer.pid.part drawer.pid\n"
                                               "exec sleep 60\n"));
    QVERIFY(QFile::setPermissions(Path("vantorel-chart"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(WriteBytes(Path("results.csv"), ResultsCsv));

    QProcess cli;
    cli.setWorkingDirectory(FFolder->path());
    cli.start(Path("vantorel-cli"), {"chart", Path("results.csv"), "-o", Path("chart.png")});
    QVERIFY(cli.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(Path("drawer.pid")), 10000);
    const qint64 drawer = ReadBytes(Path("drawer.pid")).trimmed().toLongLong();
    const auto endOrphan = qScopeGuard([drawer] { // an orphan of a failed check
        if (drawer > 0 && Running(drawer)) kill(pid_t(drawer), SIGKILL);
    });
    QVERIFY(drawer > 0 && Running(drawer));
    QCOMPARE(kill(pid_t(cli.processId()), signal), 0);
    QVERIFY(cli.waitForFinished(10000));
    if (signal == SIGKILL) {
        QCOMPARE(cli.exitStatus(), QProcess::CrashExit);
        QTRY_VERIFY_WITH_TIMEOUT(!Running(drawer), 5000);
    } else {
        QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
        QCOMPARE(cli.exitCode(), 130);
        QVERIFY(!Running(drawer)); // ended and waited for before the command exits
    }
}

QTEST_GUILESS_MAIN(TestCliVolumes)
#include "TestCliVolumes.moc"
