#pragma once
// A keyword's history: which counts look wrong, and the history file (one record per answer) that
// `vantorel-cli history` and `export --history` write and Open project... brings back.
//
// A count is suspicious against the previous counted answer of the same column from the same
// profile when
//   - it equals a page size (10, 20, 50, 100) where the previous count was above 1,000: a service
//     that reports the number of results on its page instead of the total; or
//   - it is at least 10 times larger or smaller than the previous count (a count of 0 is taken
//     as 1, so that 0 -> 9 is not flagged and 0 -> 10 is).
// The page-size reason wins where both apply. Only counted answers with a whole number are
// compared; an answer without a count (blocked, failed, no count) neither is flagged nor breaks the
// series.

#include "results/ResultStore.h"
#include "util/Result.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QList>
#include <QString>

#include <array>
#include <functional>
#include <vector>

class QIODevice;

enum class TCountFlagKind { None, Jump, PageSize };

struct TCountFlag {
    TCountFlagKind Kind = TCountFlagKind::None;
    QString Why; // for people; empty without a flag
    explicit operator bool() const { return Kind != TCountFlagKind::None; }
};

// The flag of Answer against Previous, the previous counted answer of the same column and profile
// (none: the first).
TCountFlag FlagCount(const TStoredAnswer& Answer, const TStoredAnswer* Previous);

// The flag of every answer of Series (the answers of one keyword, any columns and profiles, in the
// order they were recorded), by position.
std::vector<TCountFlag> FlagSeries(const std::vector<TStoredAnswer>& Series);

// The flag of each column's latest answer (the latest answer of the column must be a count to be
// flagged), by column.
std::array<TCountFlag, CellOutcomeCount> FlagLatest(const std::vector<TStoredAnswer>& Series);

// Reads the whole project's history keyword by keyword and gives OnFlag every keyword with a
// flagged latest answer.
TResult<> ReadFlags(const TProject& Project,
                    const std::function<void(const QByteArray& Keyword,
                                             const std::array<TCountFlag, CellOutcomeCount>& Flags)>& OnFlag);

// --- the history file ---
// CSV: the header "Keyword","Column","Time","Profile","Outcome","Value","Reason","Run", then one
// line per answer in the results files' CSV form (every field quoted, CR LF). Column is the
// column's profile id ("total", ..., "ads"), Time is ISO 8601 in UTC with milliseconds, Outcome
// the outcome word, Value the cell's text, Run the project's id of the run.
// JSON lines: one object per answer with the same names in lower case; texts as people read them.
enum class THistoryFormat { Csv, Jsonl };

class THistoryWriter {
public:
    THistoryWriter(QIODevice& Device, THistoryFormat Format);
    // Writes the header (CSV); false when the device refused.
    bool Begin();
    bool Write(const TStoredAnswer& Answer);

private:
    QIODevice& FDevice;
    THistoryFormat FFormat;
};

QByteArrayList HistoryCsvHeader();
// True when Header (the first record of a CSV) is a history file's.
bool IsHistoryHeader(const QByteArrayList& Header);

// Parses a date for --since: "YYYY-MM-DD" (midnight UTC) or an ISO 8601 time with a zone
// ("2027-01-01T12:00:00Z"); nullopt when it is neither.
std::optional<qint64> ParseHistoryTime(const QString& Text);
QString HistoryTimeText(qint64 AtMs);

// Records the history file's records (the header first) into Project: the keywords in the order
// they first appear, one run per run id of the file (in the order of the ids, so that a project
// whose runs all answered gets the same ids back), every answer with its time and profile.
// Source names the file in the runs' place.
TResult<> ImportHistoryRecords(TProject& Project, const QList<QByteArrayList>& Records, const QString& Source);
