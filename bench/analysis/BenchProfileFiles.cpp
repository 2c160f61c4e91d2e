// Listing a folder that holds 600 MB of engine profile files: the peak memory the listing adds and
// its time, against reading the same files through the file layer and dropping them (the floor any
// listing pays), measured in the same run; reading and keeping them shows what the meter sees when
// a listing holds what it read.
//
// The folder holds 1,200 names for one 256 KiB profile file (hard links: 300 MB as the listing sees
// it, 256 KiB on disk) whose title is 200,000 characters long, plus one 300 MB file that takes no
// disk space.
#include "BenchSupport.h"
#include "analysis/EngineProfile.h"
#include "util/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace {

constexpr int LinkCount = 1200;

struct TProfileFolder {
    QTemporaryDir Folder;
    TProfileFolder()
    {
        const QJsonObject profile{
            {"name", "big"},
            {"title", QString(200000, 't')},
            {"queries", QJsonArray{QJsonObject{{"column", "total"}, {"url", "http://e.test/?q={keyword}"}}}},
            {"count", QJsonObject{{"json", "/n"}}}};
        QByteArray text = QJsonDocument(profile).toJson(QJsonDocument::Compact);
        text.append(QByteArray(MaxProfileFileBytes - text.size(), ' '));
        const QString first = Folder.filePath("p0000.json");
        QFile file(first);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) std::abort();
        file.close();
        for (int i = 1; i < LinkCount; ++i)
            if (link(QFile::encodeName(first).constData(),
                     QFile::encodeName(Folder.filePath(QStringLiteral("p%1.json").arg(i, 4, 10, QLatin1Char('0'))))
                         .constData()) != 0)
                std::abort();
        QFile huge(Folder.filePath("zz-huge.json"));
        if (!huge.open(QIODevice::WriteOnly) || !huge.resize(300LL * 1024 * 1024)) std::abort();
    }
};

template <typename Work> void MeasurePeak(benchmark::State& State, Work&& Run)
{
    TProfileFolder folder;
    double added = 0;
    for (auto _ : State) {
        const double before = BenchSupport::ResidentMegabytes();
        BenchSupport::ResetPeakMemory();
        Run(folder.Folder.path());
        added = std::max(added, BenchSupport::PeakResidentMegabytes() - before);
    }
    State.counters["files_MB"] = double(LinkCount) * double(MaxProfileFileBytes) / 1e6 + 300 * 1.048576;
    State.counters["peak_added_MB"] = added;
}

void BM_ListEngineProfiles(benchmark::State& State)
{
    MeasurePeak(State, [](const QString& Path) {
        const std::vector<TEngineProfileInfo> listed = ListEngineProfiles({Path});
        if (listed.size() != size_t(LinkCount + 2)) std::abort();
        benchmark::DoNotOptimize(listed.data());
    });
}

// The reference: every file read through the file layer and dropped.
void BM_ReadEveryFileOnly(benchmark::State& State)
{
    MeasurePeak(State, [](const QString& Path) {
        for (const QFileInfo& entry : QDir(Path).entryInfoList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
            const FileReadResult read = ReadRegularFile(entry.absoluteFilePath(), MaxProfileFileBytes);
            benchmark::DoNotOptimize(read.Value.constData());
        }
    });
}

// The meter's check: every file read and kept until all are read, as a listing that held what it
// read would; the peak grows by the 300 MB read.
void BM_ReadAndKeepEveryFile(benchmark::State& State)
{
    MeasurePeak(State, [](const QString& Path) {
        std::vector<QByteArray> kept;
        for (const QFileInfo& entry : QDir(Path).entryInfoList({QStringLiteral("*.json")}, QDir::Files, QDir::Name))
            kept.push_back(ReadRegularFile(entry.absoluteFilePath(), MaxProfileFileBytes).Value);
        benchmark::DoNotOptimize(kept.data());
    });
}

} // namespace

BENCHMARK(BM_ReadAndKeepEveryFile)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ReadEveryFileOnly)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ListEngineProfiles)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
