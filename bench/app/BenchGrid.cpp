// The keyword commands of the real main window (offscreen, shown) over a million rows, each
// against a plain C++ floor over the same data, timed in the same iteration as the command:
//   Import Items      vs reading the file and splitting it at CR LF, CR or LF into byte strings
//   Select All        vs setting a flag on every element of a plain vector
//   Delete Selected   vs std::erase_if of every other element of a plain vector
//   header-click sort vs std::sort of the same byte strings
// and the resident memory of the whole program holding a million 20-byte keywords. The reported
// time is the command's; "ratio" is the command's time over the floor's.

#include "BenchSupport.h"
#include "app/FMain.h"
#include "keywords/KeywordModel.h"
#include "keywords/ResultsGrid.h"
#include "util/MessageBox.h"
#include "util/TextFile.h"
#include "util/UUtils.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int RowCount = 1'000'000;

struct TPlainRow {
    QByteArray Caption;
    bool Selected = false;
};

struct TBench {
    std::unique_ptr<QTemporaryDir> Dir;
    QString ImportFile;
    QByteArrayList Keywords; // 20-byte keywords, as imported
    QByteArrayList Counts;   // result texts for the sort column
    std::unique_ptr<TfrmMain> Window;
};

TBench& Bench()
{
    static TBench bench;
    return bench;
}

QByteArray Keyword(int Index)
{
    QByteArray text = "keyword " + QByteArray::number(Index);
    text.append(QByteArray(20 - text.size(), 'x'));
    return text;
}

void Prepare()
{
    TBench& bench = Bench();
    bench.Dir = std::make_unique<QTemporaryDir>();
    SetExecutableFolder(bench.Dir->path());
    TMessageBox::SetScripted(true);
    QByteArray file;
    for (int i = 0; i < RowCount; ++i) file += Keyword(i) + "\r\n";
    bench.ImportFile = QDir(bench.Dir->path()).filePath(QStringLiteral("keywords.txt"));
    WriteFileAtomically(bench.ImportFile, file);
}

// The texts the later benchmarks use, made after the memory figure was taken.
const QByteArrayList& Keywords()
{
    TBench& bench = Bench();
    if (bench.Keywords.isEmpty()) {
        std::mt19937 random(7);
        for (int i = 0; i < RowCount; ++i) {
            bench.Keywords.append(Keyword(i));
            bench.Counts.append(QByteArray::number(random() % 100'000'000));
        }
    }
    return bench.Keywords;
}

const QByteArrayList& Counts()
{
    Keywords();
    return Bench().Counts;
}

TfrmMain& Window()
{
    TBench& bench = Bench();
    if (!bench.Window) {
        bench.Window = std::make_unique<TfrmMain>();
        bench.Window->show();
        QCoreApplication::processEvents();
    }
    return *bench.Window;
}

void Settle() { QCoreApplication::processEvents(); }

using BenchSupport::ResidentMegabytes;
using BenchSupport::ThreadCpuSeconds;

// Runs, once per iteration, Before untimed, Run timed, FloorBefore untimed and Floor timed. The
// times are the GUI thread's CPU time (all the work runs there), so that other programs on a
// shared machine do not skew the ratio; the command's wall time is reported beside it.
template <typename Setup, typename Body, typename FloorSetup, typename FloorBody>
void TimedAgainstFloor(benchmark::State& State, Setup&& Before, Body&& Run, FloorSetup&& FloorBefore, FloorBody&& Floor)
{
    double ours = 0;
    double floor = 0;
    double wall = 0;
    for (auto _ : State) {
        Before();
        const double start = ThreadCpuSeconds();
        const auto wallStart = std::chrono::steady_clock::now();
        Run();
        const double seconds = ThreadCpuSeconds() - start;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        State.SetIterationTime(seconds);
        ours += seconds;

        FloorBefore();
        floor += BenchSupport::ThreadCpuSecondsOf(Floor);
    }
    const double iterations = State.iterations() ? double(State.iterations()) : 1;
    State.counters["wall_ms"] = wall / iterations * 1e3;
    State.counters["floor_ms"] = floor / iterations * 1e3;
    State.counters["ratio"] = floor > 0 ? ours / floor : 0;
}

