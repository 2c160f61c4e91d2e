#include "results/SqlProject.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <algorithm>
#include <utility>

namespace {

constexpr qsizetype KeywordIdCacheSize = 100000;

// The outcome numbers are the file's, not only the program's: they must never move.
static_assert(int(TCellOutcome::NotAsked) == 0 && int(TCellOutcome::Counted) == 1 && int(TCellOutcome::NoCount) == 2 &&
              int(TCellOutcome::Blocked) == 3 && int(TCellOutcome::Failed) == 4 && int(TCellOutcome::Stopped) == 5);

QString AnswersByCellIndex()
{
    // IF NOT EXISTS: a database copied or repaired by hand may hold it already.
    return QStringLiteral("CREATE INDEX IF NOT EXISTS answers_by_cell ON answers (keyword_id, cell, id)");
}

QStringList SchemaStatements(const TSqlDialect& Dialect)
{
    const QString id = Dialect.IdColumn;
    const QString blob = Dialect.BlobType;
    const QString integer = Dialect.IntegerType;
    const QString real = Dialect.RealType;
    return {
        QStringLiteral("CREATE TABLE meta (name TEXT PRIMARY KEY, value TEXT NOT NULL)"),
        QStringLiteral("CREATE TABLE keywords (id %1, bytes %2 NOT NULL UNIQUE, volume_id %3)").arg(id, blob, integer),
        QStringLiteral("CREATE TABLE profiles (id %1, name TEXT NOT NULL UNIQUE)").arg(id),
        QStringLiteral("CREATE TABLE runs (id %1, started_at %2 NOT NULL, ended_at %2 NOT NULL, "
                       "place TEXT NOT NULL, host TEXT NOT NULL, profile_id %2 NOT NULL, "
                       "profile_hash TEXT NOT NULL, questions_planned %2 NOT NULL, "
                       "questions_asked %2 NOT NULL, cost_estimate %3, currency TEXT NOT NULL, "
                       "country TEXT NOT NULL DEFAULT '', language TEXT NOT NULL DEFAULT '')")
            .arg(id, integer, real),
        QStringLiteral("CREATE TABLE answers (id %1, keyword_id %2 NOT NULL, cell %2 NOT NULL, "
                       "outcome %2 NOT NULL, http_status %2 NOT NULL, reason %3 NOT NULL, "
                       "text %3 NOT NULL, answered_at %2 NOT NULL, profile_id %2 NOT NULL, "
                       "run_id %2 NOT NULL, top_results %3)")
            .arg(id, integer, blob),
        QStringLiteral("CREATE TABLE latest (keyword_id %2 NOT NULL, cell %2 NOT NULL, "
                       "answer_id %2 NOT NULL, PRIMARY KEY (keyword_id, cell)) %1")
            .arg(Dialect.KeyedOptions, integer),
        QStringLiteral("CREATE TABLE volumes (id %1, keyword_id %2 NOT NULL, volume %2 NOT NULL, "
                       "source TEXT NOT NULL, at %2 NOT NULL)")
            .arg(id, integer),
        AnswersByCellIndex(),
        QStringLiteral("INSERT INTO meta (name, value) VALUES ('application', '%1')")
            .arg(QLatin1String(ProjectApplicationName)),
        QStringLiteral("INSERT INTO meta (name, value) VALUES ('schema', '%1')").arg(ProjectSchemaVersion),
    };
}

// A prepared statement of the connection; ok() says whether it could be prepared.
QSqlQuery Prepared(const QSqlDatabase& Database, const QString& Sql)
{
    QSqlQuery query(Database);
    query.setForwardOnly(true);
    query.prepare(Sql);
    return query;
}

QString ReasonText(const QByteArray& Bytes) { return QString::fromUtf8(Bytes); }

// Text for a TEXT column that takes no NULL: Qt binds a null QString as NULL.
QString Text(const QString& Value) { return Value.isNull() ? QStringLiteral("") : Value; }

// Bytes for a BLOB column that takes no NULL: Qt binds a null QByteArray as NULL.
QByteArray Blob(const QByteArray& Bytes) { return Bytes.isNull() ? QByteArray("") : Bytes; }

} // namespace

TSqlProject::TSqlProject(QString Connection, QString Location, bool ReadOnly, TSqlDialect Dialect)
    : FConnection(std::move(Connection)), FLocation(std::move(Location)), FReadOnly(ReadOnly),
      FDialect(std::move(Dialect))
{
}

TSqlProject::~TSqlProject()
{
    FStatements.clear(); // every statement goes before its connection
    FHistoryStatements.clear();
    {
        QSqlDatabase database = QSqlDatabase::database(FConnection, false);
        database.close();
    }
    QSqlDatabase::removeDatabase(FConnection);
}

