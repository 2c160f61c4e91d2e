#pragma once
// The desktop's keyring through the Secret Service (freedesktop.org) on the session bus, by way
// of QtKeychain. Entries belong to the service "vantorel" and are named after the profile, so
// they show as such in the desktop's password manager. A keyring counts as running when a
// program owns the Secret Service's bus name; none is started on demand.

#include "analysis/EngineKeys.h"

class TDesktopKeyring final : public TKeyring {
public:
    void Probe(TDone Done) override;
    void Read(const QString& Entry, TDone Done) override;
    void Write(const QString& Entry, const QByteArray& Key, TDone Done) override;
    void Remove(const QString& Entry, TDone Done) override;
};
