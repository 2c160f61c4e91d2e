#include "analysis/AnalysisRun.h"

#include "analysis/QuestionRun.h"

TRunResult RunFailure(TRunFailure Kind, const QString& Text, TRunEnd KnownSoFar)
{
    TRunResult result = TRunResult::Failure(Kind, Text);
    result.Value = std::move(KnownSoFar);
    return result;
}

TResult<std::vector<int>> CheckRunStart(TRunState& State, TPacingServices& Pacing, TSessionRows& Rows)
{
    using TPositions = TResult<std::vector<int>>;
    // Also when the press is refused: a run in progress then counts towards its next long delay
    // afresh.
    State.FFetchCount = 0;
    Pacing.Reseed();

    if (State.FSearching) return TPositions::Failure(QString::fromLatin1(RefusalAlreadySearching));
    if (Rows.RowCount() == 0) return TPositions::Failure(QString::fromLatin1(RefusalNoItems));
    // Positions are taken once; each row is looked up by its position only when its turn comes.
    std::vector<int> positions = Rows.SelectedPositions();
    if (positions.empty()) return TPositions::Failure(QString::fromLatin1(RefusalNoSelection));
    return TPositions::Success(std::move(positions));
}

QString BlockedStopText(int BlockedCells, const QString& ProfileTitle, const QString& Advice)
{
    return QStringLiteral("The search engine refused %1 %2, so the analysis was stopped (profile \"%3\").\n\n%4")
        .arg(BlockedCells)
        .arg(BlockedCells == 1 ? QStringLiteral("question") : QStringLiteral("questions"))
        .arg(ProfileTitle, Advice);
}

QString KeyRefusedText(const QString& ProfileTitle)
{
    return QStringLiteral("The search engine refused the key of the profile \"%1\", so the analysis was stopped.\n\n"
                          "Enter the right key with \"Key...\" and press Analyze again; the questions not asked yet "
                          "are asked then.")
        .arg(ProfileTitle);
}

QString KeyRefusedCliText(const QString& ProfileTitle)
{
    return QStringLiteral("The search engine refused the key of the profile \"%1\", so the analysis was stopped. "
                          "Give the right key with --key-file (or VANTOREL_KEY) and go on with --resume.")
        .arg(ProfileTitle);
}

TAnalysisRun::TAnalysisRun(TPageFetcher& Fetcher, TSessionRows& Rows, TEngineProfile Profile, TRunScope Scope,
                           std::function<void(const TCellAnswer&)> OnAnswer, TQuestionBudget* Budget)
    : FFetcher(Fetcher), FRows(Rows), FProfile(std::move(Profile)), FScope(Scope), FOnAnswer(std::move(OnAnswer)),
      FBudget(Budget)
{
}

TAnalysisRun::~TAnalysisRun() = default;

TRunResult TAnalysisRun::Run()
{
    const TResult<std::vector<int>> positions = CheckRunStart(FFetcher.State(), FFetcher.Pacing(), FRows);
    if (!positions) return RunFailure(TRunFailure::RefusedAtPress, positions.ErrorText);
    static const QByteArray noKey;
    TOutcomeTally tally;
    TQuestionRunSetup setup{FFetcher.State(), FFetcher.View(), FFetcher.Pacing(), FRows, FProfile, noKey,
                            FScope,           tally,           FOnAnswer};
    setup.Pages = &FFetcher;
    setup.Budget = FBudget;
    TQuestionRun run(std::move(setup));
    return run.Run(*positions);
}
