#pragma once
// Where a run asks from: the country (ISO 3166-1 alpha-2) and the language (ISO 639-1) that a
// profile sends through {country} and {language}, the defaults its file gives, and its optional
// map from the two-letter code to the service's own code (DataForSEO's location_code). The window
// and the command line choose over the defaults with ChooseMarket (EngineProfile.h). The file
// format is described in docs/country-language.md.

#include "util/Result.h"

#include <QJsonValue>
#include <QMap>
#include <QString>

#include <optional>

enum class TMarketPart { Country, Language };

// A profile's "country" or "language" member.
struct TMarketCodes {
    QString Default; // a two-letter code in lower case; empty: nothing is sent unless chosen
    // The two-letter code -> what the service takes instead (a text or a whole number). None: the
    // code itself is sent, whatever it is; given: a code it lacks cannot be chosen.
    std::optional<QMap<QString, QJsonValue>> Map;
};

// What a run sends: the two-letter codes in force and the values that stand for them.
struct TMarket {
    QString Country;                                 // lower case; empty: none
    QString Language;                                // lower case; empty: none
    QJsonValue CountryValue{QJsonValue::Undefined};  // undefined when there is no country
    QJsonValue LanguageValue{QJsonValue::Undefined}; // undefined when there is no language
    // Set when the window or the command line chose a code (not only the file's defaults): the
    // cost line then names the market.
    bool Chosen = false;

    // "gb, en", "en" or empty: the codes in force.
    QString Text() const;
};

// The lower-case code for Text when it is a code of ISO 3166-1 alpha-2 (country) or ISO 639-1
// (language), in either letter case; nothing otherwise.
std::optional<QString> ReadMarketCode(TMarketPart Part, const QString& Text);
// Why Text was refused, naming it: "\"gbr\" is not a country code: give two letters of ISO
// 3166-1, such as gb, us or de." The text is shown cut short and without control characters.
QString NotAMarketCodeText(TMarketPart Part, const QString& Text);

// Reads the profile member "country" or "language": {"default": CODE, "map": {CODE: VALUE}}.
TResult<TMarketCodes> ParseMarketCodes(const QJsonValue& Value, TMarketPart Part);

// The value Codes sends for Code (a valid two-letter code): its map's, or the code itself; nothing
// when the map lacks it.
std::optional<QJsonValue> MarketValueFor(const TMarketCodes& Codes, const QString& Code);
