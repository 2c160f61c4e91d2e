#include "analysis/DesktopKeyring.h"

#include <qt6keychain/keychain.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>

namespace {

using TState = TKeyringReply::TState;

const QString SecretServiceName = QStringLiteral("org.freedesktop.secrets");
const QString KeychainService = QStringLiteral("vantorel");

// Calls Then when the Secret Service's name has an owner, Done(NoKeyring) when it has none or
// there is no session bus. Asks the bus without waiting, and never starts a service.
void WhenRunning(std::function<void()> Then, TKeyring::TDone Done)
{
    if (!SessionBusReachable()) return Done(TKeyringAnswer::Success({TState::NoKeyring, {}}));
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusConnectionInterface* busInterface = bus.isConnected() ? bus.interface() : nullptr;
    if (!busInterface) return Done(TKeyringAnswer::Success({TState::NoKeyring, {}}));
    auto* watcher =
        new QDBusPendingCallWatcher(busInterface->asyncCall(QStringLiteral("NameHasOwner"), SecretServiceName));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [watcher, Then = std::move(Then), Done = std::move(Done)] {
                         watcher->deleteLater();
                         const QDBusPendingReply<bool> owned = *watcher;
                         if (owned.isError() || !owned.value())
                             return Done(TKeyringAnswer::Success({TState::NoKeyring, {}}));
                         Then();
                     });
}

TKeyringAnswer AnswerOf(const QKeychain::Job& Job, QByteArray Key = {})
{
    switch (Job.error()) {
    case QKeychain::NoError: return TKeyringAnswer::Success({TState::Done, std::move(Key)});
    case QKeychain::EntryNotFound: return TKeyringAnswer::Success({TState::NotFound, {}});
    case QKeychain::NoBackendAvailable: // a Secret Service, but no library here to speak to it
        return TKeyringAnswer::Success({TState::NoKeyring, {}});
    default: break;
    }
    const QString reason = Job.errorString().trimmed();
    return TKeyringAnswer::Failure(reason.isEmpty() ? QStringLiteral("it refused without a reason") : reason);
}

// Runs Job (a new one, deleted once it has finished) and hands its answer to Done.
template <typename TJob, typename TAnswerOf> void Run(TJob* Job, TAnswerOf AnswerFor, TKeyring::TDone Done)
{
    Job->setAutoDelete(true);
    Job->setInsecureFallback(false); // never a settings file in the clear
    QObject::connect(Job, &QKeychain::Job::finished, Job,
                     [Job, AnswerFor, Done = std::move(Done)] { Done(AnswerFor(*Job)); });
    Job->start();
}

} // namespace

bool SessionBusReachable()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty()) return false;
    const QFileInfo socket(runtime + QStringLiteral("/bus"));
    return socket.exists() && !socket.isDir() && !socket.isFile();
}

void TDesktopKeyring::Probe(TDone Done)
{
    WhenRunning([Done] { Done(TKeyringAnswer::Success({TState::Done, {}})); }, Done);
}

void TDesktopKeyring::Read(const QString& Entry, TDone Done)
{
    WhenRunning(
        [Entry, Done] {
            auto* job = new QKeychain::ReadPasswordJob(KeychainService);
            job->setKey(Entry);
            Run(
                job, [](const QKeychain::ReadPasswordJob& Job) { return AnswerOf(Job, Job.textData().toUtf8()); },
                Done);
        },
        Done);
}

void TDesktopKeyring::Write(const QString& Entry, const QByteArray& Key, TDone Done)
{
    WhenRunning(
        [Entry, Key, Done] {
            auto* job = new QKeychain::WritePasswordJob(KeychainService);
            job->setKey(Entry);
            job->setTextData(QString::fromUtf8(Key)); // shown as typed in the desktop's password manager
            Run(
                job, [](const QKeychain::WritePasswordJob& Job) { return AnswerOf(Job); }, Done);
        },
        Done);
}

void TDesktopKeyring::Remove(const QString& Entry, TDone Done)
{
    WhenRunning(
        [Entry, Done] {
            auto* job = new QKeychain::DeletePasswordJob(KeychainService);
            job->setKey(Entry);
            Run(
                job,
                [](const QKeychain::DeletePasswordJob& Job) {
                    const TKeyringAnswer answer = AnswerOf(Job);
                    // Nothing to remove is as good as removed.
                    return answer && answer->State == TState::NotFound ? TKeyringAnswer::Success({TState::Done, {}})
                                                                       : answer;
                },
                Done);
        },
        Done);
}
