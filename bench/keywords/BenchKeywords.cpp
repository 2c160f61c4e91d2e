// The keyword list at a million rows, each figure against a plain C++ floor over the same data
// measured in the same run. The reported time is ours; the counters give the floor and the ratio
// (goal: import, Select All, Delete Selected and export at most 3x, sorting at most 2x).

#include "BenchSupport.h"
#include "CsvExportBytes.h"
#include "keywords/CsvExport.h"
#include "keywords/KeywordImport.h"
#include "keywords/KeywordModel.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using BenchSupport::ReadAndSplit;
using BenchSupport::ResidentMegabytes;
using BenchSupport::TRatio;

constexpr int RowCount = 1'000'000;
constexpr int KeywordLength = 20;

template <typename Work> double Seconds(Work&& Run)
{
    const auto start = std::chrono::steady_clock::now();
    Run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A million random 20-letter keywords, always the same.
const QByteArrayList& Keywords()
{
    static const QByteArrayList keywords = [] {
        std::mt19937 random(20240611);
        std::uniform_int_distribution<int> letter('a', 'z');
        QByteArrayList list;
        list.reserve(RowCount);
        for (int i = 0; i < RowCount; ++i) {
            QByteArray keyword(KeywordLength, Qt::Uninitialized);
            for (char& c : keyword) c = char(letter(random));
            list.append(keyword);
        }
        return list;
    }();
    return keywords;
}

// Result counts as the analysis writes them: decimal numbers of varying length.
const QByteArrayList& Counts()
{
    static const QByteArrayList counts = [] {
        std::mt19937 random(7);
        std::uniform_int_distribution<int> count(0, 2'000'000'000);
        QByteArrayList list;
        list.reserve(RowCount);
        for (int i = 0; i < RowCount; ++i) list.append(QByteArray::number(count(random) >> (i % 24)));
        return list;
    }();
    return counts;
}

QTemporaryDir& Folder()
{
    static QTemporaryDir folder;
    return folder;
}

QString ImportFilePath()
{
    static const QString path = [] {
        const QString file = Folder().filePath("import.txt");
        std::FILE* out = std::fopen(file.toLocal8Bit().constData(), "wb");
        for (const QByteArray& keyword : Keywords()) {
            std::fwrite(keyword.constData(), 1, size_t(keyword.size()), out);
            std::fwrite("\r\n", 1, 2, out);
        }
        std::fclose(out);
        return file;
    }();
    return path;
}

void FillModel(TKeywordModel& Model) { Model.AppendKeywords(Keywords()); }

struct TPlainRow {
    std::string Caption;
    bool Selected = false;
};

std::vector<TPlainRow> PlainRows()
{
    std::vector<TPlainRow> rows;
    rows.reserve(RowCount);
    for (const QByteArray& keyword : Keywords()) rows.push_back({keyword.toStdString(), false});
    return rows;
}

void BM_Import(benchmark::State& State)
{
    const QString path = ImportFilePath();
    const std::string localPath = path.toStdString();
    TRatio ratio;
    for (auto _ : State) {
        TKeywordModel model;
        const double ours = Seconds([&] {
            KeywordImportResult read = ReadKeywordImportFile(path);
            model.AppendKeywords(std::move(read.Value));
        });
        std::vector<std::string> lines;
        const double floor = Seconds([&] { lines = ReadAndSplit(localPath); });
        if (model.RowCount() != RowCount || lines.size() != size_t(RowCount)) State.SkipWithError("row count");
        ratio.Add(State, ours, floor);
    }
    ratio.Report(State, 3);
}

void BM_SelectAll(benchmark::State& State)
{
    TKeywordModel model;
    FillModel(model);
    std::vector<TPlainRow> plain = PlainRows();
    TRatio ratio;
    for (auto _ : State) {
        model.ClearSelection();
        for (TPlainRow& row : plain) row.Selected = false;
        const double ours = Seconds([&] { model.SelectAll(); });
        const double floor = Seconds([&] {
            for (TPlainRow& row : plain) row.Selected = true;
            benchmark::DoNotOptimize(plain.data());
        });
        ratio.Add(State, ours, floor);
    }
    ratio.Report(State, 3);
}

void BM_DeleteSelectedEveryOther(benchmark::State& State)
{
    TRatio ratio;
    for (auto _ : State) {
        TKeywordModel model;
        FillModel(model);
        for (int position = 0; position < RowCount; position += 2) model.SetSelected(position, true);
        std::vector<TPlainRow> plain = PlainRows();
        for (size_t i = 0; i < plain.size(); i += 2) plain[i].Selected = true;

        const double ours = Seconds([&] { model.DeleteSelected(); });
        const double floor = Seconds([&] { std::erase_if(plain, [](const TPlainRow& Row) { return Row.Selected; }); });
        if (model.RowCount() != RowCount / 2 || plain.size() != size_t(RowCount / 2)) State.SkipWithError("row count");
        ratio.Add(State, ours, floor);
    }
    ratio.Report(State, 3);
}

void BM_SortByResultColumn(benchmark::State& State)
{
    TKeywordModel model;
    FillModel(model);
    const QByteArrayList& counts = Counts();
    for (int position = 0; position < RowCount; ++position) model.SetSubItem(position, 0, counts[position]);
    std::vector<std::string> plainCounts;
    plainCounts.reserve(RowCount);
    for (const QByteArray& count : counts) plainCounts.push_back(count.toStdString());

    TRatio ratio;
    for (auto _ : State) {
        model.Sort(TKeywordModel::colKeyword, true); // random order again for the result column
        std::vector<std::string> plain = plainCounts;
        const double ours = Seconds([&] { model.Sort(TKeywordModel::colTotal, true); });
        const double floor = Seconds([&] { std::sort(plain.begin(), plain.end()); });
        ratio.Add(State, ours, floor);
    }
    ratio.Report(State, 2);
}

void BM_ExportAllSelected(benchmark::State& State)
{
    TKeywordModel model;
    FillModel(model);
    model.SelectAll();
    const QStringList captions{"Keyword",         "Total Results",      "InUrl Results",     "InAnchor Results",
                               "InTitle Results", "AllInTitle Results", "Google Ads Results"};
    const QString path = Folder().filePath("export.csv");
    const std::string floorPath = Folder().filePath("floor.csv").toStdString();
    const QByteArray bytes = BuildCsvExport(model, captions);

    // The floor without and with flushing the file to the disk, as the atomic replacement does
    // before its rename; and the building of the bytes alone.
    auto writeFloor = [&](bool Sync) {
        std::FILE* out = std::fopen(floorPath.c_str(), "wb");
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), out);
        std::fflush(out);
        if (Sync) fdatasync(fileno(out));
        std::fclose(out);
    };
    TRatio ratio;
    double synced = 0;
    double building = 0;
    for (auto _ : State) {
        const double ours = Seconds([&] {
            if (!WriteCsvExport(path, model, captions)) State.SkipWithError("export failed");
        });
        const double floor = Seconds([&] { writeFloor(false); });
        synced += Seconds([&] { writeFloor(true); });
        building += Seconds([&] { benchmark::DoNotOptimize(BuildCsvExport(model, captions)); });
        ratio.Add(State, ours, floor);
    }
    const double runs = double(State.iterations());
    State.counters["file_MB"] = double(bytes.size()) / 1e6;
    State.counters["build_ms"] = building / runs * 1e3;
    State.counters["floor_synced_ms"] = synced / runs * 1e3;
    State.counters["ratio_to_synced"] = ratio.Ours / synced;
    ratio.Report(State, 3);
}

