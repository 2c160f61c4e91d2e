// Projects: what recording every answer costs a run, what opening a big project costs, and what
// --fresh-days costs when everything is fresh, each against its reference in the same run.
//
// Recording: vantorel-cli over 100 keywords (600 JSON questions, 8 at a time) against a loopback
// engine, with --project and without; the goal is at most 1.1x the run without, recording into
// a project that exists (/0). /1 makes a new project in every run and shows what that adds; /2
// records into the existing project from an engine that takes 20 ms per answer; /3 is /0 with the
// history index (answers_by_cell) dropped, as the second version of the schema recorded.
//
// Opening: a project of 1,000,000 keywords with six answers each, read through OpenProject and
// ReadLatest into vectors, against a plain SQLite C-API loop running the same two ordered scans
// into vectors; the goal is at most 3x. Memory: the peak resident size of the window's grid
// (TKeywordModel) filled from that project against the same grid filled from a keyword file and
// the same six counts (each in a process of its own); the goal is at most 1.5x.
//
// Fresh: 100,000 keywords whose every cell has a fresh answer: the command line's preparation
// with --fresh-days (open, fill the table, add nothing) against a plain indexed SELECT of those
// answers with the C API; the goal is at most 2x, and the run has nothing left to ask.
#include "BenchSupport.h"
#include "LoopbackHttpServer.h"
#include "cli/CliOptions.h"
#include "cli/CliProject.h"
#include "cli/CliRows.h"
#include "keywords/KeywordModel.h"
#include "results/Project.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int BigKeywords = 1000000;
constexpr int FreshKeywords = 100000;

QByteArray KeywordText(int Index) { return "keyword number " + QByteArray::number(Index); }

// The folder every benchmark of the run shares, so that the big project is built once.
QTemporaryDir& Folder()
{
    static QTemporaryDir folder;
    return folder;
}

