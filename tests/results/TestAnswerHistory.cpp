// A keyword's history: which counts are flagged and why, the project's history queries (the
// newest answers of a cell, one keyword, since a time), the second version's migration to the
// index those queries range over, and the history file's round trip through a new project.

#include "TestData.h"
#include "TestFiles.h"
#include "keywords/VolumeImport.h"
#include "results/AnswerHistory.h"
#include "results/Project.h"
#include "results/SqlProject.h"

#include <QBuffer>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

namespace {

constexpr qint64 Day = 24 * 60 * 60 * 1000;
constexpr qint64 Start = 1798761600000; // 2027-01-01T00:00:00Z

TStoredAnswer Answer(const QByteArray& Keyword, int Column, TCellOutcome Outcome, const QByteArray& Text, qint64 AtMs,
                     const QString& Profile = QStringLiteral("serpapi"), qint64 Run = 1)
{
    TStoredAnswer answer;
    answer.Keyword = Keyword;
    answer.Column = Column;
    answer.Result.Outcome = Outcome;
    if (Outcome != TCellOutcome::Counted && Outcome != TCellOutcome::NoCount)
        answer.Result.Reason = QStringLiteral("Too many requests.");
    answer.Text = Text;
    answer.AnsweredAtMs = AtMs;
    answer.Profile = Profile;
    answer.Run = Run;
    return answer;
}

// A series written as "column:profile:outcome:text" items; outcome c counted, n no count, b blocked.
std::vector<TStoredAnswer> Series(const QStringList& Items)
{
    std::vector<TStoredAnswer> series;
    qint64 at = Start;
    for (const QString& item : Items) {
        const QStringList parts = item.split(QLatin1Char(':'));
        const TCellOutcome outcome = parts[2] == QLatin1String("c")   ? TCellOutcome::Counted
                                     : parts[2] == QLatin1String("n") ? TCellOutcome::NoCount
                                                                      : TCellOutcome::Blocked;
        series.push_back(Answer("blue widget", parts[0].toInt(), outcome, parts[3].toUtf8(), at += Day, parts[1]));
    }
    return series;
}

QString KindWord(TCountFlagKind Kind)
{
    switch (Kind) {
    case TCountFlagKind::None: return QStringLiteral("-");
    case TCountFlagKind::Jump: return QStringLiteral("jump");
    case TCountFlagKind::PageSize: return QStringLiteral("page");
    }
    return {};
}

std::unique_ptr<TProject> OpenOrFail(const QString& Path)
{
    TProjectOpening opening = OpenProject(Path);
    if (!opening) qWarning("%s", qPrintable(opening.ErrorText));
    return std::move(opening->Project);
}

std::vector<TStoredAnswer> History(const TProject& Project, const THistoryQuery& Query)
{
    std::vector<TStoredAnswer> answers;
    const TResult<> read = Project.ReadHistory(Query, [&](const TStoredAnswer& Answer) {
        answers.push_back(Answer);
        return true;
    });
    if (!read) qWarning("%s", qPrintable(read.ErrorText));
    return answers;
}

QByteArray HistoryFile(const TProject& Project, THistoryFormat Format = THistoryFormat::Csv)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    THistoryWriter writer(buffer, Format);
    writer.Begin();
    Project.ReadHistory({}, [&](const TStoredAnswer& Answer) { return writer.Write(Answer); });
    return bytes;
}

} // namespace

class TTestAnswerHistory : public QObject {
    Q_OBJECT
private slots:
    void FlagsSuspiciousCounts_data();
    void FlagsSuspiciousCounts();
    void LatestFlagOfEachColumn();
    void ReadsTheAskedPartOfTheHistory();
    void SecondVersionGetsTheIndex();
    void HistoryFileComesBackTheSame();
    void RefusesFilesThatAreNotHistory_data();
    void RefusesFilesThatAreNotHistory();
    void ParsesSinceTimes_data();
    void ParsesSinceTimes();

private:
    QTemporaryDir FDir;
};

