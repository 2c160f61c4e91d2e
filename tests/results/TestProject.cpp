// The project file: what goes in comes back byte for byte, history is kept, a run with
// --fresh-days finds what it need not ask, and every file that is not a project of this version
// is refused untouched. Faults: read-only places, a full disk, a writer that holds the file.

#include "ProjectFixtures.h"
#include "TestData.h"
#include "TestFiles.h"
#include "results/Project.h"
#include "results/SqlProject.h"
#include "results/SqliteProject.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

#include <sys/mount.h>

namespace {

// A connection of the test's own, beside the project's, to look at or change the file directly.
class TRawDatabase {
public:
    explicit TRawDatabase(const QString& Path)
        : FName(QStringLiteral("raw-%1").arg(QRandomGenerator::global()->generate64()))
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), FName);
        database.setDatabaseName(Path);
        database.open();
    }
    ~TRawDatabase()
    {
        {
            QSqlDatabase database = QSqlDatabase::database(FName, false);
            database.close();
        }
        QSqlDatabase::removeDatabase(FName);
    }
    // Runs Sql; QVERIFY(Exec(...)).
    bool Exec(const QString& Sql) const
    {
        QSqlQuery query(QSqlDatabase::database(FName, false));
        if (query.exec(Sql)) return true;
        qWarning("%s: %s", qPrintable(Sql), qPrintable(query.lastError().text()));
        return false;
    }
    // The first column of the first row of Sql.
    QVariant Value(const QString& Sql) const
    {
        QSqlQuery query(QSqlDatabase::database(FName, false));
        if (!query.exec(Sql) || !query.next()) return {};
        return query.value(0);
    }

private:
    QString FName;
};

std::unique_ptr<TProject> OpenOrFail(const QString& Path)
{
    TProjectOpening opening = OpenProject(Path);
    if (!opening) qWarning("%s", qPrintable(opening.ErrorText));
    return std::move(opening->Project);
}

void ApplySqlScript(const QString& DatabasePath, const QString& ScriptPath)
{
    const TRawDatabase raw(DatabasePath);
    const QByteArray script = ReadBytes(ScriptPath);
    for (const QByteArray& line : script.split('\n')) {
        const QByteArray statement = line.trimmed();
        if (statement.isEmpty() || statement.startsWith("--")) continue;
        if (!raw.Exec(QString::fromUtf8(statement))) QTest::qFail("the fixture's statement failed", __FILE__, __LINE__);
    }
}

// Mounts and unmounts a file system for the test's life; only root in a place that allows it.
class TMount {
public:
    TMount(const QByteArray& Source, const QString& Target, const char* Type, unsigned long Flags,
           const QByteArray& Options = {})
        : FTarget(QFile::encodeName(Target))
    {
        FMounted = mount(Source.constData(), FTarget.constData(), Type, Flags,
                         Options.isEmpty() ? nullptr : Options.constData()) == 0;
    }
    ~TMount()
    {
        if (FMounted) umount2(FTarget.constData(), MNT_DETACH);
    }
    bool IsMounted() const { return FMounted; }
    // A bind mount becomes read-only by a second mount call.
    bool RemountReadOnly()
    {
        return FMounted && mount(nullptr, FTarget.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
    }

private:
    QByteArray FTarget;
    bool FMounted = false;
};

// While alive, the test runs as an ordinary user, really and effectively (SQLite asks the real
// user what it may write), keeping root as its saved user to return to.
class TOrdinaryUser {
public:
    TOrdinaryUser()
    {
        if (geteuid() == 0) FWasRoot = setresuid(65534, 65534, 0) == 0;
    }
    ~TOrdinaryUser()
    {
        if (FWasRoot && setresuid(0, 0, 0) != 0) qFatal("cannot return to root");
    }

private:
    bool FWasRoot = false;
};

} // namespace

