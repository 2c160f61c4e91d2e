#include "analysis/AnalysisSession.h"

#include "BuildConfig.h"
#include "analysis/ProfileRequest.h"
#include "analysis/QuestionBudget.h"
#include "analysis/QuestionRun.h"
#include "analysis/RecordingRows.h"
#include "results/ResultStore.h"
#include "util/HttpClient.h"

#include <QDateTime>
#include <QHostInfo>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <set>

namespace {

// The built-in profile in its classic form goes through the page fetcher, one page at a time.
bool AskedPageByPage(const TEngineProfile& Profile)
{
    return Profile.BuiltIn && Profile.Parallel == 1 && Profile.OnBlocked == TOnBlocked::Continue;
}

} // namespace

TAnalysisSession::TAnalysisSession(TAnalysisView& View, QObject* Parent)
    : QObject(Parent), FView(View), FPacing(std::make_shared<TSystemPacing>()), FClient(new THttpClient(this)),
      FSearchHost(BuildConfig::SearchHost), FProfile(ClassicEngineProfile(FSearchHost))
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

namespace {

const QLocale& English() // "1,000": the grouping prices are given in
{
    static const QLocale english(QLocale::English);
    return english;
}

// The amount with the currency after it, where there is one.
QString AmountIn(double Amount, const QString& Currency)
{
    const QString amount = ShownAmount(Amount);
    return Currency.isEmpty() ? amount : amount + QLatin1Char(' ') + Currency;
}

} // namespace

QString ShownAmount(double Amount)
{
    constexpr double Largest = 1e12;
    if (std::isnan(Amount) || Amount < 0) Amount = 0; // no estimate is below nothing
    if (Amount > Largest) return QStringLiteral("more than 1,000,000,000,000");
    if (Amount > 0 && Amount < 0.005) return QStringLiteral("less than 0.01");
    return QStringLiteral("about %1").arg(English().toString(Amount, 'f', 2));
}

QString TRunSpending::Text() const
{
    if (!Cost) return {};
    const QString requests = Requests == 1 ? QStringLiteral("request") : QStringLiteral("requests");
    return QStringLiteral("%1 %2, %3").arg(English().toString(Requests), requests, AmountIn(*Cost, Currency));
}

std::optional<double> TRunCost::Cost() const
{
    if (!PricePer1000) return std::nullopt;
    return Amount;
}

QString TRunCost::Text() const
{
    const QString questions = Questions == 1 && InScope == 1 ? QStringLiteral("question") : QStringLiteral("questions");
    QString text = Questions == InScope
                       ? QStringLiteral("Asking %1 %2").arg(English().toString(Questions), questions)
                       : QStringLiteral("Asking %1 of the %2 %3")
                             .arg(English().toString(Questions), English().toString(InScope), questions);
    if (const std::optional<double> cost = Cost()) {
        const QString price = Currency.isEmpty()
                                  ? English().toString(*PricePer1000, 'f', 2)
                                  : English().toString(*PricePer1000, 'f', 2) + QLatin1Char(' ') + Currency;
        text += QStringLiteral(" (%1 at %2 per 1,000)").arg(AmountIn(*cost, Currency), price);
    }
    if (!Market.isEmpty()) text += QStringLiteral(" for %1").arg(Market);
    return text + QLatin1Char('.');
}

bool TRunCost::NeedsConfirmation(const std::optional<double>& Limit) const
{
    const std::optional<double> cost = Cost();
    if (!cost || !Limit || Questions == 0) return false;
    return *Limit == 0 || *cost > *Limit;
}

QString TRunCost::ConfirmationText() const
{
    const QString questions = Questions == 1 ? QStringLiteral("question") : QStringLiteral("questions");
    QString source = ProfileTitle;
    if (!PriceAsOf.isEmpty()) source += QStringLiteral(", prices of %1").arg(PriceAsOf);
    return QStringLiteral("This run asks %1 %2, %3 (%4). Go on?")
        .arg(English().toString(Questions), questions, AmountIn(Cost().value_or(0), Currency), source);
}

TResult<> TAnalysisSession::CheckProfileStart(const TEngineProfile& Profile) const
{
    if (Profile.NeedsKey && FKey.isEmpty())
        return TResult<>::Failure(QString::fromLatin1(RefusalNeedsKey).arg(Profile.Title));
    return TResult<>::Success();
}

std::optional<TRunCost> TAnalysisSession::CostOf(TSessionRows& Rows, TRunScope Scope) const
{
    const TEngineProfile profile = ProfileForRun();
    // The refusals of CheckRunStart, without its reseeding.
    if (FState.FSearching || Rows.RowCount() == 0 || !CheckProfileStart(profile)) return std::nullopt;
    const std::vector<int> positions = Rows.SelectedPositions();
    if (positions.empty()) return std::nullopt;
    TRunCost cost;
    cost.PricePer1000 = profile.PricePer1000;
    cost.Currency = profile.Currency;
    cost.PriceAsOf = profile.PriceAsOf;
    cost.ProfileTitle = profile.Title;
    if (profile.Market.Chosen) cost.Market = profile.Market.Text();
    // The run's own budget, asked in the run's order: what it lets through is what the run asks.
    TQuestionBudget budget(FQuestionLimit, profile.PricePer1000 ? FCostLimit : std::nullopt);
    // A request shared by several questions is asked once (page by page, every page is fetched).
    const bool shared = !AskedPageByPage(profile);
    std::set<QByteArray> requests;
    for (const int position : positions) {
        TTakenRow row;
        if (!Rows.TakeRow(position, row)) continue;
        for (const TEngineQuery& query : profile.Queries) {
            if (Scope != TRunScope::AllCells && !IsUnanswered(row.Outcomes[size_t(query.Column)], true)) continue;
            const QByteArray request =
                shared ? QuestionRequestIdentity(profile, query, row.Caption, FKey) : QByteArray();
            if (!request.isEmpty() && !requests.insert(request).second) continue; // asked once already
            ++cost.InScope;
            budget.Take(profile.CostOfRequest(query).value_or(0));
        }
        Rows.ReleaseRow(row.Handle);
    }
    cost.Questions = budget.Taken();
    cost.Amount = budget.Spent();
    return cost;
}

