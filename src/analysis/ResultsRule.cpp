#include "analysis/ResultsRule.h"

#include "analysis/CountRules.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

const QStringList ResultsKeys = {"items", "where", "url", "title"};

bool IsPointer(const QJsonValue& Value)
{
    return Value.isString() && (Value.toString().isEmpty() || Value.toString().startsWith(u'/'));
}

// A title cut at MaxTitleBytes, never inside a character.
QByteArray CutTitle(QByteArray Title)
{
    if (Title.size() <= MaxTitleBytes) return Title;
    qsizetype end = MaxTitleBytes;
    while (end > 0 && (uchar(Title[end]) & 0xC0) == 0x80) --end;
    Title.truncate(end);
    return Title;
}

} // namespace

TResult<TResultsRule> ParseResultsRule(const QJsonValue& Value)
{
    const QJsonObject object = Value.toObject();
    const auto refuse = [](const QString& Text) {
        return TResult<TResultsRule>::Failure(QStringLiteral("\"results\": %1").arg(Text));
    };
    if (!Value.isObject())
        return refuse(QStringLiteral("must be an object such as {\"items\": \"/organic_results\", \"url\": "
                                     "\"/link\", \"title\": \"/title\"}."));
    for (const QString& key : object.keys())
        if (!ResultsKeys.contains(key)) return refuse(QStringLiteral("unknown field \"%1\".").arg(key));
    TResultsRule rule;
    for (const auto& [field, target] : {std::pair{u"items", &rule.ItemsPointer}, std::pair{u"url", &rule.UrlPointer},
                                        std::pair{u"title", &rule.TitlePointer}}) {
        const QJsonValue pointer = object.value(field);
        if (!IsPointer(pointer))
            return refuse(
                QStringLiteral("\"%1\" must be a JSON pointer such as \"/organic_results\".").arg(QStringView(field)));
        *target = pointer.toString();
    }
    if (object.contains(QStringLiteral("where"))) {
        const QJsonObject where = object.value(u"where").toObject();
        if (where.size() != 1 || !where.begin().key().startsWith(u'/') || where.begin().value().isObject() ||
            where.begin().value().isArray() || where.begin().value().isNull())
            return refuse(QStringLiteral("\"where\" must be an object with one JSON pointer into an item and the "
                                         "text, number or true/false it must hold, such as {\"/type\": \"organic\"}."));
        rule.WherePointer = where.begin().key();
        rule.WhereValue = where.begin().value();
    }
    return TResult<TResultsRule>::Success(std::move(rule));
}

TTopResults ReadTopResults(const TResultsRule& Rule, const QJsonValue& Root)
{
    TTopResults top;
    const QJsonValue list = FollowJsonPointer(Root, Rule.ItemsPointer);
    if (!list.isArray()) {
        top.Skipped.append(QStringLiteral("the answer holds no list of results at %1").arg(Rule.ItemsPointer));
        return top;
    }
    const QJsonArray items = list.toArray();
    int rank = 0; // among the items "where" takes: a result passed over keeps its place
    for (qsizetype i = 0; i < items.size() && rank < TopResultCount; ++i) {
        const QJsonValue item = items.at(i);
        if (!Rule.WherePointer.isEmpty() && FollowJsonPointer(item, Rule.WherePointer) != Rule.WhereValue) continue;
        ++rank;
        const QJsonValue address = FollowJsonPointer(item, Rule.UrlPointer);
        const TResult<QByteArray> host =
            address.isString() ? HostOfAddress(address.toString())
                               : TResult<QByteArray>::Failure(QStringLiteral("no address at %1").arg(Rule.UrlPointer));
        if (!host) {
            top.Skipped.append(QStringLiteral("result %1: %2").arg(rank).arg(host.ErrorText));
            continue;
        }
        const QByteArray title = FollowJsonPointer(item, Rule.TitlePointer).toString().toUtf8();
        if (title.size() > MaxTitleBytes)
            top.Skipped.append(QStringLiteral("result %1: the title was cut to %2 bytes").arg(rank).arg(MaxTitleBytes));
        top.Items.push_back({*host, CutTitle(title)});
    }
    return top;
}
