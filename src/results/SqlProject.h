#pragma once
// A project in a SQL database reached through Qt SQL: the schema, its migrations and every query,
// written once for every database the project can live in. What differs between databases (how a
// write transaction starts, the type of an id column, how an error reads to people) comes from a
// TSqlDialect; opening the database (files, pragmas, servers) is the backend's business
// (SqliteProject.cpp, PostgresProject.cpp).
//
// The schema (version 4):
//   meta(name, value)               application = "vantorel", schema = the version
//   keywords(id, bytes, volume_id)  in grid order by id; bytes as a BLOB (BYTEA), byte for byte
//   profiles(id, name)
//   runs(id, started_at, ended_at, place, host, profile_id, profile_hash, questions_planned,
//        questions_asked, cost_estimate, currency, country, language)   (version 2 added the
//        last two)
//   answers(id, keyword_id, cell, outcome, http_status, reason, text, answered_at, profile_id,
//           run_id, top_results)    top_results (version 4): the first results the answer listed, as
//                                   EncodeTopResults writes them, NULL without; never updated: a later answer is a new
//                                   row; no index beyond its id, so that an answer writes as few pages as it can
//   latest(keyword_id, cell, answer_id)  the newest answer of each cell, kept in the same
//                                   transaction as the answer, so reading the grid is one ordered
//                                   scan instead of a search for the newest of many
//   volumes(id, keyword_id, volume, source, at)   keywords.volume_id names the newest
//   answers_by_cell  index on answers(keyword_id, cell, id) (version 3): the history of one
//                    keyword or cell is a range of it, whatever the project's size; it costs each
//                    answer one more index entry
// Times are milliseconds since 1970 (UTC). Outcomes are stored as TCellOutcome's numbers.

#include "results/ResultStore.h"
#include "util/Result.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

#include <functional>

constexpr int ProjectSchemaVersion = 4;
inline constexpr char ProjectApplicationName[] = "vantorel";

struct TSqlDialect {
    QString BeginWrite;                        // starts a transaction that holds the write lock from its start
    QString IdColumn;                          // an id column numbered by the database
    QString KeyedOptions;                      // after the closing parenthesis of a table with a composite primary key
    QString BlobType = QStringLiteral("BLOB"); // bytes, byte for byte
    QString IntegerType = QStringLiteral("INTEGER"); // 64 bits: times are milliseconds
    QString RealType = QStringLiteral("REAL");       // a double
    // Run first in the transaction that adds keywords, so that two writers' keywords do not
    // interleave in the grid; empty where the write transaction excludes other writers already.
    QStringList LockKeywords;
    // The connection streams the rows of one statement at a time: scans side by side go through
    // cursors of the read's transaction, a slice at a time, so that none is held whole in memory.
    bool OneResultAtATime = false;
    // Starts a read that sees one snapshot for all its statements.
    QString BeginRead = QStringLiteral("BEGIN");
    // Keywords added by one statement: more where every statement is a round trip to a server.
    int KeywordsPerInsert = 1;
    // A statement outside a transaction commits itself, and may write in its WITH: an answer and
    // its cell's latest go in one statement, one round trip to a server.
    bool OneStatementAnswer = false;
    // For people: why a statement failed, from the database's error.
    std::function<QString(const QSqlError& Error)> Explain;
    // Statements run with the schema's creation and each migration, in the same transaction, that
    // mark the database with the version where the database has a place of its own for it.
    std::function<QStringList(int Version)> Stamp;
};

class TSqlProject : public TProject {
public:
    // Takes over the open connection named Connection; Location is what the messages show.
    TSqlProject(QString Connection, QString Location, bool ReadOnly, TSqlDialect Dialect);
    ~TSqlProject() override;
    TSqlProject(const TSqlProject&) = delete;
    TSqlProject& operator=(const TSqlProject&) = delete;

    // --- schema, for the backends ---
    // Creates the tables of the current version in an empty database.
    static TResult<> CreateSchema(QSqlDatabase& Database, const TSqlDialect& Dialect);
    struct TSchema {
        QString Application;
        int Version = 0;
    };
    using TSchemaRead = TResult<TSchema>;
    // The application and version the meta table names.
    static TSchemaRead ReadSchema(QSqlDatabase& Database);
    // Brings a database of an older version (From) up to the current one.
    static TResult<> Migrate(QSqlDatabase& Database, const TSqlDialect& Dialect, int From);

    // --- TResultStore ---
    TResult<> AddKeywords(const QByteArrayList& Keywords) override;
    TRunStart BeginRun(const TStoredRun& Run) override;
    TResult<> RecordAnswer(const TStoredAnswer& Answer) override;
    TResult<> RecordAnswers(const std::vector<TStoredAnswer>& Answers) override;
    TResult<> RecordVolumes(const std::vector<TStoredVolume>& Volumes) override;
    TResult<> EndRun(qint64 Run, qint64 EndedAtMs, qint64 QuestionsAsked) override;

    // --- TProject ---
    QString Location() const override { return FLocation; }
    bool IsReadOnly() const override { return FReadOnly; }
    TResult<> ReadLatest(const std::function<bool(TProjectRow&& Row)>& OnRow) const override;
    TResult<> ReadFresh(const QString& Profile, qint64 SinceMs,
                        const std::function<bool(const TStoredAnswer& Answer)>& OnAnswer) const override;
    TResult<> ReadRuns(const std::function<bool(qint64 Id, const TStoredRun& Run)>& OnRun) const override;
    TResult<>
    ReadRunAnswers(const std::function<bool(qint64 Run, qint64 Recorded, qint64 Answered)>& OnRun) const override;
    TResult<> ReadHistory(const THistoryQuery& Query,
                          const std::function<bool(const TStoredAnswer& Answer)>& OnAnswer) const override;

private:
    QSqlDatabase Database() const;
    // The statement Sql, prepared once: an answer a second must not compile its SQL every time.
    QSqlQuery& Cached(const QString& Sql);
    TResult<> Refused(const QString& What) const;
    TResult<> Failed(const QString& What, const QSqlError& Error) const;
    // Runs Work inside a write transaction, committed when Work succeeds and rolled back otherwise.
    TResult<> InWriteTransaction(const QString& What, const std::function<TResult<>()>& Work);
    // Adds one answer and makes it its cell's latest (inside a write transaction).
    TResult<> AddAnswer(const TStoredAnswer& Answer);
    // The id of Keyword, added at the end of the list when missing (inside a write transaction).
    struct TRowId {
        qint64 Id = 0;
    };
    using TIdRead = TResult<TRowId>;
    TIdRead KeywordId(const QByteArray& Keyword);
    TIdRead ProfileId(const QString& Profile);
    // Every profile's name by id.
    bool ReadProfiles(QHash<qint64, QString>& Names, QSqlError& Error) const;

    QString FConnection;
    QString FLocation;
    bool FReadOnly;
    TSqlDialect FDialect;
    QHash<QString, qint64> FProfileIds;
    QHash<QByteArray, qint64> FKeywordIds; // of keywords recorded lately
    QHash<QString, QSqlQuery> FStatements; // by their SQL
    // The history's statements, prepared once (a tooltip reads one cell's answers each time it shows).
    mutable QHash<QString, QSqlQuery> FHistoryStatements;
};