// ---- memory -----------------------------------------------------------------------------------

void BM_ResidentMemory_1M(benchmark::State& State)
{
    const double before = ResidentMegabytes();
    for (auto _ : State) {
        TfrmMain& window = Window();
        window.ImportItems(Bench().ImportFile);
        Settle();
    }
    State.counters["rows"] = Window().FKeywords->RowCount();
    State.counters["resident_MB"] = ResidentMegabytes();
    State.counters["before_window_MB"] = before;
}

// ---- import -----------------------------------------------------------------------------------

void BM_ImportItems(benchmark::State& State)
{
    TfrmMain& window = Window();
    const std::string path = QFile::encodeName(Bench().ImportFile).toStdString();
    std::vector<std::string> lines;
    TimedAgainstFloor(
        State,
        [&] {
            window.FKeywords->DeleteAll();
            Settle();
        },
        [&] {
            window.ImportItems(Bench().ImportFile);
            Settle();
        },
        [&] { lines = {}; },
        [&] {
            lines = BenchSupport::ReadAndSplit(path);
            benchmark::DoNotOptimize(lines.data());
        });
    if (window.FKeywords->RowCount() != RowCount || lines.size() != size_t(RowCount)) State.SkipWithError("row count");
}

// ---- select all -------------------------------------------------------------------------------

void BM_SelectAll(benchmark::State& State)
{
    TfrmMain& window = Window();
    std::vector<TPlainRow> rows(RowCount);
    for (int i = 0; i < RowCount; ++i) rows[size_t(i)].Caption = Keywords()[i];
    TimedAgainstFloor(
        State,
        [&] {
            window.FKeywords->ClearSelection();
            Settle();
        },
        [&] {
            window.btnSelectAllClick();
            Settle();
        },
        [&] {
            for (TPlainRow& row : rows) row.Selected = false;
        },
        [&] {
            for (TPlainRow& row : rows) row.Selected = true;
            benchmark::DoNotOptimize(rows.data());
        });
}

// ---- delete every other row -------------------------------------------------------------------

void BM_DeleteSelectedEveryOther(benchmark::State& State)
{
    TfrmMain& window = Window();
    TKeywordModel& model = *window.FKeywords;
    std::vector<TPlainRow> rows;
    TimedAgainstFloor(
        State,
        [&] {
            model.DeleteAll();
            model.AppendKeywords(Keywords());
            for (int row = 1; row < RowCount; row += 2) model.SetSelected(row, true);
            Settle();
            TMessageBox::SetNextAnswers({TModalResult::mrOk});
        },
        [&] {
            window.btnDelSelClick();
            Settle();
        },
        [&] {
            rows.assign(RowCount, {});
            for (int i = 0; i < RowCount; ++i) rows[size_t(i)] = {Keywords()[i], i % 2 == 1};
        },
        [&] {
            std::erase_if(rows, [](const TPlainRow& Row) { return Row.Selected; });
            benchmark::DoNotOptimize(rows.data());
        });
    State.counters["rows_left"] = model.RowCount();
}

// ---- sort by a result column ------------------------------------------------------------------

void BM_HeaderClickSort(benchmark::State& State)
{
    TfrmMain& window = Window();
    TKeywordModel& model = *window.FKeywords;
    TResultsHeader* header = window.findChild<TResultsGrid*>("lvwResults")->Header();
    std::vector<QByteArray> texts;
    TimedAgainstFloor(
        State,
        [&] {
            model.DeleteAll();
            model.AppendKeywords(Keywords());
            for (int row = 0; row < RowCount; ++row) model.SetSubItem(row, 0, Counts()[row]);
            Settle();
        },
        [&] {
            emit header->sectionClicked(TKeywordModel::colTotal);
            Settle();
        },
        [&] { texts.assign(Counts().begin(), Counts().end()); },
        [&] {
            std::sort(texts.begin(), texts.end());
            benchmark::DoNotOptimize(texts.data());
        });
}

} // namespace

BENCHMARK(BM_ResidentMemory_1M)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportItems)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectAll)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteSelectedEveryOther)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeaderClickSort)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Prepare();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Bench().Window.reset();
    return 0;
}
