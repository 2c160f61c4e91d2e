#include "results/AnswerHistory.h"

#include "results/ResultColumns.h"
#include "util/UUtils.h"

#include <QDateTime>
#include <QHash>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>

#include <algorithm>
#include <optional>

namespace {

constexpr double JumpFactor = 10.0;
constexpr qint64 PageSizes[] = {10, 20, 50, 100};
constexpr qint64 LargeBeforePageSize = 1000;

// The whole number a counted cell holds (thousands separators allowed); none for other texts.
std::optional<qint64> CountOf(const TStoredAnswer& Answer)
{
    if (Answer.Result.Outcome != TCellOutcome::Counted) return std::nullopt;
    QByteArray digits;
    for (const char c : Answer.Text) {
        if (c >= '0' && c <= '9')
            digits += c;
        else if (c != ',')
            return std::nullopt;
    }
    if (digits.isEmpty()) return std::nullopt;
    bool fits = false;
    const qint64 count = digits.toLongLong(&fits);
    return fits ? std::optional<qint64>(count) : std::nullopt;
}

QString DayOf(qint64 AtMs)
{
    return QDateTime::fromMSecsSinceEpoch(AtMs, QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-dd"));
}

QByteArray CsvField(const QByteArray& Text)
{
    QByteArray field = Text;
    field.replace('"', "\"\"");
    return '"' + field + '"';
}

QByteArray JsonString(const QByteArray& Bytes)
{
    const QByteArray array = QJsonDocument(QJsonArray{BytesToDisplay(Bytes)}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

QByteArray ColumnName(int Column) { return ResultColumns[size_t(Column)].Name; }

std::optional<TCellOutcome> OutcomeOfWord(const QByteArray& Word)
{
    for (int outcome = 0; outcome < CellOutcomeCount; ++outcome)
        if (Word == OutcomeWord(TCellOutcome(outcome)).toLatin1()) return TCellOutcome(outcome);
    return std::nullopt;
}

} // namespace

TCountFlag FlagCount(const TStoredAnswer& Answer, const TStoredAnswer* Previous)
{
    const std::optional<qint64> count = CountOf(Answer);
    const std::optional<qint64> before = Previous ? CountOf(*Previous) : std::nullopt;
    if (!count || !before) return {};
    const QString since =
        QStringLiteral("%1 on %2 from %3").arg(*before).arg(DayOf(Previous->AnsweredAtMs), Previous->Profile);
    if (*before > LargeBeforePageSize &&
        std::find(std::begin(PageSizes), std::end(PageSizes), *count) != std::end(PageSizes))
        return {TCountFlagKind::PageSize,
                QStringLiteral("%1 is a page size, where the previous count was %2: the service may have "
                               "counted one page of results only")
                    .arg(*count)
                    .arg(since)};
    const double now = double(std::max<qint64>(*count, 1));
    const double then = double(std::max<qint64>(*before, 1));
    const double factor = std::max(now / then, then / now);
    if (factor >= JumpFactor)
        return {TCountFlagKind::Jump,
                QStringLiteral("%1 is %2 times %3 than the previous count, %4")
                    .arg(*count)
                    .arg(qRound64(factor))
                    .arg(now > then ? QStringLiteral("larger") : QStringLiteral("smaller"), since)};
    return {};
}

std::vector<TCountFlag> FlagSeries(const std::vector<TStoredAnswer>& Series)
{
    std::vector<TCountFlag> flags(Series.size());
    // The previous counted answer of each column and profile, by position in Series.
    QHash<QPair<int, QString>, size_t> previous;
    for (size_t i = 0; i < Series.size(); ++i) {
        const TStoredAnswer& answer = Series[i];
        if (!CountOf(answer)) continue;
        const QPair<int, QString> key(answer.Column, answer.Profile);
        const auto before = previous.constFind(key);
        flags[i] = FlagCount(answer, before == previous.constEnd() ? nullptr : &Series[*before]);
        previous.insert(key, i);
    }
    return flags;
}

std::array<TCountFlag, CellOutcomeCount> FlagLatest(const std::vector<TStoredAnswer>& Series)
{
    const std::vector<TCountFlag> flags = FlagSeries(Series);
    std::array<TCountFlag, CellOutcomeCount> latest;
    std::array<bool, CellOutcomeCount> seen{};
    for (size_t i = Series.size(); i-- > 0;) {
        const int column = Series[i].Column;
        if (column < 0 || column >= CellOutcomeCount || seen[size_t(column)]) continue;
        seen[size_t(column)] = true;
        latest[size_t(column)] = flags[i];
    }
    return latest;
}

TResult<> ReadFlags(
    const TProject& Project,
    const std::function<void(const QByteArray& Keyword, const std::array<TCountFlag, CellOutcomeCount>& Flags)>& OnFlag)
{
    std::vector<TStoredAnswer> series;
    auto flagSeries = [&] {
        if (series.empty()) return;
        const std::array<TCountFlag, CellOutcomeCount> flags = FlagLatest(series);
        if (std::any_of(flags.begin(), flags.end(), [](const TCountFlag& Flag) { return bool(Flag); }))
            OnFlag(series.front().Keyword, flags);
        series.clear();
    };
    THistoryQuery repeated;
    repeated.RepeatedCellsOnly = true; // a cell answered once has nothing to be compared with
    const TResult<> read = Project.ReadHistory(repeated, [&](const TStoredAnswer& Answer) {
        if (!series.empty() && series.front().Keyword != Answer.Keyword) flagSeries();
        series.push_back(Answer);
        return true;
    });
    if (read) flagSeries();
    return read;
}

// ---- the history file -------------------------------------------------------------------------

QByteArrayList HistoryCsvHeader()
{
    return {"Keyword", "Column", "Time", "Profile", "Outcome", "Value", "Reason", "Run"};
}

bool IsHistoryHeader(const QByteArrayList& Header) { return Header == HistoryCsvHeader(); }

QString HistoryTimeText(qint64 AtMs)
{
    return QDateTime::fromMSecsSinceEpoch(AtMs, QTimeZone::utc()).toString(Qt::ISODateWithMs);
}

std::optional<qint64> ParseHistoryTime(const QString& Text)
{
    static const QRegularExpression day(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}$"));
    if (day.match(Text).hasMatch()) {
        const QDate date = QDate::fromString(Text, Qt::ISODate);
        if (!date.isValid()) return std::nullopt;
        return QDateTime(date, QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch();
    }
    // A time must say its zone: a bare local time would mean different answers on different machines.
    static const QRegularExpression zoned(
        QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:.]+(Z|[+-][0-9]{2}:[0-9]{2})$"));
    if (!zoned.match(Text).hasMatch()) return std::nullopt;
    const QDateTime time = QDateTime::fromString(Text, Qt::ISODateWithMs);
    if (!time.isValid()) return std::nullopt;
    return time.toMSecsSinceEpoch();
}

THistoryWriter::THistoryWriter(QIODevice& Device, THistoryFormat Format) : FDevice(Device), FFormat(Format) {}

bool THistoryWriter::Begin()
{
    if (FFormat != THistoryFormat::Csv) return true;
    QByteArrayList fields;
    for (const QByteArray& caption : HistoryCsvHeader()) fields.append(CsvField(caption));
    const QByteArray line = fields.join(',') + "\r\n";
    return FDevice.write(line) == line.size();
}

bool THistoryWriter::Write(const TStoredAnswer& Answer)
{
    QByteArray line;
    if (FFormat == THistoryFormat::Csv) {
        line = CsvField(Answer.Keyword) + ',' + CsvField(ColumnName(Answer.Column)) + ',' +
               CsvField(HistoryTimeText(Answer.AnsweredAtMs).toLatin1()) + ',' + CsvField(Answer.Profile.toUtf8()) +
               ',' + CsvField(OutcomeWord(Answer.Result.Outcome).toLatin1()) + ',' + CsvField(Answer.Text) + ',' +
               CsvField(Answer.Result.Reason.toUtf8()) + ',' + CsvField(QByteArray::number(Answer.Run)) + "\r\n";
    } else {
        line = "{\"keyword\":" + JsonString(Answer.Keyword) + ",\"column\":\"" + ColumnName(Answer.Column) +
               "\",\"time\":\"" + HistoryTimeText(Answer.AnsweredAtMs).toLatin1() +
               "\",\"profile\":" + JsonString(Answer.Profile.toUtf8()) + ",\"outcome\":\"" +
               OutcomeWord(Answer.Result.Outcome).toLatin1() + "\",\"value\":" + JsonString(Answer.Text) +
               ",\"reason\":" + JsonString(Answer.Result.Reason.toUtf8()) +
               ",\"run\":" + QByteArray::number(Answer.Run) + "}\n";
    }
    return FDevice.write(line) == line.size();
}

namespace {

constexpr size_t AnswersPerImportCommit = 5000;

struct THistoryLine {
    TStoredAnswer Answer;
    qint64 FileRun = 0;
};

// One record of the file; ErrorText names what is wrong.
using TLineRead = TResult<THistoryLine>;

TLineRead ReadLine(const QByteArrayList& Fields, qsizetype Number)
{
    TLineRead read;
    auto wrong = [&](const char* What) {
        read.ErrorText = QStringLiteral("line %1: %2").arg(Number + 1).arg(QLatin1String(What));
        return read;
    };
    if (Fields.size() != HistoryCsvHeader().size()) return wrong("not 8 fields");
    TStoredAnswer& answer = read.Value.Answer;
    answer.Keyword = Fields[0];
    answer.Column = ResultColumnIndex(QString::fromLatin1(Fields[1]));
    if (answer.Column < 0) return wrong("unknown column");
    const QDateTime time = QDateTime::fromString(QString::fromLatin1(Fields[2]), Qt::ISODateWithMs);
    if (!time.isValid()) return wrong("no time");
    answer.AnsweredAtMs = time.toMSecsSinceEpoch();
    answer.Profile = QString::fromUtf8(Fields[3]);
    const std::optional<TCellOutcome> outcome = OutcomeOfWord(Fields[4]);
    if (!outcome) return wrong("unknown outcome");
    answer.Result.Outcome = *outcome;
    answer.Text = Fields[5];
    answer.Result.Reason = QString::fromUtf8(Fields[6]);
    bool number = false;
    read.Value.FileRun = Fields[7].toLongLong(&number);
    if (!number) return wrong("no run number");
    read.Ok = true;
    return read;
}

} // namespace

TResult<> ImportHistoryRecords(TProject& Project, const QList<QByteArrayList>& Records, const QString& Source)
{
    if (Records.isEmpty() || !IsHistoryHeader(Records.first()))
        return TResult<>::Failure(
            QStringLiteral("%1 is not a history file (its first line is not the history header)").arg(Source));
    std::vector<THistoryLine> lines;
    lines.reserve(size_t(Records.size()));
    QByteArrayList keywords;
    QSet<QByteArray> seen;
    // The runs of the file: their profile, first and last answer.
    QMap<qint64, TStoredRun> runs;
    for (qsizetype i = 1; i < Records.size(); ++i) {
        if (Records[i].size() == 1 && Records[i].first().isEmpty()) continue; // a blank line
        TLineRead read = ReadLine(Records[i], i);
        if (!read)
            return TResult<>::Failure(QStringLiteral("%1 is not a history file (%2)").arg(Source, read.ErrorText));
        const TStoredAnswer& answer = read.Value.Answer;
        if (!seen.contains(answer.Keyword)) {
            seen.insert(answer.Keyword);
            keywords.append(answer.Keyword);
        }
        auto run = runs.find(read.Value.FileRun);
        if (run == runs.end()) {
            TStoredRun started;
            started.StartedAtMs = started.EndedAtMs = answer.AnsweredAtMs;
            started.Where = QStringLiteral("import");
            started.Host = Source;
            started.Profile = answer.Profile;
            run = runs.insert(read.Value.FileRun, started);
        }
        run->StartedAtMs = std::min(run->StartedAtMs, answer.AnsweredAtMs);
        run->EndedAtMs = std::max(run->EndedAtMs, answer.AnsweredAtMs);
        run->QuestionsAsked += 1;
        lines.push_back(std::move(read.Value));
    }
    if (TResult<> added = Project.AddKeywords(keywords); !added) return added;
    QHash<qint64, qint64> runIds; // the file's run id -> the project's
    for (auto run = runs.cbegin(); run != runs.cend(); ++run) {
        TStoredRun stored = *run;
        const qint64 ended = stored.EndedAtMs;
        stored.EndedAtMs = 0;
        stored.QuestionsPlanned = stored.QuestionsAsked;
        const TRunStart started = Project.BeginRun(stored);
        if (!started) return TResult<>::Failure(started.ErrorText);
        if (TResult<> ended_ = Project.EndRun(started->Run, ended, stored.QuestionsAsked); !ended_) return ended_;
        runIds.insert(run.key(), started->Run);
    }
    std::vector<TStoredAnswer> batch;
    for (size_t i = 0; i < lines.size(); ++i) {
        lines[i].Answer.Run = runIds.value(lines[i].FileRun);
        batch.push_back(std::move(lines[i].Answer));
        if (batch.size() >= AnswersPerImportCommit || i + 1 == lines.size()) {
            if (TResult<> recorded = Project.RecordAnswers(batch); !recorded) return recorded;
            batch.clear();
        }
    }
    return TResult<>::Success();
}
