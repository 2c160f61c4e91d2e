#pragma once
// Small pieces the project tests share, whatever database holds the project: an answer as a
// record, and every row a project gives back.

#include "results/ResultStore.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <utility>
#include <vector>

inline TStoredAnswer Answer(const QByteArray& Keyword, int Column, TCellOutcome Outcome, const QByteArray& Text,
                            qint64 AtMs, const QString& Profile, qint64 Run, const QString& Reason = {}, int Status = 0)
{
    TStoredAnswer answer;
    answer.Keyword = Keyword;
    answer.Column = Column;
    answer.Result.Outcome = Outcome;
    answer.Result.HttpStatus = Status;
    answer.Result.Reason = Reason;
    answer.Text = Text;
    answer.AnsweredAtMs = AtMs;
    answer.Profile = Profile;
    answer.Run = Run;
    return answer;
}

inline std::vector<TProjectRow> ReadRows(const TProject& Project)
{
    std::vector<TProjectRow> rows;
    const TResult<> read = Project.ReadLatest([&](TProjectRow&& Row) {
        rows.push_back(std::move(Row));
        return true;
    });
    if (!read) qWarning("%s", qPrintable(read.ErrorText));
    return rows;
}
