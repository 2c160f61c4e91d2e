#pragma once
// One press of Analyze: for every selected keyword row, six paced page fetches whose result
// counts go into the row's six sub-items. The user's actions are handled between the steps and
// during every request, beneath the running run; Stop ends it at its next check.

#include "analysis/EngineProfile.h"
#include "analysis/PageFetcher.h"
#include "results/CellOutcome.h"
#include "results/SessionRows.h"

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

struct TRunResult {
    QString WarningText;           // the press was refused, or the run stopped on a refusal: show as a warning
    QString ErrorText;             // the run ended on a failure: show this as an error
    bool StoppedOnBlocked = false; // the profile's "stop" policy ended the run
    // The engine refused the key: the run ended at once and ErrorText says so, naming Key... (the
    // window's way to enter a key); the command line says KeyRefusedCliText instead.
    bool KeyRefused = false;
    // The question limit held questions back: they stay not asked, and a later run asks them.
    bool LimitReached = false;
};

// The message for a run the engine's refusal of the key ended, for the window and for the
// command line (whose users give the key with --key-file).
QString KeyRefusedText(const QString& ProfileTitle);
QString KeyRefusedCliText(const QString& ProfileTitle);

// The checks every press of Analyze makes before a run: FFetchCount back to 0 and the generator
// reseeded (also when the press is refused), then the refusals. The positions of the rows to
// analyse on success.
std::optional<TRunResult> RefuseRunStart(TRunState& State, TPacingServices& Pacing, TSessionRows& Rows,
                                         std::vector<int>& Positions);

// What the window tells the user to do after the "stop" policy ended a run.
inline constexpr char WindowBlockedAdvice[] =
    "You can set longer delays between the searches, use a proxy (the http_proxy and https_proxy settings), or "
    "choose another search engine profile. Then select the rows and use \"Analyze unanswered cells again\".";

// The warning shown when the "stop" policy ends a run; Advice says what to do next in the terms of
// whoever shows it (the window's menu entry, the command line's --resume).
QString BlockedStopText(int BlockedCells, const QString& ProfileTitle,
                        const QString& Advice = QString::fromLatin1(WindowBlockedAdvice));

// The built-in google-classic profile in its specified form: the one question queue, asking one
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
