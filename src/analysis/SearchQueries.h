#pragma once
// The six search queries asked for every keyword, and how their result counts are read from the
// returned pages.

#include "util/ResultColumns.h"

#include <QByteArray>

#include <array>

constexpr int SearchQueryCount = ResultColumnCount;

// The sub-item (result column) each query fills, in query order.
enum TSearchQuery { sqTotal, sqInUrl, sqInAnchor, sqInTitle, sqAllInTitle, sqGoogleAds };
static_assert(sqGoogleAds + 1 == SearchQueryCount, "one query per result column");

// The keyword as it goes into a query address: blanks become "+", double quotes "%22", every
// other byte that is not an unreserved URL character (A-Z a-z 0-9 - . _ ~) becomes "%XX".
QByteArray EncodeKeyword(const QByteArray& Keyword);

// "http://" + Host + the query's path with the encoded keyword, in query order.
std::array<QByteArray, SearchQueryCount> BuildQueryAddresses(const QByteArray& Host, const QByteArray& Keyword);

// The count text the result page prints: after the results header "<font size=-1>Results", the
// text between "of about <b>" and "</b>" (markers found ignoring case). Empty when absent.
QByteArray ExtractResultCount(const QByteArray& PageText);

// The sponsored-links count: blanks at both ends and every comma removed, "0" when nothing is left.
QByteArray CleanAdsCount(const QByteArray& CountText);

// What the query's sub-item receives from its page: the count text as printed for the first five
// queries, the cleaned count for the sponsored-links query.
QByteArray SubItemValueFromPage(int Query, const QByteArray& PageText);
