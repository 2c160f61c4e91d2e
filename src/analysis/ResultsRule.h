#pragma once
// The profile field "results": where the plain question's answer lists its results and how each is
// read, so that the first ten come with the count the answer was bought for.
//   "results": { "items": "/organic_results", "url": "/link", "title": "/title" }
// "items" points at the array (with "where", as the count rules have it, only the items whose
// field holds a value: {"/type": "organic"}); "url" and "title" point into each item.

#include "results/TopResults.h"
#include "util/Result.h"

#include <QJsonValue>
#include <QString>

#include <optional>

struct TResultsRule {
    QString ItemsPointer;
    QString WherePointer; // empty: every item
    QJsonValue WhereValue;
    QString UrlPointer;
    QString TitlePointer;
};

// Reads the "results" object of a profile file; a failure, with ErrorText, when it is not one.
TResult<TResultsRule> ParseResultsRule(const QJsonValue& Value);

// The first TopResultCount items of the answer's list (those "where" takes), in order; an item
// without an http(s) address is passed over with its reason, as is a list that is not there.
TTopResults ReadTopResults(const TResultsRule& Rule, const QJsonValue& Root);
