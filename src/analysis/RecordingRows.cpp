#include "analysis/RecordingRows.h"

#include <QDateTime>

#include <utility>

TRecordingRows::TRecordingRows(TSessionRows& Inner, TResultStore& Store, qint64 Run, QString Profile,
                               std::function<void(const QString&)> RecordFailed)
    : FInner(Inner), FStore(Store), FRun(Run), FProfile(std::move(Profile)), FRecordFailed(std::move(RecordFailed))
{
}

bool TRecordingRows::TakeRow(int Position, TTakenRow& Row)
{
    if (!FInner.TakeRow(Position, Row)) return false;
    FKeywords[Row.Handle] = Row.Caption;
    return true;
}

void TRecordingRows::SetCellAnswer(TRowHandle Row, const TCellAnswer& Answer)
{
    FInner.SetCellAnswer(Row, Answer);
    const TCellOutcome outcome = Answer.Result.Outcome;
    // A question held back or never sent is no answer; one stopped on the wire is kept, so that
    // the history says what happened to it.
    if (outcome == TCellOutcome::NotAsked) return;
    if (outcome == TCellOutcome::Stopped && Answer.Result.Reason == QLatin1String(StoppedBeforeAskedReason)) return;
    if (!Answer.Shared) ++FAsked; // the run's requests: a shared answer was asked once
    const auto keyword = FKeywords.find(Row);
    if (keyword == FKeywords.end() || !FErrorText.isEmpty()) return;
    TStoredAnswer stored;
    stored.Keyword = keyword->second;
    stored.Column = Answer.SubItem;
    stored.Result = Answer.Result;
    stored.Text = Answer.Text.value_or(QByteArray());
    stored.AnsweredAtMs = QDateTime::currentMSecsSinceEpoch();
    stored.Profile = FProfile;
    stored.Run = FRun;
    if (Answer.SubItem == int(TResultColumnId::Total)) stored.Top = Answer.Top;
    const TResult<> recorded = FStore.RecordAnswer(stored);
    if (recorded) return;
    FErrorText = recorded.ErrorText;
    if (FRecordFailed) FRecordFailed(FErrorText);
}

void TRecordingRows::ReleaseRow(TRowHandle Row)
{
    FKeywords.erase(Row);
    FInner.ReleaseRow(Row);
}
