#include "AnalysisRun.h"

#include "FlagScope.h"
#include "SearchQueries.h"

TAnalysisRun::TAnalysisRun(TPageFetcher& Fetcher, TKeywordRows& Rows, QByteArray SearchHost)
    : FFetcher(Fetcher), FRows(Rows), FSearchHost(std::move(SearchHost))
{
}

TRunResult TAnalysisRun::Run()
{
    TRunState& state = FFetcher.State();
    // Also when the press is refused: a run in progress then counts towards its next long delay
    // afresh.
    state.FFetchCount = 0;
    FFetcher.Pacing().Reseed();

    if (state.FSearching) return {QString::fromLatin1(RefusalAlreadySearching), {}};
    if (FRows.RowCount() == 0) return {QString::fromLatin1(RefusalNoItems), {}};
    // Positions are taken once; each row is looked up by its position only when its turn comes.
    const std::vector<int> positions = FRows.SelectedPositions();
    if (positions.empty()) return {QString::fromLatin1(RefusalNoSelection), {}};

    state.FAbortRequested = false;
    const TFlagScope searching(state.FSearching);
    QString errorText;
    for (const int position : positions) {
        FFetcher.View().ProcessMessages();
        QByteArray keyword;
        if (!FRows.TakeRow(position, keyword)) continue; // rows were deleted meanwhile
        if (!AnalyzeKeyword(keyword, errorText)) break;
    }
    return {{}, errorText};
}

bool TAnalysisRun::AnalyzeKeyword(const QByteArray& Keyword, QString& ErrorText)
{
    const auto addresses = BuildQueryAddresses(FSearchHost, Keyword);
    for (int query = 0; query < SearchQueryCount; ++query) {
        QByteArray page;
        const TFetchResult fetched = FFetcher.FetchPage(addresses[size_t(query)], page);
        if (fetched.FileFailed()) {
            ErrorText = fetched.FileErrorText;
            return false;
        }
        // A failed fetch leaves the sub-item as it was.
        if (fetched) {
            FRows.SetResult(query, SubItemValueFromPage(query, page));
            FFetcher.View().ProcessMessages();
        }
        if (FFetcher.State().FAbortRequested) return false;
    }
    return true;
}
