#pragma once
// One analysis, without widgets: the search client and its progress wiring, pacing, the page
// fetcher, the engine profile and its key, and the state of the run (searching, Stop, the fetch
// count, the tally), which the window reads and asks to stop. The main window forwards its
// handlers here; a program without a window (the command line) feeds rows through TSessionRows
// and receives every cell's result through it as the cell completes.
//
// One client sends every question, and one question queue (TQuestionRun) runs every profile: the
// built-in google-classic in its classic form asks through the page fetcher, one page at a
// time, as it always did; every other profile asks with asynchronous requests on the calling
// thread, up to the profile's "parallel" at once.

#include "analysis/AnalysisRun.h"
#include "analysis/EngineProfile.h"
#include "analysis/Pacing.h"
#include "analysis/PageFetcher.h"
#include "results/CellOutcome.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

class THttpClient;
class TQuestionBudget;
class TQuestionRun;
class TResultStore;

// What a run is about to ask, counted before it starts: the questions of the selected rows in its
// scope (only the columns the profile asks), questions with one request counted once, and what
// they cost where the profile has a price (each request at the price times its question's
// factor), held to the run's limits.
struct TRunCost {
    qint64 Questions = 0; // the questions the run will ask, within the question and cost limits
    qint64 InScope = 0;   // the questions of the selected rows in the run's scope, the limits aside
    std::optional<double> PricePer1000;
    double Amount = 0; // what the Questions cost, where there is a price
    QString Currency;  // of the price; may be empty
    QString PriceAsOf; // the day the price was read; may be empty
    QString ProfileTitle;
    QString Market; // "gb, en" when the user chose where to ask from; empty otherwise

    std::optional<double> Cost() const;
    // For people: "Asking 120 questions (about 0.60 at 5.00 per 1,000).", "Asking 50 of the 120
    // questions." when a limit holds the rest back; the currency follows amounts where the profile
    // names one, and " for gb, en" the market the user chose.
    QString Text() const;
    // Whether the window asks before the run, for a spending limit (none: never; 0: before every
    // priced run; else when the estimate is above it).
    bool NeedsConfirmation(const std::optional<double>& Limit) const;
    // "This run asks 1,200 questions, about 24.00 USD (DataForSEO live, prices of 2026-09-19). Go on?"
    QString ConfirmationText() const;
};

// An amount as people read it, after "about": two decimals with thousands grouped ("about
// 1,234.50"), "less than 0.01" for a positive amount below half a hundredth, and "more than
// 1,000,000,000,000" above that; never "nan", "inf" or a negative amount.
QString ShownAmount(double Amount);

// What a run has asked so far: the requests sent and, for a profile with a price, their cost.
struct TRunSpending {
    qint64 Requests = 0;
    std::optional<double> Cost;
    QString Currency;

    // "412 requests, about 8.24 USD"; empty without a price.
    QString Text() const;
};

class TAnalysisSession : public QObject {
    Q_OBJECT
public:
    explicit TAnalysisSession(TAnalysisView& View, QObject* Parent = nullptr);
    ~TAnalysisSession() override;

    // --- configuration (between runs) ---
    // The random source and sleep; the system's unless replaced (tests replace them).
    void SetPacing(std::shared_ptr<TPacingServices> Pacing);
    TPacingServices& Pacing() { return *FPacing; }
    // The host the built-in profile asks; the build's setting unless set.
    void SetSearchHost(const QByteArray& Host) { FSearchHost = Host; }
    const QByteArray& SearchHost() const { return FSearchHost; }
    // The profile runs use; google-classic until another is set.
    void SetProfile(TEngineProfile Profile);
    const TEngineProfile& Profile() const { return FProfile; }
    // The API key put in place of {key}; it is never shown, written or printed.
    void SetKey(const QByteArray& Key) { FKey = Key; }
    bool HasKey() const { return !FKey.isEmpty(); }
    // The most questions each run asks (a refused question asked again counts once); the rest stay
    // not asked and the run says LimitReached. None: no limit.
    void SetQuestionLimit(std::optional<qint64> Limit) { FQuestionLimit = Limit; }
    // The most each run may spend, in the profile's currency (vantorel-cli's --max-cost): asking
    // stops before the request whose cost would pass it; the rest stay not asked and the run says
    // LimitReached. None: no limit. Only for a profile with a price.
    void SetCostLimit(std::optional<double> Limit) { FCostLimit = Limit; }
    // Where every answer of every run is recorded as it arrives; none (the default): nowhere.
    // Where says who runs, for the run's record ("window", "command line"). The store must outlive
    // the runs; a failure to record stops the run with the store's error text.
    void SetStore(TResultStore* Store, QString Where = {});
    TResultStore* Store() const { return FStore; }

