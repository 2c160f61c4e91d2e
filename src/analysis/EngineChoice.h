#pragma once
// Which profile a run asks and with which key, chosen in one place for the window and the command
// line: the profile of that name, read afresh from its file, and its key from wherever the caller
// keeps keys (the keyring or engine.ini for the window, --key-file or VANTOREL_KEY for the command
// line). The built-in profile asks with no key, so no key is looked up for it.

#include "analysis/EngineKeys.h"
#include "analysis/EngineProfile.h"
#include "util/Result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

// The key stored for the profile of that name; ErrorText when the place of the keys failed.
using TKeySource = std::function<TKeyLookup(const QString& Profile)>;

struct TChosenEngine {
    TEngineProfile Profile;
    // The built-in profile's stays as it is: no key looked up is no failure.
    TKeyLookup Key = TKeyLookup::Success({});
    // The profile asks with a key and none is stored.
    bool KeyMissing() const { return Profile.NeedsKey && Key->Key.isEmpty(); }
};

// A failure when the profile cannot be used (ErrorText says why); a key that could not be read
// leaves the choice a success, with the reason in Key.ErrorText, for the caller to weigh.
using TEngineChoice = TResult<TChosenEngine>;

// The profile called Name from Folders (the built-in one asks SearchHost) and its key from KeyOf.
TEngineChoice ChooseEngine(const QString& Name, const QStringList& Folders, const QByteArray& SearchHost,
                           const TKeySource& KeyOf);
