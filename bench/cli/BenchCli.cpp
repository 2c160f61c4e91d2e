// vantorel-cli against a loopback search engine that answers at once (delays 0).
//
// Throughput: the real vantorel-cli over 1,000 keywords (6,000 questions of the built-in profile,
// through the engine as its proxy) against the window's own analysis of the same keywords through
// the same proxy, both in every iteration; the goal is at most 1.2x the window's time.
//
// Memory: the peak resident size of vantorel-cli over 100,000 keywords against its size over 1,000
// keywords, with a profile that asks the same engine 16 questions at a time; the goal is at most
// 1.5x the 1,000-keyword size plus the size of the results (the CSV it writes), so that nothing
// grows with the number of requests.
#include "LoopbackHttpServer.h"
#include "app/FMain.h"
#include "keywords/KeywordModel.h"
#include "util/MessageBox.h"
#include "util/UUtils.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

constexpr int ThroughputKeywords = 1000;

QByteArray ResultPage()
{
    QByteArray page = "<html><head><title>x - Google Search</title></head><body>";
    page += "<font size=-1>Results <b>1</b> - <b>10</b> of about <b>1,230</b> for <b>x</b>.</font>";
    page += QByteArray(4000, 'p'); // about the size of a small result page
    page += "</body></html>\n";
    return page;
}

// The engine on a thread of its own, so that the window (on this thread) and vantorel-cli (in its
// process) both wait for it the same way. It forgets the requests it recorded now and then, so
// that its own memory stays flat.
class TEngineThread : public QThread {
public:
    ~TEngineThread() override
    {
        quit();
        wait();
    }
    quint16 Start()
    {
        QThread::start();
        FReady.acquire();
        return FPort;
    }

protected:
    void run() override
    {
        LoopbackHttpServer server;
        server.SetHandler(
            [page = ResultPage(), json = QByteArray("{\"n\": 1230}")](const LoopbackHttpServer::RawRequest& Request) {
                return LoopbackHttpServer::Response::Ok(Request.Target.startsWith("/json/") ? json : page);
            });
        QTimer forget;
        QObject::connect(&forget, &QTimer::timeout, &server, [&server] { server.ClearRequests(); });
        forget.start(500);
        FPort = server.Port();
        FReady.release();
        exec();
    }

private:
    QSemaphore FReady;
    quint16 FPort = 0;
};

// The engine, its keyword files and a folder for the program's files.
struct TBenchEngine {
    QTemporaryDir Folder;
    TEngineThread Engine;
    QByteArray Base; // "http://127.0.0.1:<port>"

    TBenchEngine()
    {
        SetExecutableFolder(Folder.path());
        Base = "http://127.0.0.1:" + QByteArray::number(Engine.Start());
        qputenv("http_proxy", Base);
        QFile profile(Folder.filePath(QStringLiteral("engines/bench.json")));
        QDir(Folder.path()).mkdir(QStringLiteral("engines"));
        QByteArrayList queries;
        for (const char* column : {"total", "inurl", "inanchor", "intitle", "allintitle", "ads"})
            queries.append("{\"column\": \"" + QByteArray(column) + "\", \"url\": \"" + Base + "/json/" +
                           QByteArray(column) + "?q={keyword}\"}");
        if (profile.open(QIODevice::WriteOnly))
            profile.write("{\"name\": \"bench\", \"title\": \"Bench\", \"parallel\": 16, \"count\": {\"json\": \"/n\"},"
                          " \"queries\": [" +
                          queries.join(", ") + "]}");
    }
    ~TBenchEngine()
    {
        qunsetenv("http_proxy");
        SetExecutableFolder({});
    }

    QString KeywordFile(int Count)
    {
        const QString path = Folder.filePath(QStringLiteral("keywords-%1.txt").arg(Count));
        if (QFileInfo::exists(path)) return path;
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            for (int i = 0; i < Count; ++i) file.write("keyword number " + QByteArray::number(i) + "\r\n");
        return path;
    }
};

// The peak resident size of a process in MB of 10^6 bytes, read while it runs.
double PeakResidentMegabytes(qint64 Pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(Pid));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toDouble() * 1024 / 1e6;
    return 0;
}

struct TCliRun {
    int ExitCode = -1;
    double PeakMegabytes = 0;
};