class TTestProject : public QObject {
    Q_OBJECT
private slots:
    void RoundTripKeepsBytesAndHistory_data();
    void RoundTripKeepsBytesAndHistory();
    void GridOrderAndVolumes();
    void FreshAnswers();
    void RunsAreRecordedWithoutKey();
    void NotAProjectIsRefusedUntouched_data();
    void NotAProjectIsRefusedUntouched();
    void NewerVersionIsRefusedUntouched();
    void FirstVersionIsMigrated();
    void ThirdVersionGainsTopResults();
    void ReadOnlyProjectIsReadNotWritten_data();
    void ReadOnlyProjectIsReadNotWritten();
    void FullDiskStopsRecordingKeepsEarlierAnswers_data();
    void FullDiskStopsRecordingKeepsEarlierAnswers();
    void BusyProjectIsWaitedFor();
    void BusyBeyondTheWaitIsReported();
    void MissingProject();

private:
    QTemporaryDir FDir;
};

void TTestProject::RoundTripKeepsBytesAndHistory_data()
{
    QTest::addColumn<QByteArray>("keyword");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("status");

    QTest::newRow("counted") << QByteArray("blue widget") << int(TCellOutcome::Counted) << QByteArray("12300")
                             << QString() << 200;
    QTest::newRow("no count, empty") << QByteArray("rare words") << int(TCellOutcome::NoCount) << QByteArray("")
                                     << QString() << 200;
    QTest::newRow("no count, zero ads") << QByteArray("ads") << int(TCellOutcome::NoCount) << QByteArray("0")
                                        << QString() << 200;
    QTest::newRow("blocked") << QByteArray("k") << int(TCellOutcome::Blocked) << QByteArray()
                             << QStringLiteral("HTTP 429: Too Many Requests") << 429;
    QTest::newRow("failed") << QByteArray("k") << int(TCellOutcome::Failed) << QByteArray()
                            << QStringLiteral("Connection refused") << 0;
    QTest::newRow("stopped") << QByteArray("k") << int(TCellOutcome::Stopped) << QByteArray()
                             << QStringLiteral("Stopped while the question was on the wire.") << 0;
    QTest::newRow("NUL and line breaks") << QByteArray("a\0b\r\nc\n", 7) << int(TCellOutcome::Counted)
                                         << QByteArray("1\0"
                                                       "2",
                                                       3)
                                         << QString() << 200;
    QTest::newRow("quotes and formula") << QByteArray("=HYPERLINK(\"x\";'y')") << int(TCellOutcome::Failed)
                                        << QByteArray("=1+1") << QStringLiteral("said \"=cmd|' /C calc'!A0\"\n;")
                                        << 500;
    QTest::newRow("invalid UTF-8") << QByteArray("caf\xe9 \xff\xfe\x80") << int(TCellOutcome::Counted)
                                   << QByteArray("\xc3\x28 9") << QString() << 200;
    QTest::newRow("reason with NUL and non-Latin")
        << QByteArray("k") << int(TCellOutcome::Blocked) << QByteArray()
        << QString::fromUtf8("Zugriff verweigert \xe2\x80\x94 \xe6\x8b\x92\xe7\xbb\x9d") + QChar(0) +
               QStringLiteral("x")
        << 403;
}

// Each case: the answer is recorded after an older one of the same cell; reopened, the cell gives
// the newer one back byte for byte, and both stay in the file.
void TTestProject::RoundTripKeepsBytesAndHistory()
{
    QFETCH(QByteArray, keyword);
    QFETCH(int, outcome);
    QFETCH(QByteArray, text);
    QFETCH(QString, reason);
    QFETCH(int, status);
    const QString path = FDir.filePath(QStringLiteral("round-%1.vantorel").arg(QTest::currentDataTag()));
    const TStoredAnswer newer =
        Answer(keyword, 3, TCellOutcome(outcome), text, 2000, QStringLiteral("serpapi-google"), 7, reason, status);
    {
        const std::unique_ptr<TProject> project = OpenOrFail(path);
        QVERIFY(project);
        QVERIFY(project->AddKeywords({keyword}));
        QVERIFY(project->RecordAnswer(
            Answer(keyword, 3, TCellOutcome::Counted, "999", 1000, QStringLiteral("google-classic"), 6)));
        const TResult<> recorded = project->RecordAnswer(newer);
        QVERIFY2(recorded, qPrintable(recorded.ErrorText));
    }
    const std::unique_ptr<TProject> project = OpenOrFail(path);
    QVERIFY(project);
    const std::vector<TProjectRow> rows = ReadRows(*project);
    QCOMPARE(rows.size(), size_t(1));
    QCOMPARE(rows[0].Keyword, keyword);
    for (int column = 0; column < CellOutcomeCount; ++column)
        QCOMPARE(rows[0].Latest[size_t(column)].has_value(), column == 3);
    const TStoredAnswer& back = *rows[0].Latest[3];
    QCOMPARE(back.Keyword, keyword);
    QCOMPARE(int(back.Result.Outcome), outcome);
    QCOMPARE(back.Text, text);
    QCOMPARE(back.Result.Reason, reason);
    QCOMPARE(back.Result.HttpStatus, status);
    QCOMPARE(back.AnsweredAtMs, qint64(2000));
    QCOMPARE(back.Profile, QStringLiteral("serpapi-google"));
    QCOMPARE(back.Run, qint64(7));
    const TRawDatabase raw(path);
    QCOMPARE(raw.Value(QStringLiteral("SELECT count(*) FROM answers")).toInt(), 2);
}

