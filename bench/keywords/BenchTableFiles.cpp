// Volume files and results files at size, read by the streaming readers, each against its
// reference measured in the same run:
// - a 10^7-row volume file and a volume file with one 500 MB line: the time and the peak memory of
//   ReadVolumeFile against a plain read of the whole file into memory (time ratio printed), and the
//   peak against the file's size plus the entries kept;
// - a results CSV of 10^6 rows (the seven columns, volume, KGR, status columns) read into a
//   keyword model (the window's and the chart's reader) and by --resume's reader into the command
//   line's table, against the same grid imported from a keyword file (ratio printed).
// Each memory figure is the growth of the peak resident memory over the resident memory before.
#include "BenchSupport.h"

#include "cli/CliResults.h"
#include "cli/CliRows.h"
#include "keywords/CsvExport.h"
#include "keywords/KeywordModel.h"
#include "keywords/VolumeImport.h"
#include "util/TextFile.h"

#include <QDir>
#include <QFile>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <malloc.h>

namespace {

void ResetPeak()
{
    malloc_trim(0);
    BenchSupport::ResetPeakMemory();
}

struct TMeasure {
    double Seconds = 0;
    double PeakGrowthMB = 0; // above the resident memory before
    double KeptMB = 0;       // resident memory after, above the memory before
};

template <typename Work> TMeasure Measure(Work&& Run)
{
    ResetPeak();
    const double before = BenchSupport::ResidentMegabytes();
    TMeasure measure;
    const auto start = std::chrono::steady_clock::now();
    Run(measure);
    measure.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    measure.PeakGrowthMB = BenchSupport::PeakResidentMegabytes() - before;
    return measure;
}

// The floor of any reader: the whole file read into memory in one go.
qint64 PlainRead(const QString& Path)
{
    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly)) return -1;
    const QByteArray bytes = file.readAll();
    benchmark::DoNotOptimize(bytes.constData());
    return bytes.size();
}

// The generated files stay between runs (1.5 GB): delete the folder when done measuring.
QDir Folder()
{
    QDir folder(QDir::temp().filePath(QStringLiteral("vantorel-bench-table-files")));
    folder.mkpath(QStringLiteral("."));
    return folder;
}

