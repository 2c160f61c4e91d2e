#pragma once
// Which question of a two-step run waits for which task. The answer about a task is the count of
// the one question that posted it: a service that gives one task id to two questions (or an id it
// gave before) would otherwise have one task's result read as the count of both. So an id belongs
// to the first question it is given to, for the whole run, and is refused to any other.

#include "util/Result.h"

#include <QByteArray>

#include <map>
#include <optional>

class TTaskBook {
public:
    // Question: a number the caller tells its questions apart by.
    // Fails, with the reason, when the id is another question's.
    TResult<> Claim(const QByteArray& TaskId, quint64 Question);
    // The question of TaskId has its answer: the id stays its question's.
    void Finish(const QByteArray& TaskId);
    // The question TaskId was given to, while its answer has not come; nothing otherwise.
    std::optional<quint64> WaitingFor(const QByteArray& TaskId) const;
    int Waiting() const { return FWaiting; }

private:
    struct TEntry {
        quint64 Question = 0;
        bool Waiting = true;
    };
    // By a digest of the id: the book of a long run stays small however long its ids are.
    std::map<QByteArray, TEntry> FEntries;
    int FWaiting = 0;
};
