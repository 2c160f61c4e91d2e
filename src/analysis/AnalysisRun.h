#pragma once
// One press of Analyze: for every selected keyword row, six paced page fetches whose result
// counts go into the row's six sub-items. The user's actions are handled between the steps and
// during every request, beneath the running run; Stop ends it at its next check.

#include "PageFetcher.h"

#include <QByteArray>
#include <QString>

#include <vector>

// The keyword rows of the results grid, addressed by their current position (0 = top row).
class TKeywordRows {
public:
    virtual ~TKeywordRows() = default;
    virtual int RowCount() const = 0;
    // Positions of the selected rows, top to bottom.
    virtual std::vector<int> SelectedPositions() const = 0;
    // Takes the row that now holds Position as the one the next results go to and returns its
    // caption; false when no row holds that position any more.
    virtual bool TakeRow(int Position, QByteArray& Caption) = 0;
    // Writes a result into the row taken last; does nothing once that row is gone.
    virtual void SetResult(int SubItem, const QByteArray& Value) = 0;
};

inline constexpr char RefusalAlreadySearching[] =
    "You can't start a new search while you are getting data. Please stop the search or wait until process finish.";
inline constexpr char RefusalNoItems[] = "You have to add at least one item.";
inline constexpr char RefusalNoSelection[] = "Please select at least one item to analyze.";

struct TRunResult {
    QString WarningText; // the press was refused: show this as a warning
    QString ErrorText;   // the run ended on a failure: show this as an error
};

class TAnalysisRun {
public:
    TAnalysisRun(TPageFetcher& Fetcher, TKeywordRows& Rows, QByteArray SearchHost);

    TRunResult Run();

private:
    // Fetches the six pages of one keyword; false when the run must end.
    bool AnalyzeKeyword(const QByteArray& Keyword, QString& ErrorText);

    TPageFetcher& FFetcher;
    TKeywordRows& FRows;
    QByteArray FSearchHost;
};
