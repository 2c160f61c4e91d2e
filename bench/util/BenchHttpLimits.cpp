// Memory and Stop latency of the HTTP client while a server sends a body without end.
//
// The server runs in a thread of its own and sends as fast as the client takes the bytes. The
// client's progress handler processes pending events, as the main window's does.
// - Memory: resident memory while an endless body streams for a few seconds, against the idle
//   program (the same process after one small request, measured in the same run). Goal: under
//   64 MB above idle. The same for the capped search page written to a real page file.
// - Eight at once: eight started (asynchronous) requests, as a profile with "parallel" 8 makes them,
//   each capped at a profile answer's 16 MiB and started again as soon as it ends, for a few
//   seconds: resident memory against the idle program. Goal: under 64 MB above idle. Then the time
//   from Disconnect to the last of the eight results.
// - Stop latency: from Disconnect being posted to the client's thread (as a click is) to Get
//   returning, during an endless body, against the same on a connection that sends nothing.
//   Goal: median within 50 ms.
#include "BenchSupport.h"
#include "CountingDevice.h"
#include "LoopbackHttpServer.h"
#include "util/HttpClient.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

namespace {

using Response = LoopbackHttpServer::Response;
using Clock = std::chrono::steady_clock;

// A loopback server served by its own thread's event loop, so it can send while the client's
// thread is busy.
class TServerThread {
public:
    explicit TServerThread(Response Answer)
    {
        FContext.moveToThread(&FThread);
        FThread.start();
        QMetaObject::invokeMethod(
            &FContext,
            [this, Answer] {
                FServer = new LoopbackHttpServer;
                FServer->SetHandler([Answer](const auto& Request) {
                    return Request.Path() == "/small" ? Response::Ok("small") : Answer;
                });
                FUrl = FServer->Url("/");
            },
            Qt::BlockingQueuedConnection);
    }
    ~TServerThread()
    {
        QMetaObject::invokeMethod(
            &FContext, [this] { delete FServer; }, Qt::BlockingQueuedConnection);
        FThread.quit();
        FThread.wait();
    }
    QByteArray Url(const QByteArray& Path) const { return FUrl.chopped(1) + Path; }

private:
    QThread FThread;
    QObject FContext;
    LoopbackHttpServer* FServer = nullptr;
    QByteArray FUrl;
};

// The peak of the resident memory, sampled every 2 ms by a thread of its own (the measured thread
// is busy).
class TPeakSampler {
public:
    TPeakSampler()
        : FThread([this] {
              while (!FDone) {
                  const double now = BenchSupport::ResidentMegabytes();
                  if (now > FPeak) FPeak = now;
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
              }
          })
    {
    }
    double Stop()
    {
        FDone = true;
        if (FThread.joinable()) FThread.join();
        return std::max(FPeak.load(), BenchSupport::ResidentMegabytes());
    }
    ~TPeakSampler() { Stop(); }

private:
    std::atomic<bool> FDone{false};
    std::atomic<double> FPeak{0};
    std::thread FThread;
};

// A client whose progress handler processes pending events, as the analysis's does.
struct TClient {
    THttpClient Client;
    TClient()
    {
        QObject::connect(&Client, &THttpClient::Work, &Client, [] { QCoreApplication::processEvents(); });
    }
    // The idle program: one small request made, so that the network layer is set up.
    double IdleMegabytes(const TServerThread& Server)
    {
        TCountingDevice small;
        Client.Send(GetRequest(Server.Url("/small"), NoBodySizeLimit), small);
        Client.Disconnect();
        QCoreApplication::processEvents();
        return BenchSupport::ResidentMegabytes();
    }
};

void ReportMemory(benchmark::State& State, const char* What, double Idle, double Peak, double ReceivedBytes)
{
    State.counters["idle_MB"] = Idle;
    State.counters["peak_MB"] = Peak;
    State.counters["above_idle_MB"] = Peak - Idle;
    State.counters["received_MB"] = ReceivedBytes / 1e6;
    std::printf("%s: resident memory %.1f MB above the idle program's %.1f MB (goal under 64 MB)\n", What, Peak - Idle,
                Idle);
}

void BM_EndlessBodyMemory(benchmark::State& State)
{
    TServerThread server(Response::EndlessBody());
    TClient client;
    const double idle = client.IdleMegabytes(server);
    double peak = 0;
    double received = 0;
    for (auto _ : State) {
        TCountingDevice sink;
        TPeakSampler sampler;
        QTimer::singleShot(3000, &client.Client, [&] { client.Client.Disconnect(); });
        const THttpResult result = client.Client.Send(GetRequest(server.Url("/endless"), NoBodySizeLimit), sink);
        peak = std::max(peak, sampler.Stop());
        received += double(sink.Written);
        if (!result->Aborted) State.SkipWithError("the endless body did not end by Disconnect");
    }
    ReportMemory(State, "Endless body", idle, peak, received);
}

void BM_EightEndlessStartedBodies(benchmark::State& State)
{
    constexpr int Parallel = 8;
    TServerThread server(Response::EndlessBody());
    TClient client;
    const double idle = client.IdleMegabytes(server);
    double peak = 0;
    double received = 0;
    for (auto _ : State) {
        THttpRequest request;
        request.Url = server.Url("/endless");
        request.ShownUrl = QString::fromLatin1(request.Url);
        request.MaxBodySize = MaxServiceAnswerSize;
        int running = 0;
        int capped = 0;
        bool stopping = false;
        QEventLoop wait;
        std::function<void()> start = [&] {
            ++running;
            client.Client.Start(request, [&](const THttpResult& Result) {
                --running;
                capped += Result->TooLarge ? 1 : 0;
                if (!stopping) start();
                if (running == 0) wait.quit();
            });
        };
        TPeakSampler sampler;
        for (int i = 0; i < Parallel; ++i) start();
        Clock::time_point stopped;
        QTimer::singleShot(3000, &client.Client, [&] {
            stopping = true;
            stopped = Clock::now();
            client.Client.Disconnect();
        });
        wait.exec();
        const double stopMs = std::chrono::duration<double, std::milli>(Clock::now() - stopped).count();
        peak = std::max(peak, sampler.Stop());
        received += double(capped) * double(MaxServiceAnswerSize);
        State.counters["stop_ms"] = stopMs;
        State.counters["capped_answers"] = capped;
        if (capped == 0) State.SkipWithError("no endless answer reached the cap");
    }
    ReportMemory(State, "Eight endless profile answers at once", idle, peak, received);
}

void BM_EndlessSearchPageIntoFile(benchmark::State& State)
{
    TServerThread server(Response::EndlessBody());
    TClient client;
    QTemporaryDir folder;
    const double idle = client.IdleMegabytes(server);
    double peak = 0;
    double received = 0;
    for (auto _ : State) {
        QFile page(folder.filePath("test1.html"));
        page.open(QIODevice::WriteOnly | QIODevice::Truncate);
        TPeakSampler sampler;
        const THttpResult result = client.Client.Send(GetRequest(server.Url("/endless"), MaxSearchPageSize), page);
        peak = std::max(peak, sampler.Stop());
        received += double(page.size());
        page.remove();
        client.Client.Disconnect();
        if (!result->TooLarge) State.SkipWithError("the endless page was not cut at the cap");
    }
    ReportMemory(State, "Endless search page into its file", idle, peak, received);
}

// From Disconnect posted (by another thread, while the client's thread is busy with the body) to
// Get returning.
void StopLatency(benchmark::State& State, Response Answer)
{
    TServerThread server(std::move(Answer));
    TClient client;
    client.IdleMegabytes(server);
    for (auto _ : State) {
        std::atomic<Clock::rep> posted{0};
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            posted = Clock::now().time_since_epoch().count();
            QMetaObject::invokeMethod(
                &client.Client, [&] { client.Client.Disconnect(); }, Qt::QueuedConnection);
        });
        TCountingDevice sink;
        const THttpResult result = client.Client.Send(GetRequest(server.Url("/stop"), NoBodySizeLimit), sink);
        const Clock::time_point returned = Clock::now();
        stopper.join();
        if (!result->Aborted) State.SkipWithError("the request did not end by Disconnect");
        const Clock::time_point start{Clock::duration(posted.load())};
        State.SetIterationTime(std::chrono::duration<double>(returned - start).count());
    }
}

void BM_StopLatencyEndlessBody(benchmark::State& State) { StopLatency(State, Response::EndlessBody()); }

// The reference: the same Stop on a connection that sends nothing.
void BM_StopLatencySilentServer(benchmark::State& State) { StopLatency(State, Response::Stalled()); }

BENCHMARK(BM_EndlessBodyMemory)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_EightEndlessStartedBodies)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_EndlessSearchPageIntoFile)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StopLatencySilentServer)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(21)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_StopLatencyEndlessBody)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(21)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int Argc, char** Argv)
{
    // The server is on 127.0.0.1; a proxy of the machine must not come between.
    for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
        qunsetenv(name);
    QCoreApplication app(Argc, Argv);
    benchmark::Initialize(&Argc, Argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
