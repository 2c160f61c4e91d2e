#include "publisher/IniFile.h"

#include "util/TextFile.h"
#include "util/UUtils.h"

namespace {

bool SameName(const QByteArray& A, const QByteArray& B)
{
    return A.size() == B.size() && (A.isEmpty() || IndexOfIgnoringCase(A, B) == 0);
}

QByteArray Unquoted(const QByteArray& Value)
{
    if (Value.size() >= 2 && (Value.front() == '"' || Value.front() == '\'') && Value.back() == Value.front())
        return Value.mid(1, Value.size() - 2);
    return Value;
}

} // namespace

TIniFile TIniFile::FromText(const QByteArray& Text)
{
    TIniFile ini;
    TSection* current = nullptr;
    for (const QByteArray& rawLine : SplitTextLines(Text)) {
        const QByteArray line = TrimBlanks(rawLine);
        if (line.startsWith('[')) {
            const qsizetype close = line.indexOf(']');
            const QByteArray name = TrimBlanks(line.mid(1, close < 0 ? -1 : close - 1));
            ini.FSections.append({name, {}});
            current = &ini.FSections.last();
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (!current || equals <= 0 || line.startsWith(';')) continue;
        current->Entries.append({TrimBlanks(line.left(equals)), Unquoted(TrimBlanks(line.mid(equals + 1)))});
    }
    return ini;
}

QByteArray TIniFile::ReadString(const QByteArray& Section, const QByteArray& Key, const QByteArray& Default) const
{
    for (const TSection& section : FSections) {
        if (!SameName(section.Name, Section)) continue;
        for (const TEntry& entry : section.Entries)
            if (SameName(entry.Key, Key)) return entry.Value;
        // Later sections of the same name are not consulted.
        return Default;
    }
    return Default;
}