void TTestProject::GridOrderAndVolumes()
{
    const QString path = FDir.filePath(QStringLiteral("order.vantorel"));
    const std::unique_ptr<TProject> project = OpenOrFail(path);
    QVERIFY(project);
    QVERIFY(project->AddKeywords({"zeta", "alpha", "mid"}));
    // Known keywords keep their place; new ones go to the end, an answer's keyword too.
    QVERIFY(project->AddKeywords({"alpha", "omega", "zeta"}));
    QVERIFY(project->RecordAnswer(Answer("late", 0, TCellOutcome::Counted, "5", 1, QStringLiteral("p"), 1)));
    QVERIFY(project->RecordVolumes({{"mid", 100, QStringLiteral("volumes.csv"), 10},
                                    {"mid", 250, QStringLiteral("typed"), 20},
                                    {"new", 7, QStringLiteral("typed"), 30}}));
    const std::vector<TProjectRow> rows = ReadRows(*project);
    QByteArrayList order;
    for (const TProjectRow& row : rows) order << row.Keyword;
    QCOMPARE(order, (QByteArrayList{"zeta", "alpha", "mid", "omega", "late", "new"}));
    QVERIFY(!rows[0].Volume);
    QVERIFY(rows[2].Volume);
    QCOMPARE(rows[2].Volume->Volume, int64_t(250));
    QCOMPARE(rows[2].Volume->Source, QStringLiteral("typed"));
    QCOMPARE(rows[2].Volume->AtMs, qint64(20));
    QCOMPARE(rows[4].Latest[0]->Text, QByteArray("5"));
    QCOMPARE(rows[5].Volume->Volume, int64_t(7));
    const TRawDatabase raw(path);
    QCOMPARE(raw.Value(QStringLiteral("SELECT count(*) FROM volumes")).toInt(), 3);
}

// What --fresh-days may leave unasked: the cell's latest answer, counted or without a count, from
// the profile, no older than the limit.
void TTestProject::FreshAnswers()
{
    const QString path = FDir.filePath(QStringLiteral("fresh.vantorel"));
    const std::unique_ptr<TProject> project = OpenOrFail(path);
    QVERIFY(project);
    const QString mine = QStringLiteral("serpapi-google");
    const QString other = QStringLiteral("google-classic");
    const std::vector<TStoredAnswer> answers = {
        Answer("a", 0, TCellOutcome::Counted, "10", 5000, mine, 1),  // fresh
        Answer("a", 1, TCellOutcome::NoCount, "", 5000, mine, 1),    // fresh, without a count
        Answer("a", 2, TCellOutcome::Counted, "10", 999, mine, 1),   // too old
        Answer("a", 3, TCellOutcome::Counted, "10", 5000, other, 1), // another profile
        Answer("a", 4, TCellOutcome::Counted, "10", 5000, mine, 1),  // answered, then blocked later
        Answer("a", 4, TCellOutcome::Blocked, "", 6000, mine, 2, QStringLiteral("HTTP 429")),
        Answer("a", 5, TCellOutcome::Counted, "10", 5000, mine, 1), // answered, then by another profile
        Answer("a", 5, TCellOutcome::Counted, "11", 6000, other, 2),
        Answer("b", 0, TCellOutcome::Failed, "", 5000, mine, 1),      // failed
        Answer("b", 1, TCellOutcome::Counted, "1", 1000, mine, 1),    // exactly at the limit
        Answer("b", 2, TCellOutcome::Counted, "old", 4000, other, 1), // another profile, then mine
        Answer("b", 2, TCellOutcome::Counted, "new", 4500, mine, 2),
    };
    for (const TStoredAnswer& answer : answers) QVERIFY(project->RecordAnswer(answer));
    QStringList fresh;
    QVERIFY(project->ReadFresh(mine, 1000, [&](const TStoredAnswer& Answer) {
        fresh << QStringLiteral("%1/%2=%3")
                     .arg(QString::fromLatin1(Answer.Keyword))
                     .arg(Answer.Column)
                     .arg(QString::fromLatin1(Answer.Text));
        return true;
    }));
    QCOMPARE(fresh, (QStringList{"a/0=10", "a/1=", "b/1=1", "b/2=new"}));
    int calls = 0;
    QVERIFY(project->ReadFresh(QStringLiteral("never-used"), 0, [&](const TStoredAnswer&) { return ++calls, true; }));
    QCOMPARE(calls, 0);
}

