// What finding keywords costs around its requests, each figure against its reference in the same
// run (the counter "ratio" is ours over the reference):
//
// Expansion: 5 seeds with letters, digits and questions (245 questions) through the suggestion
// run against a loopback twin that answers at once with ten suggestions, pacing 0; the reference
// is a plain loop of the program's HTTP client over the same 245 addresses, one after another
// (blocking sends; "ratio_started" against the same loop of asynchronous starts, as the run asks).
// De-duplication: 100,000 found keywords (a third of them again in other letter case and blanks)
// into the keyword collection, against a plain loop inserting each keyword, lower-cased, into a
// hash set.
#include "LoopbackHttpServer.h"
#include "analysis/SuggestRun.h"
#include "util/HttpClient.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <QUrlQuery>

#include <benchmark/benchmark.h>

#include <chrono>
#include <unordered_set>

namespace {

using Clock = std::chrono::steady_clock;

double SecondsOf(const std::function<void()>& Work)
{
    const auto start = Clock::now();
    Work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

const QByteArrayList Seeds = {"red shoes", "garden tools", "coffee grinder", "running watch", "desk lamp"};

struct TTwin {
    LoopbackHttpServer Server;
    TSuggestProfile Profile;
    TTwin()
    {
        Server.SetHandler([](const LoopbackHttpServer::RawRequest& Request) {
            const QString asked = QUrlQuery(QUrl::fromEncoded(Request.Target).query()).queryItemValue("q");
            QJsonArray list;
            for (int i = 0; i < 10; ++i) list.append(asked + " suggestion " + QString::number(i));
            return LoopbackHttpServer::Response::Ok(
                QJsonDocument(QJsonArray{asked, list}).toJson(QJsonDocument::Compact));
        });
        const QByteArray text = R"({"kind": "suggest", "name": "twin", "url": ")" + Server.Url("/s?q={keyword}") +
                                R"(", "list": {"json": "/1"}, "delay": 0})";
        Profile = *ParseSuggestProfile(text);
    }
};

TExpansion LettersDigitsQuestions()
{
    TExpansion expansion;
    expansion.Letters = expansion.Digits = expansion.Questions = true;
    return expansion;
}

void BM_ExpansionAgainstPlainLoop(benchmark::State& State)
{
    TTwin twin;
    THttpClient client;
    std::vector<THttpRequest> requests;
    for (const QByteArray& seed : Seeds)
        for (const QByteArray& text : ExpandSeed(seed, LettersDigitsQuestions()))
            requests.push_back(BuildSuggestRequest(twin.Profile, text, {}).Value);
    double ours = 0;
    double plain = 0;
    double started = 0;
    int found = 0;
    for (auto _ : State) {
        plain += SecondsOf([&] {
            for (const THttpRequest& request : requests)
                if (!client.Send(request)) State.SkipWithError("a plain request failed");
        });
        // (ours last: the first of the three in an iteration pays for what the last left behind)
        // The same loop through the client's asynchronous form, which the run uses to ask its
        // sources side by side.
        started += SecondsOf([&] {
            for (const THttpRequest& request : requests) {
                QEventLoop wait;
                bool ok = false;
                client.Start(request, [&](THttpResult Result) {
                    ok = Result.Ok;
                    wait.quit();
                });
                wait.exec();
                if (!ok) State.SkipWithError("a plain request failed");
            }
        });
        ours += SecondsOf([&] {
            TSuggestRun run({{{twin.Profile, {}, 0}}, Seeds, LettersDigitsQuestions(), {}}, client);
            if (!run.Run().AllAnswered()) State.SkipWithError("a question was not answered");
            found = run.Keywords().Size();
        });
    }
    State.counters["started_s"] = started / double(State.iterations());
    State.counters["ratio_started"] = ours / started;
    State.counters["questions"] = double(requests.size());
    State.counters["found"] = found;
    State.counters["ours_s"] = ours / double(State.iterations());
    State.counters["plain_s"] = plain / double(State.iterations());
    State.counters["ratio"] = ours / plain;
}

QByteArrayList FoundKeywords()
{
    QByteArrayList keywords;
    for (int i = 0; i < 100000; ++i) {
        if (i % 3 == 2)
            keywords.append("  Long Tail  Keyword " + QByteArray::number(i / 3 * 3) + " FOR Sale");
        else
            keywords.append("long tail keyword " + QByteArray::number(i) + " for sale");
    }
    return keywords;
}

void BM_DeduplicationAgainstHashSet(benchmark::State& State)
{
    const QByteArrayList keywords = FoundKeywords();
    double ours = 0;
    double plain = 0;
    int kept = 0;
    for (auto _ : State) {
        ours += SecondsOf([&] {
            TKeywordCollection collection;
            for (const QByteArray& keyword : keywords) collection.Add(keyword, 0, 0);
            kept = collection.Size();
            benchmark::DoNotOptimize(collection);
        });
        plain += SecondsOf([&] {
            std::unordered_set<QByteArray> set;
            for (const QByteArray& keyword : keywords) set.insert(keyword.toLower());
            benchmark::DoNotOptimize(set);
        });
    }
    State.counters["kept"] = kept;
    State.counters["ours_ms"] = ours * 1000 / double(State.iterations());
    State.counters["plain_ms"] = plain * 1000 / double(State.iterations());
    State.counters["ratio"] = ours / plain;
}

} // namespace

BENCHMARK(BM_ExpansionAgainstPlainLoop)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_DeduplicationAgainstHashSet)->Unit(benchmark::kMillisecond)->Iterations(20);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
