#pragma once
// Calls into the desktop: opening addresses and documents with the programs the user chose.
// Programs are started with an argument vector, never through a shell.

#include <QByteArray>
#include <QString>

// Starts the browser registered for http on this desktop with Url as its only argument.
// Does nothing when no browser is registered. Reports nothing.
void OpenInDefaultBrowser(const QByteArray& Url);

// Opens Target (an address or a file) with the desktop's handler for it. Reports nothing.
void OpenWithDesktop(const QByteArray& Target);
