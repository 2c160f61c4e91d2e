#include "analysis/AnalysisRun.h"

#include "analysis/SearchQueries.h"
#include "util/FlagScope.h"

namespace {

// The rows of the classic interface, which take one result at a time: the row taken last is the
// one every result goes to, so the handle is always that row.
class TLastTakenRows final : public TSessionRows {
public:
    explicit TLastTakenRows(TKeywordRows& Rows) : FRows(Rows) {}

    int RowCount() const override { return FRows.RowCount(); }
    std::vector<int> SelectedPositions() const override { return FRows.SelectedPositions(); }
    bool TakeRow(int Position, TTakenRow& Row) override
    {
        Row.Handle = 0;
        return FRows.TakeRow(Position, Row.Caption);
    }
    void SetCellAnswer(TRowHandle, const TCellAnswer& Answer) override
    {
        if (Answer.Text) FRows.SetResult(Answer.SubItem, *Answer.Text);
    }

private:
    TKeywordRows& FRows;
};

} // namespace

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

TAnalysisRun::TAnalysisRun(TPageFetcher& Fetcher, TKeywordRows& Rows, QByteArray SearchHost)
    : FFetcher(Fetcher), FOwnRows(std::make_unique<TLastTakenRows>(Rows)), FRows(*FOwnRows),
      FProfile(ClassicEngineProfile(SearchHost)), FScope(TRunScope::AllCells)
{
}

TAnalysisRun::TAnalysisRun(TPageFetcher& Fetcher, TSessionRows& Rows, TEngineProfile Profile, TRunScope Scope,
                           std::function<void(const TCellAnswer&)> OnAnswer)
    : FFetcher(Fetcher), FRows(Rows), FProfile(std::move(Profile)), FScope(Scope), FOnAnswer(std::move(OnAnswer))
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
        const TQueryAddress address = BuildQueryAddress(FProfile, query, Row.Caption, {});
        TFetchAnswer answer;
        const TFetchResult fetched = FFetcher.FetchPage(address.Url, answer.Body);
        if (fetched.FileFailed()) {
            ErrorText = fetched.FileErrorText;
            return false;
        }
        answer.Ok = fetched.Ok;
        answer.HttpStatus = fetched.HttpStatus;
        answer.ErrorText = fetched.ErrorText;
        answer.Stopped = !fetched.Ok && FFetcher.State().FAbortRequested;
        const TCellVerdict verdict = JudgeAnswer(FProfile, query, answer);
        Record(Row, {query.Column, verdict.Result, verdict.Text});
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
        TCellResult stopped{TCellOutcome::Stopped, 0, QStringLiteral("Stopped before the question was asked.")};
        Record(Row, {query->Column, stopped, std::nullopt});
    }
}

void TAnalysisRun::Record(const TTakenRow& Row, const TCellAnswer& Answer)
{
    FRows.SetCellAnswer(Row.Handle, Answer);
    if (FOnAnswer) FOnAnswer(Answer);
}
