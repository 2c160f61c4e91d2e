// Projects on a PostgreSQL server the test starts itself (tests/support/TestPostgres.h): what goes
// in comes back byte for byte, what is not this program's project (or cannot be reached) is
// refused before anything is asked and without showing the password, many vantorel-cli processes
// write one project at once, and a server that stops mid-run stops the run without losing what
// arrived.

#include "LoopbackHttpServer.h"
#include "ProjectFixtures.h"
#include "TestFiles.h"
#include "TestPostgres.h"
#include "results/Project.h"
#include "results/SqlProject.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

struct TCliResult {
    int ExitCode = -1;
    QByteArray Out;
    QByteArray Err;
};

} // namespace

class TTestPostgresProject : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void RoundTripKeepsBytesAndHistory_data();
    void RoundTripKeepsBytesAndHistory();
    void VolumesRunsAndGridOrder();
    void AddressForms_data();
    void AddressForms();
    void RefusedBeforeAnythingIsAsked_data();
    void RefusedBeforeAnythingIsAsked();
    void EightShardsWriteOneProject();
    void ServerStopsMidRun();
    void LatestAnswersOfManyKeywords();

private:
    // A new, empty database for the test; its address.
    QString NewDatabase();
    QString Path(const QString& Name) const { return FFolder->filePath(Name); }
    QStringList Analyze(const QStringList& More) const;
    // Runs every argument list as a vantorel-cli process at once; WhileRunning is called once
    // they have started.
    std::vector<TCliResult> RunAll(const std::vector<QStringList>& Runs, const std::function<void()>& WhileRunning = {},
                                   const QProcessEnvironment* Environment = nullptr);
    TCliResult Run(const QStringList& Arguments, const QProcessEnvironment* Environment = nullptr)
    {
        return RunAll({Arguments}, {}, Environment).front();
    }

    std::unique_ptr<TTestPostgres> FServer;
    std::unique_ptr<QTemporaryDir> FFolder;
    std::unique_ptr<LoopbackHttpServer> FEngine;
    QProcessEnvironment FEnvironment;
    int FDatabases = 0;
};

void TTestPostgresProject::initTestCase()
{
    FServer = std::make_unique<TTestPostgres>();
    if (!FServer->SkipReason().isEmpty()) QSKIP(qPrintable(FServer->SkipReason()));
    QVERIFY2(FServer->Start(), qPrintable(FServer->ErrorText()));
    // The program finds the password where libpq looks: here PGPASSWORD, never an argument.
    qputenv("PGPASSWORD", FServer->Password().toUtf8());
    qputenv("PGPASSFILE", "/nonexistent/pgpass");
}

void TTestPostgresProject::init()
{
    if (!FServer->IsRunning()) QVERIFY2(FServer->Start(), qPrintable(FServer->ErrorText()));
    FFolder = std::make_unique<QTemporaryDir>();
    FEngine = std::make_unique<LoopbackHttpServer>();
    FEngine->SetHandler([](const LoopbackHttpServer::RawRequest& Request) {
        return LoopbackHttpServer::Response::Ok("{\"n\": \"" + QByteArray::number(Request.Target.size() * 7) + "\"}");
    });
    QVERIFY(QDir(FFolder->path()).mkdir("engines"));
    QByteArrayList queries;
    for (const QByteArray column : {"total", "inurl", "inanchor", "intitle", "allintitle", "ads"})
        queries.append("{\"column\": \"" + column + "\", \"url\": \"" + FEngine->Url("/" + column + "?q={keyword}") +
                       "\"}");
    QVERIFY(WriteBytes(Path("engines/fake.json"), "{\"name\": \"fake\", \"title\": \"Fake engine\", "
                                                  "\"keywordEncoding\": \"form\", \"parallel\": 4, "
                                                  "\"count\": {\"json\": \"/n\"}, \"queries\": [" +
                                                      queries.join(", ") + "]}"));
    FEnvironment = QProcessEnvironment::systemEnvironment();
    FEnvironment.insert("XDG_DATA_HOME", Path("data"));
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY"})
        FEnvironment.remove(QString::fromLatin1(name));
}

