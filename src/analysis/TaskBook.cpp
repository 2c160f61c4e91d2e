#include "analysis/TaskBook.h"

#include <QCryptographicHash>

namespace {

QByteArray DigestOf(const QByteArray& TaskId) { return QCryptographicHash::hash(TaskId, QCryptographicHash::Sha256); }

} // namespace

TResult<> TTaskBook::Claim(const QByteArray& TaskId, quint64 Question)
{
    const auto [entry, added] = FEntries.try_emplace(DigestOf(TaskId), TEntry{Question, true});
    if (added) {
        ++FWaiting;
        return TResult<>::Success();
    }
    if (entry->second.Question == Question) return TResult<>::Success();
    return TResult<>::Failure(entry->second.Waiting
                                  ? QStringLiteral("The service gave the task id of another question, which still "
                                                   "waits for its result; one task's result is never taken for two "
                                                   "questions.")
                                  : QStringLiteral("The service gave the task id of another question, which has its "
                                                   "answer already; one task's result is never taken for two "
                                                   "questions."));
}

void TTaskBook::Finish(const QByteArray& TaskId)
{
    const auto entry = FEntries.find(DigestOf(TaskId));
    if (entry == FEntries.end() || !entry->second.Waiting) return;
    entry->second.Waiting = false;
    --FWaiting;
}

std::optional<quint64> TTaskBook::WaitingFor(const QByteArray& TaskId) const
{
    const auto entry = FEntries.find(DigestOf(TaskId));
    if (entry == FEntries.end() || !entry->second.Waiting) return std::nullopt;
    return entry->second.Question;
}
