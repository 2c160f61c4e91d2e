#include "analysis/AnalysisRun.h"

#include "analysis/QuestionBudget.h"
#include "analysis/SearchQueries.h"
#include "util/FlagScope.h"

std::optional<TRunResult> RefuseRunStart(TRunState& State, TPacingServices& Pacing, TSessionRows& Rows,
                                         std::vector<int>& Positions)
{
    // Also when the press is refused: a run in progress then counts towards its next long delay
    // afresh.
    State.FFetchCount = 0;
    Pacing.Reseed();

    if (State.FSearching) return TRunResult{QString::fromLatin1(RefusalAlreadySearching), {}};
    if (Rows.RowCount() == 0) return TRunResult{QString::fromLatin1(RefusalNoItems), {}};
    // Positions are taken once; each row is looked up by its position only when its turn comes.
    Positions = Rows.SelectedPositions();
    if (Positions.empty()) return TRunResult{QString::fromLatin1(RefusalNoSelection), {}};
    return std::nullopt;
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
    TRunState& state = FFetcher.State();
    std::vector<int> positions;
    if (auto refused = RefuseRunStart(state, FFetcher.Pacing(), FRows, positions)) return *refused;

    state.FAbortRequested = false;
    const TFlagScope searching(state.FSearching);
    QString errorText;
    for (const int position : positions) {
        FFetcher.View().ProcessMessages();
        TTakenRow row;
        if (!FRows.TakeRow(position, row)) continue; // rows were deleted meanwhile
        const bool goOn = AnalyzeRow(row, errorText);
        FRows.ReleaseRow(row.Handle);
        if (!goOn) break;
    }
    return {{}, errorText};
}

bool TAnalysisRun::AnalyzeRow(const TTakenRow& Row, QString& ErrorText)
{
    for (const TEngineQuery& query : FProfile.Queries) {
        if (FScope == TRunScope::CellsToAskAgain && !AskedAgain(Row.Outcomes[size_t(query.Column)])) continue;
        // At the limit the run ends; this question and the rest stay not asked.
        if (FBudget && !FBudget->Take()) return false;
        const TQueryAddress address = BuildQueryAddress(FProfile, query, Row.Caption, {});
        QByteArray page;
        const TFetchResult fetched = FFetcher.FetchPage(address.Url, page);
        if (fetched.FileFailed()) {
            ErrorText = fetched.FileErrorText;
            return false;
        }
        Record(Row, JudgeAnswer(FProfile, query, fetched));
        // A failed fetch leaves the sub-item as it was; an answer gives way to the user's actions.
        if (fetched) FFetcher.View().ProcessMessages();
        if (FFetcher.State().FAbortRequested) {
            MarkRestStopped(Row, &query + 1);
            return false;
        }
    }
    return true;
}

void TAnalysisRun::MarkRestStopped(const TTakenRow& Row, const TEngineQuery* From)
{
    // The row's remaining questions were due: "ask again" finds them.
    for (const TEngineQuery* query = From; query != FProfile.Queries.data() + FProfile.Queries.size(); ++query) {
        if (FScope == TRunScope::CellsToAskAgain && !AskedAgain(Row.Outcomes[size_t(query->Column)])) continue;
        TCellAnswer stopped;
        stopped.SubItem = query->Column;
        stopped.Result = {TCellOutcome::Stopped, 0, QString::fromLatin1(StoppedBeforeAskedReason)};
        Record(Row, stopped);
    }
}

void TAnalysisRun::Record(const TTakenRow& Row, const TCellAnswer& Answer)
{
    FRows.SetCellAnswer(Row.Handle, Answer);
    if (FOnAnswer) FOnAnswer(Answer);
}