void TTestPostgresProject::cleanup()
{
    FServer->CloseConnections();
    FEngine.reset();
    FFolder.reset();
}

QString TTestPostgresProject::NewDatabase()
{
    const QString name = QStringLiteral("project_%1").arg(++FDatabases);
    if (!FServer->CreateDatabase(name)) QTest::qFail("cannot create a database", __FILE__, __LINE__);
    return FServer->Address(name);
}

QStringList TTestPostgresProject::Analyze(const QStringList& More) const
{
    return QStringList{"analyze", "--engines-dir", Path("engines"), "--engine", "fake", "--delay", "0", "--long-delay",
                       "0"} +
           More;
}

std::vector<TCliResult> TTestPostgresProject::RunAll(const std::vector<QStringList>& Runs,
                                                     const std::function<void()>& WhileRunning,
                                                     const QProcessEnvironment* Environment)
{
    std::vector<std::unique_ptr<QProcess>> processes;
    for (const QStringList& arguments : Runs) {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(Environment ? *Environment : FEnvironment);
        process->setWorkingDirectory(FFolder->path());
        process->start(QStringLiteral(VANTOREL_CLI), arguments);
        process->closeWriteChannel();
        processes.push_back(std::move(process));
    }
    if (WhileRunning) WhileRunning();
    QElapsedTimer waited;
    waited.start();
    const auto running = [&] {
        return std::any_of(processes.begin(), processes.end(),
                           [](const auto& Process) { return Process->state() != QProcess::NotRunning; });
    };
    while (running() && waited.elapsed() < 180000) QTest::qWait(20);
    std::vector<TCliResult> results;
    for (auto& process : processes) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished();
        }
        results.push_back({process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1,
                           process->readAllStandardOutput(), process->readAllStandardError()});
    }
    return results;
}

void TTestPostgresProject::RoundTripKeepsBytesAndHistory_data()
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
    QTest::newRow("no count, zero") << QByteArray("ads") << int(TCellOutcome::NoCount) << QByteArray("0") << QString()
                                    << 200;
    QTest::newRow("blocked") << QByteArray("k") << int(TCellOutcome::Blocked) << QByteArray()
                             << QStringLiteral("HTTP 429") << 429;
    QTest::newRow("failed") << QByteArray("k") << int(TCellOutcome::Failed) << QByteArray()
                            << QStringLiteral("no count in the answer") << 200;
    QTest::newRow("stopped") << QByteArray("k") << int(TCellOutcome::Stopped) << QByteArray()
                             << QStringLiteral("Not asked: the run was interrupted.") << 0;
    QTest::newRow("NUL and line breaks") << QByteArray("a\0b\r\nc\n", 7) << int(TCellOutcome::Counted)
                                         << QByteArray("1\0002", 3) << QString() << 200;
    QTest::newRow("quotes, backslashes and a formula")
        << QByteArray("=HYPERLINK(\"x\";'y') \\x00 \\\\") << int(TCellOutcome::Failed) << QByteArray()
        << QStringLiteral("'; DROP TABLE answers; --") << 500;
    QTest::newRow("invalid UTF-8") << QByteArray("caf\xe9 \xff\xfe\x80") << int(TCellOutcome::Counted)
                                   << QByteArray("\x80\x81") << QString() << 200;
    QTest::newRow("every byte") <<
        [] {
            QByteArray all;
            for (int b = 0; b < 256; ++b) all.append(char(b));
            return all;
        }() << int(TCellOutcome::Counted)
                                << QByteArray("7") << QString() << 200;
}

