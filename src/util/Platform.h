#pragma once
// Calls into the desktop: opening addresses and documents with the programs the user chose.
// Programs are started with an argument vector, never through a shell.

#include <QByteArray>
#include <QString>

class QUrl;

#include <functional>

// True for http and https addresses: the only links a page shown in the program may hand to the
// browser (never local files, scripts or addresses relative to nothing).
bool IsWebAddress(const QUrl& Url);

// Starts the browser registered for http on this desktop with Url, by the whole Exec line of its
// desktop entry. Does nothing when no browser is registered. Reports nothing.
void OpenInDefaultBrowser(const QByteArray& Url);

// Opens Target (an address or a file) with the desktop's handler for it. Reports nothing.
void OpenWithDesktop(const QByteArray& Target);

// Test hook: while set, OpenWithDesktop hands its target to Opener instead of starting a program.
// An empty function restores the desktop.
void SetDesktopOpenerForTesting(std::function<void(const QByteArray&)> Opener);
