// What one answer's count costs: a runaway regular expression (the time limit ends it) and a
// legitimate one over a multi-megabyte page, each with QRegularExpression over the same page as
// the reference (the program's former regex engine; the runaway case is left out for it, since it
// takes minutes). Reported per evaluation; the runaway ones must stay well below 50 ms, so that
// Stop is handled between answers.
#include "analysis/CountRules.h"
#include "util/UUtils.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <benchmark/benchmark.h>

namespace {

TCountRule Rule(const char* Json) { return *ParseCountRule(QJsonDocument::fromJson(Json).object(), "count"); }

const QByteArray& LegitPage()
{
    static const QByteArray page = [] {
        QByteArray html;
        while (html.size() < 4 * 1024 * 1024)
            html += "<div class=\"g\"><a href=\"/url?q=a\">About a page</a> 12 34</div>\n";
        return html + "<div id=\"result-stats\">About 98,700 results</div>";
    }();
    return page;
}

const char* const LegitRule = R"({"regex":"id=\"result-stats\">About ([\\d,]+) results"})";

void BM_RunawayRegex(benchmark::State& State)
{
    const TCountRule rule = Rule(R"({"regex":"(\\d+)\\1*\\1*\\1*!"})");
    const QByteArray body = QByteArray(State.range(0), '7') + " !";
    for (auto _ : State) {
        const TCountReading reading = ReadCountOf(rule, body);
        if (reading) State.SkipWithError("the runaway rule was not ended");
    }
}
BENCHMARK(BM_RunawayRegex)->Arg(30000)->Arg(300000)->Unit(benchmark::kMillisecond);

void BM_LegitRegex4MB(benchmark::State& State)
{
    const TCountRule rule = Rule(LegitRule);
    for (auto _ : State) benchmark::DoNotOptimize(ReadCountOf(rule, LegitPage()));
}
BENCHMARK(BM_LegitRegex4MB)->Unit(benchmark::kMillisecond);

void BM_LegitRegex4MB_QRegularExpressionReference(benchmark::State& State)
{
    const QRegularExpression regex(QStringLiteral("id=\"result-stats\">About ([\\d,]+) results"));
    for (auto _ : State) benchmark::DoNotOptimize(regex.match(QString::fromUtf8(LegitPage())).captured(1));
}
BENCHMARK(BM_LegitRegex4MB_QRegularExpressionReference)->Unit(benchmark::kMillisecond);

void BM_Markers4MB(benchmark::State& State)
{
    const TCountRule rule = Rule(R"({"markers":[["id=\"result-stats\">About ","results"]]})");
    for (auto _ : State) benchmark::DoNotOptimize(ReadCountOf(rule, LegitPage()));
}
BENCHMARK(BM_Markers4MB)->Unit(benchmark::kMillisecond);

void BM_Markers4MB_ExtractBetweenReference(benchmark::State& State)
{
    for (auto _ : State) {
        QByteArray buffer = LegitPage();
        benchmark::DoNotOptimize(ExtractBetween("id=\"result-stats\">About ", "results", 0, buffer));
    }
}
BENCHMARK(BM_Markers4MB_ExtractBetweenReference)->Unit(benchmark::kMillisecond);

// The largest answer a profile question takes (16 MiB), read by a JSON pointer: the parse is the
// cost, and it is not bounded by a time limit.
void BM_Json16MB(benchmark::State& State)
{
    QByteArray body = "{\"items\":[";
    while (body.size() < 16 * 1024 * 1024) body += "{\"type\":\"organic\",\"title\":\"a result title\",\"rank\":12},";
    body += "{}],\"n\":1230}";
    const TCountRule rule = Rule(R"({"json":"/n"})");
    for (auto _ : State) benchmark::DoNotOptimize(ReadCountOf(rule, body));
}
BENCHMARK(BM_Json16MB)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
