#pragma once
// One run of a volume profile: the distinct keywords in batches of the profile's size, one request
// at a time through the program's HTTP client, paced to the profile's requests a minute, each
// batch's answer read keyword by keyword. Stop (or a signal) ends the request in flight at once;
// the keywords not answered by then are handed on as not asked. A refused key ends the run after
// the batch that showed it.

#include "analysis/VolumeProfile.h"
#include "util/Result.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

#include <functional>
#include <optional>

class THttpClient;

struct TVolumeRunSetup {
    const TVolumeProfile& Profile;
    QByteArray Key;
    THttpClient& Client;
    std::function<bool()> StopRequested;                 // looked at while waiting
    std::function<void(const TKeywordVolume&)> Answered; // each asked keyword, once its batch is read
    // After each request: the requests done and how many the run has.
    std::function<void(qint64 Done, qint64 Total)> Progress;
    std::optional<qint64> IntervalMs; // in place of the profile's pacing (the command line's --delay)
};

struct TVolumeRunCounts {
    qint64 Requests = 0;   // sent
    int WithVolume = 0;    // keywords that got one
    int WithoutVolume = 0; // asked, and the answer gave none
    int NotAsked = 0;      // left when the run ended early
    int UnaskedItems = 0;  // items of answers about keywords no batch asked
    bool KeyRefused = false;
    bool Stopped = false;
};

// A failure when the service refused the key (ErrorText names the profile); the failure's payload
// is then what the run did up to the refusal (Failure(Text, KnownSoFar)), KeyRefused set. A
// stopped run is a success with Stopped set.
using TVolumeRunResult = TResult<TVolumeRunCounts>;

// The text when a run ended on a refused key; names the profile.
QString VolumeKeyRefusedText(const QString& ProfileTitle);
// "Not asked: the run was stopped." and the like, for keywords a run left.
inline constexpr char VolumeStoppedReason[] = "Not asked: the run was stopped.";
inline constexpr char VolumeKeyRefusedLeftReason[] = "Not asked: the volume service refused the key.";

// Keywords in their order, each distinct keyword once.
QByteArrayList DistinctKeywords(const QByteArrayList& Keywords);

// Asks for the volumes of Keywords (each distinct keyword once). Every keyword is handed to
// Answered exactly once: with its volume, with none and the reason, or as not asked.
TVolumeRunResult RunVolumes(const TVolumeRunSetup& Setup, const QByteArrayList& Keywords);
