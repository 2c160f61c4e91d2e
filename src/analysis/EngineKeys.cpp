#include "analysis/EngineKeys.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>

namespace {

using TState = TKeyringReply::TState;

// Whether the keyring answered, and with State (a failure has no state).
bool Says(const TKeyringAnswer& Answer, TState State) { return Answer && Answer->State == State; }

// What a started call shares with its Done: Done may come after the wait gave up.
struct TPendingAnswer {
    bool Answered = false;
    TKeyringAnswer Answer;
    QPointer<QEventLoop> Loop;
};

QString NoAnswerText(std::chrono::milliseconds Limit)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::duration<double>>(Limit).count();
    return QStringLiteral("the desktop keyring did not answer within %1 seconds").arg(seconds, 0, 'g', 3);
}

} // namespace

TEngineKeys::TEngineKeys(std::unique_ptr<TKeyring> Keyring, std::chrono::milliseconds WaitLimit)
    : FKeyring(std::move(Keyring)), FWaitLimit(WaitLimit)
{
}

QString TEngineKeys::EntryName(const QString& Profile) { return Profile.toLower(); }

TKeyringAnswer TEngineKeys::Wait(const std::function<void(TKeyring::TDone)>& Start)
{
    if (!FKeyring) return TKeyringAnswer::Success({TState::NoKeyring, {}});
    auto pending = std::make_shared<TPendingAnswer>();
    QEventLoop loop;
    pending->Loop = &loop;
    Start([pending](const TKeyringAnswer& Answer) {
        if (pending->Answered) return;
        pending->Answered = true;
        pending->Answer = Answer;
        if (pending->Loop) pending->Loop->quit();
    });
    if (!pending->Answered) {
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        limit.start(FWaitLimit);
        if (WaitingChanged) WaitingChanged(true);
        // Paints, timers and the network go on; clicks and keys wait, so nothing can start a run
        // or choose another engine halfway through a key's look-up.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        if (WaitingChanged) WaitingChanged(false);
    }
    if (!pending->Answered) {
        pending->Answered = true; // a late answer is dropped
        return TKeyringAnswer::Failure(NoAnswerText(FWaitLimit));
    }
    return pending->Answer;
}

TKeyLookup TEngineKeys::KeyFor(const TEngineSettings& Settings, const QString& Profile)
{
    const QString entry = EntryName(Profile);
    const TKeyringAnswer answer = Wait([this, &entry](TKeyring::TDone Done) { FKeyring->Read(entry, Done); });
    if (Says(answer, TState::Done) && !answer->Key.isEmpty())
        return TKeyLookup::Success({answer->Key, TKeyPlace::DesktopKeyring, true});
    TFoundKey found{Settings.KeyFor(Profile)};
    found.KeyringAnswered = Says(answer, TState::Done) || Says(answer, TState::NotFound);
    if (!answer)
        return TKeyLookup::Failure(QStringLiteral("The key of \"%1\" could not be read from the desktop keyring: %2.")
                                       .arg(Profile, answer.ErrorText),
                                   found);
    return TKeyLookup::Success(found);
}

TKeyLookup TEngineKeys::KnownKeyFor(const TEngineSettings& Settings, const QString& Profile)
{
    if (!FKnownEntry.isEmpty() && FKnownEntry == EntryName(Profile)) return FKnown;
    const TKeyLookup lookup = KeyFor(Settings, Profile);
    if (lookup)
        Remember(Profile, lookup);
    else
        Forget();
    return lookup;
}

void TEngineKeys::Remember(const QString& Profile, const TKeyLookup& Lookup)
{
    FKnownEntry = EntryName(Profile);
    FKnown = Lookup;
}

void TEngineKeys::Forget()
{
    FKnownEntry.clear();
    FKnown = {};
}

TKeyPlace TEngineKeys::MoveIntoKeyring(TEngineSettings& Settings, const QString& Profile, const TKeyLookup& Lookup)
{
    if (Lookup->Key.isEmpty() || Lookup->Place != TKeyPlace::EngineIni || !Lookup->KeyringAnswered)
        return Lookup->Place;
    const TKeySave moved = SetKey(Settings, Profile, Lookup->Key);
    return moved ? moved.Value : TKeyPlace::EngineIni;
}

TKeySave TEngineKeys::SetKey(TEngineSettings& Settings, const QString& Profile, const QByteArray& Key)
{
    const TKeySave saved = StoreKey(Settings, Profile, Key);
    if (saved)
        Remember(Profile, TKeyLookup::Success(TFoundKey{Key, *saved, *saved == TKeyPlace::DesktopKeyring}));
    else
        Forget();
    return saved;
}

TKeySave TEngineKeys::StoreKey(TEngineSettings& Settings, const QString& Profile, const QByteArray& Key)
{
    const QString entry = EntryName(Profile);
    if (Key.isEmpty()) {
        const TKeyringAnswer answer = Wait([this, &entry](TKeyring::TDone Done) { FKeyring->Remove(entry, Done); });
        Settings.SetKey(Profile, {});
        const TKeyPlace place = Says(answer, TState::NoKeyring) ? TKeyPlace::EngineIni : TKeyPlace::DesktopKeyring;
        if (!answer)
            return TKeySave::Failure(
                QStringLiteral("The key of \"%1\" could not be removed from the desktop keyring: %2.")
                    .arg(Profile, answer.ErrorText),
                place);
        return TKeySave::Success(place);
    }
    const TKeyringAnswer answer =
        Wait([this, &entry, &Key](TKeyring::TDone Done) { FKeyring->Write(entry, Key, Done); });
    if (answer) {
        switch (answer->State) {
        case TState::Done:
            Settings.SetKey(Profile, {}); // moved: the keyring's copy is the one used from now on
            return TKeySave::Success(TKeyPlace::DesktopKeyring);
        case TState::NoKeyring: Settings.SetKey(Profile, Key); return TKeySave::Success(TKeyPlace::EngineIni);
        case TState::NotFound: break;
        }
    }
    const QString reason = answer.ErrorText.isEmpty() ? QStringLiteral("no reason given") : answer.ErrorText;
    return TKeySave::Failure(QStringLiteral("The key of \"%1\" was not saved: %2.").arg(Profile, reason),
                             TKeyPlace::DesktopKeyring);
}

QByteArray TEngineKeys::SecretFor(const QString& Entry)
{
    const TKeyringAnswer answer = Wait([this, &Entry](TKeyring::TDone Done) { FKeyring->Read(Entry, Done); });
    return Says(answer, TState::Done) ? answer->Key : QByteArray();
}

bool TEngineKeys::KeepSecret(const QString& Entry, const QByteArray& Secret)
{
    const TKeyringAnswer answer =
        Wait([this, &Entry, &Secret](TKeyring::TDone Done) { FKeyring->Write(Entry, Secret, Done); });
    return Says(answer, TState::Done);
}

// A profile's entry is its lower-case name, which holds no "://": the two kinds never meet.
QString TEngineKeys::DatabaseEntryName(const QString& Address) { return QStringLiteral("database ") + Address; }

TKeyPlace TEngineKeys::PlaceForNewKeys()
{
    const TKeyringAnswer answer = Wait([this](TKeyring::TDone Done) { FKeyring->Probe(Done); });
    return Says(answer, TState::NoKeyring) ? TKeyPlace::EngineIni : TKeyPlace::DesktopKeyring;
}
