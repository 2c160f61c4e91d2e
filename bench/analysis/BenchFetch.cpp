// The cost of the analysis around its requests, how fast Stop ends a waiting request, and what
// parallel requests gain.
//
// Overhead: a whole run over 100 keywords (600 fetches, delays 0) through the main window, against
// a plain QNetworkAccessManager loop making the same 600 GETs, each on a new connection, from the
// same loopback server. Stop latency: from the Stop click to FetchPage returning false while the
// request waits for an answer that never comes. Parallel: the same 600 questions through the
// analysis session with a JSON profile against a server that answers each after 50 ms, with
// "parallel" 8 and with "parallel" 1; the ideal for 8 is 600 x 50 ms / 8 = 3.75 s. Stop through the
// session while the count of the largest JSON answer is read, against Stop while an answer is awaited.
#include "LoopbackHttpServer.h"
#include "analysis/AnalysisSession.h"
#include "app/FMain.h"
#include "keywords/KeywordModel.h"
#include "util/HttpClient.h"
#include "util/UUtils.h"

#include <QApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

namespace {

constexpr int KeywordCount = 100;
constexpr int FetchesPerRun = KeywordCount * 6;

QByteArray ResultPage()
{
    QByteArray page = "<html><head><title>x - Google Search</title></head><body>";
    page += "<font size=-1>Results <b>1</b> - <b>10</b> of about <b>1,230</b> for <b>x</b>.</font>";
    page += QByteArray(4000, 'p'); // about the size of a small result page
    page += "</body></html>\n";
    return page;
}

struct TServedFolder {
    QTemporaryDir Folder;
    LoopbackHttpServer Server;
    TServedFolder()
    {
        SetExecutableFolder(Folder.path());
        Server.SetHandler([page = ResultPage()](const auto&) { return LoopbackHttpServer::Response::Ok(page); });
    }
    ~TServedFolder() { SetExecutableFolder({}); }
};

void BM_RunThroughWindow(benchmark::State& State)
{
    TServedFolder served;
    TfrmMain window;
    if (window.Timer1) window.Timer1->stop();
    window.SearchHost = "127.0.0.1:" + QByteArray::number(served.Server.Port());
    QByteArrayList keywords;
    for (int i = 0; i < KeywordCount; ++i) keywords.append("keyword " + QByteArray::number(i));
    window.FKeywords->AppendKeywords(keywords);
    window.FKeywords->SelectAll();
    for (auto _ : State) {
        window.btnSearchClick();
        if (window.Session().State().FFetchCount != FetchesPerRun)
            State.SkipWithError("the run did not make 600 fetches");
    }
    State.counters["fetches"] =
        benchmark::Counter(double(FetchesPerRun) * double(State.iterations()), benchmark::Counter::kIsRate);
}

void BM_PlainRequestLoop(benchmark::State& State)
{
    TServedFolder served;
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    const QByteArray base = "http://127.0.0.1:" + QByteArray::number(served.Server.Port()) + "/search?q=keyword+";
    for (auto _ : State) {
        for (int i = 0; i < FetchesPerRun; ++i) {
            QNetworkRequest request(QUrl::fromEncoded(base + QByteArray::number(i)));
            request.setRawHeader("Connection", "close"); // a new connection for every request
            QNetworkReply* reply = manager.get(request);
            QEventLoop wait;
            QObject::connect(reply, &QNetworkReply::finished, &wait, &QEventLoop::quit);
            wait.exec();
            benchmark::DoNotOptimize(reply->readAll());
            if (reply->error() != QNetworkReply::NoError) State.SkipWithError("request failed");
            reply->deleteLater();
            manager.clearConnectionCache();
        }
    }
    State.counters["fetches"] =
        benchmark::Counter(double(FetchesPerRun) * double(State.iterations()), benchmark::Counter::kIsRate);
}

void BM_StopLatency(benchmark::State& State)
{
    QTemporaryDir folder;
    SetExecutableFolder(folder.path());
    LoopbackHttpServer server;
    server.SetHandler([](const auto&) { return LoopbackHttpServer::Response::Stalled(); });
    TfrmMain window;
    if (window.Timer1) window.Timer1->stop();
    std::chrono::steady_clock::time_point clicked;
    QObject::connect(&server, &LoopbackHttpServer::RequestReceived, &window, [&] {
        QTimer::singleShot(1, &window, [&] {
            clicked = std::chrono::steady_clock::now();
            window.btnStopClick();
        });
    });
    for (auto _ : State) {
        window.Session().State().FSearching = true;
        window.Session().State().FAbortRequested = false;
        QByteArray page;
        const bool fetched = bool(*window.PageFetcher().FetchPage(server.Url("/search?q=stall"), page));
        const auto returned = std::chrono::steady_clock::now();
        if (fetched) State.SkipWithError("the stalled fetch succeeded");
        State.SetIterationTime(std::chrono::duration<double>(returned - clicked).count());
    }
    SetExecutableFolder({});
}

// The session's view: nothing shown, messages processed.
class TQuietView final : public TAnalysisView {
public:
    void SetStatusText(const QString&) override {}
    void SetGaugeMax(qint64 NewMax) override { FMax = NewMax; }
    qint64 GaugeMax() const override { return FMax; }
    void SetGaugeValue(qint64) override {}
    void ProcessMessages() override { QCoreApplication::processEvents(); }
    int ShortDelay() const override { return 0; }
    int LongDelay() const override { return 0; }

private:
    qint64 FMax = 0;
};

class TBenchRows final : public TSessionRows {
public:
    explicit TBenchRows(int Count) : FCaptions(size_t(Count))
    {
        for (int i = 0; i < Count; ++i) FCaptions[size_t(i)] = "keyword " + QByteArray::number(i);
    }
    int Counted = 0;
    int RowCount() const override { return int(FCaptions.size()); }
    std::vector<int> SelectedPositions() const override
    {
        std::vector<int> positions(FCaptions.size());
        for (size_t i = 0; i < positions.size(); ++i) positions[i] = int(i);
        return positions;
    }
    bool TakeRow(int Position, TTakenRow& Row) override
    {
        Row.Handle = Position;
        Row.Caption = FCaptions[size_t(Position)];
        return true;
    }
    void SetCellAnswer(TRowHandle, const TCellAnswer& Answer) override
    {
        Counted += Answer.Result.Outcome == TCellOutcome::Counted ? 1 : 0;
    }

private:
    std::vector<QByteArray> FCaptions;
};

constexpr int AnswerDelayMs = 50;

// A JSON profile of the first Columns questions at Server's /api, counted at the usual pointer.
TEngineProfile JsonBenchProfile(const LoopbackHttpServer& Server, int Columns)
{
    TEngineProfile profile;
    profile.Name = profile.Title = QStringLiteral("bench");
    for (int column = 0; column < Columns; ++column)
        profile.Queries.push_back(
            {column, Server.Url("/api?c=" + QByteArray::number(column) + "&q={keyword}"), {}, {}});
    TCountRule count;
    count.Kind = TCountRule::TKind::Json;
    count.JsonPointer = QStringLiteral("/search_information/total_results");
    profile.Count = count;
    return profile;
}

void BM_ParallelJsonRun(benchmark::State& State)
{
    const int parallel = int(State.range(0));
    QTemporaryDir folder;
    SetExecutableFolder(folder.path());
    LoopbackHttpServer server;
    server.SetHandler([](const auto&) {
        LoopbackHttpServer::Response answer =
            LoopbackHttpServer::Response::Ok(R"({"search_information":{"total_results":1230}})");
        answer.DelayMs = AnswerDelayMs;
        return answer;
    });
    TEngineProfile profile = JsonBenchProfile(server, ResultColumnCount);
    profile.Parallel = parallel;
    TQuietView view;
    TAnalysisSession session(view);
    session.SetProfile(profile);
    for (auto _ : State) {
        TBenchRows rows(KeywordCount);
        session.AnalyzeSelected(rows);
        if (rows.Counted != FetchesPerRun) State.SkipWithError("the run did not count 600 answers");
    }
    State.counters["ideal_ms"] = double(FetchesPerRun) * AnswerDelayMs / parallel;
    SetExecutableFolder({});
}

// A JSON answer near the size cap: millions of items, a quarter of a second or more to parse.
QByteArray LargestJsonAnswer()
{
    QByteArray body = R"({"items":[)";
    body.reserve(MaxServiceAnswerSize);
    while (body.size() < MaxServiceAnswerSize - 1024) body += "1,";
    return body + R"(1],"search_information":{"total_results":5}})";
}

// Stop through the session, 100 ms after the question reached the server: from Stop to the run's
// return. With Answer the largest JSON answer, its count is being read then.
void SessionStopLatency(benchmark::State& State, const LoopbackHttpServer::Response& Answer)
{
    QTemporaryDir folder;
    SetExecutableFolder(folder.path());
    LoopbackHttpServer server;
    server.SetHandler([&Answer](const auto&) { return Answer; });
    const TEngineProfile profile = JsonBenchProfile(server, 1);
    TQuietView view;
    TAnalysisSession session(view);
    session.SetProfile(profile);
    std::chrono::steady_clock::time_point stopped;
    QObject::connect(&server, &LoopbackHttpServer::RequestReceived, &session, [&] {
        QTimer::singleShot(100, &session, [&] {
            stopped = std::chrono::steady_clock::now();
            session.Stop();
        });
    });
    for (auto _ : State) {
        TBenchRows rows(1);
        session.AnalyzeSelected(rows);
        const auto returned = std::chrono::steady_clock::now();
        if (rows.Counted != 0) State.SkipWithError("the answer was counted before Stop");
        State.SetIterationTime(std::chrono::duration<double>(returned - stopped).count());
    }
    SetExecutableFolder({});
}

void BM_SessionStopWhileCountIsRead(benchmark::State& State)
{
    SessionStopLatency(State, LoopbackHttpServer::Response::Ok(LargestJsonAnswer()));
}

// The reference: the same Stop while the answer is awaited.
void BM_SessionStopWhileAwaited(benchmark::State& State)
{
    SessionStopLatency(State, LoopbackHttpServer::Response::Stalled());
}

BENCHMARK(BM_RunThroughWindow)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_PlainRequestLoop)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_ParallelJsonRun)->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_StopLatency)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(41)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_SessionStopWhileAwaited)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(11)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_SessionStopWhileCountIsRead)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(11)
    ->ReportAggregatesOnly(true);