void TTestProject::RunsAreRecordedWithoutKey()
{
    const QString path = FDir.filePath(QStringLiteral("runs.vantorel"));
    {
        const std::unique_ptr<TProject> project = OpenOrFail(path);
        QVERIFY(project);
        TStoredRun run;
        run.StartedAtMs = 100;
        run.Where = QStringLiteral("command line");
        run.Host = QStringLiteral("builder");
        run.Profile = QStringLiteral("serpapi-google");
        run.ProfileHash = "a94a8fe5ccb19ba61c4c0873d391e987982fbbd3";
        run.QuestionsPlanned = 12;
        run.CostEstimate = 0.06;
        run.Currency = QStringLiteral("USD");
        run.Country = QStringLiteral("de");
        run.Language = QStringLiteral("en");
        const TRunStart started = project->BeginRun(run);
        QVERIFY(started);
        QVERIFY(started->Run > 0);
        TStoredRun second = run;
        second.CostEstimate.reset();
        second.Where = QStringLiteral("window");
        QVERIFY(project->BeginRun(second));
        QVERIFY(project->EndRun(started->Run, 200, 11));
    }
    const std::unique_ptr<TProject> project = OpenOrFail(path);
    std::vector<std::pair<qint64, TStoredRun>> runs;
    QVERIFY(project->ReadRuns([&](qint64 Id, const TStoredRun& Run) {
        runs.emplace_back(Id, Run);
        return true;
    }));
    QCOMPARE(runs.size(), size_t(2));
    const TStoredRun& first = runs[0].second;
    QCOMPARE(first.StartedAtMs, qint64(100));
    QCOMPARE(first.EndedAtMs, qint64(200));
    QCOMPARE(first.Where, QStringLiteral("command line"));
    QCOMPARE(first.Host, QStringLiteral("builder"));
    QCOMPARE(first.Profile, QStringLiteral("serpapi-google"));
    QCOMPARE(first.ProfileHash, QByteArray("a94a8fe5ccb19ba61c4c0873d391e987982fbbd3"));
    QCOMPARE(first.QuestionsPlanned, qint64(12));
    QCOMPARE(first.QuestionsAsked, qint64(11));
    QCOMPARE(first.CostEstimate, std::optional<double>(0.06));
    QCOMPARE(first.Country, QStringLiteral("de"));
    QCOMPARE(first.Language, QStringLiteral("en"));
    QCOMPARE(runs[1].second.Where, QStringLiteral("window"));
    QVERIFY(!runs[1].second.CostEstimate);
    QCOMPARE(runs[1].second.EndedAtMs, qint64(0));
}

void TTestProject::NotAProjectIsRefusedUntouched_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("why");

    QTest::newRow("CSV") << "results.csv" << QByteArray("\"Keyword\",\"Total Results\"\r\n\"a\",\"1\"\r\n")
                         << "not a SQLite database";
    QTest::newRow("zip") << "export.zip" << QByteArray("PK\x03\x04\x14\x00\x00\x00\x00\x00", 10) + QByteArray(120, 'z')
                         << "not a SQLite database";
    const std::vector<uint8_t> noise = [] {
        std::vector<uint8_t> bytes(4096);
        QRandomGenerator random(23);
        for (uint8_t& byte : bytes) byte = uint8_t(random.bounded(256));
        return bytes;
    }();
    QTest::newRow("random bytes") << "noise.bin" << QByteArray(reinterpret_cast<const char*>(noise.data()), 4096)
                                  << "not a SQLite database";
    QTest::newRow("empty") << "empty.vantorel" << QByteArray() << "empty";
    QTest::newRow("SQLite header only") << "short.db" << QByteArray("SQLite format 3\0", 16) << "not a SQLite database";
    // The two databases of other programs are made in the test function itself.
    QTest::newRow("another program's database") << "other.sqlite" << QByteArray("<other program>") << "another program";
    QTest::newRow("another program's id") << "stranger.sqlite" << QByteArray("<other id>") << "another program";
}

