#pragma once
// Where the window keeps the API keys of the engine profiles: in the desktop's keyring when a
// Secret Service runs on the session bus, and in the owner-only engine.ini otherwise.
//
// Looking up: the keyring's entry for the profile wins; without one (or without a keyring, or
// when the keyring fails) the key in engine.ini is used, so a key stored before the keyring was
// there keeps working; the window moves such a key into the keyring when it chooses its profile
// and the keyring answers (MoveIntoKeyring), and leaves the keys of other profiles alone (no unlock
// prompt for a profile the user does not touch). Saving: a new key goes into the keyring and its
// copy in engine.ini is dropped. Without a keyring it goes into engine.ini as before (a portable
// folder taken to a machine without a keyring keeps its key). Removing clears both places.
//
// The keyring answers asynchronously (it may even ask its owner to unlock it); each call here
// waits for the answer in a nested event loop that keeps the window drawing itself and holds
// back clicks and keys until the answer is in, for at most a bounded time, so a keyring that
// hangs costs that time and no more. Keys never appear in the texts returned here.

#include "analysis/EngineSettings.h"
#include "util/Result.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

// What the keyring did when it did not fail. Callers branch on the state: a missing entry and a
// missing keyring are answers, not failures.
struct TKeyringReply {
    enum class TState {
        Done,      // done; for a look-up, Key holds the key
        NotFound,  // the keyring has no entry of that name
        NoKeyring, // no Secret Service runs: use engine.ini
    };
    TState State = TState::Done;
    QByteArray Key;
};
// One answer of the keyring: a failure when the keyring is there but did not do it (ErrorText
// says why, and never holds a key).
using TKeyringAnswer = TResult<TKeyringReply>;

// The desktop's secret store as the key store sees it. Each call answers through Done exactly
// once, at once or later from the event loop; Done may outlive the caller's interest in it.
class TKeyring {
public:
    using TDone = std::function<void(const TKeyringAnswer&)>;
    virtual ~TKeyring() = default;
    // Done when a keyring runs, NoKeyring otherwise.
    virtual void Probe(TDone Done) = 0;
    virtual void Read(const QString& Entry, TDone Done) = 0;
    virtual void Write(const QString& Entry, const QByteArray& Key, TDone Done) = 0;
    virtual void Remove(const QString& Entry, TDone Done) = 0;
};

enum class TKeyPlace { DesktopKeyring, EngineIni };

struct TFoundKey {
    QByteArray Key;                         // empty: no key stored
    TKeyPlace Place = TKeyPlace::EngineIni; // where Key was found
    bool KeyringAnswered = false;           // a keyring runs and answered: an engine.ini key can move there
};
// A failure when the keyring failed; the engine.ini key, if any, is then in the value all the same.
using TKeyLookup = TResult<TFoundKey>;

// The outcome of saving or removing a key: where the key went (for a removal: where it was looked
// for), on failure too. ErrorText never holds a key.
using TKeySave = TResult<TKeyPlace>;

// How long a call waits for the keyring: long enough to type a keyring password into its unlock
// prompt, short enough that a hanging service does not keep the window waiting for long.
inline constexpr std::chrono::milliseconds DefaultKeyringWait{20000};

class TEngineKeys {
public:
    // Keyring: the desktop's; none keeps every key in engine.ini.
    explicit TEngineKeys(std::unique_ptr<TKeyring> Keyring = nullptr,
                         std::chrono::milliseconds WaitLimit = DefaultKeyringWait);

    void SetWaitLimit(std::chrono::milliseconds Limit) { FWaitLimit = Limit; }
    // Told true when a wait for the keyring begins and false when it ends (a busy cursor).
    std::function<void(bool Waiting)> WaitingChanged;

    // The key of Profile: the keyring's, else the one in Settings (engine.ini).
    TKeyLookup KeyFor(const TEngineSettings& Settings, const QString& Profile);
    // The same, but a key this object has just read or saved for Profile is answered from memory:
    // the keyring is not asked again before every run for a key it has already given.
    TKeyLookup KnownKeyFor(const TEngineSettings& Settings, const QString& Profile);
    // A key that Lookup found in engine.ini while the keyring answered goes into the keyring and
    // out of Settings (the caller writes it), so that it no longer sits there in plain text.
    // Nothing happens for a key that is elsewhere; a keyring that refuses leaves it in Settings.
    // Returns where the key is now.
    TKeyPlace MoveIntoKeyring(TEngineSettings& Settings, const QString& Profile, const TKeyLookup& Lookup);
    // Stores Key for Profile, or forgets the stored one when Key is empty. Settings (engine.ini)
    // is changed where it must change; the caller writes it. On failure nothing is changed but
    // the engine.ini copy of a key being removed.
    TKeySave SetKey(TEngineSettings& Settings, const QString& Profile, const QByteArray& Key);
    // Where a key saved now would go.
    TKeyPlace PlaceForNewKeys();

    // Secrets that are no profile's key (a database server's password) live in the keyring alone,
    // never in engine.ini. SecretFor is empty when the keyring has none, or none runs or answers;
    // KeepSecret says whether the keyring took it.
    QByteArray SecretFor(const QString& Entry);
    bool KeepSecret(const QString& Entry, const QByteArray& Secret);
    // The keyring entry of a database server's password: the address as shown (no password in it).
    static QString DatabaseEntryName(const QString& Address);

    // The keyring entry that holds Profile's key: profile names compare without regard to ASCII
    // letter case, as in engine.ini.
    static QString EntryName(const QString& Profile);

private:
    std::unique_ptr<TKeyring> FKeyring;
    std::chrono::milliseconds FWaitLimit;
    // The last key read or saved without a failure, and the profile's entry it belongs to.
    QString FKnownEntry;
    TKeyLookup FKnown;

    void Remember(const QString& Profile, const TKeyLookup& Lookup);
    void Forget();
    TKeySave StoreKey(TEngineSettings& Settings, const QString& Profile, const QByteArray& Key);

    // Starts a keyring call and waits for its answer, at most FWaitLimit.
    TKeyringAnswer Wait(const std::function<void(TKeyring::TDone)>& Start);
};
