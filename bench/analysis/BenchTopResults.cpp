// What the top results cost. Reading the first ten results of a 2 MB SerpApi answer beside its
// count, against reading its count alone (goal: at most 1.1); and Weak Spots of 100,000 keywords'
// ten hosts each against a list of 100,000 hosts, against a plain hash-set lookup of every host as
// it stands (goal: at most 2; ours also looks up the domains each host lies in). Both in the same
// run, in thread CPU time, so a busy machine does not skew the ratio.
#include "BenchSupport.h"
#include "analysis/EngineProfile.h"
#include "results/WeakSites.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <random>
#include <string>
#include <unordered_set>

namespace {

// An answer in SerpApi's shape, grown to 2 MB by the parts a real answer carries beside its ten
// organic results (related questions, inline images, the knowledge graph).
QByteArray SerpApiAnswer()
{
    QJsonArray organic;
    for (int i = 0; i < 10; ++i)
        organic.append(QJsonObject{{"position", i + 1},
                                   {"title", QStringLiteral("Red shoes for every day, part %1").arg(i)},
                                   {"link", QStringLiteral("https://www.site%1.example/red-shoes").arg(i)},
                                   {"snippet", QString(300, QLatin1Char('s'))}});
    QJsonArray images;
    QByteArray answer;
    for (int i = 0; answer.size() < 2 * 1024 * 1024; ++i) {
        images.append(QJsonObject{{"link", QStringLiteral("https://images.example/%1.jpg").arg(i)},
                                  {"source", QStringLiteral("https://shop%1.example/").arg(i)},
                                  {"title", QString(200, QLatin1Char('t'))}});
        if (i % 500 == 0)
            answer = QJsonDocument(QJsonObject{{"search_information", QJsonObject{{"total_results", 1230000}}},
                                               {"organic_results", organic},
                                               {"inline_images", images}})
                         .toJson(QJsonDocument::Compact);
    }
    return answer;
}

THttpResult Answered(const QByteArray& Body)
{
    THttpResult answer;
    answer.Ok = true;
    answer->Status = 200;
    answer->Body = Body;
    return answer;
}

void BM_CountWithTopTen_SerpApi2MB(benchmark::State& State)
{
    const TProfileLoad load = ReadEngineProfileFile(QStringLiteral(ENGINES_DIR "/serpapi-google.json"));
    if (!load) return State.SkipWithError(qPrintable(load.ErrorText));
    const TEngineProfile withTop = load.Value;
    TEngineProfile countOnly = withTop;
    countOnly.Results.reset();
    const TEngineQuery& total = *withTop.QueryFor(int(TResultColumnId::Total));
    const THttpResult answer = Answered(SerpApiAnswer());
    State.counters["answer_mb"] = double(answer->Body.size()) / (1024 * 1024);
    BenchSupport::TRatio ratio;
    for (auto _ : State) {
        TCellAnswer ours;
        TCellAnswer floor;
        const double oursSeconds =
            BenchSupport::ThreadCpuSecondsOf([&] { ours = JudgeAnswer(withTop, total, answer); });
        const double floorSeconds =
            BenchSupport::ThreadCpuSecondsOf([&] { floor = JudgeAnswer(countOnly, total, answer); });
        if (!ours.Top || ours.Top->Items.size() != 10 || ours.Text != floor.Text)
            return State.SkipWithError("the top ten were not read");
        ratio.Add(State, oursSeconds, floorSeconds);
    }
    ratio.Report(State, 1.1);
}
BENCHMARK(BM_CountWithTopTen_SerpApi2MB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

constexpr int KeywordCount = 100000;
constexpr int ListedHosts = 100000;

void BM_WeakSpots_100kKeywords_100kHosts(benchmark::State& State)
{
    QByteArray list;
    std::unordered_set<std::string> plain;
    for (int i = 0; i < ListedHosts; ++i) {
        const QByteArray host = "forum" + QByteArray::number(i) + ".example";
        list += host + '\n';
        plain.insert(host.toStdString());
    }
    const TWeakSiteList weakSites = TWeakSiteList::Parse(list);
    // Ten hosts a keyword, about a third on the list, some of them as a subdomain.
    std::mt19937 random(7);
    std::vector<TTopResults> tops(KeywordCount);
    std::vector<std::string> hosts;
    hosts.reserve(size_t(KeywordCount) * 10);
    for (TTopResults& top : tops)
        for (int rank = 0; rank < 10; ++rank) {
            const unsigned pick = random();
            QByteArray host = pick % 3 == 0   ? "forum" + QByteArray::number(pick % ListedHosts) + ".example"
                              : pick % 3 == 1 ? "www.shop" + QByteArray::number(pick % 1000000) + ".example"
                                              : "www.forum" + QByteArray::number(pick % ListedHosts) + ".example";
            hosts.push_back(host.toStdString());
            top.Items.push_back({std::move(host), "Red shoes"});
        }
    BenchSupport::TRatio ratio;
    for (auto _ : State) {
        long ours = 0;
        long floor = 0;
        const double oursSeconds = BenchSupport::ThreadCpuSecondsOf([&] {
            for (const TTopResults& top : tops) ours += weakSites.WeakSpotCount(top);
        });
        const double floorSeconds = BenchSupport::ThreadCpuSecondsOf([&] {
            for (const std::string& host : hosts) floor += plain.count(host) ? 1 : 0;
        });
        benchmark::DoNotOptimize(floor);
        if (ours < floor) return State.SkipWithError("fewer weak spots than exact matches");
        State.counters["weak_share"] = double(ours) / double(hosts.size());
        ratio.Add(State, oursSeconds, floorSeconds);
    }
    ratio.Report(State, 2);
}
BENCHMARK(BM_WeakSpots_100kKeywords_100kHosts)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

BENCHMARK_MAIN();