void TTestAnswerHistory::FlagsSuspiciousCounts_data()
{
    QTest::addColumn<QStringList>("series");
    QTest::addColumn<QStringList>("flags"); // by answer: -, jump or page
    QTest::addColumn<QString>("firstWhy");  // a part of the first flag's reason

    QTest::newRow("steady") << QStringList{"0:p:c:12000", "0:p:c:13500", "0:p:c:9000"} << QStringList{"-", "-", "-"}
                            << QString();
    QTest::newRow("ten times lower") << QStringList{"4:p:c:5000", "4:p:c:500"} << QStringList{"-", "jump"}
                                     << QStringLiteral("500 is 10 times smaller than the previous count, 5000");
    QTest::newRow("just under ten times")
        << QStringList{"4:p:c:5000", "4:p:c:501"} << QStringList{"-", "-"} << QString();
    QTest::newRow("a hundred times higher")
        << QStringList{"0:p:c:80", "0:p:c:8000"} << QStringList{"-", "jump"} << QStringLiteral("100 times larger");
    QTest::newRow("page size after a large count")
        << QStringList{"0:p:c:1200000", "0:p:c:10"} << QStringList{"-", "page"} << QStringLiteral("10 is a page size");
    QTest::newRow("every page size") << QStringList{"0:p:c:5000", "0:p:c:20",   "1:p:c:5000",
                                                    "1:p:c:50",   "2:p:c:1001", "2:p:c:100"}
                                     << QStringList{"-", "page", "-", "page", "-", "page"} << QString();
    QTest::newRow("page size after a small count is not one")
        << QStringList{"0:p:c:999", "0:p:c:100"} << QStringList{"-", "-"} << QString();
    QTest::newRow("page size after 1000 is a jump")
        << QStringList{"0:p:c:1000", "0:p:c:10"} << QStringList{"-", "jump"} << QString();
    QTest::newRow("no count and a refusal keep the series")
        << QStringList{"0:p:c:5000", "0:p:n:0", "0:p:b:", "0:p:c:400"} << QStringList{"-", "-", "-", "jump"}
        << QString();
    QTest::newRow("other profile compared apart") << QStringList{"0:a:c:5000", "0:b:c:40", "0:a:c:4900", "0:b:c:45"}
                                                  << QStringList{"-", "-", "-", "-"} << QString();
    QTest::newRow("other column compared apart") << QStringList{"0:p:c:5000", "5:p:c:3", "0:p:c:5100", "5:p:c:2"}
                                                 << QStringList{"-", "-", "-", "-"} << QString();
    QTest::newRow("zero taken as one") << QStringList{"3:p:c:0", "3:p:c:9", "3:p:c:0", "3:p:c:10"}
                                       << QStringList{"-", "-", "-", "jump"} << QString();
    QTest::newRow("thousands separators")
        << QStringList{"0:p:c:1,200,000", "0:p:c:1,100,000"} << QStringList{"-", "-"} << QString();
    QTest::newRow("text that is no number is not compared")
        << QStringList{"0:p:c:5000", "0:p:c:about 3", "0:p:c:400"} << QStringList{"-", "-", "jump"} << QString();
}

void TTestAnswerHistory::FlagsSuspiciousCounts()
{
    QFETCH(QStringList, series);
    QFETCH(QStringList, flags);
    QFETCH(QString, firstWhy);
    const std::vector<TStoredAnswer> answers = Series(series);
    const std::vector<TCountFlag> got = FlagSeries(answers);
    QStringList words;
    QString why;
    for (const TCountFlag& flag : got) {
        words << KindWord(flag.Kind);
        QCOMPARE(flag.Why.isEmpty(), !flag);
        if (flag && why.isEmpty()) why = flag.Why;
    }
    QCOMPARE(words, flags);
    QVERIFY2(why.contains(firstWhy), qPrintable(why));
    // The reason names the previous answer's day and profile, so a user can find it.
    if (!why.isEmpty()) QVERIFY2(why.contains(QStringLiteral(" on 2027-01-0")), qPrintable(why));
}

