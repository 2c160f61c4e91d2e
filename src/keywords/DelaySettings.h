#pragma once
// The delay settings file sett.dat in the program's folder: two lines, the delay between fetches
// and the delay after every hundredth fetch, each written as a signed decimal integer followed by
// CR LF.

#include "util/TextFile.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

// The standard integer conversion of one line:
// - optional leading blanks (spaces and tabs), then an optional "+" or "-";
// - then decimal digits, or hexadecimal digits (either letter case) after "$", "x" or "0x"
//   (also "X", "0X"); the sign goes before the prefix: "-$10" is -16, "$-1" fails;
// - nothing may follow the digits, not even a blank;
// - the value, sign applied, must fit a 32-bit signed integer: "2147483648" and "$80000000" fail,
//   "-2147483648" and "-$80000000" convert. Hexadecimal does not wrap ("$FFFFFFFF" fails).
// Returns nothing when the line does not convert.
std::optional<int32_t> ParseDelayLine(const QByteArray& Line);

struct DelayValues {
    int32_t Delay = 0;    // line 1: the delay interval
    int32_t Delay100 = 0; // line 2: the delay after every hundredth fetch
    friend bool operator==(const DelayValues&, const DelayValues&) = default;
};

enum class TDelayFileOutcome {
    Read,       // Value holds the two lines' values (0 for a missing or unconvertible line)
    NoFile,     // no sett.dat: both delays keep 0 and no file is made
    ReadFailed, // the file exists but cannot be read: ErrorText names the file and the reason
};
// Only Read is a success; Kind tells the other two apart.
using DelayReadResult = TResult<DelayValues, TDelayFileOutcome>;

// ProgramDataFolder() + "sett.dat": where the file is written.
QString DelaySettingsPath();
// The sett.dat to read (see SettingsFileToRead): the per-user one, or while there is none yet in
// an installed copy, the one next to the program.
QString DelaySettingsReadPath();

// Reads the first two lines of the file; lines after the second are ignored. sett.dat is one of
// the program's own files (see ReadProgramFile): a link (a dangling one too) or anything but a
// regular file under its name is refused with ReadFailed.
DelayReadResult ReadDelaySettings(const QString& Path);
inline DelayReadResult ReadDelaySettings() { return ReadDelaySettings(DelaySettingsReadPath()); }

// Replaces the file atomically with the two values in decimal, each followed by CR LF; never writes
// through a link. In a folder where no temporary file can be created, an existing file that may
// be written is rewritten in place.
FileResult WriteDelaySettings(const QString& Path, const DelayValues& Values);
inline FileResult WriteDelaySettings(const DelayValues& Values)
{
    return WriteDelaySettings(DelaySettingsPath(), Values);
}