constexpr const char* MemoryChildVariable = "VANTOREL_BENCH_MEMORY_CHILD";

// The memory figure comes from a fresh copy of this program, started with the import file's path
// in MemoryChildVariable: it imports the file and writes its resident sizes to standard output.
[[maybe_unused]] const bool MemoryChildDone = [] {
    const char* path = std::getenv(MemoryChildVariable);
    if (!path) return false;
    double figures[4];
    figures[0] = ResidentMegabytes();
    {
        TKeywordModel model;
        KeywordImportResult read = ReadKeywordImportFile(QString::fromLocal8Bit(path));
        model.AppendKeywords(std::move(read.Value));
        read = {};
        figures[1] = ResidentMegabytes();
        figures[2] = BenchSupport::PeakResidentMegabytes();
        figures[3] = model.RowCount();
    }
    const bool written = write(STDOUT_FILENO, figures, sizeof figures) == sizeof figures;
    _exit(written ? 0 : 1);
}();

void BM_MemoryMillionRows(benchmark::State& State)
{
    const std::string path = ImportFilePath().toStdString();
    double figures[4] = {};
    for (auto _ : State) {
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0) State.SkipWithError("pipe");
        const pid_t child = fork();
        if (child == 0) {
            dup2(pipeEnds[1], STDOUT_FILENO);
            setenv(MemoryChildVariable, path.c_str(), 1);
            execl("/proc/self/exe", "bench_keywords", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(pipeEnds[1]);
        if (read(pipeEnds[0], figures, sizeof figures) != sizeof figures) State.SkipWithError("memory child failed");
        close(pipeEnds[0]);
        waitpid(child, nullptr, 0);
    }
    State.counters["rss_start_MB"] = figures[0];
    State.counters["rss_rows_MB"] = figures[1];
    State.counters["rss_peak_MB"] = figures[2];
    State.counters["model_MB"] = figures[1] - figures[0];
    State.counters["bytes_per_row"] = (figures[1] - figures[0]) * 1e6 / figures[3];
    State.counters["goal_whole_program_MB"] = 250;
}

} // namespace

BENCHMARK(BM_Import)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SelectAll)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_DeleteSelectedEveryOther)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SortByResultColumn)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ExportAllSelected)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_MemoryMillionRows)->Unit(benchmark::kMillisecond)->Iterations(1);
