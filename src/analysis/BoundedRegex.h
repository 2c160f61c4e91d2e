#pragma once
// A regular expression for count rules whose every match costs bounded time, whatever the pattern
// and the page. It is PCRE2 (the syntax QRegularExpression takes, UTF-8, invalid bytes simply not
// matched), compiled to machine code, with a callout at every pattern item that ends the match
// once its time is up: a pattern that backtracks without end over a long page fails within
// milliseconds instead of freezing the program, and says so instead of finding nothing.

#include "util/Result.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class TBoundedRegex {
public:
    // The time one match may take; Stop is handled between answers, so this keeps it prompt (a
    // sound pattern over a 4 MiB answer takes about 2 ms of it).
    static constexpr std::chrono::milliseconds DefaultTimeLimit{20};

    enum class TStatus { Matched, NoMatch, TooMuchWork };
    struct TResult {
        TStatus Status = TStatus::NoMatch;
        QByteArray Captured; // Matched: the first capture group's text
    };

    TBoundedRegex() = default;
    // Compiles Pattern; a failure when it is not a valid expression.
    static ::TResult<TBoundedRegex> Compile(const QString& Pattern);

    int CaptureCount() const;
    QString Pattern() const { return FPattern; }
    // The first match in Subject, its first capture group; TooMuchWork when the time limit, or
    // PCRE2's own memory and backtracking limits, ended the search before it was decided.
    TResult FirstCapture(const QByteArray& Subject, std::chrono::nanoseconds TimeLimit = DefaultTimeLimit) const;

private:
    struct TCode;
    std::shared_ptr<const TCode> FCode;
    QString FPattern;
};
