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

QByteArray ExtractResultCount(const QByteArray& PageText)
{
    QByteArray buffer = PageText;
    // The first call only moves the buffer to the "of about <b>" that follows the results header;
    // without a header it consumes nothing and the next call takes the first one on the page.
    ExtractBetween("<font size=-1>Results", "of about <b>", 0, buffer);
    return ExtractBetween("of about <b>", "</b>", 0, buffer);
}

QByteArray CleanAdsCount(const QByteArray& CountText)
{
    QByteArray count = TrimBlanks(CountText);
    count.replace(",", "");
    return count.isEmpty() ? QByteArray("0") : count;
}

QByteArray SubItemValueFromPage(int Query, const QByteArray& PageText)
{
    const QByteArray count = ExtractResultCount(PageText);
    return Query == sqGoogleAds ? CleanAdsCount(count) : count;
}