void TTestAnswerHistory::LatestFlagOfEachColumn()
{
    // Column 0's latest count is flagged; column 4 was, but a later count is normal again; column 5's
    // latest answer is a refusal, which shows no count to flag.
    const std::array<TCountFlag, CellOutcomeCount> latest = FlagLatest(
        Series({"0:p:c:9000", "4:p:c:9000", "4:p:c:10", "5:p:c:9000", "4:p:c:20", "0:p:c:50", "5:p:c:20", "5:p:b:"}));
    QCOMPARE(KindWord(latest[0].Kind), QStringLiteral("page"));
    QCOMPARE(KindWord(latest[4].Kind), QStringLiteral("-"));
    QCOMPARE(KindWord(latest[5].Kind), QStringLiteral("-"));
    QCOMPARE(KindWord(latest[1].Kind), QStringLiteral("-"));
}

void TTestAnswerHistory::ReadsTheAskedPartOfTheHistory()
{
    const std::unique_ptr<TProject> project = OpenOrFail(FDir.filePath(QStringLiteral("queries.vantorel")));
    QVERIFY(project);
    std::vector<TStoredAnswer> answers;
    for (int i = 0; i < 30; ++i) {
        answers.push_back(
            Answer("blue widget", i % 3, TCellOutcome::Counted, QByteArray::number(1000 + i), Start + i * Day));
        answers.push_back(Answer("red widget", 4, TCellOutcome::Counted, QByteArray::number(i), Start + i * Day));
    }
    answers.push_back(Answer("green widget", 0, TCellOutcome::Counted, "77", Start));
    answers.push_back(Answer("red widget", 5, TCellOutcome::Counted, "78", Start));
    QVERIFY(project->RecordAnswers(answers));

    // What can be compared: the cells answered more than once, and only those.
    THistoryQuery repeated;
    repeated.RepeatedCellsOnly = true;
    const std::vector<TStoredAnswer> compared = History(*project, repeated);
    QCOMPARE(compared.size(), size_t(60));
    QVERIFY(std::none_of(compared.begin(), compared.end(),
                         [](const TStoredAnswer& A) { return A.Text == "77" || A.Text == "78"; }));

    THistoryQuery newest;
    newest.Keyword = QByteArray("blue widget");
    newest.Cell = 1;
    newest.Newest = 5;
    QByteArrayList texts;
    for (const TStoredAnswer& answer : History(*project, newest)) texts << answer.Text;
    QCOMPARE(texts, (QByteArrayList{"1028", "1025", "1022", "1019", "1016"}));

    THistoryQuery keyword;
    keyword.Keyword = QByteArray("red widget");
    keyword.SinceMs = Start + 25 * Day;
    texts.clear();
    for (const TStoredAnswer& answer : History(*project, keyword)) texts << answer.Text;
    QCOMPARE(texts, (QByteArrayList{"25", "26", "27", "28", "29"}));

    THistoryQuery unknown;
    unknown.Keyword = QByteArray("yellow widget");
    QVERIFY(History(*project, unknown).empty());

    // The whole history: keyword by keyword in grid order, column by column, oldest first.
    const std::vector<TStoredAnswer> all = History(*project, {});
    QCOMPARE(all.size(), size_t(62));
    QCOMPARE(all.front().Keyword, QByteArray("blue widget"));
    QCOMPARE(all[10].Column, 1);
    QCOMPARE(all[10].Text, QByteArray("1001"));
    QCOMPARE(all[59].Keyword, QByteArray("red widget"));
    QCOMPARE(all[59].Text, QByteArray("29"));
    QCOMPARE(all[60].Text, QByteArray("78"));
    QCOMPARE(all.back().Keyword, QByteArray("green widget"));
}

