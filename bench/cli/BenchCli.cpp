// vantorel-cli against a loopback search engine that answers at once (delays 0).
//
// Throughput: the real vantorel-cli over 1,000 keywords (6,000 questions of the built-in profile,
// through the engine as its proxy) against the window's own analysis of the same keywords through
// the same proxy, both in every iteration; the goal is at most 1.2x the window's time.
//
// Questions a second: vantorel-cli over 2,000 keywords (12,000 JSON questions, 16 at a time)
// against a plain Qt loop in this process that keeps 16 of the same requests in flight on 16
// connections and only reads each answer; the goal is at least 0.75x the plain loop's
// rate. CPU per question: the whole vantorel-cli process (its children's usage) against this
// process's less the engine thread's own.
//
// Memory: the peak resident size of vantorel-cli over 100,000 keywords against its size over 1,000
// keywords, with a profile that asks the same engine 16 questions at a time; the goal is at most
// 1.5x the 1,000-keyword size plus the size of the results (the CSV it writes), so that nothing
// grows with the number of requests.
//
// A limited run: the peak of a run cut off by --max-questions 1000 against the peak of the full run
// over the same keywords (one question a keyword); the goal is at most the full run's peak.
//
// The volume join: the peak of a run with --volumes over as many volume rows as keywords, less the
// peak of the same run without, against the volume file's size; the goal is at most 1.2x the file.
// Both runs ask one question, so that the join is what differs.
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
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>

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
        server.SetHandler([this, page = ResultPage(),
                           json = QByteArray("{\"n\": 1230}")](const LoopbackHttpServer::RawRequest& Request) {
            FCpuSeconds.store(ThreadCpuSeconds());
            return LoopbackHttpServer::Response::Ok(Request.Target.startsWith("/json/") ? json : page);
        });
        QTimer forget;
        QObject::connect(&forget, &QTimer::timeout, &server, [&server] { server.ClearRequests(); });
        forget.start(500);
        FPort = server.Port();
        FReady.release();
        exec();
    }

public:
    // The engine thread's CPU time up to the last request it answered.
    double CpuSeconds() const { return FCpuSeconds.load(); }

private:
    static double ThreadCpuSeconds()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
    }
    QSemaphore FReady;
    quint16 FPort = 0;
    std::atomic<double> FCpuSeconds{0};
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
        QFile single(Folder.filePath(QStringLiteral("engines/bench-total.json")));
        if (single.open(QIODevice::WriteOnly))
            single.write("{\"name\": \"bench-total\", \"title\": \"Bench, total only\", \"parallel\": 16, "
                         "\"count\": {\"json\": \"/n\"}, \"queries\": [" +
                         queries.first() + "]}");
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

