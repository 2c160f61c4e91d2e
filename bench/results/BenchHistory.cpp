// History: reading one keyword's history out of a big project, and what the index that makes it
// a range costs each recorded answer, each against its reference in the same run.
//
// History: a project of 1,000,000 keywords answered by 10 runs (six cells each, run after run, so
// that a keyword's 60 answers lie far apart), one keyword's history read through TProject::
// ReadHistory (what `vantorel-cli history --keyword` and the History view do) against a plain
// SQLite C-API SELECT of the same answers over the same index, prepared and read into vectors;
// the goal is at most 2x. Each keyword is read once untimed by both first, so that both
// connections find its pages in their caches (a cold read costs the disk, the same for both).
//
// Recording: 20,000 answers recorded one commit each (as a run records them) through
// TProject::RecordAnswer into a project of 100,000 keywords with six answers each, with the
// index answers_by_cell (/1) and with it dropped, as the second version of the schema wrote
// answers (/0); the counters give the microseconds per answer of each, the ratio /1 over /0.
//
// Flags on opening: the window reads a project's whole history once to mark suspicious counts;
// BM_FlagsOnOpening reads the flags of 100,000 keywords with six answers each against the grid's
// own read of the same project (no goal: it shows what the marks add to opening a project).
#include "BenchSupport.h"
#include "results/AnswerHistory.h"
#include "results/Project.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <string>
#include <vector>

