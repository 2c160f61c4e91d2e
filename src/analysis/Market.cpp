#include "analysis/Market.h"

#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace {

// A map value is written into addresses, bodies and headers: a short text on one line or a whole
// number JSON can hold exactly.
constexpr qsizetype MaxMapValueLength = 64;
constexpr double MaxMapNumber = 9007199254740992.0; // 2^53

bool IsTwoLetters(const QString& Text)
{
    static const QRegularExpression letters(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z]{2}")));
    return letters.match(Text).hasMatch();
}

QString PartName(TMarketPart Part)
{
    return Part == TMarketPart::Country ? QStringLiteral("country") : QStringLiteral("language");
}

// The refused text as a message may quote it: at most 20 characters, control characters as "?".
QString Quoted(const QString& Text)
{
    QString shown = Text.left(20);
    for (QChar& c : shown)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format) c = u'?';
    if (Text.size() > 20) shown += QChar(0x2026);
    return QStringLiteral("\"%1\"").arg(shown);
}

bool IsMapValue(const QJsonValue& Value)
{
    if (Value.isDouble()) {
        const double number = Value.toDouble();
        return number >= 0 && number <= MaxMapNumber && number == std::floor(number);
    }
    if (!Value.isString()) return false;
    const QString text = Value.toString();
    if (text.isEmpty() || text.size() > MaxMapValueLength) return false;
    return std::none_of(text.begin(), text.end(),
                        [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F || c == u'{' || c == u'}'; });
}

} // namespace

QString TMarket::Text() const
{
    QStringList codes;
    if (!Country.isEmpty()) codes.append(Country);
    if (!Language.isEmpty()) codes.append(Language);
    return codes.join(QStringLiteral(", "));
}

std::optional<QString> ReadMarketCode(TMarketPart Part, const QString& Text)
{
    if (!IsTwoLetters(Text)) return std::nullopt;
    const QString code = Text.toLower();
    // Qt's territories include groups that ISO 3166-1 has no country for.
    static const QStringList Groups = {QStringLiteral("eu"), QStringLiteral("ez"), QStringLiteral("qo"),
                                       QStringLiteral("un")};
    if (Part == TMarketPart::Country && Groups.contains(code)) return std::nullopt;
    const bool known = Part == TMarketPart::Country
                           ? QLocale::codeToTerritory(code.toUpper()) != QLocale::AnyTerritory
                           : QLocale::codeToLanguage(code, QLocale::ISO639Part1) != QLocale::AnyLanguage;
    if (!known) return std::nullopt;
    return code;
}

QString NotAMarketCodeText(TMarketPart Part, const QString& Text)
{
    if (Part == TMarketPart::Country) {
        // The one mistake everyone makes: the United Kingdom's code is not its usual short name.
        const QString hint = Text.compare(QLatin1String("uk"), Qt::CaseInsensitive) == 0
                                 ? QStringLiteral(" (the United Kingdom is gb)")
                                 : QString();
        return QStringLiteral("%1 is not a country code%2: give two letters of ISO 3166-1, such as gb, us or de.")
            .arg(Quoted(Text), hint);
    }
    return QStringLiteral("%1 is not a language code: give two letters of ISO 639-1, such as en, de or fr.")
        .arg(Quoted(Text));
}

TResult<TMarketCodes> ParseMarketCodes(const QJsonValue& Value, TMarketPart Part)
{
    const QString member = PartName(Part);
    const QJsonObject object = Value.toObject();
    if (!Value.isObject())
        return TResult<TMarketCodes>::Failure(
            QStringLiteral("\"%1\" must be an object with \"default\" and/or \"map\".").arg(member));
    for (const QString& key : object.keys())
        if (key != u"default" && key != u"map")
            return TResult<TMarketCodes>::Failure(QStringLiteral("\"%1\": unknown field \"%2\".").arg(member, key));
    TMarketCodes codes;
    if (object.contains(QStringLiteral("map"))) {
        const QJsonValue map = object.value(u"map");
        if (!map.isObject() || map.toObject().isEmpty())
            return TResult<TMarketCodes>::Failure(
                QStringLiteral("\"%1\": \"map\" must be an object of two-letter codes and the service's "
                               "codes.")
                    .arg(member));
        codes.Map.emplace();
        const QJsonObject entries = map.toObject();
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            const std::optional<QString> code = ReadMarketCode(Part, it.key());
            if (!code)
                return TResult<TMarketCodes>::Failure(
                    QStringLiteral("\"%1\": \"map\": %2").arg(member, NotAMarketCodeText(Part, it.key())));
            if (!IsMapValue(it.value()))
                return TResult<TMarketCodes>::Failure(
                    QStringLiteral("\"%1\": \"map\": the value for \"%2\" must be a text of 1 to %3 "
                                   "characters on one line without braces, or a whole number from 0 to "
                                   "2^53.")
                        .arg(member, *code)
                        .arg(MaxMapValueLength));
            if (codes.Map->contains(*code))
                return TResult<TMarketCodes>::Failure(
                    QStringLiteral("\"%1\": \"map\": \"%2\" is given twice.").arg(member, *code));
            codes.Map->insert(*code, it.value());
        }
    }
    if (object.contains(QStringLiteral("default"))) {
        const QJsonValue value = object.value(u"default");
        const std::optional<QString> code = value.isString() ? ReadMarketCode(Part, value.toString()) : std::nullopt;
        if (!code)
            return TResult<TMarketCodes>::Failure(
                QStringLiteral("\"%1\": \"default\": %2")
                    .arg(member, NotAMarketCodeText(Part, value.isString() ? value.toString()
                                                                           : QStringLiteral("(not a text)"))));
        if (codes.Map && !codes.Map->contains(*code))
            return TResult<TMarketCodes>::Failure(
                QStringLiteral("\"%1\": the default \"%2\" is not in the map.").arg(member, *code));
        codes.Default = *code;
    }
    return TResult<TMarketCodes>::Success(std::move(codes));
}

std::optional<QJsonValue> MarketValueFor(const TMarketCodes& Codes, const QString& Code)
{
    if (!Codes.Map) return QJsonValue(Code);
    const auto found = Codes.Map->constFind(Code);
    if (found == Codes.Map->constEnd()) return std::nullopt;
    return *found;
}