void TAnalysisSession::SetStore(TResultStore* Store, QString Where)
{
    FStore = Store;
    FWhere = std::move(Where);
}

TRunResult TAnalysisSession::AnalyzeSelected(TSessionRows& Rows, TRunScope Scope)
{
    const TEngineProfile profile = ProfileForRun();
    // A press refused for a run in progress records nothing.
    if (FStore && !FState.FSearching) return AnalyzeRecorded(profile, Rows, Scope);
    return AnalyzeWith(profile, Rows, Scope);
}

TRunResult TAnalysisSession::AnalyzeRecorded(const TEngineProfile& Profile, TSessionRows& Rows, TRunScope Scope)
{
    TStoredRun record;
    record.StartedAtMs = QDateTime::currentMSecsSinceEpoch();
    record.Where = FWhere;
    record.Host = QHostInfo::localHostName();
    record.Profile = Profile.Name;
    record.ProfileHash = Profile.FileHash;
    record.Country = Profile.Market.Country;
    record.Language = Profile.Market.Language;
    if (const std::optional<TRunCost> cost = CostOf(Rows, Scope)) {
        record.QuestionsPlanned = cost->Questions;
        record.CostEstimate = cost->Cost();
    }
    const TRunStart started = FStore->BeginRun(record);
    if (!started) return RunFailure(TRunFailure::Failed, started.ErrorText);

    TRecordingRows rows(Rows, *FStore, started->Run, Profile.Name, [this](const QString&) {
        // Answers that cannot be kept are not bought again and again: the run stops asking.
        Stop();
    });
    const TRunResult result = AnalyzeWith(Profile, rows, Scope);
    const TResult<> ended = FStore->EndRun(started->Run, QDateTime::currentMSecsSinceEpoch(), rows.QuestionsAsked());
    // The first failure of the project is the one said.
    const TResult<> recorded = rows.Recorded() ? ended : rows.Recorded();
    // The run's own failure is said first; a project that failed on a run that did its work fails
    // the run, which still says how it ended.
    if (recorded || !result) return result;
    return RunFailure(TRunFailure::Failed, recorded.ErrorText, *result);
}

TRunResult TAnalysisSession::AnalyzeWith(const TEngineProfile& Profile, TSessionRows& Rows, TRunScope Scope)
{
    const TEngineProfile& profile = Profile;
    TQuestionBudget budget(FQuestionLimit, profile.PricePer1000 ? FCostLimit : std::nullopt);
    if (AskedPageByPage(profile)) {
        // A press refused for a run in progress leaves that run's tally alone.
        const bool starts = !FState.FSearching;
        if (starts) {
            BeginSpending(profile, budget);
            ResetTally();
        }
        TAnalysisRun run(
            *FFetcher, Rows, profile, Scope, [this](const TCellAnswer& Answer) { CountAnswer(Answer.Result.Outcome); },
            &budget);
        TRunResult result = run.Run();
        if (starts) EndSpending(budget);
        result.Value.LimitReached = budget.HeldBack();
        return result;
    }

    const TResult<std::vector<int>> positions = CheckRunStart(FState, *FPacing, Rows);
    if (!positions) return RunFailure(TRunFailure::RefusedAtPress, positions.ErrorText);
    if (const TResult<> usable = CheckProfileStart(profile); !usable)
        return RunFailure(TRunFailure::RefusedAtPress, usable.ErrorText);
    BeginSpending(profile, budget);
    ResetTally();
    TQuestionRunSetup setup{
        FState, FView, *FPacing, Rows, profile, FKey, Scope, FTally, [this](const TCellAnswer&) { ShowTally(); }};
    setup.Client = FClient;
    setup.Budget = &budget;
    TQuestionRun run(std::move(setup));
    TQuestionRun* outer = std::exchange(FParallel, &run);
    TRunResult result = run.Run(*positions);
    FParallel = outer;
    EndSpending(budget);
    result.Value.LimitReached = budget.HeldBack();
    return result;
}

void TAnalysisSession::BeginSpending(const TEngineProfile& Profile, const TQuestionBudget& Budget)
{
    FSpending = {};
    if (Profile.PricePer1000) FSpending.Cost = 0;
    FSpending.Currency = Profile.Currency;
    FRunBudget = &Budget;
}

void TAnalysisSession::EndSpending(const TQuestionBudget& Budget)
{
    FSpending.Requests = Budget.Taken();
    if (FSpending.Cost) FSpending.Cost = Budget.Spent();
    FRunBudget = nullptr;
}

TRunSpending TAnalysisSession::Spending() const
{
    TRunSpending spending = FSpending;
    if (FRunBudget) {
        spending.Requests = FRunBudget->Taken();
        if (spending.Cost) spending.Cost = FRunBudget->Spent();
    }
    return spending;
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