bool Write(const QString& Path, const std::function<void(QFile&)>& Fill)
{
    QFile file(Path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    Fill(file);
    return file.error() == QFileDevice::NoError;
}

QString VolumeFile10M()
{
    const QString path = Folder().filePath(QStringLiteral("volumes-10m.csv"));
    if (QFile::exists(path)) return path;
    Write(path, [](QFile& File) {
        File.write("Keyword,Search Volume,CPC\r\n");
        QByteArray block;
        for (int i = 0; i < 10'000'000; ++i) {
            block += "keyword phrase " + QByteArray::number(i) + "," + QByteArray::number(i % 100000) + ",0.5\r\n";
            if (block.size() > (1 << 20)) File.write(std::exchange(block, {}));
        }
        File.write(block);
    });
    return path;
}

QString VolumeFileOneLine()
{
    const QString path = Folder().filePath(QStringLiteral("volumes-one-line.csv"));
    if (QFile::exists(path)) return path;
    Write(path, [](QFile& File) {
        File.write("Keyword,Volume\n");
        const QByteArray piece(1 << 20, 'k');
        for (int i = 0; i < 500; ++i) File.write(piece);
        File.write(",7\n");
    });
    return path;
}

// What keeping the rows costs at least: the whole file read, cut at commas and line ends with no
// quotes, NUL or UTF-16 rules, and the same entries built (one QByteArray a keyword).
std::vector<TVolumeEntry> PlainReadAndEntries(const QString& Path)
{
    QFile file(Path);
    std::vector<TVolumeEntry> entries;
    if (!file.open(QIODevice::ReadOnly)) return entries;
    const QByteArray bytes = file.readAll();
    const char* at = bytes.constData();
    const char* end = at + bytes.size();
    at = static_cast<const char*>(std::memchr(at, '\n', size_t(end - at))) + 1; // the header
    while (at < end) {
        const char* line = static_cast<const char*>(std::memchr(at, '\n', size_t(end - at)));
        if (!line) line = end;
        const char* comma = static_cast<const char*>(std::memchr(at, ',', size_t(line - at)));
        if (comma) entries.push_back({QByteArray(at, comma - at), std::atoll(comma + 1)});
        at = line + 1;
    }
    return entries;
}

void ReportVolumeRead(benchmark::State& State, const QString& Path)
{
    for (auto _ : State) {
        const TMeasure plain = Measure([&](TMeasure&) { PlainRead(Path); });
        std::vector<TVolumeEntry> floorEntries;
        const TMeasure floor = Measure([&](TMeasure&) { floorEntries = PlainReadAndEntries(Path); });
        floorEntries = {};
        qint64 entries = 0;
        TVolumeFile file; // freed after the measurement
        const TMeasure streamed = Measure([&](TMeasure& M) {
            const double before = BenchSupport::ResidentMegabytes();
            file = ReadVolumeFile(Path);
            entries = qint64(file->Entries.size());
            M.KeptMB = BenchSupport::ResidentMegabytes() - before;
        });
        State.SetIterationTime(streamed.Seconds);
        const double fileMB = double(QFile(Path).size()) / 1e6;
        State.counters["entries"] = double(entries);
        State.counters["file_MB"] = fileMB;
        State.counters["plain_s"] = plain.Seconds;
        State.counters["read_s"] = streamed.Seconds;
        State.counters["time_ratio"] = streamed.Seconds / plain.Seconds; // goal: at most 3
        State.counters["floor_s"] = floor.Seconds;
        State.counters["time_ratio_to_floor"] = streamed.Seconds / floor.Seconds;
        State.counters["plain_peak_MB"] = plain.PeakGrowthMB;
        State.counters["read_peak_MB"] = streamed.PeakGrowthMB;
        State.counters["entries_kept_MB"] = streamed.KeptMB;
        // Goal: at most 1, the peak within the file's size plus the entries kept.
        State.counters["peak_over_file_plus_kept"] = streamed.PeakGrowthMB / (fileMB + streamed.KeptMB);
    }
}

void BM_VolumeFile10MRows(benchmark::State& State) { ReportVolumeRead(State, VolumeFile10M()); }

void BM_VolumeFileOne500MBLine(benchmark::State& State) { ReportVolumeRead(State, VolumeFileOneLine()); }

// How long the window goes without processing its messages while it imports the 10^7-row file:
// the longest wait between two progress calls of the read and of the join, and the grid's own
// update at the end, which takes no messages.
void BM_WindowImportLongestWait(benchmark::State& State)
{
    const QString path = VolumeFile10M();
    for (auto _ : State) {
        double longest = 0;
        auto last = std::chrono::steady_clock::now();
        const auto progress = [&](qint64, qint64) {
            const auto now = std::chrono::steady_clock::now();
            longest = std::max(longest, std::chrono::duration<double>(now - last).count());
            last = now;
            return true;
        };
        const auto start = std::chrono::steady_clock::now();
        const TVolumeFile file = ReadVolumeFile(path, progress);
        const double readLongest = longest;
        longest = 0;
        TKeywordModel model;
        last = std::chrono::steady_clock::now();
        JoinVolumes(model, file->Entries, TNewKeywords::Add, {}, progress);
        const auto end = std::chrono::steady_clock::now();
        State.SetIterationTime(std::chrono::duration<double>(end - start).count());
        State.counters["read_longest_wait_ms"] = readLongest * 1000;
        State.counters["join_longest_wait_ms"] = longest * 1000;
        State.counters["grid_update_ms"] = std::chrono::duration<double>(end - last).count() * 1000;
        State.counters["rows"] = double(model.RowCount());
    }
}

constexpr int ResultRows = 1'000'000;

QByteArray CellText(int Row, int Cell) { return QByteArray::number(qint64(Row) * 7 + Cell * 1000 + 12345); }
QByteArray KeywordOf(int Row) { return "results keyword " + QByteArray::number(Row); }

QString ResultsFile()
{
    const QString path = Folder().filePath(QStringLiteral("results-1m.csv"));
    if (QFile::exists(path)) return path;
    Write(path, [](QFile& File) {
        QByteArray block = "\"Keyword\",\"Total Results\",\"InUrl Results\",\"InAnchor Results\",\"InTitle Results\","
                           "\"AllInTitle Results\",\"Google Ads Results\",\"Search Volume\",\"KGR\"";
        for (const QByteArray& caption : StatusColumnCaptions()) block += ",\"" + caption + "\"";
        block += "\r\n";
        for (int row = 0; row < ResultRows; ++row) {
            block += "\"" + KeywordOf(row) + "\"";
            for (int cell = 0; cell < 6; ++cell) block += ",\"" + CellText(row, cell) + "\"";
            block += ",\"" + QByteArray::number(row % 5000) + "\",\"0.12\"";
            for (int cell = 0; cell < 6; ++cell) block += ",\"counted\"";
            block += "\r\n";
            if (block.size() > (1 << 20)) File.write(std::exchange(block, {}));
        }
        File.write(block);
    });
    return path;
}

QString KeywordFile()
{
    const QString path = Folder().filePath(QStringLiteral("keywords-1m.txt"));
    if (QFile::exists(path)) return path;
    Write(path, [](QFile& File) {
        QByteArray block;
        for (int row = 0; row < ResultRows; ++row) {
            block += KeywordOf(row) + "\r\n";
            if (block.size() > (1 << 20)) File.write(std::exchange(block, {}));
        }
        File.write(block);
    });
    return path;
}

// The reference: the same grid from a keyword file, its six counts and volumes set afterwards.
TMeasure GridFromKeywordFile(std::unique_ptr<TKeywordModel>& Model)
{
    return Measure([&](TMeasure& M) {
        const double before = BenchSupport::ResidentMegabytes();
        Model = std::make_unique<TKeywordModel>();
        {
            LinesReadResult read = ReadTextFileLines(KeywordFile());
            Model->AppendKeywords(std::move(read.Value));
        }
        std::vector<std::pair<int, int64_t>> volumes;
        for (int row = 0; row < ResultRows; ++row) {
            for (int cell = 0; cell < 6; ++cell) Model->SetSubItem(row, cell, CellText(row, cell));
            for (int cell = 0; cell < 6; ++cell) Model->SetCellResult(row, cell, {TCellOutcome::Counted, 0, {}});
            volumes.emplace_back(row, row % 5000);
        }
        Model->SetVolumes(volumes);
        malloc_trim(0);
        M.KeptMB = BenchSupport::ResidentMegabytes() - before;
    });
}

void BM_ResultsCsv1MRowsIntoTheGrid(benchmark::State& State)
{
    const QString path = ResultsFile();
    for (auto _ : State) {
        std::unique_ptr<TKeywordModel> reference;
        const TMeasure grid = GridFromKeywordFile(reference);
        reference.reset();
        std::unique_ptr<TKeywordModel> model;
        const TMeasure read = Measure([&](TMeasure&) {
            model = std::make_unique<TKeywordModel>();
            LoadResultsFile(path, *model);
        });
        State.SetIterationTime(read.Seconds);
        State.counters["rows"] = double(model->RowCount());
        State.counters["file_MB"] = double(QFile(path).size()) / 1e6;
        State.counters["grid_from_keywords_MB"] = grid.KeptMB;
        State.counters["read_peak_MB"] = read.PeakGrowthMB;
        State.counters["memory_ratio"] = read.PeakGrowthMB / grid.KeptMB; // goal: at most 1.5
    }
}

void BM_ResultsCsv1MRowsForResume(benchmark::State& State)
{
    const QString path = ResultsFile();
    for (auto _ : State) {
        std::unique_ptr<TKeywordModel> reference;
        const TMeasure grid = GridFromKeywordFile(reference);
        reference.reset();
        std::unique_ptr<TCliRows> table;
        const TMeasure read = Measure([&](TMeasure&) {
            table = std::make_unique<TCliRows>();
            TEarlierRead earlier = ReadEarlierOutput(path);
            // As the command line does: each row let go once the table holds it.
            for (TEarlierRow& row : earlier->Rows) {
                table->AddEarlierRow(row);
                row = TEarlierRow{};
            }
        });
        State.SetIterationTime(read.Seconds);
        State.counters["rows"] = double(table->RowCount());
        State.counters["grid_from_keywords_MB"] = grid.KeptMB;
        State.counters["read_peak_MB"] = read.PeakGrowthMB;
        State.counters["memory_ratio"] = read.PeakGrowthMB / grid.KeptMB; // goal: at most 1.5
    }
}

} // namespace

BENCHMARK(BM_VolumeFile10MRows)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_VolumeFileOne500MBLine)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_WindowImportLongestWait)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ResultsCsv1MRowsIntoTheGrid)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ResultsCsv1MRowsForResume)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
