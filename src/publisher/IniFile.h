#pragma once
// A small reader for INI text: "[section]" headers and "key=value" lines. Section and key names are
// matched without regard to the case of ASCII letters. When a section name appears more than once,
// only the first such section counts; when a key appears more than once in it, the first one wins.
// Blanks around names and values are dropped, and a value enclosed in a pair of double or single
// quotes loses them. Lines that are neither, and lines before the first section, are ignored.

#include <QByteArray>
#include <QList>

class TIniFile {
public:
    static TIniFile FromText(const QByteArray& Text);

    // The value, or Default when the section or the key is missing.
    QByteArray ReadString(const QByteArray& Section, const QByteArray& Key,
                          const QByteArray& Default = QByteArray()) const;

private:
    struct TEntry {
        QByteArray Key;
        QByteArray Value;
    };
    struct TSection {
        QByteArray Name;
        QList<TEntry> Entries;
    };
    QList<TSection> FSections;
};