    // --- runs ---
    // Analyze: every question of the selected rows (Scope AllCells), or only the blocked, failed
    // and stopped cells of the selected rows (CellsToAskAgain). Says how the run ended, or why
    // there was none; the caller turns it into its messages.
    TRunResult AnalyzeSelected(TSessionRows& Rows, TRunScope Scope = TRunScope::AllCells);
    // What AnalyzeSelected(Rows, Scope) would ask now, with the profile it would use; nothing when
    // it would refuse to start (a run in progress, no rows, no selection, no key).
    std::optional<TRunCost> CostOf(TSessionRows& Rows, TRunScope Scope = TRunScope::AllCells) const;
    // The Stop button: ends a run in progress at once, every request in flight included.
    void Stop();
    // Closing the window: the run in progress, if any, ends at its next look at Stop.
    void RequestAbort() { FState.FAbortRequested = true; }
    bool Searching() const { return FState.FSearching; }
    // The outcomes of the current or last run.
    const TOutcomeTally& Tally() const { return FTally; }
    // What the current or last run has asked, and its estimated cost.
    TRunSpending Spending() const;

    // --- the pieces, for the window's handlers and for tests ---
    TPageFetcher& Fetcher() { return *FFetcher; }
    THttpClient& SearchClient() { return *FClient; } // sends every question of both paths
    TRunState& State() { return FState; }
    TAnalysisView& View() { return FView; }
    // Requests in flight on the parallel path.
    int RequestsInFlight() const;

signals:
    // The tally changed (after every cell and when a run starts).
    void TallyChanged(const TOutcomeTally& Tally);

private:
    void WireClient();
    void ResetTally();
    void CountAnswer(TCellOutcome Outcome);
    void ShowTally();
    TEngineProfile ProfileForRun() const;
    // Whether Profile can be run now, beyond the checks of every press (CheckRunStart); the
    // failure says why not.
    TResult<> CheckProfileStart(const TEngineProfile& Profile) const;
    TRunResult AnalyzeWith(const TEngineProfile& Profile, TSessionRows& Rows, TRunScope Scope);
    void BeginSpending(const TEngineProfile& Profile, const TQuestionBudget& Budget);
    void EndSpending(const TQuestionBudget& Budget);
    // AnalyzeWith, with every answer recorded in the store.
    TRunResult AnalyzeRecorded(const TEngineProfile& Profile, TSessionRows& Rows, TRunScope Scope);

    TAnalysisView& FView;
    TRunState FState;
    std::shared_ptr<TPacingServices> FPacing;
    THttpClient* FClient; // sends every question
    std::unique_ptr<TPageFetcher> FFetcher;
    QByteArray FSearchHost;
    TEngineProfile FProfile;
    QByteArray FKey;
    std::optional<qint64> FQuestionLimit;
    std::optional<double> FCostLimit;
    TRunSpending FSpending;                      // of the last run
    const TQuestionBudget* FRunBudget = nullptr; // of the run in progress
    TOutcomeTally FTally;
    TQuestionRun* FParallel = nullptr; // the run with requests in flight, while it runs
    TResultStore* FStore = nullptr;
    QString FWhere;
};
