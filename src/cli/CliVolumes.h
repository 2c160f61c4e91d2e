#pragma once
// vantorel-cli's search volumes (--volumes FILE) and its chart command.
//
// The keyword list decides what is asked: keywords of the volume file that are not in it are
// ignored. The score columns are the window's: "Search Volume" in digits only and "KGR" with two
// decimals; JSON lines get "volume" and "kgr" as numbers, or null.

#include "util/Result.h"

#include <QString>
#include <QStringList>

class TCliRows;

struct TAppliedVolumes {
    QString Report;           // what was matched and skipped
    QString FormulaNotice;    // names the file's keywords that begin like a formula; empty when none does
    bool Interrupted = false; // a SIGINT or SIGTERM ended the reading
};
using TVolumeApply = TResult<TAppliedVolumes>;

// Reads Path and gives the rows their volumes, with the file's name as their source. A failure,
// with ErrorText, when the file cannot be read or has no keyword and volume columns; a signal
// caught by TInterruptSignals ends the reading at once.
TVolumeApply ApplyVolumeFile(const QString& Path, TCliRows& Rows);

struct TVolumeServiceReport {
    QString Report;          // what was asked and how many got a volume
    QStringList Reasons;     // "3 keywords without a volume: ...", each reason once, the most frequent first
    bool Incomplete = false; // a request failed, was refused or stopped: some keywords were not answered
    bool UsageError = false; // the profile or its key cannot be used (nothing asked)
};
// On failure too the report says what was known (UsageError among it).
using TVolumeServiceApply = TResult<TVolumeServiceReport>;

// --volumes-from PROFILE: asks the volume service of the volume profile Profile (read from the
// volume profile folders, EnginesDir among them) for every distinct keyword of Rows, with the key
// of KeyFile, and gives each row the volume of its keyword with the profile's name and the time as
// its source; a row whose keyword the service answered without a volume loses the one it had.
// A signal caught by TInterruptSignals ends the requests at once.
TVolumeServiceApply ApplyVolumeService(const QString& Profile, const QString& KeyFile, const QString& EnginesDir,
                                       TCliRows& Rows);

// "vantorel-cli chart ...": runs vantorel-chart from the program's own folder with Arguments and
// returns its exit status (2 when it cannot be started). A signal that vantorel-cli handles
// (TInterruptSignals) ends vantorel-chart and waits for it, then gives ExitInterrupted; vantorel-chart
// never outlives vantorel-cli, even one killed by SIGKILL.
int RunChartProgram(const QStringList& Arguments);
