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

// How an outcome looks in the grid, one entry per outcome in the enum's order. Tint: the background
// of an unselected cell; Mark: the stronger colour of the strip that keeps the outcome in sight in a
// selected (silver) row; both 0xRRGGBB, 0 for none (a counted cell and one never asked look as they
// always did). The tints are pale enough that the dark cell text reads as well as on white. The
// tooltip says what happened, why (the run's reason replaces the general one) and what to do.
struct TOutcomeLook {
    quint32 Tint = 0;
    quint32 Mark = 0;
    const char* Headline = nullptr; // none: the cell has no tooltip of its own
    const char* Why = nullptr;
    const char* Advice = nullptr;
    bool ThenAskAgain = false; // the advice ends with the way to ask the cell again
};

inline constexpr std::array<TOutcomeLook, CellOutcomeCount> OutcomeLooks = {{
    // not asked, counted
    {},
    {},
    // no count: pale yellow
    {0xfff4c2, 0xd8a800, "No count", "The page held no result count.",
     "The keyword may have no results, or the engine has changed its pages.", false},
    // blocked: pale orange
    {0xffdcb4, 0xe07000, "Blocked", "The search engine refused the request.",
     "The cell keeps its old text. Use longer delays, a proxy or another engine.", true},
    // failed: pale red
    {0xffcccc, 0xc82828, "Failed", "The request got no result page.",
     "The cell keeps its old text. Check the connection.", true},
    // stopped: pale blue
    {0xd6e4f7, 0x3c72c2, "Stopped", "The run ended before this cell was answered.",
     "To ask it, right-click and choose \"Analyze unanswered cells again\".", false},
}};

inline const TOutcomeLook& LookOf(TCellOutcome Outcome) { return OutcomeLooks[size_t(Outcome)]; }

// The text of a result cell's tooltip for its outcome; empty for a counted cell and one never asked.
inline QString OutcomeToolTip(const TCellResult& Result)
{
    const TOutcomeLook& look = LookOf(Result.Outcome);
    if (!look.Headline) return {};
    QString headline = QLatin1String(look.Headline);
    if (Result.HttpStatus > 0) headline += QStringLiteral(" (HTTP %1)").arg(Result.HttpStatus);
    const QString why = Result.Reason.isEmpty() ? QString(QLatin1String(look.Why)) : Result.Reason;
    QString advice = QLatin1String(look.Advice);
    if (look.ThenAskAgain)
        advice += QStringLiteral("\nThen right-click and choose \"Analyze unanswered cells again\".");
    return QStringList{headline, why, advice}.join(QLatin1Char('\n'));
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