QSqlDatabase TSqlProject::Database() const { return QSqlDatabase::database(FConnection, false); }

QSqlQuery& TSqlProject::Cached(const QString& Sql)
{
    auto known = FStatements.find(Sql);
    if (known == FStatements.end()) known = FStatements.insert(Sql, Prepared(Database(), Sql));
    return *known;
}

TResult<> TSqlProject::CreateSchema(QSqlDatabase& Database, const TSqlDialect& Dialect)
{
    QSqlQuery query(Database);
    if (!query.exec(Dialect.BeginWrite)) return TResult<>::Failure(Dialect.Explain(query.lastError()));
    QStringList statements = SchemaStatements(Dialect);
    if (Dialect.Stamp) statements << Dialect.Stamp(ProjectSchemaVersion);
    for (const QString& statement : statements) {
        if (query.exec(statement)) continue;
        const QString why = Dialect.Explain(query.lastError());
        query.exec(QStringLiteral("ROLLBACK"));
        return TResult<>::Failure(why);
    }
    if (!query.exec(QStringLiteral("COMMIT"))) return TResult<>::Failure(Dialect.Explain(query.lastError()));
    return TResult<>::Success();
}

TSqlProject::TSchemaRead TSqlProject::ReadSchema(QSqlDatabase& Database)
{
    TSchemaRead read;
    QSqlQuery query(Database);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT name, value FROM meta WHERE name IN ('application', 'schema')"))) {
        read.ErrorText = query.lastError().text();
        return read;
    }
    while (query.next()) {
        if (query.value(0).toString() == QLatin1String("application"))
            read->Application = query.value(1).toString();
        else
            read->Version = query.value(1).toInt();
    }
    read.Ok = true;
    return read;
}

TResult<> TSqlProject::Migrate(QSqlDatabase& Database, const TSqlDialect& Dialect, int From)
{
    QSqlQuery query(Database);
    if (!query.exec(Dialect.BeginWrite)) return TResult<>::Failure(Dialect.Explain(query.lastError()));
    // Another program may have migrated it since the caller looked.
    TSchemaRead now = ReadSchema(Database);
    const int version = now ? now->Version : From;
    QStringList steps;
    if (version < 2) {
        // Version 2: where a run asked from (the profile's country and language).
        steps << QStringLiteral("ALTER TABLE runs ADD COLUMN country TEXT NOT NULL DEFAULT ''")
              << QStringLiteral("ALTER TABLE runs ADD COLUMN language TEXT NOT NULL DEFAULT ''");
    }
    if (version < 3) {
        // Version 3: the history of one keyword or cell read as a range instead of a scan.
        steps << AnswersByCellIndex();
    }
    // Version 4: the first results of a plain question's answer, kept with it. A database copied or
    // repaired by hand may hold the column already.
    if (version < 4 && !Database.record(QStringLiteral("answers")).contains(QStringLiteral("top_results")))
        steps << QStringLiteral("ALTER TABLE answers ADD COLUMN top_results %1").arg(Dialect.BlobType);
    steps << QStringLiteral("UPDATE meta SET value = '%1' WHERE name = 'schema'").arg(ProjectSchemaVersion);
    if (Dialect.Stamp) steps << Dialect.Stamp(ProjectSchemaVersion);
    for (const QString& step : steps) {
        if (query.exec(step)) continue;
        const QString why = Dialect.Explain(query.lastError());
        query.exec(QStringLiteral("ROLLBACK"));
        return TResult<>::Failure(why);
    }
    if (!query.exec(QStringLiteral("COMMIT"))) return TResult<>::Failure(Dialect.Explain(query.lastError()));
    return TResult<>::Success();
}

TResult<> TSqlProject::Refused(const QString& What) const
{
    return TResult<>::Failure(QStringLiteral("Could not %1 in the project \"%2\": it is open for reading only, so "
                                             "answers cannot be recorded there.")
                                  .arg(What, FLocation));
}

TResult<> TSqlProject::Failed(const QString& What, const QSqlError& Error) const
{
    return TResult<>::Failure(
        QStringLiteral("Could not %1 in the project \"%2\": %3. What was recorded before is kept.")
            .arg(What, FLocation, FDialect.Explain(Error)));
}

TResult<> TSqlProject::InWriteTransaction(const QString& What, const std::function<TResult<>()>& Work)
{
    if (FReadOnly) return Refused(What);
    // Not prepared: a database server prepares only statements that read or write rows.
    QSqlQuery control(Database());
    if (!control.exec(FDialect.BeginWrite)) return Failed(What, control.lastError());
    TResult<> done = Work();
    if (done && control.exec(QStringLiteral("COMMIT"))) return done;
    if (done) done = Failed(What, control.lastError());
    control.exec(QStringLiteral("ROLLBACK"));
    // A keyword or profile added in the transaction is gone again.
    FProfileIds.clear();
    FKeywordIds.clear();
    return done;
}