double CpuSeconds(int Who)
{
    rusage usage{};
    getrusage(Who, &usage);
    const auto seconds = [](const timeval& Time) { return double(Time.tv_sec) + double(Time.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

constexpr int RateKeywords = 2000;
constexpr int RateParallel = 16;

// The floor of a client: the same questions on RateParallel connections, one in flight on each
// (a manager apiece: one manager opens at most six connections to a host), each answer read and
// dropped.
void PlainQtLoop(const QByteArray& Base, int Questions)
{
    std::vector<std::unique_ptr<QNetworkAccessManager>> managers;
    QEventLoop loop;
    static const char* const Columns[] = {"total", "inurl", "inanchor", "intitle", "allintitle", "ads"};
    int started = 0;
    int finished = 0;
    std::function<void(QNetworkAccessManager&)> startNext = [&](QNetworkAccessManager& Manager) {
        const int question = started++;
        const QByteArray url =
            Base + "/json/" + Columns[question % 6] + "?q=keyword+number+" + QByteArray::number(question / 6);
        QNetworkReply* reply = Manager.get(QNetworkRequest(QUrl(QString::fromLatin1(url))));
        QObject::connect(reply, &QNetworkReply::finished, &loop, [&, reply] {
            benchmark::DoNotOptimize(reply->readAll().size());
            reply->deleteLater();
            if (++finished == Questions) loop.quit();
            if (started < Questions) startNext(*reply->manager());
        });
    };
    for (int i = 0; i < RateParallel && started < Questions; ++i) {
        managers.push_back(std::make_unique<QNetworkAccessManager>());
        managers.back()->setProxy(QNetworkProxy::NoProxy);
        startNext(*managers.back());
    }
    loop.exec();
}

// Each iteration times the command line and then the plain loop, so that the load of a shared
// machine weighs on both alike.
void BM_QuestionsPerSecond(benchmark::State& State)
{
    TBenchEngine engine;
    const QString keywords = engine.KeywordFile(RateKeywords);
    const QString output = engine.Folder.filePath(QStringLiteral("out.csv"));
    constexpr int questions = RateKeywords * 6;
    double cliSeconds = 0;
    double plainSeconds = 0;
    double cliCpu = 0;
    double plainCpu = 0;
    QElapsedTimer clock;
    for (auto _ : State) {
        const double childrenBefore = CpuSeconds(RUSAGE_CHILDREN);
        clock.start();
        const TCliRun run = RunCli({"analyze", "--engines-dir", engine.Folder.filePath(QStringLiteral("engines")),
                                    "--engine", "bench", "--delay", "0", "--long-delay", "0", "-o", output, keywords});
        cliSeconds += double(clock.nsecsElapsed()) / 1e9;
        cliCpu += CpuSeconds(RUSAGE_CHILDREN) - childrenBefore;
        if (run.ExitCode != 0) State.SkipWithError("vantorel-cli did not answer every question");

        const double selfBefore = CpuSeconds(RUSAGE_SELF);
        const double engineBefore = engine.Engine.CpuSeconds();
        clock.start();
        PlainQtLoop(engine.Base, questions);
        plainSeconds += double(clock.nsecsElapsed()) / 1e9;
        plainCpu += CpuSeconds(RUSAGE_SELF) - selfBefore - (engine.Engine.CpuSeconds() - engineBefore);
    }
    const double runs = double(State.iterations());
    State.counters["cli_per_s"] = questions * runs / cliSeconds;
    State.counters["plain_per_s"] = questions * runs / plainSeconds;
    State.counters["rate_ratio"] = plainSeconds / cliSeconds; // goal: at least 0.75
    State.counters["cli_cpu_us"] = cliCpu / (questions * runs) * 1e6;
    State.counters["plain_cpu_us"] = plainCpu / (questions * runs) * 1e6;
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

void BM_LimitedRunMemory(benchmark::State& State)
{
    TBenchEngine engine;
    const QString keywords = engine.KeywordFile(int(State.range(0)));
    const QString output = engine.Folder.filePath(QStringLiteral("out.csv"));
    const QStringList analyze = {"analyze",  "--engines-dir", engine.Folder.filePath(QStringLiteral("engines")),
                                 "--engine", "bench-total",   "--status-columns",
                                 "-o",       output,          keywords};
    TCliRun full;
    TCliRun limited;
    for (auto _ : State) {
        full = RunCli(analyze);
        limited = RunCli(analyze + QStringList{"--max-questions", "1000"});
        if (full.ExitCode != 0 || limited.ExitCode != 3) State.SkipWithError("vantorel-cli did not run as meant");
    }
    State.counters["full_peak_MB"] = full.PeakMegabytes;
    State.counters["limited_peak_MB"] = limited.PeakMegabytes;
    State.counters["limited_to_full"] = limited.PeakMegabytes / full.PeakMegabytes; // goal: at most 1
}

void BM_VolumeJoinMemory(benchmark::State& State)
{
    TBenchEngine engine;
    const int count = int(State.range(0));
    const QString keywords = engine.KeywordFile(count);
    const QString volumes = engine.Folder.filePath(QStringLiteral("volumes.csv"));
    {
        QFile file(volumes);
        if (file.open(QIODevice::WriteOnly)) {
            file.write("Keyword,Volume\r\n");
            for (int i = 0; i < count; ++i)
                file.write("keyword number " + QByteArray::number(i) + "," + QByteArray::number(i % 5000) + "\r\n");
        }
    }
    const QString output = engine.Folder.filePath(QStringLiteral("out.csv"));
    const QStringList analyze = {"analyze",
                                 "--engines-dir",
                                 engine.Folder.filePath(QStringLiteral("engines")),
                                 "--engine",
                                 "bench-total",
                                 "--max-questions",
                                 "1",
                                 "-o",
                                 output,
                                 keywords};
    TCliRun without;
    TCliRun with;
    for (auto _ : State) {
        without = RunCli(analyze);
        with = RunCli(analyze + QStringList{"--volumes", volumes});
        if (without.ExitCode != 3 || with.ExitCode != 3) State.SkipWithError("vantorel-cli did not run as meant");
    }
    const double fileMegabytes = double(QFileInfo(volumes).size()) / 1e6;
    State.counters["volume_file_MB"] = fileMegabytes;
    State.counters["added_MB"] = with.PeakMegabytes - without.PeakMegabytes;
    State.counters["added_to_file"] = (with.PeakMegabytes - without.PeakMegabytes) / fileMegabytes; // goal: at most 1.2
}

BENCHMARK(BM_CliAgainstWindow)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();
BENCHMARK(BM_QuestionsPerSecond)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_CliMemory)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_LimitedRunMemory)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_VolumeJoinMemory)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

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
        if (const double rate = FCounters["BM_QuestionsPerSecond/:rate_ratio"]; rate > 0)
            std::printf("CLI questions a second / plain Qt loop's at parallel %d: %.3f (goal: at least 0.75), "
                        "CPU a question %.0f us against %.0f us\n",
                        RateParallel, rate, FCounters["BM_QuestionsPerSecond/:cli_cpu_us"],
                        FCounters["BM_QuestionsPerSecond/:plain_cpu_us"]);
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
