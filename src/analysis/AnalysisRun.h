#pragma once
// One press of Analyze: for every selected keyword row, six paced page fetches whose result
// counts go into the row's six sub-items. The user's actions are handled between the steps and
// during every request, beneath the running run; Stop ends it at its next check.

#include "analysis/EngineProfile.h"
#include "analysis/PageFetcher.h"
#include "results/CellOutcome.h"
#include "results/SessionRows.h"
#include "util/Result.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TQuestionBudget;

// Which cells of the selected rows a run asks.
enum class TRunScope {
    AllCells,        // every cell the profile has a question for
    CellsToAskAgain, // only the unanswered cells (see IsUnanswered): the run is given the rows
};

inline constexpr char RefusalAlreadySearching[] =
    "You can't start a new search while you are getting data. Please stop the search or wait until process finish.";
inline constexpr char RefusalNoItems[] = "You have to add at least one item.";
inline constexpr char RefusalNoSelection[] = "Please select at least one item to analyze.";

inline constexpr char RefusalNeedsKey[] =
    "The search engine profile \"%1\" needs an API key. Enter your key with \"Key...\" and press Analyze again.";

inline constexpr char StoppedBeforeAskedReason[] = "Stopped before the question was asked.";

// How a run that did its work ended. Its answers are in the rows whatever the ending; the
// questions it did not come to stay unanswered, and asking again later finds them.
enum class TRunEnding {
    Completed, // it asked every question it was given (the limits aside: see LimitReached)
    // Stop ended it: the Stop button, closing the window, an interrupt, a project that could record
    // no more.
    Stopped,
    StoppedOnBlocked, // the profile's "stop" policy ended it at a refusal
};

struct TRunEnd {
    TRunEnding Ending = TRunEnding::Completed;
    // StoppedOnBlocked: what the window shows as a warning, with its advice (the command line says
    // its own, with --resume). It is part of the success, not an error text: the run did its work
    // and kept every answer, a refusal of the engine is an answer, and the advice says how to go on
    // from there, which is what a warning is for; nothing failed.
    QString BlockedWarning;
    // The question or cost limit held questions back: they stay not asked, and a later run asks
    // them. A flag beside the ending, not one of them: the limit holds back only the questions it
    // does not let through, and the run goes on with the others, so it still ends in any way.
    bool LimitReached = false;
};

// What callers tell apart when there was no run, or a failure ended it. No value names success,
// so Kind is read only on a failure (a success holds RefusedAtPress).
enum class TRunFailure {
    // The press started no run (a run in progress, no rows, no selection, no key); ErrorText says
    // why, to be shown as a warning: nothing went wrong, the user is told what to do first.
    RefusedAtPress,
    // The engine refused the key: the run ended at once. ErrorText names Key... (the window's way
    // to enter a key); the command line says KeyRefusedCliText instead.
    KeyRefused,
    // A failure ended the run or kept it from starting: the page file could not be made, the
    // project could not record. ErrorText is shown as an error.
    Failed,
};

// A run's result. A failure after the run started holds what was known when it failed
// (Failure(Text, KnownSoFar)): LimitReached and, when the project failed only as the run ended,
// how the run ended; a failure at the press holds nothing.
using TRunResult = TResult<TRunEnd, TRunFailure>;

// A failure of Kind that holds what the run knew (see TRunResult).
TRunResult RunFailure(TRunFailure Kind, const QString& Text, TRunEnd KnownSoFar = {});

// The message for a run the engine's refusal of the key ended, for the window and for the
// command line (whose users give the key with --key-file).
QString KeyRefusedText(const QString& ProfileTitle);
QString KeyRefusedCliText(const QString& ProfileTitle);

// The checks every press of Analyze makes before a run: FFetchCount back to 0 and the generator
// reseeded (also when the press is refused), then the refusals, whose text a run answers as
// RefusedAtPress. The positions of the rows to analyse on success.
TResult<std::vector<int>> CheckRunStart(TRunState& State, TPacingServices& Pacing, TSessionRows& Rows);

// What the window tells the user to do after the "stop" policy ended a run.
inline constexpr char WindowBlockedAdvice[] =
    "You can set longer delays between the searches, use a proxy (the http_proxy and https_proxy settings), or "
    "choose another search engine profile. Then select the rows and use \"Analyze unanswered cells again\".";

// The warning shown when the "stop" policy ends a run; Advice says what to do next in the terms of
// whoever shows it (the window's menu entry, the command line's --resume).
QString BlockedStopText(int BlockedCells, const QString& ProfileTitle,
                        const QString& Advice = QString::fromLatin1(WindowBlockedAdvice));

// The built-in google-classic profile in its classic form: the one question queue, asking one
// page at a time through the page fetcher.
class TAnalysisRun {
public:
    // A run of Profile over rows with handles; OnAnswer (optional) hears of every cell's result
    // after the row has it. Budget (optional) limits the questions.
    TAnalysisRun(TPageFetcher& Fetcher, TSessionRows& Rows, TEngineProfile Profile, TRunScope Scope,
                 std::function<void(const TCellAnswer&)> OnAnswer = {}, TQuestionBudget* Budget = nullptr);
    ~TAnalysisRun();

    // Makes the start checks of every press of Analyze, then asks.
    TRunResult Run();

private:
    TPageFetcher& FFetcher;
    TSessionRows& FRows;
    TEngineProfile FProfile;
    TRunScope FScope;
    std::function<void(const TCellAnswer&)> FOnAnswer;
    TQuestionBudget* FBudget;
};