void TTestProject::NotAProjectIsRefusedUntouched()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, why);
    const QString path = FDir.filePath(name);
    if (bytes == "<other program>" || bytes == "<other id>") {
        const TRawDatabase other(path);
        QVERIFY(other.Exec(QStringLiteral("PRAGMA journal_mode = WAL")));
        QVERIFY(other.Exec(QStringLiteral("CREATE TABLE meta (name TEXT PRIMARY KEY, value TEXT)")));
        QVERIFY(other.Exec(QStringLiteral("INSERT INTO meta VALUES ('application', 'vantorel')")));
        if (bytes == "<other id>") QVERIFY(other.Exec(QStringLiteral("PRAGMA application_id = 1179602766")));
    } else {
        QVERIFY(WriteBytes(path, bytes));
    }
    const QByteArray before = ReadBytes(path);
    const QStringList filesBefore = QDir(FDir.path()).entryList(QDir::Files);

    const TProjectOpening opening = OpenProject(path);
    QVERIFY(!opening);
    QVERIFY(!opening->Project);
    QVERIFY2(opening.ErrorText.contains(path), qPrintable(opening.ErrorText));
    QVERIFY2(opening.ErrorText.contains(why), qPrintable(opening.ErrorText));
    QCOMPARE(ReadBytes(path), before);
    QCOMPARE(QDir(FDir.path()).entryList(QDir::Files), filesBefore);
    // Asked to open an existing project, it says the same.
    QVERIFY(!OpenProject(path, TProjectAccess::OpenExisting));
    QCOMPARE(ReadBytes(path), before);
}

void TTestProject::NewerVersionIsRefusedUntouched()
{
    const QString path = FDir.filePath(QStringLiteral("newer.vantorel"));
    {
        const std::unique_ptr<TProject> project = OpenOrFail(path);
        QVERIFY(project);
        QVERIFY(project->RecordAnswer(Answer("k", 0, TCellOutcome::Counted, "1", 1, QStringLiteral("p"), 1)));
    }
    {
        const TRawDatabase raw(path);
        QVERIFY(raw.Exec(
            QStringLiteral("UPDATE meta SET value = '%1' WHERE name = 'schema'").arg(ProjectSchemaVersion + 1)));
        QVERIFY(raw.Exec(QStringLiteral("PRAGMA user_version = %1").arg(ProjectSchemaVersion + 1)));
    }
    const QByteArray before = ReadBytes(path);
    const TProjectOpening opening = OpenProject(path);
    QVERIFY(!opening);
    QVERIFY2(opening.ErrorText.contains(path), qPrintable(opening.ErrorText));
    QVERIFY2(opening.ErrorText.contains(QStringLiteral("newer version")), qPrintable(opening.ErrorText));
    QVERIFY2(opening.ErrorText.contains(QStringLiteral("project version %1").arg(ProjectSchemaVersion + 1)),
             qPrintable(opening.ErrorText));
    QCOMPARE(ReadBytes(path), before);
}

