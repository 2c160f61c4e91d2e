#pragma once
// Where the answers of a run are kept as they arrive: a project (a SQLite file, or a database on a
// server), or nowhere. The analysis session writes every cell's answer through this interface,
// whoever started the run (the window or the command line), so both record alike.
//
// A store keeps history: an answer is never overwritten, a later one is a new record. It never
// holds a key: a run is described by its profile's name, the hash of its profile file and the
// shown address at most.
//
// Every call reports failure as a value; the run stops asking on the first failure to record (an
// answer that cannot be kept must not be paid for again and again), and the caller tells the user.

#include "results/CellOutcome.h"
#include "results/TopResults.h"
#include "util/Result.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// One run, as the store keeps it.
struct TStoredRun {
    qint64 StartedAtMs = 0; // UTC, milliseconds since 1970
    qint64 EndedAtMs = 0;   // 0 while the run goes on
    QString Where;          // "window" or "command line"
    QString Host;           // the machine's host name
    QString Profile;        // the profile's name ("google-classic", "serpapi-google", ...)
    QByteArray ProfileHash; // SHA-1 of the profile file in hex; empty for the built-in profile
    qint64 QuestionsPlanned = 0;
    qint64 QuestionsAsked = 0;
    std::optional<double> CostEstimate; // in the profile's currency, where it has a price
    QString Currency;
    QString Country; // two-letter codes where the profile asks for a place; empty otherwise
    QString Language;
};

// One cell's answer, as it arrived.
struct TStoredAnswer {
    QByteArray Keyword;
    int Column = 0; // 0 to 5, in the order of ResultColumns
    TCellResult Result;
    QByteArray Text; // the cell's text: the count of a counted cell, "" or "0" for no count
    qint64 AnsweredAtMs = 0;
    QString Profile;
    qint64 Run = 0; // the store's id of the run, from BeginRun
    // The first results the answer listed (a plain question's, where its profile reads them).
    std::shared_ptr<const TTopResults> Top;
};

// One keyword's search volume, with where it came from.
struct TStoredVolume {
    QByteArray Keyword;
    int64_t Volume = 0;
    QString Source; // the file's name, "typed", or a volume service's profile name
    qint64 AtMs = 0;
};

struct TStartedRun {
    qint64 Run = 0;
};
using TRunStart = TResult<TStartedRun>;

class TResultStore {
public:
    virtual ~TResultStore() = default;

    // Adds the keywords not yet in the store at the end of its list, in the order given; keywords
    // already there keep their place.
    virtual TResult<> AddKeywords(const QByteArrayList& Keywords) = 0;
    virtual TRunStart BeginRun(const TStoredRun& Run) = 0;
    // Kept before it returns (committed), so that a crash loses only answers still on the wire.
    virtual TResult<> RecordAnswer(const TStoredAnswer& Answer) = 0;
    // Many answers at once (the counts of an imported results file), in one commit where the store
    // can; this default records them one by one.
    virtual TResult<> RecordAnswers(const std::vector<TStoredAnswer>& Answers)
    {
        for (const TStoredAnswer& answer : Answers)
            if (TResult<> recorded = RecordAnswer(answer); !recorded) return recorded;
        return TResult<>::Success();
    }
    virtual TResult<> RecordVolumes(const std::vector<TStoredVolume>& Volumes) = 0;
    virtual TResult<> EndRun(qint64 Run, qint64 EndedAtMs, qint64 QuestionsAsked) = 0;
};

// A keyword of a project with the latest answer of each of its cells (from any profile) and its
// latest volume, as the window's grid and an export show it.
struct TProjectRow {
    QByteArray Keyword;
    std::array<std::optional<TStoredAnswer>, CellOutcomeCount> Latest; // by column
    std::optional<TStoredVolume> Volume;
};

// Which answers ReadHistory gives.
struct THistoryQuery {
    std::optional<QByteArray> Keyword; // none: every keyword, in grid order
    int Cell = -1;                     // 0 to 5: that column only; -1: every column
    qint64 SinceMs = 0;                // answers at or after this time (UTC, ms since 1970)
    int Newest = 0;                    // above 0: only the newest that many, newest first
    bool RepeatedCellsOnly = false;    // only cells with more than one answer (what can be compared)
};

// A project: a store that can also be read back. Opened by OpenProject (the SQLite file, or a
// database server's address); a project another program or a newer version of this one wrote is
// refused there, its bytes untouched.
class TProject : public TResultStore {
public:
    // The file's path, or the server's address without any password: safe to show.
    virtual QString Location() const = 0;
    // Opened for reading only (a read-only medium, no write permission): every recording call
    // fails with a text that says so.
    virtual bool IsReadOnly() const = 0;
    // Every keyword in grid order with its latest answers; OnRow returns false to stop early.
    virtual TResult<> ReadLatest(const std::function<bool(TProjectRow&& Row)>& OnRow) const = 0;
    // The latest answer of each cell answered by Profile at or after SinceMs whose outcome is
    // counted or no count, keyword by keyword: what a run with --fresh-days need not ask again.
    virtual TResult<> ReadFresh(const QString& Profile, qint64 SinceMs,
                                const std::function<bool(const TStoredAnswer& Answer)>& OnAnswer) const = 0;
    // Every run in the order they began, with the store's id of each (as in TStoredAnswer::Run).
    virtual TResult<> ReadRuns(const std::function<bool(qint64 Id, const TStoredRun& Run)>& OnRun) const = 0;
    // For each run with answers: how many answers it recorded and how many of them were answered
    // (counted or no count).
    virtual TResult<>
    ReadRunAnswers(const std::function<bool(qint64 Run, qint64 Recorded, qint64 Answered)>& OnRun) const = 0;
    // Every answer the query names, keyword by keyword in grid order, each keyword's column by
    // column, and each column's answers in the order they were recorded (newest first with
    // Query.Newest). A keyword the project does not hold has no answers.
    virtual TResult<> ReadHistory(const THistoryQuery& Query,
                                  const std::function<bool(const TStoredAnswer& Answer)>& OnAnswer) const = 0;
};