namespace {

constexpr int HistoryKeywords = 1000000;
constexpr int HistoryRuns = 10;
constexpr int RecordingKeywords = 100000;
constexpr int RecordedAnswers = 20000;
constexpr int Cells = 6;

QByteArray KeywordText(int Index) { return "keyword number " + QByteArray::number(Index); }

// The projects' folder: VANTOREL_BENCH_DIR when set (kept, so that the big project is built once
// for many runs), else a temporary one removed at the end.
QDir Folder()
{
    static QTemporaryDir temporary(QDir::tempPath() + QStringLiteral("/bench-history-XXXXXX"));
    const QString kept = qEnvironmentVariable("VANTOREL_BENCH_DIR");
    return QDir(kept.isEmpty() ? temporary.path() : kept);
}

// A project of Keywords keywords answered by Runs runs of the profile "bench" (run after run), the
// schema from OpenProject, the rows through the C API; the index is made after the rows, as a
// migration makes it.
QString BuiltProject(const QString& Name, int Keywords, int Runs)
{
    const QString path = Folder().filePath(Name);
    if (QFileInfo::exists(path)) return path;
    {
        const TProjectOpening opening = OpenProject(path);
        if (!opening) return {};
        for (int run = 0; run < Runs; ++run) {
            TStoredRun stored;
            stored.Profile = QStringLiteral("bench");
            stored.StartedAtMs = 1790812800000 + qint64(run) * 86400000;
            opening->Project->BeginRun(stored);
        }
    }
    sqlite3* database = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &database);
    sqlite3_exec(database, "PRAGMA synchronous = OFF; DROP INDEX answers_by_cell; BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* keyword = nullptr;
    sqlite3_stmt* answer = nullptr;
    sqlite3_stmt* latest = nullptr;
    sqlite3_prepare_v2(database, "INSERT INTO keywords (id, bytes) VALUES (?, ?)", -1, &keyword, nullptr);
    sqlite3_prepare_v2(database,
                       "INSERT INTO answers (id, keyword_id, cell, outcome, http_status, reason, text, answered_at, "
                       "profile_id, run_id) VALUES (?, ?, ?, 1, 200, x'', ?, ?, 1, ?)",
                       -1, &answer, nullptr);
    sqlite3_prepare_v2(database, "INSERT OR REPLACE INTO latest (keyword_id, cell, answer_id) VALUES (?, ?, ?)", -1,
                       &latest, nullptr);
    for (int i = 1; i <= Keywords; ++i) {
        const QByteArray bytes = KeywordText(i);
        sqlite3_bind_int64(keyword, 1, i);
        sqlite3_bind_blob(keyword, 2, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        sqlite3_step(keyword);
        sqlite3_reset(keyword);
    }
    qint64 answerId = 0;
    for (int run = 1; run <= Runs; ++run) {
        const qint64 at = 1790812800000 + qint64(run) * 86400000;
        for (int i = 1; i <= Keywords; ++i) {
            for (int cell = 0; cell < Cells; ++cell) {
                const QByteArray text = QByteArray::number(i * 7 + cell * 1000 + run);
                sqlite3_bind_int64(answer, 1, ++answerId);
                sqlite3_bind_int64(answer, 2, i);
                sqlite3_bind_int(answer, 3, cell);
                sqlite3_bind_blob(answer, 4, text.constData(), int(text.size()), SQLITE_TRANSIENT);
                sqlite3_bind_int64(answer, 5, at);
                sqlite3_bind_int64(answer, 6, run);
                sqlite3_step(answer);
                sqlite3_reset(answer);
                if (run != Runs) continue;
                sqlite3_bind_int64(latest, 1, i);
                sqlite3_bind_int(latest, 2, cell);
                sqlite3_bind_int64(latest, 3, answerId);
                sqlite3_step(latest);
                sqlite3_reset(latest);
            }
        }
    }
    sqlite3_finalize(keyword);
    sqlite3_finalize(answer);
    sqlite3_finalize(latest);
    sqlite3_exec(database, "COMMIT; CREATE INDEX answers_by_cell ON answers (keyword_id, cell, id)", nullptr, nullptr,
                 nullptr);
    sqlite3_close(database);
    return path;
}

// What both readers keep of an answer.
struct THistoryRows {
    std::vector<int> Cells;
    std::vector<std::string> Texts;
    std::vector<qint64> Times;
    std::vector<qint64> Runs;
};

std::string ColumnBytes(sqlite3_stmt* Statement, int Column)
{
    const void* bytes = sqlite3_column_blob(Statement, Column);
    return std::string(static_cast<const char*>(bytes), size_t(sqlite3_column_bytes(Statement, Column)));
}

// The plain indexed SELECT: the keyword's answers in the same order, on a connection kept open.
THistoryRows HistoryWithTheCApi(sqlite3* Database, const QByteArray& Keyword)
{
    THistoryRows rows;
    sqlite3_stmt* history = nullptr;
    sqlite3_prepare_v2(Database,
                       "SELECT a.cell, a.outcome, a.text, a.answered_at, a.profile_id, a.run_id FROM keywords k "
                       "JOIN answers a ON a.keyword_id = k.id WHERE k.bytes = ? ORDER BY a.cell, a.id",
                       -1, &history, nullptr);
    sqlite3_bind_blob(history, 1, Keyword.constData(), int(Keyword.size()), SQLITE_TRANSIENT);
    while (sqlite3_step(history) == SQLITE_ROW) {
        rows.Cells.push_back(sqlite3_column_int(history, 0) + sqlite3_column_int(history, 1));
        rows.Texts.push_back(ColumnBytes(history, 2));
        rows.Times.push_back(sqlite3_column_int64(history, 3) + sqlite3_column_int64(history, 4));
        rows.Runs.push_back(sqlite3_column_int64(history, 5));
    }
    sqlite3_finalize(history);
    return rows;
}

THistoryRows HistoryWithTheProject(const TProject& Project, const QByteArray& Keyword)
{
    THistoryRows rows;
    THistoryQuery query;
    query.Keyword = Keyword;
    Project.ReadHistory(query, [&](const TStoredAnswer& Answer) {
        rows.Cells.push_back(Answer.Column + int(Answer.Result.Outcome));
        rows.Texts.push_back(Answer.Text.toStdString());
        rows.Times.push_back(Answer.AnsweredAtMs);
        rows.Runs.push_back(Answer.Run);
        return true;
    });
    return rows;
}

void BM_HistoryOfOneKeyword(benchmark::State& State)
{
    const QString path = BuiltProject(QStringLiteral("history.vantorel"), HistoryKeywords, HistoryRuns);
    if (path.isEmpty()) return State.SkipWithError("the project could not be built");
    const TProjectOpening opening = OpenProject(path, TProjectAccess::OpenExisting);
    if (!opening) return State.SkipWithError("the project did not open");
    sqlite3* database = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &database, SQLITE_OPEN_READONLY, nullptr);
    BenchSupport::TRatio ratio;
    QElapsedTimer clock;
    int keyword = 0;
    for (auto _ : State) {
        // A different keyword each time, spread over the list, so that no read finds the last one's pages.
        const QByteArray text = KeywordText(1 + int((qint64(++keyword) * 7919 * 127) % HistoryKeywords));
        // Both read the keyword's pages from the cache: the first read of cold pages, untimed,
        // would otherwise fall on whichever reader goes first.
        HistoryWithTheCApi(database, text);
        HistoryWithTheProject(*opening->Project, text);
        clock.start();
        const THistoryRows ours = HistoryWithTheProject(*opening->Project, text);
        const double oursSeconds = double(clock.nsecsElapsed()) / 1e9;
        clock.start();
        const THistoryRows plain = HistoryWithTheCApi(database, text);
        const double floorSeconds = double(clock.nsecsElapsed()) / 1e9;
        if (ours.Texts.size() != size_t(HistoryRuns * Cells) || ours.Texts != plain.Texts)
            State.SkipWithError("the two readers disagree");
        ratio.Add(State, oursSeconds, floorSeconds);
    }
    sqlite3_close(database);
    ratio.Report(State, 2.0);
}

// Range 1: with the index; range 0: without it.
void BM_RecordAnswer(benchmark::State& State)
{
    const bool indexed = State.range(0) == 1;
    const QString base = BuiltProject(QStringLiteral("recording-base.vantorel"), RecordingKeywords, 1);
    if (base.isEmpty()) return State.SkipWithError("the project could not be built");
    double seconds = 0;
    qint64 answers = 0;
    int round = 0;
    for (auto _ : State) {
        const QString path = Folder().filePath(QStringLiteral("recording-%1-%2.vantorel").arg(indexed).arg(++round));
        QFile::remove(path);
        if (!QFile::copy(base, path)) return State.SkipWithError("the project could not be copied");
        if (!indexed) {
            sqlite3* database = nullptr;
            sqlite3_open(QFile::encodeName(path).constData(), &database);
            sqlite3_exec(database, "DROP INDEX answers_by_cell", nullptr, nullptr, nullptr);
            sqlite3_close(database);
        }
        const TProjectOpening opening = OpenProject(path, TProjectAccess::OpenExisting);
        if (!opening) return State.SkipWithError("the project did not open");
        TStoredAnswer answer;
        answer.Result.Outcome = TCellOutcome::Counted;
        answer.Profile = QStringLiteral("bench");
        answer.Run = 1;
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < RecordedAnswers; ++i) {
            // Keywords all over the list, as a second run over the same list records them.
            answer.Keyword = KeywordText(1 + (i * 7919) % RecordingKeywords);
            answer.Column = i % Cells;
            answer.Text = QByteArray::number(i);
            answer.AnsweredAtMs = 1790812800000 + i;
            if (!opening->Project->RecordAnswer(answer)) return State.SkipWithError("an answer was not recorded");
        }
        const double elapsed = double(clock.nsecsElapsed()) / 1e9;
        State.SetIterationTime(elapsed);
        seconds += elapsed;
        answers += RecordedAnswers;
        QFile::remove(path);
    }
    State.counters["us_per_answer"] = answers ? seconds * 1e6 / double(answers) : 0;
}