void TTestProject::FirstVersionIsMigrated()
{
    const QString path = FDir.filePath(QStringLiteral("first-version.vantorel"));
    ApplySqlScript(path, TestDataPath(QStringLiteral("projects/project-v1.sql")));
    {
        const TRawDatabase raw(path);
        QCOMPARE(raw.Value(QStringLiteral("PRAGMA user_version")).toInt(), 1);
    }
    {
        const std::unique_ptr<TProject> project = OpenOrFail(path);
        QVERIFY(project);
        const std::vector<TProjectRow> rows = ReadRows(*project);
        QCOMPARE(rows.size(), size_t(2));
        QCOMPARE(rows[0].Keyword, QByteArray("blue widget"));
        QCOMPARE(rows[0].Latest[0]->Text, QByteArray("12400"));
        QCOMPARE(rows[0].Volume->Volume, int64_t(880));
        QCOMPARE(rows[1].Latest[4]->Result.Outcome, TCellOutcome::Blocked);
        QCOMPARE(rows[1].Latest[4]->Result.Reason, QStringLiteral("Too many requests."));
        // The new columns take runs of the new version and are empty for the old ones.
        TStoredRun run;
        run.Profile = QStringLiteral("serpapi-google");
        run.Country = QStringLiteral("fr");
        const TRunStart started = project->BeginRun(run);
        QVERIFY2(started, qPrintable(started.ErrorText));
        QStringList countries;
        QVERIFY(project->ReadRuns([&](qint64, const TStoredRun& Run) { return countries << Run.Country, true; }));
        QCOMPARE(countries, (QStringList{QString(), QStringLiteral("fr")}));
    }
    const TRawDatabase raw(path);
    QCOMPARE(raw.Value(QStringLiteral("SELECT value FROM meta WHERE name = 'schema'")).toString(),
             QString::number(ProjectSchemaVersion));
    QCOMPARE(raw.Value(QStringLiteral("PRAGMA user_version")).toInt(), ProjectSchemaVersion);
    QCOMPARE(raw.Value(QStringLiteral("SELECT count(*) FROM answers")).toInt(), 3);
}

// The step to version 4: the old answers keep what they were and have no top results; a new answer
// keeps its ten with it, and they come back with the grid's rows and in the history.
void TTestProject::ThirdVersionGainsTopResults()
{
    const QString path = FDir.filePath(QStringLiteral("third-version.vantorel"));
    ApplySqlScript(path, TestDataPath(QStringLiteral("projects/project-v3.sql")));
    const auto top = std::make_shared<const TTopResults>(TTopResults{{{"old.reddit.com", "Red shoes?"},
                                                                      {"xn--bcher-kva.example", "B\xc3\xbc"
                                                                                                "cher"}},
                                                                     {"result 3: not an http(s) address"}});
    {
        const std::unique_ptr<TProject> project = OpenOrFail(path);
        QVERIFY(project);
        std::vector<TProjectRow> rows = ReadRows(*project);
        QCOMPARE(rows.size(), size_t(1));
        QCOMPARE(rows[0].Latest[0]->Text, QByteArray("1230000"));
        QVERIFY(!rows[0].Latest[0]->Top);
        TStoredAnswer answer = Answer("red shoes", 0, TCellOutcome::Counted, "1240000", 1700000002000,
                                      QStringLiteral("serpapi-google"), 1);
        answer.Top = top;
        QVERIFY(project->RecordAnswer(answer));
        rows = ReadRows(*project);
        QVERIFY(rows[0].Latest[0]->Top);
        QCOMPARE(*rows[0].Latest[0]->Top, *top);
        std::vector<bool> kept;
        QVERIFY(
            project->ReadHistory({}, [&](const TStoredAnswer& Old) { return kept.push_back(bool(Old.Top)), true; }));
        QCOMPARE(kept, (std::vector<bool>{false, true}));
    }
    const TRawDatabase raw(path);
    QCOMPARE(raw.Value(QStringLiteral("SELECT value FROM meta WHERE name = 'schema'")).toString(),
             QString::number(ProjectSchemaVersion));
    QCOMPARE(raw.Value(QStringLiteral("PRAGMA user_version")).toInt(), 4);
    QCOMPARE(raw.Value(QStringLiteral("SELECT count(*) FROM answers WHERE top_results IS NULL")).toInt(), 1);
}

void TTestProject::ReadOnlyProjectIsReadNotWritten_data()
{
    QTest::addColumn<bool>("medium");
    QTest::newRow("no write permission") << false;
    QTest::newRow("read-only medium") << true;
}