TSqlProject::TIdRead TSqlProject::KeywordId(const QByteArray& Keyword)
{
    TIdRead read;
    if (const auto known = FKeywordIds.constFind(Keyword); known != FKeywordIds.constEnd()) {
        read->Id = *known;
        read.Ok = true;
        return read;
    }
    // The ids of the keywords a run answers, up to a bound, so that an answer costs no search.
    if (FKeywordIds.size() >= KeywordIdCacheSize) FKeywordIds.clear();
    QSqlQuery& find = Cached(QStringLiteral("SELECT id FROM keywords WHERE bytes = ?"));
    find.bindValue(0, Blob(Keyword));
    if (find.exec() && find.next()) {
        read->Id = find.value(0).toLongLong();
        read.Ok = true;
        find.finish();
        FKeywordIds.insert(Keyword, read->Id);
        return read;
    }
    if (find.lastError().isValid()) {
        read.ErrorText = FDialect.Explain(find.lastError());
        return read;
    }
    find.finish();
    // Another writer of a database server may add the same keyword meanwhile: the insert then does
    // nothing (once that writer commits) and the keyword's id is looked up again.
    QSqlQuery& add = Cached(QStringLiteral("INSERT INTO keywords (bytes) VALUES (?) ON CONFLICT (bytes) DO NOTHING"));
    add.bindValue(0, Blob(Keyword));
    if (!add.exec()) {
        read.ErrorText = FDialect.Explain(add.lastError());
        return read;
    }
    add.finish();
    find.bindValue(0, Blob(Keyword));
    if (!find.exec() || !find.next()) {
        read.ErrorText = FDialect.Explain(find.lastError());
        return read;
    }
    read->Id = find.value(0).toLongLong();
    find.finish();
    read.Ok = true;
    FKeywordIds.insert(Keyword, read->Id);
    return read;
}

TSqlProject::TIdRead TSqlProject::ProfileId(const QString& Profile)
{
    TIdRead read;
    if (const auto known = FProfileIds.constFind(Profile); known != FProfileIds.constEnd()) {
        read->Id = *known;
        read.Ok = true;
        return read;
    }
    const QSqlDatabase database = Database();
    QSqlQuery add =
        Prepared(database, QStringLiteral("INSERT INTO profiles (name) VALUES (?) ON CONFLICT (name) DO NOTHING"));
    add.addBindValue(Text(Profile));
    QSqlQuery find = Prepared(database, QStringLiteral("SELECT id FROM profiles WHERE name = ?"));
    find.addBindValue(Text(Profile));
    if (!add.exec() || !find.exec() || !find.next()) {
        read.ErrorText = FDialect.Explain(add.lastError().isValid() ? add.lastError() : find.lastError());
        return read;
    }
    read->Id = find.value(0).toLongLong();
    read.Ok = true;
    FProfileIds.insert(Profile, read->Id);
    return read;
}

TResult<> TSqlProject::AddKeywords(const QByteArrayList& Keywords)
{
    return InWriteTransaction(QStringLiteral("add the keywords"), [&]() -> TResult<> {
        // Each writer's keywords stay together in the grid, whoever adds keywords at the same time.
        for (const QString& statement : FDialect.LockKeywords) {
            QSqlQuery lock(Database());
            if (!lock.exec(statement)) return Failed(QStringLiteral("add the keywords"), lock.lastError());
        }
        // Many rows a statement where each statement is a round trip to a server; the rows of
        // one statement are numbered in their order.
        const qsizetype perStatement = std::max(1, FDialect.KeywordsPerInsert);
        const auto statementFor = [](qsizetype Rows) {
            QStringList values;
            values.reserve(Rows);
            for (qsizetype row = 0; row < Rows; ++row) values.append(QStringLiteral("(?)"));
            return QStringLiteral("INSERT INTO keywords (bytes) VALUES %1 ON CONFLICT (bytes) DO NOTHING")
                .arg(values.join(QLatin1Char(',')));
        };
        QSqlQuery full = Prepared(Database(), statementFor(std::min(perStatement, Keywords.size())));
        for (qsizetype first = 0; first < Keywords.size(); first += perStatement) {
            const qsizetype rows = std::min(perStatement, Keywords.size() - first);
            QSqlQuery rest;
            if (rows < perStatement && first > 0) rest = Prepared(Database(), statementFor(rows));
            QSqlQuery& add = rows < perStatement && first > 0 ? rest : full;
            for (qsizetype row = 0; row < rows; ++row) add.bindValue(int(row), Blob(Keywords[first + row]));
            if (!add.exec()) return Failed(QStringLiteral("add the keywords"), add.lastError());
        }
        return TResult<>::Success();
    });
}

