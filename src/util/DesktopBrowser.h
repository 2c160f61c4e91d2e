#pragma once
// The browser the desktop has registered for http addresses, found the way the freedesktop.org
// tools do it: the x-scheme-handler/http association in the mimeapps.list files of the XDG
// configuration and data folders, then in the defaults.list and mimeinfo.cache files of the
// applications folders, then that desktop entry's Exec line.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// The keys of a desktop entry that starting it needs, values as they stand in the file.
struct TDesktopEntry {
    QByteArray Exec;
    QByteArray Name; // for the %c field code
    QByteArray Icon; // for %i
    QString Path;    // the entry's own file, for %k
};

// The argument vector that starts Entry with Url, built from its whole Exec line by the desktop
// entry rules: words split at blanks and grouped by double quotes with backslash escapes; %u, %U,
// %f and %F become Url (the first of them only; none when Url is empty); %i becomes "--icon" and
// the icon, %c the name, %k the entry's file; %% is a percent sign; other field codes are dropped,
// and codes inside quotes are plain text. A line without a place for the address gets it appended.
// Words such as Flatpak's "@@u" and "@@" pass unchanged. Nothing when a quote is left open or no
// program remains.
std::optional<QStringList> ExecArguments(const TDesktopEntry& Entry, const QString& Url);

// The desktop entry of the registered http handler; nothing when no browser is registered.
std::optional<TDesktopEntry> RegisteredHttpBrowserEntry();

// The registered browser's argument vector for Url (program first); empty when there is none.
QStringList RegisteredHttpBrowserCommand(const QString& Url);

// The program the registered browser's Exec line starts; empty when no browser is registered.
QString RegisteredHttpBrowserProgram();