// A project of Keywords keywords with six counted answers each by the profile "bench", dated now:
// the schema from OpenProject, the rows written in one transaction through the C API.
QString BuiltProject(int Keywords)
{
    const QString path = Folder().filePath(QStringLiteral("bench-%1.vantorel").arg(Keywords));
    if (QFileInfo::exists(path)) return path;
    {
        const TProjectOpening opening = OpenProject(path);
        if (!opening) return {};
        TStoredRun run;
        run.Profile = QStringLiteral("bench");
        opening->Project->BeginRun(run);
    }
    sqlite3* database = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &database);
    sqlite3_exec(database, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* keyword = nullptr;
    sqlite3_stmt* answer = nullptr;
    sqlite3_stmt* latest = nullptr;
    sqlite3_prepare_v2(database, "INSERT INTO keywords (id, bytes) VALUES (?, ?)", -1, &keyword, nullptr);
    sqlite3_prepare_v2(database,
                       "INSERT INTO answers (id, keyword_id, cell, outcome, http_status, reason, text, answered_at, "
                       "profile_id, run_id) VALUES (?, ?, ?, 1, 200, x'', ?, ?, 1, 1)",
                       -1, &answer, nullptr);
    sqlite3_prepare_v2(database, "INSERT INTO latest (keyword_id, cell, answer_id) VALUES (?, ?, ?)", -1, &latest,
                       nullptr);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    qint64 answerId = 0;
    for (int i = 1; i <= Keywords; ++i) {
        const QByteArray bytes = KeywordText(i);
        sqlite3_bind_int64(keyword, 1, i);
        sqlite3_bind_blob(keyword, 2, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        sqlite3_step(keyword);
        sqlite3_reset(keyword);
        for (int cell = 0; cell < 6; ++cell) {
            const QByteArray text = QByteArray::number(i * 7 + cell * 1000);
            sqlite3_bind_int64(answer, 1, ++answerId);
            sqlite3_bind_int64(answer, 2, i);
            sqlite3_bind_int(answer, 3, cell);
            sqlite3_bind_blob(answer, 4, text.constData(), int(text.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int64(answer, 5, now);
            sqlite3_step(answer);
            sqlite3_reset(answer);
            sqlite3_bind_int64(latest, 1, i);
            sqlite3_bind_int(latest, 2, cell);
            sqlite3_bind_int64(latest, 3, answerId);
            sqlite3_step(latest);
            sqlite3_reset(latest);
        }
    }
    sqlite3_finalize(keyword);
    sqlite3_finalize(answer);
    sqlite3_finalize(latest);
    sqlite3_exec(database, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(database);
    return path;
}

// --- opening a big project ---------------------------------------------------------------------

// What both readers keep of a row: the keyword, and of each answer its text, outcome and time.
struct TReadRows {
    std::vector<std::string> Keywords;
    std::vector<std::string> Texts;
    std::vector<int> Outcomes;
    std::vector<qint64> Times;
};

TReadRows ReadWithTheProject(const QString& Path)
{
    TReadRows rows;
    const TProjectOpening opening = OpenProject(Path, TProjectAccess::OpenExisting);
    if (!opening) return rows;
    opening->Project->ReadLatest([&](TProjectRow&& Row) {
        rows.Keywords.emplace_back(Row.Keyword.constData(), size_t(Row.Keyword.size()));
        for (const std::optional<TStoredAnswer>& answer : Row.Latest) {
            if (!answer) continue;
            rows.Texts.emplace_back(answer->Text.constData(), size_t(answer->Text.size()));
            rows.Outcomes.push_back(int(answer->Result.Outcome));
            rows.Times.push_back(answer->AnsweredAtMs);
        }
        return true;
    });
    return rows;
}

std::string ColumnBytes(sqlite3_stmt* Statement, int Column)
{
    const void* bytes = sqlite3_column_blob(Statement, Column);
    return std::string(static_cast<const char*>(bytes), size_t(sqlite3_column_bytes(Statement, Column)));
}

// The same two ordered scans, every column read, through the C API.
TReadRows ReadWithTheCApi(const QString& Path)
{
    TReadRows rows;
    sqlite3* database = nullptr;
    sqlite3_open_v2(QFile::encodeName(Path).constData(), &database, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_exec(database, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* keywords = nullptr;
    sqlite3_stmt* answers = nullptr;
    sqlite3_prepare_v2(database,
                       "SELECT k.id, k.bytes, v.volume, v.source, v.at FROM keywords k LEFT JOIN volumes v "
                       "ON v.id = k.volume_id ORDER BY k.id",
                       -1, &keywords, nullptr);
    sqlite3_prepare_v2(database,
                       "SELECT l.keyword_id, l.cell, a.outcome, a.http_status, a.reason, a.text, a.answered_at, "
                       "a.profile_id, a.run_id FROM latest l JOIN answers a ON a.id = l.answer_id "
                       "ORDER BY l.keyword_id, l.cell",
                       -1, &answers, nullptr);
    std::vector<int> cells;
    std::vector<std::string> reasons;
    int64_t sink = 0;
    while (sqlite3_step(keywords) == SQLITE_ROW) {
        sink +=
            sqlite3_column_int64(keywords, 0) + sqlite3_column_int64(keywords, 2) + sqlite3_column_int64(keywords, 4);
        rows.Keywords.push_back(ColumnBytes(keywords, 1));
    }
    while (sqlite3_step(answers) == SQLITE_ROW) {
        sink += sqlite3_column_int64(answers, 0) + sqlite3_column_int(answers, 3) + sqlite3_column_int64(answers, 7) +
                sqlite3_column_int64(answers, 8);
        cells.push_back(sqlite3_column_int(answers, 1));
        rows.Outcomes.push_back(sqlite3_column_int(answers, 2));
        reasons.push_back(ColumnBytes(answers, 4));
        rows.Texts.push_back(ColumnBytes(answers, 5));
        rows.Times.push_back(sqlite3_column_int64(answers, 6));
    }
    benchmark::DoNotOptimize(sink);
    sqlite3_finalize(keywords);
    sqlite3_finalize(answers);
    sqlite3_exec(database, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(database);
    return rows;
}

void BM_OpenBigProject(benchmark::State& State)
{
    const QString path = BuiltProject(BigKeywords);
    if (path.isEmpty()) return State.SkipWithError("the project could not be built");
    ReadWithTheCApi(path); // the file in the page cache for both
    BenchSupport::TRatio ratio;
    for (auto _ : State) {
        TReadRows ours;
        TReadRows floor;
        const double oursSeconds = BenchSupport::ThreadCpuSecondsOf([&] { ours = ReadWithTheProject(path); });
        const double floorSeconds = BenchSupport::ThreadCpuSecondsOf([&] { floor = ReadWithTheCApi(path); });
        if (ours.Keywords.size() != size_t(BigKeywords) || ours.Texts != floor.Texts)
            State.SkipWithError("the two readers disagree");
        ratio.Add(State, oursSeconds, floorSeconds);
    }
    ratio.Report(State, 3.0);
}

// The peak resident size of Fill run in a process of its own, in MB.
double PeakOfChild(const std::function<void()>& Fill)
{
    int pipe[2];
    if (::pipe(pipe) != 0) return 0;
    const pid_t child = fork();
    if (child == 0) {
        Fill();
        double peak = 0;
        QFile status(QStringLiteral("/proc/self/status"));
        if (status.open(QIODevice::ReadOnly))
            for (const QByteArray& line : status.readAll().split('\n'))
                if (line.startsWith("VmHWM:")) peak = line.mid(6).trimmed().split(' ').first().toDouble() * 1024 / 1e6;
        if (::write(pipe[1], &peak, sizeof peak) != sizeof peak) _exit(1);
        _exit(0);
    }
    double peak = 0;
    if (::read(pipe[0], &peak, sizeof peak) != sizeof peak) peak = 0;
    ::close(pipe[0]);
    ::close(pipe[1]);
    waitpid(child, nullptr, 0);
    return peak;
}

QByteArray CountText(int Keyword, int Cell) { return QByteArray::number(Keyword * 7 + Cell * 1000); }

void BM_OpenBigProjectMemory(benchmark::State& State)
{
    const QString path = BuiltProject(BigKeywords);
    const QString keywordFile = Folder().filePath(QStringLiteral("keywords.txt"));
    {
        QFile file(keywordFile);
        if (file.open(QIODevice::WriteOnly))
            for (int i = 1; i <= BigKeywords; ++i) file.write(KeywordText(i) + "\r\n");
    }
    double fromProject = 0;
    double fromFile = 0;
    double keywordsOnly = 0;
    for (auto _ : State) {
        fromProject = PeakOfChild([&] {
            TKeywordModel model;
            const TProjectOpening opening = OpenProject(path, TProjectAccess::OpenExisting);
            QByteArrayList keywords;
            std::vector<std::array<std::optional<TStoredAnswer>, CellOutcomeCount>> answers;
            // Rows first, then their cells: the grid's own way of taking a big import.
            int row = 0;
            opening->Project->ReadLatest([&](TProjectRow&& Row) {
                model.AppendKeywords(QByteArrayList{Row.Keyword});
                for (int cell = 0; cell < CellOutcomeCount; ++cell) {
                    if (!Row.Latest[size_t(cell)]) continue;
                    model.SetSubItem(row, cell, Row.Latest[size_t(cell)]->Text);
                    model.SetCellResult(row, cell, Row.Latest[size_t(cell)]->Result);
                }
                ++row;
                return true;
            });
        });
        fromFile = PeakOfChild([&] {
            TKeywordModel model;
            model.AppendKeywords(QByteArrayList([&] {
                QByteArrayList lines;
                for (const std::string& line : BenchSupport::ReadAndSplit(keywordFile.toStdString()))
                    lines.append(QByteArray(line.data(), qsizetype(line.size())));
                return lines;
            }()));
            TCellResult counted;
            counted.Outcome = TCellOutcome::Counted;
            for (int row = 0; row < model.RowCount(); ++row)
                for (int cell = 0; cell < CellOutcomeCount; ++cell) {
                    model.SetSubItem(row, cell, CountText(row + 1, cell));
                    model.SetCellResult(row, cell, counted);
                }
        });
        keywordsOnly = PeakOfChild([&] {
            TKeywordModel model;
            QByteArrayList lines;
            for (const std::string& line : BenchSupport::ReadAndSplit(keywordFile.toStdString()))
                lines.append(QByteArray(line.data(), qsizetype(line.size())));
            model.AppendKeywords(std::move(lines));
        });
    }
    State.counters["project_MB"] = fromProject;
    State.counters["file_MB"] = fromFile;
    State.counters["keywords_only_MB"] = keywordsOnly;
    State.counters["ratio"] = fromFile > 0 ? fromProject / fromFile : 0;
    State.counters["goal"] = 1.5;
}

// --- --fresh-days over a project where everything is fresh -------------------------------------

qint64 FreshWithTheCApi(const QString& Path, qint64 SinceMs)
{
    sqlite3* database = nullptr;
    sqlite3_open_v2(QFile::encodeName(Path).constData(), &database, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* fresh = nullptr;
    sqlite3_prepare_v2(database,
                       "SELECT k.bytes, l.cell, a.outcome, a.http_status, a.reason, a.text, a.answered_at, a.run_id "
                       "FROM latest l JOIN answers a ON a.id = l.answer_id JOIN keywords k ON k.id = l.keyword_id "
                       "WHERE a.profile_id = 1 AND a.answered_at >= ? AND a.outcome IN (1, 2) "
                       "ORDER BY l.keyword_id, l.cell",
                       -1, &fresh, nullptr);
    sqlite3_bind_int64(fresh, 1, SinceMs);
    // The answers in full, as the run is handed them.
    std::vector<std::string> keywords;
    std::vector<std::string> reasons;
    std::vector<std::string> texts;
    std::vector<int> cells;
    std::vector<int64_t> times;
    while (sqlite3_step(fresh) == SQLITE_ROW) {
        keywords.push_back(ColumnBytes(fresh, 0));
        cells.push_back(sqlite3_column_int(fresh, 1) + sqlite3_column_int(fresh, 2) + sqlite3_column_int(fresh, 3));
        reasons.push_back(ColumnBytes(fresh, 4));
        texts.push_back(ColumnBytes(fresh, 5));
        times.push_back(sqlite3_column_int64(fresh, 6) + sqlite3_column_int64(fresh, 7));
    }
    sqlite3_finalize(fresh);
    sqlite3_close(database);
    return qint64(texts.size());
}

void BM_FreshDaysAllFresh(benchmark::State& State)
{
    const QString path = BuiltProject(FreshKeywords);
    if (path.isEmpty()) return State.SkipWithError("the project could not be built");
    TCliOptions options;
    options.ProjectPath = path;
    options.FreshDays = 30;
    const qint64 since = QDateTime::currentMSecsSinceEpoch() - 30LL * 24 * 3600 * 1000;
    FreshWithTheCApi(path, since);
    BenchSupport::TRatio ratio;
    for (auto _ : State) {
        TCliRows table;
        for (int i = 1; i <= FreshKeywords; ++i) table.AddKeyword(KeywordText(i));
        table.LimitToCells(0x3f);
        TRunProject prepared;
        const double oursSeconds = BenchSupport::ThreadCpuSecondsOf(
            [&] { prepared = PrepareRunProject(options, table, 0x3f, QStringLiteral("bench")); });
        qint64 floorAnswers = 0;
        const double floorSeconds =
            BenchSupport::ThreadCpuSecondsOf([&] { floorAnswers = FreshWithTheCApi(path, since); });
        int left = 0;
        for (int row = 0; row < table.RowCount(); ++row) left += table.HasCellsToAsk(row) ? 1 : 0;
        if (!prepared || left != 0 || floorAnswers != qint64(FreshKeywords) * 6)
            State.SkipWithError("the run would ask something");
        ratio.Add(State, oursSeconds, floorSeconds);
    }
    ratio.Report(State, 2.0);
}

// --- recording a run ---------------------------------------------------------------------------

// A JSON engine on a thread of its own that answers at once, or after DelayMs.
class TEngineThread : public QThread {
public:
    explicit TEngineThread(int DelayMs = 0) : FDelayMs(DelayMs) {}
    ~TEngineThread() override
    {
        quit();
        wait();
    }
    quint16 Start()
    {
        QThread::start();
        FReady.acquire();
        return FPort;
    }

protected:
    void run() override
    {
        LoopbackHttpServer server;
        server.SetHandler([this](const LoopbackHttpServer::RawRequest&) {
            LoopbackHttpServer::Response response = LoopbackHttpServer::Response::Ok("{\"n\": 1230}");
            response.DelayMs = FDelayMs;
            return response;
        });
        QTimer forget;
        QObject::connect(&forget, &QTimer::timeout, &server, [&server] { server.ClearRequests(); });
        forget.start(500);
        FPort = server.Port();
        FReady.release();
        exec();
    }

private:
    int FDelayMs;
    QSemaphore FReady;
    quint16 FPort = 0;
};

int RunCli(const QStringList& Arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(QStringLiteral(VANTOREL_CLI), Arguments);
    if (!process.waitForStarted() || !process.waitForFinished(120000)) return -1;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

void BM_RecordingRun(benchmark::State& State)
{
    // Range 2: the existing project, with an engine that takes 20 ms to answer (a quick service).
    TEngineThread engine(State.range(0) == 2 ? 20 : 0);
    const QByteArray base = "http://127.0.0.1:" + QByteArray::number(engine.Start());
    const QString folder = Folder().filePath(QStringLiteral("recording"));
    QDir().mkpath(folder + QStringLiteral("/engines"));
    {
        QByteArrayList queries;
        for (const char* column : {"total", "inurl", "inanchor", "intitle", "allintitle", "ads"})
            queries.append("{\"column\": \"" + QByteArray(column) + "\", \"url\": \"" + base + "/" + column +
                           "?q={keyword}\"}");
        QFile profile(folder + QStringLiteral("/engines/bench.json"));
        if (profile.open(QIODevice::WriteOnly))
            profile.write("{\"name\": \"bench\", \"title\": \"Bench\", \"parallel\": 8, \"count\": {\"json\": \"/n\"},"
                          " \"queries\": [" +
                          queries.join(", ") + "]}");
        QFile keywords(folder + QStringLiteral("/keywords.txt"));
        if (keywords.open(QIODevice::WriteOnly))
            for (int i = 0; i < 100; ++i) keywords.write(KeywordText(i) + "\n");
    }
    const QStringList arguments = {"analyze",
                                   "--engines-dir",
                                   folder + QStringLiteral("/engines"),
                                   "--engine",
                                   "bench",
                                   "--parallel",
                                   "8",
                                   "--delay",
                                   "0",
                                   "--long-delay",
                                   "0",
                                   "-o",
                                   folder + QStringLiteral("/out.csv"),
                                   folder + QStringLiteral("/keywords.txt")};
    qputenv("XDG_DATA_HOME", folder.toLocal8Bit());
    BenchSupport::TRatio ratio;
    QElapsedTimer clock;
    int run = 0;
    // Range 0: one project that every run records into, as a daily run does; range 1: a new
    // project each run, its making included.
    const bool newEachRun = State.range(0) == 1;
    const bool withoutHistoryIndex = State.range(0) == 3;
    const QString kept =
        folder + (withoutHistoryIndex ? QStringLiteral("/kept-v2.vantorel") : QStringLiteral("/kept.vantorel"));
    if (!newEachRun) OpenProject(kept);
    if (withoutHistoryIndex) {
        sqlite3* database = nullptr;
        sqlite3_open(QFile::encodeName(kept).constData(), &database);
        sqlite3_exec(database, "DROP INDEX IF EXISTS answers_by_cell", nullptr, nullptr, nullptr);
        sqlite3_close(database);
    }
    for (auto _ : State) {
        const QString project = newEachRun ? folder + QStringLiteral("/run-%1.vantorel").arg(++run) : kept;
        clock.start();
        const int recorded = RunCli(arguments + QStringList{"--project", project});
        const double oursSeconds = double(clock.nsecsElapsed()) / 1e9;
        clock.start();
        const int plain = RunCli(arguments);
        const double floorSeconds = double(clock.nsecsElapsed()) / 1e9;
        if (recorded != 0 || plain != 0) State.SkipWithError("vantorel-cli did not answer every question");
        ratio.Add(State, oursSeconds, floorSeconds);
    }
    qunsetenv("XDG_DATA_HOME");
    ratio.Report(State, 1.1);
}

} // namespace

BENCHMARK(BM_RecordingRun)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreshDaysAllFresh)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenBigProject)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenBigProjectMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
