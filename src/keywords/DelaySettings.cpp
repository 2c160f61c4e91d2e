#include "keywords/DelaySettings.h"

#include "util/UUtils.h"

#include <limits>

std::optional<int32_t> ParseDelayLine(const QByteArray& Line)
{
    const char* p = Line.constData();
    const char* end = p + Line.size();
    while (p < end && *p == ' ') ++p; // blanks only, as the standard conversion skips them

    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';

    int base = 10;
    if (p < end && (*p == '$' || *p == 'x' || *p == 'X')) {
        base = 16;
        ++p;
    } else if (end - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    }
    if (p == end) return std::nullopt; // no digits

    // The magnitude may reach 2^31 for the most negative value; stop long before int64 overflows.
    constexpr int64_t limit = int64_t(std::numeric_limits<int32_t>::max()) + 1;
    int64_t magnitude = 0;
    for (; p < end; ++p) {
        const int digit = HexDigitValue(*p);
        if (digit < 0 || digit >= base) return std::nullopt;
        magnitude = magnitude * base + digit;
        if (magnitude > limit) return std::nullopt;
    }
    const int64_t value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<int32_t>::max()) return std::nullopt;
    return int32_t(value);
}

QString DelaySettingsPath() { return ProgramDataFolder() + QStringLiteral("sett.dat"); }

QString DelaySettingsReadPath() { return SettingsFileToRead(QStringLiteral("sett.dat")); }

DelayReadResult ReadDelaySettings(const QString& Path)
{
    using Outcome = TDelayFileOutcome;
    if (!EntryExists(Path)) return DelayReadResult::Failure(Outcome::NoFile, {});
    const LinesReadResult read = ReadProgramFileLines(Path);
    if (!read) return DelayReadResult::Failure(Outcome::ReadFailed, read.ErrorText);
    auto lineValue = [&](qsizetype Index) {
        return Index < read.Value.size() ? ParseDelayLine(read.Value[Index]).value_or(0) : 0;
    };
    return DelayReadResult::Success({lineValue(0), lineValue(1)});
}

FileResult WriteDelaySettings(const QString& Path, const DelayValues& Values)
{
    // A sett.dat that its user may write stays savable in a folder that only an administrator may
    // write (the program installed system-wide): it is then rewritten in place.
    return WriteProgramFileLines(Path, {QByteArray::number(Values.Delay), QByteArray::number(Values.Delay100)},
                                 {.WhenFolderLocked = TWhenFolderLocked::WriteInPlace});
}
