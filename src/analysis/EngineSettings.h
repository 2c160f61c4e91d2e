#pragma once
// The engine choice and the API keys: the file engine.ini in the program's folder. It is kept
// apart from sett.dat, whose two-line format is fixed, and is readable by its owner only, since
// it holds the keys.
//
//     [Engine]
//     Profile=serpapi-json
//     SpendingLimit=5.00
//     [Keys]
//     serpapi-json=0123456789abcdef
//     [Country]
//     serpapi-json=gb
//     [Language]
//     serpapi-json=en
//
// Section and key names match without regard to ASCII letter case; blanks around names and
// values are dropped; lines that are neither a section nor "name=value" are ignored. A key is
// stored under the name of the profile it belongs to, so each profile keeps its own.

#include "util/TextFile.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

// A priced run estimated above this (in the profile's currency) asks before its first request.
inline constexpr double DefaultSpendingLimit = 1.00;
// The largest limit that can be set; a larger one is read as the default.
inline constexpr double MaxSpendingLimit = 1e12;

struct TEngineSettings {
    QString Profile; // the chosen profile's name; empty: the built-in default
    // The window asks before a priced run whose estimate is above this; 0 asks before every priced
    // run, none never asks. Written only when it is not the default.
    std::optional<double> SpendingLimit = DefaultSpendingLimit;
    QMap<QString, QByteArray> Keys; // profile name (as written) -> its API key
    // Profile name -> the country and the language chosen for it (two-letter codes in lower case);
    // a profile without an entry asks as its file says.
    QMap<QString, QString> Countries;
    QMap<QString, QString> Languages;

    // The key stored for Profile (names compared without regard to ASCII case); empty when none.
    QByteArray KeyFor(const QString& ProfileName) const;
    // Stores Key for Profile, replacing one stored under the same name in another letter case; an
    // empty key removes it.
    void SetKey(const QString& ProfileName, const QByteArray& Key);

    friend bool operator==(const TEngineSettings&, const TEngineSettings&) = default;
};

// A spending limit as typed or written: a number from 0 to MaxSpendingLimit (with "." for
// decimals); empty text is "never ask" (an empty optional inside). Nothing when it is neither.
std::optional<std::optional<double>> ReadSpendingLimit(const QString& Text);
// The limit as the file and the window's field write it: "1.00", empty for none.
QString SpendingLimitText(const std::optional<double>& Limit);

// A name that may stand in the file: letters, digits, ".", "_" and "-", at least one.
bool IsStorableProfileName(const QString& Name);
// A key that may stand in the file: not empty, no byte below 32 (so no line break), no blank at
// either end.
bool IsStorableKey(const QByteArray& Key);

// Fails only when the file exists but cannot be read; ErrorText names the file and the reason,
// never a key. The settings are the defaults when there is no file.
using TEngineSettingsRead = TResult<TEngineSettings>;

// ProgramDataFolder() + "engine.ini": where the file is written.
QString EngineSettingsPath();
// The engine.ini to read (see SettingsFileToRead): the per-user one, or while there is none yet
// in an installed copy, the one next to the program.
QString EngineSettingsReadPath();

TEngineSettings ParseEngineSettings(const QByteArray& Text);
// The file's text, lines ending in CR LF. Names and keys that cannot be stored are left out.
QByteArray EngineSettingsText(const TEngineSettings& Settings);

// A missing file gives the defaults.
TEngineSettingsRead ReadEngineSettings(const QString& Path);
// Replaces the file atomically; the new file is readable and writable by its owner only, from
// the moment it is created.
FileResult WriteEngineSettings(const QString& Path, const TEngineSettings& Settings);