void TTestProject::ReadOnlyProjectIsReadNotWritten()
{
    QFETCH(bool, medium);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("kept.vantorel"));
    {
        const std::unique_ptr<TProject> project = OpenOrFail(path);
        QVERIFY(project);
        QVERIFY(project->RecordAnswer(Answer("k", 2, TCellOutcome::Counted, "42", 1, QStringLiteral("p"), 1)));
    }
    std::optional<TMount> mounted;
    std::optional<TOrdinaryUser> unprivileged;
    if (medium) {
        if (geteuid() != 0) QSKIP("a read-only bind mount needs root; the permission case covers ordinary users");
        mounted.emplace(QFile::encodeName(folder.path()), folder.path(), nullptr, MS_BIND);
        if (!mounted->RemountReadOnly()) QSKIP("this machine does not allow mounts (no CAP_SYS_ADMIN)");
    } else {
        QCOMPARE(chmod(QFile::encodeName(path).constData(), 0444), 0);
        QCOMPARE(chmod(QFile::encodeName(folder.path()).constData(), 0555), 0);
        // Root writes whatever the permissions say: the test reads as an ordinary user then.
        unprivileged.emplace();
    }
    const QByteArray before = ReadBytes(path);
    {
        TProjectOpening opening = OpenProject(path);
        QVERIFY2(opening, qPrintable(opening.ErrorText));
        QVERIFY(opening->Project->IsReadOnly());
        QVERIFY2(opening->ReadOnlyText.contains(path), qPrintable(opening->ReadOnlyText));
        QVERIFY2(opening->ReadOnlyText.contains(QStringLiteral("cannot be recorded")),
                 qPrintable(opening->ReadOnlyText));
        const std::vector<TProjectRow> rows = ReadRows(*opening->Project);
        QCOMPARE(rows.size(), size_t(1));
        QCOMPARE(rows[0].Latest[2]->Text, QByteArray("42"));
        const TResult<> recorded =
            opening->Project->RecordAnswer(Answer("k", 2, TCellOutcome::Counted, "43", 2, QStringLiteral("p"), 1));
        QVERIFY(!recorded);
        QVERIFY2(recorded.ErrorText.contains(QStringLiteral("cannot be recorded")), qPrintable(recorded.ErrorText));
        QVERIFY(!opening->Project->BeginRun(TStoredRun{}));
    }
    QCOMPARE(ReadBytes(path), before);
    unprivileged.reset();
    mounted.reset();
    chmod(QFile::encodeName(folder.path()).constData(), 0700);
}

// A small file system fills up while answers are recorded: the failing answer says the disk is
// full, every answer before it is in the file, and the file opens once there is room again.
void TTestProject::FullDiskStopsRecordingKeepsEarlierAnswers_data()
{
    QTest::addColumn<bool>("tmpfs");
    QTest::addColumn<QString>("why"); // in the failing answer's message
    QTest::newRow("a small tmpfs fills up") << true << QStringLiteral("disk is full");
    // Where no file system can be mounted: the process may not write beyond a size, root included.
    QTest::newRow("a file size limit") << false << QStringLiteral("could not be read or written");
}

// The disk fills up while answers are recorded: the failing answer says why, every answer before it
// is in the file, and the file opens once there is room again.
void TTestProject::FullDiskStopsRecordingKeepsEarlierAnswers()
{
    QFETCH(bool, tmpfs);
    QFETCH(QString, why);
    QTemporaryDir folder;
    std::optional<TMount> small;
    if (tmpfs) {
        if (geteuid() != 0) QSKIP("a small tmpfs needs root; the file size limit covers ordinary users");
        small.emplace("tmpfs", folder.path(), "tmpfs", 0, "size=2m");
        if (!small->IsMounted()) QSKIP("this machine does not allow mounts (no CAP_SYS_ADMIN)");
    }
    const QString path = folder.filePath(QStringLiteral("full.vantorel"));
    const QString filler = folder.filePath(QStringLiteral("filler"));
    int recorded = 0;
    {
        const std::unique_ptr<TProject> project = OpenOrFail(path);
        QVERIFY(project);
        std::optional<TFileSizeLimit> limit;
        if (tmpfs) {
            // Leave the project a little room only.
            QFile fill(filler);
            QVERIFY(fill.open(QIODevice::WriteOnly));
            const QByteArray block(4096, 'f');
            while (fill.write(block) == block.size() && fill.flush()) {}
            fill.close();
            QVERIFY(QFile::resize(filler, QFileInfo(filler).size() - 512 * 1024));
        } else {
            limit.emplace(512 * 1024);
        }
        TResult<> last = TResult<>::Success();
        for (int i = 0; i < 100000 && last; ++i) {
            last =
                project->RecordAnswer(Answer(QByteArray("keyword ") + QByteArray::number(i), i % 6,
                                             TCellOutcome::Counted, QByteArray(200, 'x'), i, QStringLiteral("p"), 1));
            if (last) ++recorded;
        }
        QVERIFY(!last);
        QVERIFY2(last.ErrorText.contains(why), qPrintable(last.ErrorText));
        QVERIFY2(last.ErrorText.contains(path), qPrintable(last.ErrorText));
        QVERIFY(recorded > 10);
    }
    QFile::remove(filler);
    const std::unique_ptr<TProject> project = OpenOrFail(path);
    QVERIFY(project);
    int answers = 0;
    QVERIFY(project->ReadLatest([&](TProjectRow&& Row) {
        for (const auto& cell : Row.Latest) answers += cell ? 1 : 0;
        return true;
    }));
    QCOMPARE(answers, recorded);
}