// Runs vantorel-cli to its end, serving the engine meanwhile.
TCliRun RunCli(const QStringList& Arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    TCliRun run;
    QTimer sample;
    QObject::connect(&sample, &QTimer::timeout, [&] {
        run.PeakMegabytes = std::max(run.PeakMegabytes, PeakResidentMegabytes(process.processId()));
    });
    process.start(QStringLiteral(VANTOREL_CLI), Arguments);
    sample.start(20);
    if (process.waitForStarted()) loop.exec();
    run.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return run;
}

// One loop times both, a CLI run and then the window's run in every iteration, so that the load
// of a shared machine weighs on both alike.
void BM_CliAgainstWindow(benchmark::State& State)
{
    TBenchEngine engine;
    const QString keywords = engine.KeywordFile(ThroughputKeywords);
    const QString output = engine.Folder.filePath(QStringLiteral("out.csv"));
    TMessageBox::SetScripted(true);
    TfrmMain window;
    if (window.Timer1) window.Timer1->stop();
    window.ImportItems(keywords);
    window.FKeywords->SelectAll();
    double cliSeconds = 0;
    double windowSeconds = 0;
    QElapsedTimer clock;
    for (auto _ : State) {
        clock.start();
        const TCliRun run = RunCli({"analyze", "--delay", "0", "--long-delay", "0", "-o", output, keywords});
        cliSeconds += double(clock.nsecsElapsed()) / 1e9;
        if (run.ExitCode != 0) State.SkipWithError("vantorel-cli did not answer every question");

        window.FKeywords->SetSubItem(ThroughputKeywords - 1, 5, {});
        clock.start();
        window.btnSearchClick();
        windowSeconds += double(clock.nsecsElapsed()) / 1e9;
        if (window.FKeywords->CellText(ThroughputKeywords - 1, 6) != "1230")
            State.SkipWithError("the window was not answered");
    }
    TMessageBox::SetScripted(false);
    State.counters["cli_s"] = cliSeconds / double(State.iterations());
    State.counters["window_s"] = windowSeconds / double(State.iterations());
    State.counters["cli_per_window"] = cliSeconds / windowSeconds;
}

void BM_CliMemory(benchmark::State& State)
{
    TBenchEngine engine;
    const int count = int(State.range(0));
    const QString keywords = engine.KeywordFile(count);
    const QString output = engine.Folder.filePath(QStringLiteral("out.csv"));
    TCliRun run;
    for (auto _ : State) {
        run = RunCli({"analyze", "--engines-dir", engine.Folder.filePath(QStringLiteral("engines")), "--engine",
                      "bench", "--status-columns", "-o", output, keywords});
        if (run.ExitCode != 0) State.SkipWithError("vantorel-cli did not answer every question");
    }
    State.counters["peak_MB"] = run.PeakMegabytes;
    State.counters["results_MB"] = double(QFileInfo(output).size()) / 1e6;
}

BENCHMARK(BM_CliAgainstWindow)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();
BENCHMARK(BM_CliMemory)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Prints the two ratios once their runs have been measured.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& Runs) override
    {
        ConsoleReporter::ReportRuns(Runs);
        for (const Run& run : Runs) {
            const std::string name = run.run_name.function_name + "/" + run.run_name.args;
            FTimes[run.run_name.function_name] = run.GetAdjustedRealTime();
            for (const auto& [counter, value] : run.counters) FCounters[name + ":" + counter] = value;
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        if (const double ratio = FCounters["BM_CliAgainstWindow/:cli_per_window"]; ratio > 0)
            std::printf("CLI time / window time over %d keywords: %.3f (goal: at most 1.2)\n", ThroughputKeywords,
                        ratio);
        const double small = FCounters["BM_CliMemory/1000:peak_MB"];
        const double big = FCounters["BM_CliMemory/100000:peak_MB"];
        const double results = FCounters["BM_CliMemory/100000:results_MB"];
        if (small > 0 && big > 0)
            std::printf("CLI peak at 100,000 keywords %.1f MB, at 1,000 %.1f MB, results %.1f MB: "
                        "(peak - results) / small = %.3f (goal: at most 1.5)\n",
                        big, small, results, (big - results) / small);
    }

private:
    std::map<std::string, double> FTimes;
    std::map<std::string, double> FCounters;
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::fflush(stdout);
    benchmark::Shutdown();
    return 0;
}
