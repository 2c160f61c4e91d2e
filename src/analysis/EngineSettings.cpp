#include "analysis/EngineSettings.h"

#include "analysis/Market.h"
#include "util/UUtils.h"

#include <QFileDevice>
#include <QRegularExpression>

#include <algorithm>

namespace {

const QByteArray EngineSection = "engine";
const QByteArray KeysSection = "keys";
const QByteArray ProfileEntry = "profile";
const QByteArray SpendingLimitEntry = "spendinglimit";
const QByteArray CountrySection = "country";
const QByteArray LanguageSection = "language";

// A profile's market entry: the first readable code for a profile name wins, as for keys.
void ReadMarketEntry(QMap<QString, QString>& Entries, TMarketPart Part, const QByteArray& Name, const QByteArray& Value)
{
    const QString profile = QString::fromUtf8(Name);
    if (!IsStorableProfileName(profile) || Entries.contains(profile)) return;
    if (const std::optional<QString> code = ReadMarketCode(Part, QString::fromUtf8(Value)))
        Entries.insert(profile, *code);
}

void WriteMarketSection(QByteArrayList& Lines, const char* Section, const QMap<QString, QString>& Entries)
{
    if (Entries.isEmpty()) return;
    Lines.append(Section);
    for (auto it = Entries.cbegin(); it != Entries.cend(); ++it)
        if (IsStorableProfileName(it.key()) && !it.value().isEmpty())
            Lines.append(it.key().toUtf8() + '=' + it.value().toUtf8());
}

bool SameName(const QString& A, const QString& B) { return A.compare(B, Qt::CaseInsensitive) == 0; }

} // namespace

QByteArray TEngineSettings::KeyFor(const QString& ProfileName) const
{
    for (auto it = Keys.cbegin(); it != Keys.cend(); ++it)
        if (SameName(it.key(), ProfileName)) return it.value();
    return {};
}

void TEngineSettings::SetKey(const QString& ProfileName, const QByteArray& Key)
{
    for (auto it = Keys.begin(); it != Keys.end();)
        it = SameName(it.key(), ProfileName) ? Keys.erase(it) : std::next(it);
    if (!Key.isEmpty()) Keys.insert(ProfileName, Key);
}

bool IsStorableProfileName(const QString& Name)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9._-]+$"));
    return pattern.match(Name).hasMatch();
}

bool IsStorableKey(const QByteArray& Key)
{
    if (Key.isEmpty() || TrimBlanks(Key) != Key) return false;
    return std::none_of(Key.cbegin(), Key.cend(), [](char C) { return uchar(C) < 32; });
}

std::optional<std::optional<double>> ReadSpendingLimit(const QString& Text)
{
    const QString text = Text.trimmed();
    if (text.isEmpty()) return std::optional<double>();
    static const QRegularExpression number(QStringLiteral("^\\d{1,13}(\\.\\d{0,6})?$"));
    if (!number.match(text).hasMatch()) return std::nullopt;
    const double value = text.toDouble();
    if (!(value >= 0) || value > MaxSpendingLimit) return std::nullopt;
    return std::optional<double>(value);
}

QString SpendingLimitText(const std::optional<double>& Limit)
{
    return Limit ? QString::number(*Limit, 'f', 2) : QString();
}

QString EngineSettingsPath() { return ProgramDataFolder() + QStringLiteral("engine.ini"); }

QString EngineSettingsReadPath() { return SettingsFileToRead(QStringLiteral("engine.ini")); }

TEngineSettings ParseEngineSettings(const QByteArray& Text)
{
    TEngineSettings settings;
    QByteArray section;
    for (const QByteArray& rawLine : SplitTextLines(Text)) {
        const QByteArray line = TrimBlanks(rawLine);
        if (line.startsWith('[') && line.endsWith(']')) {
            section = TrimBlanks(line.mid(1, line.size() - 2)).toLower();
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (equals <= 0) continue;
        const QByteArray name = TrimBlanks(line.left(equals));
        const QByteArray value = TrimBlanks(line.mid(equals + 1));
        if (section == EngineSection && name.toLower() == ProfileEntry) {
            if (settings.Profile.isEmpty()) settings.Profile = QString::fromUtf8(value);
        } else if (section == EngineSection && name.toLower() == SpendingLimitEntry) {
            // A limit that cannot be read keeps the default rather than never asking.
            if (const auto limit = ReadSpendingLimit(QString::fromUtf8(value))) settings.SpendingLimit = *limit;
        } else if (section == CountrySection) {
            ReadMarketEntry(settings.Countries, TMarketPart::Country, name, value);
        } else if (section == LanguageSection) {
            ReadMarketEntry(settings.Languages, TMarketPart::Language, name, value);
        } else if (section == KeysSection && IsStorableProfileName(QString::fromUtf8(name))) {
            const QString profile = QString::fromUtf8(name);
            if (IsStorableKey(value) && settings.KeyFor(profile).isEmpty()) settings.SetKey(profile, value);
        }
    }
    return settings;
}

QByteArray EngineSettingsText(const TEngineSettings& Settings)
{
    QByteArrayList lines{"[Engine]"};
    if (IsStorableProfileName(Settings.Profile)) lines.append("Profile=" + Settings.Profile.toUtf8());
    if (Settings.SpendingLimit != std::optional<double>(DefaultSpendingLimit))
        lines.append("SpendingLimit=" + SpendingLimitText(Settings.SpendingLimit).toUtf8());
    lines.append("[Keys]");
    for (auto it = Settings.Keys.cbegin(); it != Settings.Keys.cend(); ++it)
        if (IsStorableProfileName(it.key()) && IsStorableKey(it.value()))
            lines.append(it.key().toUtf8() + '=' + it.value());
    WriteMarketSection(lines, "[Country]", Settings.Countries);
    WriteMarketSection(lines, "[Language]", Settings.Languages);
    return JoinTextLines(lines);
}

TEngineSettingsRead ReadEngineSettings(const QString& Path)
{
    if (!EntryExists(Path)) return TEngineSettingsRead::Success({});
    // Never read through a link nor from a FIFO: the file holds keys and sits in the program's folder.
    const FileReadResult read = ReadProgramFile(Path);
    if (!read) return TEngineSettingsRead::Failure(read.ErrorText);
    return TEngineSettingsRead::Success(ParseEngineSettings(read.Value));
}

FileResult WriteEngineSettings(const QString& Path, const TEngineSettings& Settings)
{
    // Owner-only from the moment the file is created, before the keys go in; a link under the
    // name is replaced, never written through.
    TProgramFileWrite how;
    how.OwnerOnly = true;
    return WriteProgramFile(Path, EngineSettingsText(Settings), how);
}