// The window works out the suspicious counts when a project opens: the whole history read once.
// Against the grid's own read of the same project (ReadLatest), to show what it adds to opening.
void BM_FlagsOnOpening(benchmark::State& State)
{
    const QString path = BuiltProject(QStringLiteral("recording-base.vantorel"), RecordingKeywords, 1);
    const TProjectOpening opening = OpenProject(path, TProjectAccess::OpenExisting);
    if (!opening) return State.SkipWithError("the project did not open");
    BenchSupport::TRatio ratio;
    QElapsedTimer clock;
    for (auto _ : State) {
        clock.start();
        qint64 flagged = 0;
        ReadFlags(*opening->Project,
                  [&](const QByteArray&, const std::array<TCountFlag, CellOutcomeCount>&) { ++flagged; });
        const double flagsSeconds = double(clock.nsecsElapsed()) / 1e9;
        clock.start();
        qint64 rows = 0;
        opening->Project->ReadLatest([&](TProjectRow&&) { return ++rows, true; });
        const double latestSeconds = double(clock.nsecsElapsed()) / 1e9;
        if (rows != RecordingKeywords || flagged != 0) State.SkipWithError("unexpected rows or flags");
        ratio.Add(State, flagsSeconds, latestSeconds);
    }
    ratio.Report(State, 0);
}

} // namespace

BENCHMARK(BM_FlagsOnOpening)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistoryOfOneKeyword)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RecordAnswer)->Arg(0)->Arg(1)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
