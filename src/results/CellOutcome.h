#pragma once
// What became of one result cell of the grid when the search engine was asked for it, kept beside
// the cell's text. A cell that was refused, failed or interrupted keeps its old text; its outcome
// says why, so an old number is never mistaken for a fresh answer.

#include "results/TopResults.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <array>
#include <memory>
#include <optional>
#include <utility>

enum class TCellOutcome : quint8 {
    NotAsked, // never asked (or the engine profile has no question for the column)
    Counted,  // a result page with a count: the cell holds it
    NoCount,  // a result page without a count: the cell holds "" ("0" for sponsored links)
    Blocked,  // the engine refused: a refusing HTTP status or a page its blocked rules recognise
    Failed,   // a connection error or another HTTP status
    Stopped,  // Stop (or the "stop" policy) ended the request or came before it
};

constexpr int CellOutcomeCount = 6;

struct TCellResult {
    TCellOutcome Outcome = TCellOutcome::NotAsked;
    int HttpStatus = 0; // the final HTTP status, 0 when no response arrived
    QString Reason;     // for people: why the cell was not answered; empty for an answer
};

// What one question did to its cell: the outcome, and the new text (none keeps the old text).
struct TCellAnswer {
    int SubItem = 0; // the result column
    TCellResult Result;
    std::optional<QByteArray> Text;
    bool KeyRefused = false; // the engine refused the key: the run ends at once
    bool Shared = false;     // filled from the answer to another question with the same request
    // The plain question's answer: its first results, where the profile reads them.
    std::shared_ptr<const TTopResults> Top;
};

inline QString OutcomeWord(TCellOutcome Outcome)
{
    switch (Outcome) {
    case TCellOutcome::NotAsked: return QStringLiteral("not-asked");
    case TCellOutcome::Counted: return QStringLiteral("counted");
    case TCellOutcome::NoCount: return QStringLiteral("no-count");
    case TCellOutcome::Blocked: return QStringLiteral("blocked");
    case TCellOutcome::Failed: return QStringLiteral("failed");
    case TCellOutcome::Stopped: return QStringLiteral("stopped");
    }
    return {};
}

// The engine answered the question (with or without a count).
inline bool IsAnswered(TCellOutcome Outcome)
{
    return Outcome == TCellOutcome::Counted || Outcome == TCellOutcome::NoCount;
}

// A cell is unanswered when it holds no answer although a run has had it: a question went out and
// came back without an answer (blocked, failed, stopped), or a run was given its row and ended
// before asking it (a refused key, the question limit, Stop before the row was reached). A row
// being given to a run is had by that run, so "Analyze unanswered cells again" and --resume ask
// every cell of it without an answer, while "Select rows with unanswered cells" leaves alone the
// rows no run was ever given. One definition for both entries.
inline bool IsUnanswered(TCellOutcome Outcome, bool RowGivenToRun)
{
    if (IsAnswered(Outcome)) return false;
    return RowGivenToRun || Outcome != TCellOutcome::NotAsked;
}

// The outcomes of one run, summed: "18 counted, 5 blocked, 1 failed".
struct TOutcomeTally {
    std::array<int, CellOutcomeCount> Counts{};
    int Shared = 0; // cells filled from the answer of another question with the same request

    void Add(TCellOutcome Outcome) { ++Counts[size_t(Outcome)]; }
    void AddShared() { ++Shared; }
    int Of(TCellOutcome Outcome) const { return Counts[size_t(Outcome)]; }
    bool operator==(const TOutcomeTally&) const = default;

    // The outcomes of the requests that occurred, in the order counted, no count, blocked, failed,
    // stopped, then the cells filled from a shared answer; empty before the first answer.
    QString Text() const
    {
        static constexpr std::array<std::pair<TCellOutcome, const char*>, 5> Words = {{
            {TCellOutcome::Counted, "counted"},
            {TCellOutcome::NoCount, "no count"},
            {TCellOutcome::Blocked, "blocked"},
            {TCellOutcome::Failed, "failed"},
            {TCellOutcome::Stopped, "stopped"},
        }};
        QStringList parts;
        for (const auto& [outcome, word] : Words)
            if (Of(outcome) > 0) parts.append(QStringLiteral("%1 %2").arg(Of(outcome)).arg(QLatin1String(word)));
        if (Shared > 0)
            parts.append(QStringLiteral("%1 %2 from a shared answer")
                             .arg(Shared)
                             .arg(Shared == 1 ? QStringLiteral("cell filled") : QStringLiteral("cells filled")));
        return parts.join(QStringLiteral(", "));
    }
};