// Prints the ratio of the run to the plain loop once both have been measured.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& Runs) override
    {
        ConsoleReporter::ReportRuns(Runs);
        for (const Run& run : Runs)
            if (run.run_type == Run::RT_Iteration) {
                const auto& name = run.run_name;
                FTimes[name.function_name + (name.args.empty() ? "" : "/" + name.args)] = run.GetAdjustedRealTime();
            }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const auto window = FTimes.find("BM_RunThroughWindow");
        const auto plain = FTimes.find("BM_PlainRequestLoop");
        if (window != FTimes.end() && plain != FTimes.end() && plain->second > 0)
            std::printf("Run through the window / plain request loop: %.2fx (goal at most 1.5x)\n",
                        window->second / plain->second);
        const auto eight = FTimes.find("BM_ParallelJsonRun/8");
        const auto one = FTimes.find("BM_ParallelJsonRun/1");
        const double ideal = double(FetchesPerRun) * AnswerDelayMs / 8; // in ms, the unit of both runs
        if (eight != FTimes.end())
            std::printf("Parallel 8 / ideal (%.0f ms): %.2fx (goal at most 1.25x)\n", ideal, eight->second / ideal);
        if (eight != FTimes.end() && one != FTimes.end() && eight->second > 0)
            std::printf("Parallel 1 / parallel 8: %.2fx faster (goal at least 6x)\n", one->second / eight->second);
    }

private:
    std::map<std::string, double> FTimes;
};

} // namespace

int main(int Argc, char** Argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(Argc, Argv);
    benchmark::Initialize(&Argc, Argv);
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
