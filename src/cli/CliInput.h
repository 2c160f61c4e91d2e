#pragma once
// What vantorel-cli reads before a run besides the profile: standard input, read so that Ctrl-C
// and SIGTERM end even a wait for a writer that never comes, and the API key, from a key file or
// the environment.

#include "util/Result.h"

#include <QByteArray>
#include <QString>

// The most a key file may hold: keys are short, and a cap keeps /dev/zero or a log file given by
// mistake from filling the memory.
constexpr qint64 MaxKeyFileSize = 8 * 1024;
// The environment variable that holds the key when no --key-file is given.
constexpr char KeyEnvironmentVariable[] = "VANTOREL_KEY";

enum class TStandardInputFailure { ReadFailed, Interrupted };
using TStandardInputRead = TResult<QByteArray, TStandardInputFailure>;

// Reads standard input to its end. A SIGINT or SIGTERM caught by TInterruptSignals ends the wait
// at once with Interrupted (the signal stays pending for the event loop).
TStandardInputRead ReadStandardInput();

// The key, empty when neither a key file nor the environment gives one; on failure ErrorText
// names the key file or the variable, never the key.
using TCliKey = TResult<QByteArray>;

// The key from KeyFile when it is given, else from VANTOREL_KEY; blanks and line ends around it
// are dropped. A key file must be a regular file (a link to one is followed) of at most
// MaxKeyFileSize bytes: a FIFO, a device or a socket is refused without being read, so nothing
// can keep the program waiting there. A key with a control character inside (a line break, a tab,
// a NUL) is refused, as the window refuses it.
TCliKey ReadCliKey(const QString& KeyFile);
