#include "analysis/TwoStepVerdict.h"

namespace {

TCellAnswer FailedCell(int Column, int HttpStatus, const QString& Reason)
{
    TCellAnswer cell;
    cell.SubItem = Column;
    cell.Result = {TCellOutcome::Failed, HttpStatus, Reason};
    return cell;
}

} // namespace

TAnswerVerdict JudgeQuestionAnswer(const TEngineProfile& Profile, const TEngineQuery& Query, const THttpResult& Answer,
                                   bool AboutTask, const TKeyMask& Mask)
{
    TAnswerVerdict verdict{JudgeAnswer(Profile, Query, Answer, Mask), {}, false};
    const TCellAnswer& cell = verdict.Cell;
    if (!Profile.TwoStep || !Answer.Ok || cell.KeyRefused || cell.Result.Outcome == TCellOutcome::Blocked)
        return verdict;
    const TTwoStep& twoStep = *Profile.TwoStep;
    if (!AboutTask) {
        if (const TResult<QByteArray> id = ReadTaskId(twoStep, Answer->Body))
            verdict.TaskId = *id;
        else
            verdict.Cell = FailedCell(Query.Column, Answer->Status, id.ErrorText);
        return verdict;
    }
    const TTaskAnswer task = JudgeTaskAnswer(twoStep, Answer->Body, Mask);
    if (task.Value == TTaskState::NotYet) verdict.NotYet = true;
    if (task.Value == TTaskState::Failed) verdict.Cell = FailedCell(Query.Column, Answer->Status, task.ErrorText);
    return verdict;
}
