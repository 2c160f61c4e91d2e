#pragma once
// The rows of a run that records every answer in a store as it arrives: each answer goes first to
// the caller's rows (the grid, the command line's table), so that it is shown and written whatever
// the store does, then into the store. The first failure to record asks the run to stop, since
// answers that cannot be kept would be paid for again.

#include "analysis/AnalysisRun.h"
#include "results/ResultStore.h"
#include "util/Result.h"

#include <QString>

#include <functional>
#include <map>

class TRecordingRows : public TSessionRows {
public:
    TRecordingRows(TSessionRows& Inner, TResultStore& Store, qint64 Run, QString Profile,
                   std::function<void(const QString& ErrorText)> RecordFailed);

    int RowCount() const override { return FInner.RowCount(); }
    std::vector<int> SelectedPositions() const override { return FInner.SelectedPositions(); }
    bool TakeRow(int Position, TTakenRow& Row) override;
    void SetCellAnswer(TRowHandle Row, const TCellAnswer& Answer) override;
    void ReleaseRow(TRowHandle Row) override;
    void GivenToRun(const std::vector<int>& Positions) override { FInner.GivenToRun(Positions); }

    // Answers that were asked (not stopped before the question, not held back), recorded or not.
    qint64 QuestionsAsked() const { return FAsked; }
    // A success while every answer was kept; else the first failure to record.
    TResult<> Recorded() const { return FErrorText.isEmpty() ? TResult<>::Success() : TResult<>::Failure(FErrorText); }

private:
    TSessionRows& FInner;
    TResultStore& FStore;
    qint64 FRun;
    QString FProfile;
    std::function<void(const QString&)> FRecordFailed;
    std::map<TRowHandle, QByteArray> FKeywords; // of the rows taken and not let go
    qint64 FAsked = 0;
    QString FErrorText;
};
