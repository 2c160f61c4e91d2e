// The keyword commands of the real main window (offscreen, shown) over a million rows, each
// against a plain C++ floor over the same data measured in the same run:
//   Import Items      vs reading the file and splitting it into a vector of byte strings
//   Select All        vs setting a flag on every element of a plain vector
//   Delete Selected   vs std::erase_if of every other element of a plain vector
//   header-click sort vs std::sort of the same byte strings
// and the resident memory of the whole program holding a million 20-byte keywords.

#include "FMain.h"
#include "KeywordModel.h"
#include "MessageBox.h"
#include "ResultsGrid.h"
#include "TextFile.h"
#include "UUtils.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <time.h>
#include <unistd.h>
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
    QByteArrayList Keywords;  // 20-byte keywords, as imported
    QByteArrayList Counts;    // result texts for the sort column
    std::unique_ptr<TfrmMain> Window;
    double FloorSeconds[4] = {}; // import, select all, delete, sort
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

double ResidentMegabytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : -1;
}

double ThreadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Runs Before untimed and Run timed, once per iteration. The time is the GUI thread's CPU time
// (all the work runs there), so that other programs on a shared machine do not skew the ratios;
// the wall time is reported beside it. Returns the mean seconds per iteration.
template <typename Setup, typename Body> double Timed(benchmark::State& State, Setup&& Before, Body&& Run)
{
    double total = 0;
    double wall = 0;
    for (auto _ : State) {
        Before();
        const double start = ThreadSeconds();
        const auto wallStart = std::chrono::steady_clock::now();
        Run();
        const double seconds = ThreadSeconds() - start;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        State.SetIterationTime(seconds);
        total += seconds;
    }
    const double iterations = State.iterations() ? double(State.iterations()) : 1;
    State.counters["wall_ms"] = wall / iterations * 1e3;
    return total / iterations;
}

void SetRatio(benchmark::State& State, int Floor, double Seconds)
{
    State.counters["floor_ms"] = Bench().FloorSeconds[Floor] * 1e3;
    const double floor = Bench().FloorSeconds[Floor];
    State.counters["ratio"] = floor > 0 ? Seconds / floor : 0;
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

void BM_Floor_ReadAndSplit(benchmark::State& State)
{
    Bench().FloorSeconds[0] = Timed(State, [] {}, [] {
        const FileReadResult read = ReadWholeFile(Bench().ImportFile);
        std::vector<QByteArray> lines;
        lines.reserve(RowCount);
        const QByteArray& data = read.Data;
        qsizetype start = 0;
        for (qsizetype i = 0; i < data.size(); ++i)
            if (data[i] == '\n') {
                lines.push_back(data.mid(start, i - start - 1));
                start = i + 1;
            }
        benchmark::DoNotOptimize(lines.data());
    });
}

void BM_Handler_ImportItems(benchmark::State& State)
{
    TfrmMain& window = Window();
    const double seconds = Timed(
        State,
        [&] {
            window.FKeywords->DeleteAll();
            Settle();
        },
        [&] {
            window.ImportItems(Bench().ImportFile);
            Settle();
        });
    SetRatio(State, 0, seconds);
}

// ---- select all -------------------------------------------------------------------------------

void BM_Floor_SelectAll(benchmark::State& State)
{
    std::vector<TPlainRow> rows(RowCount);
    for (int i = 0; i < RowCount; ++i) rows[size_t(i)].Caption = Keywords()[i];
    Bench().FloorSeconds[1] = Timed(
        State, [&] { for (TPlainRow& row : rows) row.Selected = false; },
        [&] {
            for (TPlainRow& row : rows) row.Selected = true;
            benchmark::DoNotOptimize(rows.data());
        });
}

void BM_Handler_SelectAll(benchmark::State& State)
{
    TfrmMain& window = Window();
    const double seconds = Timed(
        State,
        [&] {
            window.FKeywords->ClearSelection();
            Settle();
        },
        [&] {
            window.btnSelectAllClick();
            Settle();
        });
    SetRatio(State, 1, seconds);
}

// ---- delete every other row -------------------------------------------------------------------

void BM_Floor_DeleteEveryOther(benchmark::State& State)
{
    std::vector<TPlainRow> rows;
    Bench().FloorSeconds[2] = Timed(
        State,
        [&] {
            rows.assign(RowCount, {});
            for (int i = 0; i < RowCount; ++i) rows[size_t(i)] = {Keywords()[i], i % 2 == 1};
        },
        [&] {
            std::erase_if(rows, [](const TPlainRow& Row) { return Row.Selected; });
            benchmark::DoNotOptimize(rows.data());
        });
}

void BM_Handler_DeleteSelectedEveryOther(benchmark::State& State)
{
    TfrmMain& window = Window();
    TKeywordModel& model = *window.FKeywords;
    const double seconds = Timed(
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
        });
    State.counters["rows_left"] = model.RowCount();
    SetRatio(State, 2, seconds);
}

// ---- sort by a result column ------------------------------------------------------------------

void BM_Floor_StdSort(benchmark::State& State)
{
    std::vector<QByteArray> texts;
    Bench().FloorSeconds[3] = Timed(
        State, [&] { texts.assign(Counts().begin(), Counts().end()); },
        [&] {
            std::sort(texts.begin(), texts.end());
            benchmark::DoNotOptimize(texts.data());
        });
}

void BM_Handler_HeaderClickSort(benchmark::State& State)
{
    TfrmMain& window = Window();
    TKeywordModel& model = *window.FKeywords;
    TResultsHeader* header = window.lvwResults->Header();
    const double seconds = Timed(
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
        });
    SetRatio(State, 3, seconds);
}

} // namespace

BENCHMARK(BM_ResidentMemory_1M)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor_ReadAndSplit)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Handler_ImportItems)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor_SelectAll)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Handler_SelectAll)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor_DeleteEveryOther)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Handler_DeleteSelectedEveryOther)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor_StdSort)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Handler_HeaderClickSort)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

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
