#include "results/TopResults.h"

#include "results/KeywordScore.h"
#include "util/UUtils.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

namespace {

// Case folding after composition, so that "É" typed one way matches "é" written the other. Qt
// folds one character to one: the full folding of "ß" to "ss" ("STRASSE" is "Straße") is added.
QString Folded(const QString& Text)
{
    return Text.normalized(QString::NormalizationForm_KC).toCaseFolded().replace(QChar(0x00DF), QLatin1String("ss"));
}

} // namespace

TResult<QByteArray> HostOfAddress(const QString& Address)
{
    const QUrl url(Address.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return TResult<QByteArray>::Failure(QStringLiteral("not an http(s) address"));
    // EncodeUnicode gives the ASCII form of an international name, in lower case.
    QByteArray host = url.host(QUrl::EncodeUnicode).toLatin1();
    while (host.endsWith('.')) host.chop(1);
    if (host.isEmpty()) return TResult<QByteArray>::Failure(QStringLiteral("an address without a host"));
    return TResult<QByteArray>::Success(host);
}

// Whatever the top-level domain: the whitelist of QUrl's display is for addresses people click,
// this is a name people read.
QString ShownHost(const QByteArray& Host) { return QUrl::fromAce(Host, QUrl::IgnoreIDNWhitelist); }

QStringList KeywordWords(const QByteArray& Keyword)
{
    static const QRegularExpression Blanks(QStringLiteral("\\s+"));
    return Folded(BytesToDisplay(Keyword)).split(Blanks, Qt::SkipEmptyParts);
}

bool TitleHoldsWords(const QByteArray& Title, const QStringList& Words)
{
    const QString folded = Folded(QString::fromUtf8(Title));
    for (const QString& word : Words)
        if (!folded.contains(word)) return false;
    return true;
}

int TitleMissCount(const TTopResults& Top, const QByteArray& Keyword)
{
    const QStringList words = KeywordWords(Keyword);
    int misses = 0;
    for (const TTopResult& result : Top.Items)
        if (!TitleHoldsWords(result.Title, words)) ++misses;
    return misses;
}

TSignalBand SignalBand(int Count)
{
    if (Count >= 4) return TSignalBand::Opening;
    if (Count == 3) return TSignalBand::Some;
    return TSignalBand::Crowded;
}

QString SignalBandWord(TSignalBand Band)
{
    switch (Band) {
    case TSignalBand::Crowded: return QStringLiteral("0 to 2 of the top 10: page one is held by strong pages");
    case TSignalBand::Some: return QStringLiteral("3 of the top 10: an opening is possible");
    case TSignalBand::Opening: return QStringLiteral("4 or more of the top 10: page one has room for a new page");
    }
    return {};
}

uint32_t SignalBandTint(TSignalBand Band)
{
    switch (Band) {
    case TSignalBand::Crowded: return KgrBandTint(TKgrBand::Competitive);
    case TSignalBand::Some: return KgrBandTint(TKgrBand::Possible);
    case TSignalBand::Opening: return KgrBandTint(TKgrBand::Easy);
    }
    return 0xffffff;
}

QByteArray EncodeTopResults(const TTopResults& Top)
{
    QJsonArray items;
    for (const TTopResult& result : Top.Items)
        items.append(QJsonObject{{QStringLiteral("host"), QString::fromLatin1(result.Host)},
                                 {QStringLiteral("title"), QString::fromUtf8(result.Title)}});
    QJsonObject object{{QStringLiteral("top"), items}};
    if (!Top.Skipped.isEmpty()) object.insert(QStringLiteral("skipped"), QJsonArray::fromStringList(Top.Skipped));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<TTopResults> DecodeTopResults(const QByteArray& Bytes)
{
    const QJsonDocument document = QJsonDocument::fromJson(Bytes);
    if (!document.isObject() || !document.object().value(u"top").isArray()) return std::nullopt;
    TTopResults top;
    for (const QJsonValue& item : document.object().value(u"top").toArray()) {
        if (int(top.Items.size()) >= TopResultCount) break;
        top.Items.push_back({item[u"host"].toString().toLatin1(), item[u"title"].toString().toUtf8()});
    }
    for (const QJsonValue& note : document.object().value(u"skipped").toArray()) top.Skipped.append(note.toString());
    return top;
}