// Every outcome and odd bytes come back as they went in, from a second connection, and a later
// answer is a new record beside the first.
void TTestPostgresProject::RoundTripKeepsBytesAndHistory()
{
    QFETCH(QByteArray, keyword);
    QFETCH(int, outcome);
    QFETCH(QByteArray, text);
    QFETCH(QString, reason);
    QFETCH(int, status);
    const QString address = NewDatabase();
    {
        TProjectOpening opening = OpenProject(address);
        QVERIFY2(opening, qPrintable(opening.ErrorText));
        QCOMPARE(opening->Project->Location(), address);
        QVERIFY(!opening->Project->IsReadOnly());
        TProject& project = *opening->Project;
        QVERIFY(project.AddKeywords({keyword, "second"}));
        const TRunStart run =
            project.BeginRun({1000, 0, "command line", "host", "fake", "ab12", 12, 0, 1.25, "USD", "", ""});
        QVERIFY2(run, qPrintable(run.ErrorText));
        QVERIFY(project.RecordAnswer(Answer(keyword, 2, TCellOutcome::Counted, "1", 1000, "fake", run->Run)));
        QVERIFY(project.RecordAnswer(
            Answer(keyword, 2, TCellOutcome(outcome), text, 1'000'000'000'000LL, "other", run->Run, reason, status)));
        QVERIFY(project.EndRun(run->Run, 2000, 2));
    }
    TProjectOpening again = OpenProject(address, TProjectAccess::OpenExisting);
    QVERIFY2(again, qPrintable(again.ErrorText));
    const std::vector<TProjectRow> rows = ReadRows(*again->Project);
    QCOMPARE(rows.size(), size_t(2));
    QCOMPARE(rows[0].Keyword, keyword);
    QCOMPARE(rows[1].Keyword, QByteArray("second"));
    const std::optional<TStoredAnswer>& latest = rows[0].Latest[2];
    QVERIFY(latest);
    QCOMPARE(int(latest->Result.Outcome), outcome);
    QCOMPARE(latest->Text, text.isNull() ? QByteArray("") : text);
    QCOMPARE(latest->Result.Reason, reason.isNull() ? QStringLiteral("") : reason);
    QCOMPARE(latest->Result.HttpStatus, status);
    QCOMPARE(latest->AnsweredAtMs, qint64(1'000'000'000'000));
    QCOMPARE(latest->Profile, QStringLiteral("other"));
    QCOMPARE(FServer->Value(address.section('/', -1), "SELECT count(*) FROM answers").toInt(), 2);
    std::vector<TStoredRun> runs;
    QVERIFY(again->Project->ReadRuns([&](qint64, const TStoredRun& Run) { return runs.push_back(Run), true; }));
    QCOMPARE(runs.size(), size_t(1));
    QCOMPARE(runs[0].QuestionsAsked, qint64(2));
    QCOMPARE(runs[0].EndedAtMs, qint64(2000));
    QVERIFY(runs[0].CostEstimate);
    QCOMPARE(*runs[0].CostEstimate, 1.25);
    // --fresh-days finds the latest counted answer of its own profile only.
    int fresh = 0;
    QVERIFY(again->Project->ReadFresh("other", 0, [&](const TStoredAnswer&) { return ++fresh, true; }));
    const bool answered = outcome == int(TCellOutcome::Counted) || outcome == int(TCellOutcome::NoCount);
    QCOMPARE(fresh, answered ? 1 : 0);
}

