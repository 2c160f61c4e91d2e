// The keyword chart and the volume join at 100,000 keywords, each against its plain reference in
// the same run (thread CPU time, so a busy machine does not skew the ratio):
// - drawing 100,000 points with QCustomPlot against a plain QPainter drawing the same discs into an
//   image of the same size (goal: at most 3x);
// - joining 100,000 volumes to a 100,000-row grid against a plain hash join of the same data
//   (goal: at most 3x). Each side's page faults are counted too: what a fault costs differs from
//   machine to machine (much more on some virtual machines), and the ratio moves with it.

#include "BenchSupport.h"
#include "chart/KeywordChart.h"
#include "keywords/KeywordModel.h"
#include "keywords/VolumeImport.h"

#include <QApplication>
#include <QHash>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>

#include <sys/resource.h>

namespace {

constexpr int PointCount = 100000;
constexpr int Width = 900;
constexpr int Height = 600;

QByteArrayList Keywords()
{
    std::mt19937 random(20241214);
    std::uniform_int_distribution<int> letter('a', 'z');
    QByteArrayList keywords;
    for (int i = 0; i < PointCount; ++i) {
        QByteArray keyword(20, Qt::Uninitialized);
        for (char& c : keyword) c = char(letter(random));
        keywords.append(keyword);
    }
    return keywords;
}

// Volumes 10 to 10,000 and allintitle counts 1 to 100,000, log-uniform, as real lists spread.
TChartData ChartData()
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0, 1);
    TChartData data;
    data.ByVolume = true;
    const QByteArrayList keywords = Keywords();
    for (int i = 0; i < PointCount; ++i) {
        TChartPoint point;
        point.Row = i;
        point.Keyword = keywords[i];
        point.X = int64_t(std::pow(10.0, 1 + 3 * unit(random)));
        point.AllInTitle = int64_t(std::pow(10.0, 5 * unit(random)));
        point.Band = TKgr{point.AllInTitle, point.X}.Band();
        data.Points.push_back(point);
    }
    return data;
}

void BM_DrawPoints(benchmark::State& State)
{
    TKeywordChart chart;
    chart.resize(Width, Height);
    chart.SetData(ChartData());
    const TChartData& data = chart.Data();
    QImage image(Width, Height, QImage::Format_ARGB32_Premultiplied);
    BenchSupport::TRatio ratio;
    for (auto _ : State) {
        const double ours = BenchSupport::ThreadCpuSecondsOf([&] {
            image.fill(Qt::white);
            QCPPainter painter(&image);
            chart.toPainter(&painter, Width, Height);
        });
        // The same discs, colours and log mapping, drawn one by one.
        const double floor = BenchSupport::ThreadCpuSecondsOf([&] {
            image.fill(Qt::white);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            for (const TChartPoint& point : data.Points) {
                const QColor colour = QColor::fromRgb(KgrBandColour(*point.Band));
                painter.setPen(colour);
                painter.setBrush(colour);
                const double x = std::log10(point.PlotX()) / 4 * Width;
                const double y = Height - std::log10(point.PlotY()) / 5 * Height;
                painter.drawEllipse(QPointF(x, y), 3, 3);
            }
        });
        ratio.Add(State, ours, floor);
    }
    ratio.Report(State, 3);
}
BENCHMARK(BM_DrawPoints)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Page faults (minor ones: fresh memory) of the calling thread so far.
long ThreadPageFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

void BM_JoinVolumes(benchmark::State& State)
{
    const QByteArrayList keywords = Keywords();
    std::vector<TVolumeEntry> entries;
    for (int i = 0; i < PointCount; ++i) entries.push_back({keywords[i], int64_t(i % 5000)});
    std::shuffle(entries.begin(), entries.end(), std::mt19937(3));
    BenchSupport::TRatio ratio;
    long oursFaults = 0;
    long floorFaults = 0;
    for (auto _ : State) {
        TKeywordModel model;
        model.AppendKeywords(keywords);
        long faultsBefore = ThreadPageFaults();
        const double ours = BenchSupport::ThreadCpuSecondsOf([&] { JoinVolumes(model, entries, TNewKeywords::Add); });
        oursFaults += ThreadPageFaults() - faultsBefore;
        std::vector<int64_t> volumes(size_t(keywords.size()), -1);
        faultsBefore = ThreadPageFaults();
        const double floor = BenchSupport::ThreadCpuSecondsOf([&] {
            QHash<QByteArray, int64_t> byKeyword;
            byKeyword.reserve(qsizetype(entries.size()));
            for (const TVolumeEntry& entry : entries) byKeyword.insert(entry.Keyword, entry.Volume);
            for (qsizetype row = 0; row < keywords.size(); ++row)
                if (const auto found = byKeyword.constFind(keywords[row]); found != byKeyword.cend())
                    volumes[size_t(row)] = found.value();
        });
        floorFaults += ThreadPageFaults() - faultsBefore;
        if (model.Volume(0) != volumes[0] || model.RowCount() != PointCount) State.SkipWithError("join differs");
        ratio.Add(State, ours, floor);
    }
    ratio.Report(State, 3);
    State.counters["ours_faults"] = double(oursFaults) / double(State.iterations());
    State.counters["floor_faults"] = double(floorFaults) / double(State.iterations());
}
BENCHMARK(BM_JoinVolumes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
