#include "analysis/SearchQueries.h"

#include "util/UUtils.h"

QByteArray EncodeKeyword(const QByteArray& Keyword) { return Keyword.toPercentEncoding(" ").replace(' ', '+'); }

std::array<QByteArray, SearchQueryCount> BuildQueryAddresses(const QByteArray& Host, const QByteArray& Keyword)
{
    const QByteArray k = EncodeKeyword(Keyword);
    const QByteArray base = "http://" + Host;
    return {
        base + "/search?q=" + k,
        base + "/search?q=inurl%3A" + k,
        base + "/search?q=inanchor%3A" + k,
        base + "/search?q=intitle%3A" + k,
        base + "/search?num=100&q=allintitle%3A" + k,
        base + "/sponsoredlinks?hl=en&q=" + k + "&btnG=Search+Sponsored+Links",
    };
}

QByteArray CleanAdsCount(const QByteArray& CountText)
{
    QByteArray count = TrimBlanks(CountText);
    count.replace(",", "");
    return count.isEmpty() ? QByteArray("0") : count;
}
