#include "analysis/AnalysisSession.h"

#include "BuildConfig.h"
#include "analysis/ParallelRun.h"
#include "util/HttpClient.h"

// Not a delegating constructor: the own run-state fields must exist before FState refers to them,
// and in a delegating constructor the object does not exist yet when the arguments are built.
TAnalysisSession::TAnalysisSession(TAnalysisView& View, QObject* Parent)
    : QObject(Parent), FView(View), FState{FOwnAbortRequested, FOwnSearching, FOwnFetchCount},
      FPacing(std::make_shared<TSystemPacing>()), FClient(new THttpClient(this)), FSearchHost(BuildConfig::SearchHost),
      FProfile(ClassicEngineProfile(FSearchHost))
{
    WireClient();
}

TAnalysisSession::TAnalysisSession(TAnalysisView& View, TRunState State, QObject* Parent)
    : QObject(Parent), FView(View), FState(State), FPacing(std::make_shared<TSystemPacing>()),
      FClient(new THttpClient(this)), FSearchHost(BuildConfig::SearchHost), FProfile(ClassicEngineProfile(FSearchHost))
{
    WireClient();
}

void TAnalysisSession::WireClient()
{
    FFetcher = std::make_unique<TPageFetcher>(*FClient, FView, FState, *FPacing);
    connect(FClient, &THttpClient::WorkBegin, this, [this](qint64 Total) { FFetcher->WorkBegin(Total); });
    connect(FClient, &THttpClient::Work, this, [this](qint64 Done) { FFetcher->Work(Done); });
    connect(FClient, &THttpClient::WorkEnd, this, [this] { FFetcher->WorkEnd(); });
}

TAnalysisSession::~TAnalysisSession() = default;

void TAnalysisSession::SetPacing(std::shared_ptr<TPacingServices> Pacing)
{
    FPacing = std::move(Pacing);
    FFetcher = std::make_unique<TPageFetcher>(*FClient, FView, FState, *FPacing);
}

void TAnalysisSession::SetProfile(TEngineProfile Profile) { FProfile = std::move(Profile); }

TEngineProfile TAnalysisSession::ProfileForRun() const
{
    // The built-in profile asks whatever host is set now.
    if (!FProfile.BuiltIn) return FProfile;
    TEngineProfile profile = ClassicEngineProfile(FSearchHost);
    profile.OnBlocked = FProfile.OnBlocked;
    profile.Parallel = FProfile.Parallel;
    return profile;
}

void TAnalysisSession::ResetTally()
{
    FTally = {};
    ShowTally();
}

void TAnalysisSession::CountAnswer(TCellOutcome Outcome)
{
    FTally.Add(Outcome);
    ShowTally();
}

void TAnalysisSession::ShowTally() { emit TallyChanged(FTally); }

TRunResult TAnalysisSession::AnalyzeSelected(TSessionRows& Rows, TRunScope Scope)
{
    const TEngineProfile profile = ProfileForRun();
    // The built-in profile in its specified form goes through the page fetcher, one page at a time.
    if (profile.BuiltIn && profile.Parallel == 1 && profile.OnBlocked == TOnBlocked::Continue) {
        // A press refused for a run in progress leaves that run's tally alone.
        if (!FState.FSearching) ResetTally();
        TAnalysisRun run(*FFetcher, Rows, profile, Scope,
                         [this](const TCellAnswer& Answer) { CountAnswer(Answer.Result.Outcome); });
        return run.Run();
    }

    std::vector<int> positions;
    if (auto refused = RefuseRunStart(FState, *FPacing, Rows, positions)) return *refused;
    if (profile.NeedsKey && FKey.isEmpty()) return {QString::fromLatin1(RefusalNeedsKey).arg(profile.Title), {}};
    ResetTally();
    TParallelRun run({FState, FView, *FPacing, Rows, profile, FKey, Scope, FTally, [this] { ShowTally(); }, *FClient});
    TParallelRun* outer = std::exchange(FParallel, &run);
    TRunResult result = run.Run(positions);
    FParallel = outer;
    return result;
}

void TAnalysisSession::Stop()
{
    if (!FState.FSearching) return;
    if (FParallel) {
        FState.FAbortRequested = true;
        FParallel->AbortAll();
    }
    FFetcher->Stop();
}

int TAnalysisSession::RequestsInFlight() const { return FParallel ? FParallel->InFlight() : 0; }