// Volumes with their source, times beyond 32 bits, the migration from the first version, and two
// writers adding keywords at once: each writer's keywords stay together in the grid.
void TTestPostgresProject::VolumesRunsAndGridOrder()
{
    const QString address = NewDatabase();
    TProjectOpening first = OpenProject(address);
    TProjectOpening second = OpenProject(address);
    QVERIFY2(first && second, qPrintable(first.ErrorText + second.ErrorText));
    QByteArrayList mine, theirs;
    for (int i = 0; i < 500; ++i) {
        mine << "mine " + QByteArray::number(i);
        theirs << "theirs " + QByteArray::number(i);
    }
    QVERIFY(first->Project->AddKeywords(mine));
    QVERIFY(second->Project->AddKeywords(theirs + mine));
    QVERIFY(second->Project->RecordVolumes({{"theirs 3", 9'000'000'000LL, "volumes.csv", 1'700'000'000'000LL}}));
    const std::vector<TProjectRow> rows = ReadRows(*first->Project);
    QCOMPARE(rows.size(), size_t(1000));
    for (int i = 0; i < 500; ++i) {
        QCOMPARE(rows[size_t(i)].Keyword, mine[i]);
        QCOMPARE(rows[size_t(500 + i)].Keyword, theirs[i]);
    }
    QVERIFY(rows[503].Volume);
    QCOMPARE(rows[503].Volume->Volume, int64_t(9'000'000'000LL));
    QCOMPARE(rows[503].Volume->Source, QStringLiteral("volumes.csv"));
    QCOMPARE(rows[503].Volume->AtMs, qint64(1'700'000'000'000LL));
    first->Project.reset();
    second->Project.reset();

    // A database of the first version (runs without country and language) is brought up to date.
    const QString old = QStringLiteral("project_old");
    QVERIFY(FServer->CreateDatabase(old));
    QVERIFY(OpenProject(FServer->Address(old)));
    QVERIFY(FServer->Exec(old, "ALTER TABLE runs DROP COLUMN country"));
    QVERIFY(FServer->Exec(old, "ALTER TABLE runs DROP COLUMN language"));
    QVERIFY(FServer->Exec(old, "UPDATE meta SET value = '1' WHERE name = 'schema'"));
    TProjectOpening migrated = OpenProject(FServer->Address(old));
    QVERIFY2(migrated, qPrintable(migrated.ErrorText));
    TStoredRun run{1, 0, "window", "h", "fake", "", 0, 0, std::nullopt, "", "DE", "de"};
    QVERIFY(migrated->Project->BeginRun(run));
    QCOMPARE(FServer->Value(old, "SELECT value FROM meta WHERE name = 'schema'").toString(),
             QString::number(ProjectSchemaVersion));
    QCOMPARE(FServer->Value(old, "SELECT country FROM runs").toString(), QStringLiteral("DE"));
}

void TTestPostgresProject::AddressForms_data()
{
    QTest::addColumn<QString>("form");  // %1 the port, %2 the database
    QTest::addColumn<QString>("error"); // in the message; empty when it opens
    QTest::newRow("postgresql://") << "postgresql://vantorel@127.0.0.1:%1/%2"
                                   << "";
    QTest::newRow("postgres://") << "postgres://vantorel@127.0.0.1:%1/%2"
                                 << "";
    QTest::newRow("with sslmode") << "postgresql://vantorel@127.0.0.1:%1/%2?sslmode=disable"
                                  << "";
    QTest::newRow("no user: the login name") << "postgresql://127.0.0.1:%1/%2"
                                             << "the user of your login name";
    QTest::newRow("no database") << "postgresql://vantorel@127.0.0.1:%1/"
                                 << "names no database";
    QTest::newRow("an option not passed on") << "postgresql://vantorel@127.0.0.1:%1/%2?host=/tmp"
                                             << "does not pass on";
}

// The address forms taken, and the shown location of each (the address as given, never more).
void TTestPostgresProject::AddressForms()
{
    QFETCH(QString, form);
    QFETCH(QString, error);
    const QString database = NewDatabase().section('/', -1);
    const QString address = QString(form).replace("%1", QString::number(FServer->Port())).replace("%2", database);
    const QString user = qEnvironmentVariable("USER");
    if (error.contains("login name") && user == QLatin1String(TTestPostgres::User))
        QSKIP("the login name is the server's user");
    const TProjectOpening opening = OpenProject(address);
    if (error.isEmpty()) {
        QVERIFY2(opening, qPrintable(opening.ErrorText));
        QCOMPARE(opening->Project->Location(), address);
    } else {
        QVERIFY(!opening);
        QVERIFY2(opening.ErrorText.contains(error), qPrintable(opening.ErrorText));
        QVERIFY2(!opening.ErrorText.contains(FServer->Password()), qPrintable(opening.ErrorText));
    }
}

void TTestPostgresProject::RefusedBeforeAnythingIsAsked_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("expected"); // in the message
    QTest::newRow("wrong password") << "wrong password"
                                    << "refused the password";
    QTest::newRow("no password") << "no password"
                                 << "~/.pgpass";
    QTest::newRow("unknown database") << "unknown database"
                                      << "no database \"nowhere\"";
    QTest::newRow("another program's database") << "other program"
                                                << "another program";
    QTest::newRow("a newer schema") << "newer"
                                    << "newer version";
    QTest::newRow("a password in the address") << "password in address"
                                               << "~/.pgpass";
    QTest::newRow("a password as an option") << "password option"
                                             << "PGPASSWORD";
    QTest::newRow("nobody listening") << "no server"
                                      << "could not be reached";
}

// Each case is refused by OpenProject and by vantorel-cli before a question goes out (exit 1),
// with a message naming the cause; no output holds a password, and the database is unchanged.
void TTestPostgresProject::RefusedBeforeAnythingIsAsked()
{
    QFETCH(QString, kind);
    QFETCH(QString, expected);
    QProcessEnvironment environment = FEnvironment;
    const QString wrongPassword = QStringLiteral("wrong-%1").arg(FServer->Password());
    QString address = NewDatabase();
    const QString database = address.section('/', -1);
    QString untouched; // a statement whose answer must stay the same
    if (kind == "wrong password") {
        environment.insert("PGPASSWORD", wrongPassword);
    } else if (kind == "no password") {
        environment.remove("PGPASSWORD");
    } else if (kind == "unknown database") {
        address = FServer->Address("nowhere");
    } else if (kind == "other program") {
        QVERIFY(FServer->Exec(database, "CREATE TABLE invoices (id INTEGER, total NUMERIC)"));
        QVERIFY(FServer->Exec(database, "CREATE TABLE meta (name TEXT, value TEXT)"));
        QVERIFY(FServer->Exec(database, "INSERT INTO meta VALUES ('application', 'ledger'), ('schema', '1')"));
        untouched = "SELECT string_agg(table_name, ',' ORDER BY table_name) FROM information_schema.tables "
                    "WHERE table_schema = 'public'";
    } else if (kind == "newer") {
        QVERIFY(OpenProject(address));
        QVERIFY(FServer->Exec(database, "UPDATE meta SET value = '99' WHERE name = 'schema'"));
        untouched = "SELECT value FROM meta WHERE name = 'schema'";
    } else if (kind == "password in address") {
        address.replace("vantorel@", "vantorel:" + wrongPassword + "@");
    } else if (kind == "password option") {
        address += "?password=" + wrongPassword;
    } else if (kind == "no server") {
        address = QStringLiteral("postgresql://vantorel@127.0.0.1:1/%1").arg(database);
    }
    const QVariant before = untouched.isEmpty() ? QVariant() : FServer->Value(database, untouched);
    FServer->CloseConnections();

    const auto noPassword = [&](const QByteArray& Output) {
        return !Output.contains(FServer->Password().toUtf8()) && !Output.contains(wrongPassword.toUtf8());
    };
    if (kind != "wrong password" && kind != "no password") {
        const TProjectOpening opening = OpenProject(address);
        QVERIFY(!opening);
        QVERIFY2(opening.ErrorText.contains(expected), qPrintable(opening.ErrorText));
        QVERIFY2(noPassword(opening.ErrorText.toUtf8()), "the message shows a password");
    }
    QVERIFY(WriteBytes(Path("keywords.txt"), "blue widget\nred widget\n"));
    const TCliResult result =
        Run(Analyze({"--project", address, "-o", Path("out.csv"), Path("keywords.txt")}), &environment);
    QCOMPARE(result.ExitCode, 1);
    QVERIFY2(result.Err.contains(expected.toUtf8()), result.Err.constData());
    QVERIFY2(noPassword(result.Out + result.Err), "the command line shows a password");
    QCOMPARE(FEngine->Requests().size(), 0);
    QVERIFY(!QFile::exists(Path("out.csv")));
    if (!untouched.isEmpty()) QCOMPARE(FServer->Value(database, untouched), before);
}

// 8 machines' shards write one project at once, and a second run of one shard beside them: every
// keyword once, in one block per shard, every answer of every run recorded once.
void TTestPostgresProject::EightShardsWriteOneProject()
{
    constexpr int Keywords = 800;
    constexpr int Shards = 8;
    QByteArrayList lines;
    for (int i = 0; i < Keywords; ++i) lines << "keyword " + QByteArray::number(i);
    QVERIFY(WriteBytes(Path("keywords.txt"), lines.join('\n') + '\n'));
    const QString address = NewDatabase();
    std::vector<QStringList> runs;
    for (int shard = 0; shard < Shards; ++shard)
        runs.push_back(Analyze({"--shard", QStringLiteral("%1/%2").arg(shard).arg(Shards), "--project", address, "-o",
                                Path(QStringLiteral("shard%1.csv").arg(shard)), Path("keywords.txt")}));
    runs.push_back(Analyze({"--shard", QStringLiteral("3/%1").arg(Shards), "--project", address, "-o",
                            Path("shard3-again.csv"), Path("keywords.txt")}));
    const std::vector<TCliResult> results = RunAll(runs);
    for (const TCliResult& result : results) QVERIFY2(result.ExitCode == 0, result.Err.constData());
    QCOMPARE(FEngine->Requests().size(), (Keywords + Keywords / Shards) * 6);

    const QString database = address.section('/', -1);
    QCOMPARE(FServer->Value(database, "SELECT count(*) FROM keywords").toInt(), Keywords);
    QCOMPARE(FServer->Value(database, "SELECT count(*) FROM answers").toInt(), (Keywords + Keywords / Shards) * 6);
    // No answer twice within a run.
    QCOMPARE(FServer
                 ->Value(database, "SELECT count(*) FROM (SELECT keyword_id, cell, run_id FROM answers "
                                   "GROUP BY keyword_id, cell, run_id HAVING count(*) > 1) d")
                 .toInt(),
             0);
    QCOMPARE(FServer
                 ->Value(database, "SELECT count(*) FROM runs WHERE questions_asked = ended_at * 0 + " +
                                       QString::number(Keywords / Shards * 6))
                 .toInt(),
             Shards + 1);
    const TProjectOpening opening = OpenProject(address, TProjectAccess::OpenExisting);
    QVERIFY2(opening, qPrintable(opening.ErrorText));
    const std::vector<TProjectRow> rows = ReadRows(*opening->Project);
    QCOMPARE(rows.size(), size_t(Keywords));
    QSet<QByteArray> seen;
    int blocks = 0;
    int previousShard = -1;
    for (const TProjectRow& row : rows) {
        seen.insert(row.Keyword);
        const int shard = row.Keyword.mid(8).toInt() % Shards;
        if (shard != previousShard) ++blocks;
        previousShard = shard;
        for (const auto& cell : row.Latest) QVERIFY(cell && cell->Result.Outcome == TCellOutcome::Counted);
    }
    QCOMPARE(seen.size(), Keywords);
    QCOMPARE(blocks, Shards); // each shard's keywords in one block, in the file's order
}

// The server stops while a run records: the run stops asking at once with exit 1 and a message,
// -o keeps the answers that arrived, and after a restart --fresh-days asks only the rest.
void TTestPostgresProject::ServerStopsMidRun()
{
    constexpr int Keywords = 400;
    QByteArrayList lines;
    for (int i = 0; i < Keywords; ++i) lines << "keyword " + QByteArray::number(i);
    QVERIFY(WriteBytes(Path("keywords.txt"), lines.join('\n') + '\n'));
    FEngine->SetHandler([](const LoopbackHttpServer::RawRequest& Request) {
        QThread::msleep(2);
        return LoopbackHttpServer::Response::Ok("{\"n\": \"" + QByteArray::number(Request.Target.size() * 7) + "\"}");
    });
    const QString address = NewDatabase();
    FServer->CloseConnections();
    qsizetype askedWhenStopped = 0;
    const TCliResult first =
        RunAll({Analyze({"--project", address, "-o", Path("first.csv"), "--status-columns", Path("keywords.txt")})},
               [&] {
                   QTRY_VERIFY_WITH_TIMEOUT(FEngine->Requests().size() >= 300, 60000);
                   QVERIFY(FServer->Stop());
                   askedWhenStopped = FEngine->Requests().size();
               })
            .front();
    QCOMPARE(first.ExitCode, 1);
    QVERIFY2(first.Err.contains("connection to the database server was lost"), first.Err.constData());
    // At once: at most the questions already on the wire (parallel 4) after the server went.
    QVERIFY2(FEngine->Requests().size() <= askedWhenStopped + 8,
             qPrintable(QStringLiteral("%1 asked after the stop").arg(FEngine->Requests().size() - askedWhenStopped)));
    const QByteArray written = ReadBytes(Path("first.csv"));
    const qsizetype countedInOutput = written.count("\"counted\"");
    QVERIFY2(countedInOutput >= 300 - 4, written.left(300).constData());

    QVERIFY2(FServer->Start(), qPrintable(FServer->ErrorText()));
    const int recorded = FServer->Value(address.section('/', -1), "SELECT count(*) FROM latest").toInt();
    QVERIFY(recorded > 0 && recorded < Keywords * 6);
    QVERIFY2(countedInOutput >= recorded, qPrintable(QStringLiteral("%1 in -o, %2 in the project")
                                                         .arg(countedInOutput)
                                                         .arg(recorded))); // what the project has, -o has too
    FServer->CloseConnections();
    FEngine->ClearRequests();
    const TCliResult second =
        Run(Analyze({"--project", address, "--fresh-days", "30", "-o", Path("second.csv"), Path("keywords.txt")}));
    QCOMPARE(second.ExitCode, 0);
    QCOMPARE(FEngine->Requests().size(), Keywords * 6 - recorded);
}

// More keywords and answers than one slice of a read holds, read back in grid order with each
// keyword's own answers, while another connection writes meanwhile: the read sees one moment.
void TTestPostgresProject::LatestAnswersOfManyKeywords()
{
    const QString address = NewDatabase();
    TProjectOpening opened = OpenProject(address);
    QVERIFY2(opened, qPrintable(opened.ErrorText));
    TProject& project = *opened->Project;
    constexpr int Keywords = 5000;
    QByteArrayList keywords;
    for (int i = 0; i < Keywords; ++i) keywords.append("kw " + QByteArray::number(Keywords - i)); // not sorted by name
    QVERIFY(project.AddKeywords(keywords));
    const TRunStart run = project.BeginRun({});
    QVERIFY2(run, qPrintable(run.ErrorText));
    std::vector<TStoredAnswer> answers;
    for (int i = 0; i < Keywords; ++i) {
        answers.push_back(
            Answer(keywords[i], 5, TCellOutcome::Counted, QByteArray::number(i), 1000 + i, "p", run->Run));
        if (i % 2 == 0)
            answers.push_back(Answer(keywords[i], 0, TCellOutcome::Blocked, {}, 1000 + i, "p", run->Run, "slow", 429));
    }
    QVERIFY(project.RecordAnswers(answers));

    TProjectOpening other = OpenProject(address);
    QVERIFY2(other, qPrintable(other.ErrorText));
    int read = 0;
    bool wroteMeanwhile = false;
    const TResult<> done = project.ReadLatest([&](TProjectRow&& Row) {
        if (read == 10) // the other writer's keyword and answer come after this read has begun
            wroteMeanwhile =
                other->Project->AddKeywords({"late"}) &&
                other->Project->RecordAnswer(Answer(keywords[0], 5, TCellOutcome::Counted, "late", 9, "p", run->Run));
        if (Row.Keyword != keywords.value(read)) {
            qWarning("row %d is %s", read, Row.Keyword.constData());
            return false;
        }
        const bool even = read % 2 == 0;
        if (!Row.Latest[5] || Row.Latest[5]->Text != QByteArray::number(read) || bool(Row.Latest[0]) != even ||
            (even && Row.Latest[0]->Result.HttpStatus != 429) || Row.Latest[1])
            return false;
        ++read;
        return true;
    });
    QVERIFY2(done, qPrintable(done.ErrorText));
    QVERIFY(wroteMeanwhile);
    QCOMPARE(read, Keywords);
    const std::vector<TProjectRow> after = ReadRows(project);
    QCOMPARE(int(after.size()), Keywords + 1);
    QCOMPARE(after.front().Latest[5]->Text, QByteArray("late"));
}

QTEST_GUILESS_MAIN(TTestPostgresProject)
#include "TestPostgresProject.moc"