namespace {

// Holds the project's write lock from another thread for HoldMs, as a second program would.
class TLockHolder {
public:
    TLockHolder(const QString& Path, int HoldMs)
    {
        FThread = std::thread([this, Path, HoldMs] {
            {
                const TRawDatabase raw(Path);
                raw.Exec(QStringLiteral("BEGIN IMMEDIATE"));
                raw.Exec(QStringLiteral("INSERT INTO keywords (bytes) VALUES (x'686f6c646572')"));
                FLocked = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(HoldMs));
                raw.Exec(QStringLiteral("COMMIT"));
            }
        });
        while (!FLocked) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~TLockHolder() { FThread.join(); }

private:
    std::atomic<bool> FLocked = false;
    std::thread FThread;
};

} // namespace

void TTestProject::BusyProjectIsWaitedFor()
{
    const QString path = FDir.filePath(QStringLiteral("busy.vantorel"));
    const std::unique_ptr<TProject> project = OpenOrFail(path);
    QVERIFY(project);
    {
        const TLockHolder other(path, 800);
        const TResult<> recorded =
            project->RecordAnswer(Answer("mine", 0, TCellOutcome::Counted, "1", 1, QStringLiteral("p"), 1));
        QVERIFY2(recorded, qPrintable(recorded.ErrorText));
    }
    QByteArrayList keywords;
    QVERIFY(project->ReadLatest([&](TProjectRow&& Row) { return keywords << Row.Keyword, true; }));
    QCOMPARE(keywords, (QByteArrayList{"holder", "mine"}));
}

void TTestProject::BusyBeyondTheWaitIsReported()
{
    const QString path = FDir.filePath(QStringLiteral("held.vantorel"));
    const std::unique_ptr<TProject> project = OpenOrFail(path);
    QVERIFY(project);
    const TLockHolder other(path, ProjectBusyWaitMs + 1500);
    const TResult<> recorded =
        project->RecordAnswer(Answer("mine", 0, TCellOutcome::Counted, "1", 1, QStringLiteral("p"), 1));
    QVERIFY(!recorded);
    QVERIFY2(recorded.ErrorText.contains(QStringLiteral("busy for more than 5 seconds")),
             qPrintable(recorded.ErrorText));
}

void TTestProject::MissingProject()
{
    const QString path = FDir.filePath(QStringLiteral("missing.vantorel"));
    const TProjectOpening opening = OpenProject(path, TProjectAccess::OpenExisting);
    QVERIFY(!opening);
    QVERIFY(opening.ErrorText.contains(path));
    QVERIFY(!QFile::exists(path));
    const TProjectOpening nowhere = OpenProject(FDir.filePath(QStringLiteral("no-such-folder/p.vantorel")));
    QVERIFY(!nowhere);
    QVERIFY2(nowhere.ErrorText.contains(QStringLiteral("folder does not exist")), qPrintable(nowhere.ErrorText));
    // A new project is made under a temporary name and linked into place: nothing else stays.
    QTemporaryDir fresh;
    QVERIFY(OpenProject(fresh.filePath(QStringLiteral("new.vantorel")))->Project);
    QCOMPARE(QDir(fresh.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"new.vantorel"});
}

QTEST_GUILESS_MAIN(TTestProject)
#include "TestProject.moc"