TRunStart TSqlProject::BeginRun(const TStoredRun& Run)
{
    TRunStart started;
    const TResult<> done = InWriteTransaction(QStringLiteral("record the run"), [&]() -> TResult<> {
        const TIdRead profile = ProfileId(Run.Profile);
        if (!profile) return TResult<>::Failure(profile.ErrorText);
        QSqlQuery add =
            Prepared(Database(),
                     QStringLiteral("INSERT INTO runs (started_at, ended_at, place, host, profile_id, profile_hash, "
                                    "questions_planned, questions_asked, cost_estimate, currency, country, language) "
                                    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        add.addBindValue(Run.StartedAtMs);
        add.addBindValue(Run.EndedAtMs);
        add.addBindValue(Text(Run.Where));
        add.addBindValue(Text(Run.Host));
        add.addBindValue(profile->Id);
        add.addBindValue(Text(QString::fromLatin1(Run.ProfileHash)));
        add.addBindValue(Run.QuestionsPlanned);
        add.addBindValue(Run.QuestionsAsked);
        add.addBindValue(Run.CostEstimate ? QVariant(*Run.CostEstimate) : QVariant(QMetaType(QMetaType::Double)));
        add.addBindValue(Text(Run.Currency));
        add.addBindValue(Text(Run.Country));
        add.addBindValue(Text(Run.Language));
        if (!add.exec()) return Failed(QStringLiteral("record the run"), add.lastError());
        started->Run = add.lastInsertId().toLongLong();
        return TResult<>::Success();
    });
    started.Ok = done.Ok;
    started.ErrorText = done.ErrorText;
    return started;
}

TResult<> TSqlProject::RecordAnswer(const TStoredAnswer& Answer)
{
    // Where one statement adds the answer and makes it its cell's latest, that statement is its own
    // transaction: one round trip to a server instead of five.
    if (FDialect.OneStatementAnswer) {
        if (FReadOnly) return Refused(QStringLiteral("record an answer"));
        return AddAnswer(Answer);
    }
    return InWriteTransaction(QStringLiteral("record an answer"), [&] { return AddAnswer(Answer); });
}

TResult<> TSqlProject::RecordAnswers(const std::vector<TStoredAnswer>& Answers)
{
    return InWriteTransaction(QStringLiteral("record the answers"), [&]() -> TResult<> {
        for (const TStoredAnswer& answer : Answers)
            if (TResult<> added = AddAnswer(answer); !added) return added;
        return TResult<>::Success();
    });
}

TResult<> TSqlProject::AddAnswer(const TStoredAnswer& Answer)
{
    const QString what = QStringLiteral("record an answer");
    const TIdRead keyword = KeywordId(Answer.Keyword);
    if (!keyword) return TResult<>::Failure(keyword.ErrorText);
    const TIdRead profile = ProfileId(Answer.Profile);
    if (!profile) return TResult<>::Failure(profile.ErrorText);
    const QString insert = QStringLiteral("INSERT INTO answers (keyword_id, cell, outcome, http_status, "
                                          "reason, text, answered_at, profile_id, run_id, top_results) "
                                          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    const QString makeLatest =
        QStringLiteral(" ON CONFLICT (keyword_id, cell) DO UPDATE SET answer_id = excluded.answer_id");
    QSqlQuery& add =
        Cached(FDialect.OneStatementAnswer ? QStringLiteral("WITH added AS (%1 RETURNING id, keyword_id, cell) "
                                                            "INSERT INTO latest (keyword_id, cell, answer_id) "
                                                            "SELECT keyword_id, cell, id FROM added%2")
                                                 .arg(insert, makeLatest)
                                           : insert);
    add.bindValue(0, keyword->Id);
    add.bindValue(1, Answer.Column);
    add.bindValue(2, int(Answer.Result.Outcome));
    add.bindValue(3, Answer.Result.HttpStatus);
    add.bindValue(4, Blob(Answer.Result.Reason.toUtf8()));
    add.bindValue(5, Blob(Answer.Text));
    add.bindValue(6, Answer.AnsweredAtMs);
    add.bindValue(7, profile->Id);
    add.bindValue(8, Answer.Run);
    add.bindValue(9, Answer.Top ? QVariant(EncodeTopResults(*Answer.Top)) : QVariant(QMetaType(QMetaType::QByteArray)));
    if (!add.exec()) return Failed(what, add.lastError());
    if (FDialect.OneStatementAnswer) return TResult<>::Success();
    QSqlQuery& latest =
        Cached(QStringLiteral("INSERT INTO latest (keyword_id, cell, answer_id) VALUES (?, ?, ?)") + makeLatest);
    latest.bindValue(0, keyword->Id);
    latest.bindValue(1, Answer.Column);
    latest.bindValue(2, add.lastInsertId());
    if (!latest.exec()) return Failed(what, latest.lastError());
    return TResult<>::Success();
}

TResult<> TSqlProject::RecordVolumes(const std::vector<TStoredVolume>& Volumes)
{
    const QString what = QStringLiteral("record the volumes");
    return InWriteTransaction(what, [&]() -> TResult<> {
        const QSqlDatabase database = Database();
        QSqlQuery add = Prepared(database, QStringLiteral("INSERT INTO volumes (keyword_id, volume, source, at) "
                                                          "VALUES (?, ?, ?, ?)"));
        QSqlQuery point = Prepared(database, QStringLiteral("UPDATE keywords SET volume_id = ? WHERE id = ?"));
        for (const TStoredVolume& volume : Volumes) {
            const TIdRead keyword = KeywordId(volume.Keyword);
            if (!keyword) return TResult<>::Failure(keyword.ErrorText);
            add.bindValue(0, keyword->Id);
            add.bindValue(1, qint64(volume.Volume));
            add.bindValue(2, Text(volume.Source));
            add.bindValue(3, volume.AtMs);
            if (!add.exec()) return Failed(what, add.lastError());
            point.bindValue(0, add.lastInsertId());
            point.bindValue(1, keyword->Id);
            if (!point.exec()) return Failed(what, point.lastError());
        }
        return TResult<>::Success();
    });
}

TResult<> TSqlProject::EndRun(qint64 Run, qint64 EndedAtMs, qint64 QuestionsAsked)
{
    const QString what = QStringLiteral("record the end of the run");
    return InWriteTransaction(what, [&]() -> TResult<> {
        QSqlQuery end = Prepared(Database(), QStringLiteral("UPDATE runs SET ended_at = ?, questions_asked = ? "
                                                            "WHERE id = ?"));
        end.addBindValue(EndedAtMs);
        end.addBindValue(QuestionsAsked);
        end.addBindValue(Run);
        if (!end.exec()) return Failed(what, end.lastError());
        return TResult<>::Success();
    });
}

bool TSqlProject::ReadProfiles(QHash<qint64, QString>& Names, QSqlError& Error) const
{
    QSqlQuery query = Prepared(Database(), QStringLiteral("SELECT id, name FROM profiles"));
    if (!query.exec()) {
        Error = query.lastError();
        return false;
    }
    while (query.next()) Names.insert(query.value(0).toLongLong(), query.value(1).toString());
    return true;
}

namespace {

// The top results kept in a column; none for NULL, and for bytes another program wrote there.
std::shared_ptr<const TTopResults> TopOf(const QSqlQuery& Query, int Column)
{
    if (Query.isNull(Column)) return {};
    std::optional<TTopResults> top = DecodeTopResults(Query.value(Column).toByteArray());
    return top ? std::make_shared<const TTopResults>(std::move(*top)) : nullptr;
}

// Reads one answer from the columns (cell, outcome, http_status, reason, text, answered_at,
// profile_id, run_id, top) starting at First; false when the outcome is not one this version knows.
bool ReadAnswer(const QSqlQuery& Query, int First, const QHash<qint64, QString>& Profiles, TStoredAnswer& Answer)
{
    const int outcome = Query.value(First + 1).toInt();
    if (outcome < 0 || outcome >= CellOutcomeCount) return false;
    Answer.Column = Query.value(First).toInt();
    Answer.Result.Outcome = TCellOutcome(outcome);
    Answer.Result.HttpStatus = Query.value(First + 2).toInt();
    Answer.Result.Reason = ReasonText(Query.value(First + 3).toByteArray());
    Answer.Text = Query.value(First + 4).toByteArray();
    Answer.AnsweredAtMs = Query.value(First + 5).toLongLong();
    Answer.Profile = Profiles.value(Query.value(First + 6).toLongLong());
    Answer.Run = Query.value(First + 7).toLongLong();
    Answer.Top = TopOf(Query, First + 8);
    return Answer.Column >= 0 && Answer.Column < CellOutcomeCount;
}

// Ends the read transaction of a reading function on every path.
class TReadTransaction {
public:
    TReadTransaction(const QSqlDatabase& Database, const QString& Begin) : FQuery(Database)
    {
        FOpen = FQuery.exec(Begin);
    }
    ~TReadTransaction()
    {
        if (FOpen) FQuery.exec(QStringLiteral("COMMIT"));
    }
    bool IsOpen() const { return FOpen; }
    QSqlError Error() const { return FQuery.lastError(); }

private:
    QSqlQuery FQuery;
    bool FOpen = false;
};

// One ordered scan of a read. Plain, it is the statement's own rows as they stream. Through a
// cursor (named Cursor, in the read's transaction) it fetches a slice at a time, so that scans can
// go side by side on a connection that streams one statement at a time.
class TScan {
public:
    TScan(const QSqlDatabase& Database, const QString& Sql, QString Cursor)
        : FDatabase(Database), FCursor(std::move(Cursor)), FRows(Prepared(Database, Sql))
    {
    }
    ~TScan()
    {
        if (FDeclared) QSqlQuery(FDatabase).exec(QStringLiteral("CLOSE ") + FCursor);
    }
    bool Start()
    {
        if (FCursor.isEmpty()) return FRows.exec();
        QSqlQuery declare(FDatabase);
        FDeclared = declare.exec(QStringLiteral("DECLARE %1 NO SCROLL CURSOR FOR %2").arg(FCursor, FRows.lastQuery()));
        if (!FDeclared) FError = declare.lastError();
        return FDeclared && FetchSlice();
    }
    bool Next()
    {
        if (FCursor.isEmpty()) return FRows.next();
        while (!FRows.next()) {
            if (FRowsInSlice < Slice) return false; // the last slice came short: the scan is done
            if (!FetchSlice()) return false;
        }
        ++FRowsInSlice;
        return true;
    }
    QVariant Value(int Column) const { return FRows.value(Column); }
    bool IsNull(int Column) const { return FRows.isNull(Column); }
    const QSqlQuery& Rows() const { return FRows; }
    QSqlError Error() const { return FError.isValid() ? FError : FRows.lastError(); }

private:
    static constexpr int Slice = 4096;
    bool FetchSlice()
    {
        FRows = QSqlQuery(FDatabase);
        FRowsInSlice = 0;
        if (FRows.exec(QStringLiteral("FETCH %1 FROM %2").arg(Slice).arg(FCursor))) return true;
        FError = FRows.lastError();
        return false;
    }

    QSqlDatabase FDatabase;
    QString FCursor; // empty: a plain scan
    QSqlQuery FRows;
    int FRowsInSlice = 0;
    bool FDeclared = false;
    QSqlError FError;
};

} // namespace

TResult<> TSqlProject::ReadLatest(const std::function<bool(TProjectRow&& Row)>& OnRow) const
{
    const QString what = QStringLiteral("read the answers");
    const QSqlDatabase database = Database();
    // One snapshot for the profiles and both scans, whoever writes meanwhile.
    const TReadTransaction snapshot(database, FDialect.BeginRead);
    if (!snapshot.IsOpen()) return Failed(what, snapshot.Error());
    QHash<qint64, QString> profiles;
    QSqlError error;
    if (!ReadProfiles(profiles, error)) return Failed(what, error);

    // The keywords in grid order with their volumes, and beside them the latest answers in the same
    // order: two ordered scans merged here, so that each keyword and volume is read once.
    const bool cursors = FDialect.OneResultAtATime;
    TScan keywords(database,
                   QStringLiteral("SELECT k.id, k.bytes, v.volume, v.source, v.at "
                                  "FROM keywords k LEFT JOIN volumes v ON v.id = k.volume_id ORDER BY k.id"),
                   cursors ? QStringLiteral("latest_keywords") : QString());
    TScan answers(database,
                  QStringLiteral("SELECT l.keyword_id, l.cell, a.outcome, a.http_status, a.reason, a.text, "
                                 "a.answered_at, a.profile_id, a.run_id, a.top_results FROM latest l JOIN answers a "
                                 "ON a.id = l.answer_id ORDER BY l.keyword_id, l.cell"),
                  cursors ? QStringLiteral("latest_answers") : QString());
    if (!answers.Start()) return Failed(what, answers.Error());
    if (!keywords.Start()) return Failed(what, keywords.Error());
    bool answerWaiting = answers.Next();
    while (keywords.Next()) {
        const qint64 id = keywords.Value(0).toLongLong();
        TProjectRow row;
        row.Keyword = keywords.Value(1).toByteArray();
        if (!keywords.IsNull(2)) {
            row.Volume.emplace();
            row.Volume->Keyword = row.Keyword;
            row.Volume->Volume = keywords.Value(2).toLongLong();
            row.Volume->Source = keywords.Value(3).toString();
            row.Volume->AtMs = keywords.Value(4).toLongLong();
        }
        for (; answerWaiting; answerWaiting = answers.Next()) {
            const qint64 keywordId = answers.Value(0).toLongLong();
            if (keywordId > id) break;
            if (keywordId < id) continue; // an answer of a keyword that is gone: not in the grid
            TStoredAnswer answer;
            if (!ReadAnswer(answers.Rows(), 1, profiles, answer))
                return TResult<>::Failure(
                    QStringLiteral("The project \"%1\" holds an answer this version cannot read.").arg(FLocation));
            answer.Keyword = row.Keyword;
            row.Latest[size_t(answer.Column)] = std::move(answer);
        }
        if (!OnRow(std::move(row))) return TResult<>::Success();
    }
    if (keywords.Error().isValid()) return Failed(what, keywords.Error());
    if (answers.Error().isValid()) return Failed(what, answers.Error());
    return TResult<>::Success();
}

TResult<> TSqlProject::ReadFresh(const QString& Profile, qint64 SinceMs,
                                 const std::function<bool(const TStoredAnswer& Answer)>& OnAnswer) const
{
    const QString what = QStringLiteral("read the answers");
    const QSqlDatabase database = Database();
    const TReadTransaction snapshot(database, FDialect.BeginRead);
    if (!snapshot.IsOpen()) return Failed(what, snapshot.Error());
    QHash<qint64, QString> profiles;
    QSqlError error;
    if (!ReadProfiles(profiles, error)) return Failed(what, error);
    const qint64 profileId = profiles.key(Profile, -1);
    if (profileId < 0) return TResult<>::Success(); // the profile never answered here

    // The profile is the one asked for: not read again for every answer.
    QSqlQuery fresh = Prepared(database, QStringLiteral("SELECT k.bytes, l.cell, a.outcome, a.http_status, a.reason, "
                                                        "a.text, a.answered_at, a.run_id "
                                                        "FROM latest l JOIN answers a ON a.id = l.answer_id "
                                                        "JOIN keywords k ON k.id = l.keyword_id "
                                                        "WHERE a.profile_id = ? AND a.answered_at >= ? "
                                                        "AND a.outcome IN (?, ?) ORDER BY l.keyword_id, l.cell"));
    fresh.addBindValue(profileId);
    fresh.addBindValue(SinceMs);
    fresh.addBindValue(int(TCellOutcome::Counted));
    fresh.addBindValue(int(TCellOutcome::NoCount));
    if (!fresh.exec()) return Failed(what, fresh.lastError());
    TStoredAnswer answer;
    answer.Profile = Profile;
    while (fresh.next()) {
        const int column = fresh.value(1).toInt();
        if (column < 0 || column >= CellOutcomeCount)
            return TResult<>::Failure(
                QStringLiteral("The project \"%1\" holds an answer this version cannot read.").arg(FLocation));
        answer.Keyword = fresh.value(0).toByteArray();
        answer.Column = column;
        answer.Result.Outcome = TCellOutcome(fresh.value(2).toInt());
        answer.Result.HttpStatus = fresh.value(3).toInt();
        answer.Result.Reason = ReasonText(fresh.value(4).toByteArray());
        answer.Text = fresh.value(5).toByteArray();
        answer.AnsweredAtMs = fresh.value(6).toLongLong();
        answer.Run = fresh.value(7).toLongLong();
        if (!OnAnswer(answer)) break;
    }
    if (fresh.lastError().isValid()) return Failed(what, fresh.lastError());
    return TResult<>::Success();
}

TResult<> TSqlProject::ReadRuns(const std::function<bool(qint64 Id, const TStoredRun& Run)>& OnRun) const
{
    const QString what = QStringLiteral("read the runs");
    QSqlQuery runs = Prepared(Database(), QStringLiteral("SELECT r.id, r.started_at, r.ended_at, r.place, r.host, "
                                                         "p.name, r.profile_hash, r.questions_planned, "
                                                         "r.questions_asked, r.cost_estimate, r.currency, r.country, "
                                                         "r.language FROM runs r LEFT JOIN profiles p "
                                                         "ON p.id = r.profile_id ORDER BY r.id"));
    if (!runs.exec()) return Failed(what, runs.lastError());
    while (runs.next()) {
        TStoredRun run;
        run.StartedAtMs = runs.value(1).toLongLong();
        run.EndedAtMs = runs.value(2).toLongLong();
        run.Where = runs.value(3).toString();
        run.Host = runs.value(4).toString();
        run.Profile = runs.value(5).toString();
        run.ProfileHash = runs.value(6).toString().toLatin1();
        run.QuestionsPlanned = runs.value(7).toLongLong();
        run.QuestionsAsked = runs.value(8).toLongLong();
        if (!runs.isNull(9)) run.CostEstimate = runs.value(9).toDouble();
        run.Currency = runs.value(10).toString();
        run.Country = runs.value(11).toString();
        run.Language = runs.value(12).toString();
        if (!OnRun(runs.value(0).toLongLong(), run)) break;
    }
    return TResult<>::Success();
}

TResult<> TSqlProject::ReadHistory(const THistoryQuery& Query,
                                   const std::function<bool(const TStoredAnswer& Answer)>& OnAnswer) const
{
    const QString what = QStringLiteral("read the history");
    // One statement, so one snapshot, and as cheap as the plain SELECT it is: the keyword by its
    // bytes, then its answers as a range of answers_by_cell, with each profile's name joined in.
    QString sql =
        QStringLiteral("SELECT k.bytes, a.cell, a.outcome, a.http_status, a.reason, a.text, a.answered_at, "
                       "p.name, a.run_id, a.top_results FROM keywords k JOIN answers a ON a.keyword_id = k.id "
                       "LEFT JOIN profiles p ON p.id = a.profile_id WHERE a.answered_at >= ?");
    if (Query.Keyword) sql += QStringLiteral(" AND k.bytes = ?");
    if (Query.Cell >= 0) sql += QStringLiteral(" AND a.cell = ?");
    // Answered from answers_by_cell alone: a cell answered once costs no read of its answer.
    if (Query.RepeatedCellsOnly)
        sql += QStringLiteral(" AND EXISTS (SELECT 1 FROM answers b WHERE b.keyword_id = a.keyword_id "
                              "AND b.cell = a.cell AND b.id <> a.id)");
    sql += Query.Newest > 0 ? QStringLiteral(" ORDER BY a.keyword_id DESC, a.cell DESC, a.id DESC LIMIT ?")
                            : QStringLiteral(" ORDER BY a.keyword_id, a.cell, a.id");
    auto known = FHistoryStatements.find(sql);
    if (known == FHistoryStatements.end()) known = FHistoryStatements.insert(sql, Prepared(Database(), sql));
    QSqlQuery& history = *known;
    int bound = 0;
    history.bindValue(bound++, Query.SinceMs);
    if (Query.Keyword) history.bindValue(bound++, Blob(*Query.Keyword));
    if (Query.Cell >= 0) history.bindValue(bound++, Query.Cell);
    if (Query.Newest > 0) history.bindValue(bound++, Query.Newest);
    if (!history.exec()) return Failed(what, history.lastError());
    // Reset on every way out: a statement left stepping would hold its snapshot (and the log) open.
    struct TFinish {
        QSqlQuery& Query;
        ~TFinish() { Query.finish(); }
    } finish{history};
    TStoredAnswer answer;
    while (history.next()) {
        const int column = history.value(1).toInt();
        const int outcome = history.value(2).toInt();
        if (column < 0 || column >= CellOutcomeCount || outcome < 0 || outcome >= CellOutcomeCount)
            return TResult<>::Failure(
                QStringLiteral("The project \"%1\" holds an answer this version cannot read.").arg(FLocation));
        answer.Keyword = history.value(0).toByteArray();
        answer.Column = column;
        answer.Result.Outcome = TCellOutcome(outcome);
        answer.Result.HttpStatus = history.value(3).toInt();
        answer.Result.Reason = ReasonText(history.value(4).toByteArray());
        answer.Text = history.value(5).toByteArray();
        answer.AnsweredAtMs = history.value(6).toLongLong();
        answer.Profile = history.value(7).toString();
        answer.Run = history.value(8).toLongLong();
        answer.Top = TopOf(history, 9);
        if (!OnAnswer(answer)) return TResult<>::Success();
    }
    if (history.lastError().isValid()) return Failed(what, history.lastError());
    return TResult<>::Success();
}

TResult<>
TSqlProject::ReadRunAnswers(const std::function<bool(qint64 Run, qint64 Recorded, qint64 Answered)>& OnRun) const
{
    const QString what = QStringLiteral("read the runs");
    QSqlQuery tally = Prepared(Database(), QStringLiteral("SELECT run_id, count(*), "
                                                          "sum(CASE WHEN outcome IN (?, ?) THEN 1 ELSE 0 END) "
                                                          "FROM answers GROUP BY run_id ORDER BY run_id"));
    tally.addBindValue(int(TCellOutcome::Counted));
    tally.addBindValue(int(TCellOutcome::NoCount));
    if (!tally.exec()) return Failed(what, tally.lastError());
    while (tally.next())
        if (!OnRun(tally.value(0).toLongLong(), tally.value(1).toLongLong(), tally.value(2).toLongLong())) break;
    if (tally.lastError().isValid()) return Failed(what, tally.lastError());
    return TResult<>::Success();
}