void TTestAnswerHistory::SecondVersionGetsTheIndex()
{
    const QString path = FDir.filePath(QStringLiteral("second-version.vantorel"));
    {
        QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fixture"));
        raw.setDatabaseName(path);
        QVERIFY(raw.open());
        QSqlQuery query(raw);
        for (const QByteArray& line : ReadBytes(TestDataPath(QStringLiteral("projects/project-v2.sql"))).split('\n')) {
            const QByteArray statement = line.trimmed();
            if (statement.isEmpty() || statement.startsWith("--")) continue;
            QVERIFY2(query.exec(QString::fromUtf8(statement)), statement.constData());
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fixture"));
    {
        const std::unique_ptr<TProject> project = OpenOrFail(path);
        QVERIFY(project);
        THistoryQuery query;
        query.Keyword = QByteArray("blue widget");
        const std::vector<TStoredAnswer> answers = History(*project, query);
        QCOMPARE(answers.size(), size_t(2));
        QCOMPARE(answers[1].Text, QByteArray("10"));
        QCOMPARE(KindWord(FlagLatest(answers)[4].Kind), QStringLiteral("page"));
        QVERIFY(project->RecordAnswer(Answer("blue widget", 4, TCellOutcome::Counted, "12100", Start)));
    }
    {
        QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        raw.setDatabaseName(path);
        QVERIFY(raw.open());
        QSqlQuery query(raw);
        QVERIFY(query.exec(QStringLiteral("SELECT value FROM meta WHERE name = 'schema'")) && query.next());
        QCOMPARE(query.value(0).toInt(), ProjectSchemaVersion);
        // The history of one keyword is a range of the new index, not a scan of every answer.
        QVERIFY(query.exec(QStringLiteral("EXPLAIN QUERY PLAN SELECT id FROM answers WHERE keyword_id = 1 AND cell = 4 "
                                          "ORDER BY id DESC LIMIT 5")));
        QString plan;
        while (query.next()) plan += query.value(3).toString();
        QVERIFY2(plan.contains(QStringLiteral("answers_by_cell")), qPrintable(plan));
        QVERIFY(query.exec(QStringLiteral("SELECT count(*) FROM answers")) && query.next());
        QCOMPARE(query.value(0).toInt(), 3);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
}

void TTestAnswerHistory::HistoryFileComesBackTheSame()
{
    const std::unique_ptr<TProject> first = OpenOrFail(FDir.filePath(QStringLiteral("first.vantorel")));
    QVERIFY(first);
    // Two runs of two profiles; every outcome; odd bytes in keywords, texts and reasons.
    for (const QString& profile : {QStringLiteral("google-classic"), QStringLiteral("serp \"api\"")}) {
        TStoredRun run;
        run.Profile = profile;
        run.StartedAtMs = Start;
        const TRunStart started = first->BeginRun(run);
        QVERIFY(started);
        std::vector<TStoredAnswer> answers;
        int outcome = 0;
        for (const QByteArray& keyword :
             {QByteArray("blue widget"), QByteArray("caf\xe9 \"x\"\r\n=1+1"), QByteArray("nul\0byte", 8)}) {
            for (int column = 0; column < CellOutcomeCount; ++column) {
                ++outcome;
                TStoredAnswer answer =
                    Answer(keyword, column, TCellOutcome(outcome % CellOutcomeCount),
                           QByteArray::number(column * 1000 + outcome), Start + outcome * 1001, profile, started->Run);
                answer.Result.Reason =
                    answer.Result.Reason.isEmpty() ? QString() : QStringLiteral("line\nbreak, \"q\"");
                answers.push_back(answer);
            }
        }
        QVERIFY(first->RecordAnswers(answers));
        QVERIFY(first->EndRun(started->Run, Start + Day, 18));
    }
    const QByteArray exported = HistoryFile(*first);
    QCOMPARE(exported.count("\r\n"), 1 + 36 + 12); // header, answers, and the line breaks inside fields

    const std::unique_ptr<TProject> second = OpenOrFail(FDir.filePath(QStringLiteral("second.vantorel")));
    QVERIFY(second);
    const TResult<> imported =
        ImportHistoryRecords(*second, ReadDelimitedRecords(exported, ','), QStringLiteral("history.csv"));
    QVERIFY2(imported, qPrintable(imported.ErrorText));
    QCOMPARE(HistoryFile(*second), exported);
    // The grid of the new project shows the same latest answers.
    std::vector<QByteArray> latest[2];
    for (int i = 0; i < 2; ++i)
        (i ? *second : *first).ReadLatest([&](TProjectRow&& Row) {
            for (const auto& cell : Row.Latest)
                latest[i].push_back(cell ? Row.Keyword + '|' + cell->Text : QByteArray());
            return true;
        });
    QCOMPARE(latest[1], latest[0]);
    // The runs keep their profile and times.
    QStringList runs;
    second->ReadRuns([&](qint64 Id, const TStoredRun& Run) {
        runs << QStringLiteral("%1 %2 %3").arg(Id).arg(Run.Profile, Run.EndedAtMs > 0 ? "ended" : "open");
        return true;
    });
    QCOMPARE(runs, (QStringList{"1 google-classic ended", "2 serp \"api\" ended"}));
}

void TTestAnswerHistory::RefusesFilesThatAreNotHistory_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("why");
    const QByteArray header =
        "\"Keyword\",\"Column\",\"Time\",\"Profile\",\"Outcome\",\"Value\",\"Reason\",\"Run\"\r\n";
    QTest::newRow("results csv") << QByteArray("\"Keyword\",\"Total Results\"\r\n\"a\",\"1\"\r\n")
                                 << QStringLiteral("first line");
    QTest::newRow("empty") << QByteArray() << QStringLiteral("first line");
    QTest::newRow("unknown column")
        << header + "\"a\",\"sideways\",\"2027-01-01T00:00:00.000Z\",\"p\",\"counted\",\"1\",\"\",\"1\"\r\n"
        << QStringLiteral("line 2: unknown column");
    QTest::newRow("bad time") << header + "\"a\",\"total\",\"yesterday\",\"p\",\"counted\",\"1\",\"\",\"1\"\r\n"
                              << QStringLiteral("line 2: no time");
    QTest::newRow("unknown outcome")
        << header + "\"a\",\"total\",\"2027-01-01T00:00:00.000Z\",\"p\",\"great\",\"1\",\"\",\"1\"\r\n"
        << QStringLiteral("line 2: unknown outcome");
    QTest::newRow("short line") << header + "\"a\",\"total\"\r\n" << QStringLiteral("line 2: not 8 fields");
}

void TTestAnswerHistory::RefusesFilesThatAreNotHistory()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, why);
    const std::unique_ptr<TProject> project =
        OpenOrFail(FDir.filePath(QStringLiteral("refused-%1.vantorel").arg(QTest::currentDataTag())));
    QVERIFY(project);
    const TResult<> imported =
        ImportHistoryRecords(*project, ReadDelimitedRecords(bytes, ','), QStringLiteral("h.csv"));
    QVERIFY(!imported);
    QVERIFY2(imported.ErrorText.contains(QStringLiteral("h.csv")) && imported.ErrorText.contains(why),
             qPrintable(imported.ErrorText));
    // Nothing half-imported.
    QVERIFY(History(*project, {}).empty());
}

void TTestAnswerHistory::ParsesSinceTimes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("ms"); // -1: refused
    QTest::newRow("day") << "2027-01-01" << Start;
    QTest::newRow("utc time") << "2027-01-01T06:30:00Z" << Start + 6 * 3600000 + 1800000;
    QTest::newRow("zoned time") << "2027-01-01T08:00:00+02:00" << Start + 6 * 3600000;
    QTest::newRow("local time without zone") << "2027-01-01T08:00:00" << qint64(-1);
    QTest::newRow("no such day") << "2027-02-30" << qint64(-1);
    QTest::newRow("other order") << "01/02/2027" << qint64(-1);
    QTest::newRow("empty") << "" << qint64(-1);
}

void TTestAnswerHistory::ParsesSinceTimes()
{
    QFETCH(QString, text);
    QFETCH(qint64, ms);
    const std::optional<qint64> parsed = ParseHistoryTime(text);
    QCOMPARE(parsed.value_or(-1), ms);
}

QTEST_GUILESS_MAIN(TTestAnswerHistory)
#include "TestAnswerHistory.moc"
