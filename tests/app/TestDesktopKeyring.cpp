// The desktop keyring for real, on a private session bus that run-with-secret-service.sh sets up
// in one of four ways (VANTOREL_TEST_SECRET_SERVICE): no Secret Service, gnome-keyring unlocked
// with a test password, gnome-keyring without any keyring (it refuses to store), or a Secret
// Service that never answers. ctest runs this program once in each; the cases meant for another
// way skip.

#include "LoopbackHttpServer.h"
#include "ModalDialogs.h"
#include "OfflineUpdates.h"
#include "TestFiles.h"
#include "TestPostgres.h"
#include "analysis/AnalysisSession.h"
#include "analysis/DesktopKeyring.h"
#include "analysis/EngineKeys.h"
#include "analysis/EngineSettings.h"
#include "analysis/Pacing.h"
#include "app/FEngineKey.h"
#include "app/FMain.h"
#include "keywords/KeywordModel.h"
#include "results/ResultStore.h"
#include "util/MessageBox.h"
#include "util/UUtils.h"

#include <QComboBox>
#include <QDir>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLocalServer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QByteArray SecretKey = "sk-desk-7c6b5a4f3e2d1c0b";
const QByteArray OldKey = "sk-old-1234567890fedcba";
constexpr std::chrono::milliseconds ShortWait{300};

QString SecretService() { return qEnvironmentVariable("VANTOREL_TEST_SECRET_SERVICE"); }

// What the Secret Service holds for an entry, asked with libsecret's own tool (a second opinion
// on where QtKeychain put the key). The attributes are QtKeychain's: "server" for the service
// and "user" for the entry.
QByteArray SecretToolLookup(const QString& Entry)
{
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"), {"lookup", "server", "vantorel", "user", Entry});
    if (!tool.waitForFinished(10000)) return "(secret-tool did not finish)";
    return tool.readAllStandardOutput();
}

class TNoWait final : public TPacingServices {
public:
    void Reseed() override {}
    qint64 RandomBelow(qint64) override { return 0; }
    void SleepMs(qint64) override {}
};

QString Shown(const QList<TShownMessage>& Messages)
{
    QStringList texts;
    for (const TShownMessage& message : Messages) texts.append(message.Text);
    return texts.join(QLatin1Char('|'));
}

} // namespace

class TestDesktopKeyring : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> FDir;
    QString Folder() const { return FDir->path() + QLatin1Char('/'); }
    QString Ini() const { return Folder() + "engine.ini"; }
    QByteArray IniText() const { return QFile::exists(Ini()) ? ReadBytes(Ini()) : QByteArray(); }
    // The program's folder for a window, with a profile "keyed" that needs a key and asks nobody.
    bool PrepareKeyedWindowFolder()
    {
        KeepUpdateChecksLocal();
        SetExecutableFolder(FDir->path());
        TMessageBox::SetScripted(true);
        return QDir(Folder()).mkpath("engines") &&
               WriteBytes(Folder() + "engines/keyed.json",
                          "{\"name\":\"keyed\",\"queries\":[{\"column\":\"total\",\"url\":"
                          "\"http://127.0.0.1:9/api?q={keyword}&key={key}\"}],\"count\":{\"json\":\"/total\"},"
                          "\"needsKey\":true}");
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void probeSeesWhatRuns();
    void keysRoundTripThroughTheKeyring();
    void engineIniKeyKeepsWorkingAndMovesOnSave();
    void withoutSecretServiceKeysStayInEngineIni();
    void hangingServiceCostsTheWaitOnly();
    void refusingKeyringChangesNothing();
    void keyDialogKeepsTheKeyWhereTheDesktopDoes();
    void engineIniKeyMovesAtTheFirstChoice();
    void keyringErrorAtStartComesOverTheWindow();
    void databasePasswordKeptInTheKeyring();
    void sessionBusOnlyWhereOneIsKnown_data();
    void sessionBusOnlyWhereOneIsKnown();
};

void TestDesktopKeyring::initTestCase()
{
    QVERIFY2(QStringList({"none", "gnome-keyring", "gnome-keyring-empty", "hanging"}).contains(SecretService()),
             "run through tests/support/secret-service/run-with-secret-service.sh");
}

void TestDesktopKeyring::init()
{
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
}

void TestDesktopKeyring::cleanup() { FDir.reset(); }

void TestDesktopKeyring::probeSeesWhatRuns()
{
    TEngineKeys keys(std::make_unique<TDesktopKeyring>(), ShortWait);
    // A service that owns the name counts as running, even one that will not answer.
    QCOMPARE(keys.PlaceForNewKeys(), SecretService() == "none" ? TKeyPlace::EngineIni : TKeyPlace::DesktopKeyring);
}

void TestDesktopKeyring::keysRoundTripThroughTheKeyring()
{
    if (SecretService() != "gnome-keyring") QSKIP("needs a Secret Service that answers");
    TEngineKeys keys(std::make_unique<TDesktopKeyring>());
    TEngineSettings settings;
    QVERIFY(keys.SetKey(settings, "Round-Trip", OldKey));
    QVERIFY(keys.KeyFor(settings, "round-trip")->Key == OldKey);
    QVERIFY(keys.SetKey(settings, "round-trip", SecretKey)); // replaces
    QVERIFY(keys.KeyFor(settings, "ROUND-TRIP")->Key == SecretKey);
    QVERIFY(SecretToolLookup("round-trip") == SecretKey);
    QVERIFY(settings.Keys.isEmpty()); // nothing for engine.ini

    const TKeySave removed = keys.SetKey(settings, "round-trip", {});
    QVERIFY2(removed, qPrintable(removed.ErrorText));
    QVERIFY(keys.KeyFor(settings, "round-trip")->Key.isEmpty());
    QVERIFY(SecretToolLookup("round-trip").isEmpty());
    QVERIFY(keys.SetKey(settings, "round-trip", {})); // nothing left to remove is no failure
}

// A key that engine.ini held before the keyring was used is found there until its owner saves a
// key; then it lives in the keyring only.
void TestDesktopKeyring::engineIniKeyKeepsWorkingAndMovesOnSave()
{
    if (SecretService() != "gnome-keyring") QSKIP("needs a Secret Service that answers");
    TEngineKeys keys(std::make_unique<TDesktopKeyring>());
    TEngineSettings settings;
    settings.SetKey("moving", OldKey);
    const TKeyLookup before = keys.KeyFor(settings, "moving");
    QVERIFY(before->Key == OldKey);
    QVERIFY(before.ErrorText.isEmpty());

    QVERIFY(keys.SetKey(settings, "moving", SecretKey));
    QVERIFY(settings.KeyFor("moving").isEmpty());
    QVERIFY(keys.KeyFor(settings, "moving")->Key == SecretKey);
    QVERIFY(SecretToolLookup("moving") == SecretKey);
}

void TestDesktopKeyring::withoutSecretServiceKeysStayInEngineIni()
{
    if (SecretService() != "none") QSKIP("for a bus without a Secret Service");
    TEngineKeys keys(std::make_unique<TDesktopKeyring>(), ShortWait);
    TEngineSettings settings;
    settings.SetKey("filed", OldKey);
    const TKeyLookup lookup = keys.KeyFor(settings, "filed");
    QVERIFY(lookup->Key == OldKey);
    QVERIFY(lookup.ErrorText.isEmpty());
    const TKeySave saved = keys.SetKey(settings, "filed", SecretKey);
    QVERIFY(saved);
    QCOMPARE(saved.Value, TKeyPlace::EngineIni);
    QVERIFY(settings.KeyFor("filed") == SecretKey);
}

// A Secret Service that owns its name and never answers costs each call the wait limit; the
// event loop keeps turning meanwhile, and an engine.ini key is used.
void TestDesktopKeyring::hangingServiceCostsTheWaitOnly()
{
    if (SecretService() != "hanging") QSKIP("for a Secret Service that never answers");
    TEngineKeys keys(std::make_unique<TDesktopKeyring>(), ShortWait);
    TEngineSettings settings;
    settings.SetKey("stuck", OldKey);
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(10);
    const TKeyLookup lookup = keys.KeyFor(settings, "stuck");
    QVERIFY(lookup->Key == OldKey);
    QVERIFY2(lookup.ErrorText.contains("did not answer within 0.3 seconds"), qPrintable(lookup.ErrorText));
    QVERIFY(ticks > 0);

    const TKeySave saved = keys.SetKey(settings, "stuck", SecretKey);
    QVERIFY(!saved);
    QVERIFY(settings.KeyFor("stuck") == OldKey);
    QVERIFY(!saved.ErrorText.contains(QString::fromLatin1(SecretKey)));
}

// A keyring that refuses to store says why; the key does not slip into engine.ini instead, and an
// engine.ini key is still used.
void TestDesktopKeyring::refusingKeyringChangesNothing()
{
    if (SecretService() != "gnome-keyring-empty") QSKIP("for a Secret Service without a keyring");
    TEngineKeys keys(std::make_unique<TDesktopKeyring>());
    TEngineSettings settings;
    settings.SetKey("refused", OldKey);
    const TKeySave saved = keys.SetKey(settings, "refused", SecretKey);
    QVERIFY(!saved);
    QVERIFY2(saved.ErrorText.startsWith("The key of \"refused\" was not saved: "), qPrintable(saved.ErrorText));
    QVERIFY(!saved.ErrorText.contains(QString::fromLatin1(SecretKey)));
    QVERIFY(settings.KeyFor("refused") == OldKey);
    const TKeyLookup lookup = keys.KeyFor(settings, "refused");
    QVERIFY(lookup->Key == OldKey);
    QVERIFY(lookup.ErrorText.isEmpty()); // an empty keyring has no entry, which is no failure
}

// Through the window: the Key dialog says where the key goes, it goes there (engine.ini stays
// free of it when the keyring took it), the run asks with it, and Remove Key forgets it.
void TestDesktopKeyring::keyDialogKeepsTheKeyWhereTheDesktopDoes()
{
    KeepUpdateChecksLocal();
    SetExecutableFolder(FDir->path());
    TMessageBox::SetScripted(true);
    LoopbackHttpServer server;
    QVERIFY(server.IsListening());
    server.SetHandler(
        [](const LoopbackHttpServer::RawRequest&) { return LoopbackHttpServer::Response::Ok("{\"total\": 7}"); });
    QVERIFY(QDir(Folder()).mkpath("engines"));
    QVERIFY(WriteBytes(Folder() + "engines/keyed.json",
                       "{\"name\":\"keyed\",\"queries\":[{\"column\":\"total\",\"url\":\"" +
                           server.Url("/api?q={keyword}&key={key}") +
                           "\"}],\"count\":{\"json\":\"/total\"},\"needsKey\":true}"));

    auto window = std::make_unique<TfrmMain>();
    window->SearchHost = "127.0.0.1:" + QByteArray::number(server.Port());
    window->SetPacing(std::make_shared<TNoWait>());
    window->FEngineKeys.SetWaitLimit(ShortWait);
    const int index = window->findChild<QComboBox*>("cboEngine")->findData("keyed");
    QVERIFY(index >= 0);
    window->findChild<QComboBox*>("cboEngine")->setCurrentIndex(index);
    emit window->findChild<QComboBox*>("cboEngine")->activated(index);
    const QString atChoice = Shown(TMessageBox::TakeShownMessages());
    if (SecretService() == "hanging")
        QVERIFY2(atChoice.contains("could not be read from the desktop keyring: the desktop keyring did not answer"),
                 qPrintable(atChoice));
    else
        QCOMPARE(atChoice, QString());

    QString note;
    auto typeKey = WhenModalOpens([&note](QWidget* Modal) {
        auto* dialog = qobject_cast<TfrmEngineKey*>(Modal);
        QVERIFY(dialog);
        note = dialog->lblNote->text();
        dialog->edtKey->setText(QString::fromLatin1(SecretKey));
        dialog->btnOk->click();
    });
    window->findChild<QPushButton*>("btnEngineKey")->click();
    const QString shown = Shown(TMessageBox::TakeShownMessages());
    QVERIFY(!shown.contains(QString::fromLatin1(SecretKey)));
    QVERIFY(!note.contains(QString::fromLatin1(SecretKey)));

    if (SecretService() == "none") {
        QVERIFY2(note.contains("engine.ini"), qPrintable(note));
        QVERIFY(IniText().contains(SecretKey));
    } else {
        QVERIFY2(note.contains("keyring"), qPrintable(note));
        QVERIFY(!IniText().contains(SecretKey));
    }
    if (SecretService() == "hanging" || SecretService() == "gnome-keyring-empty") {
        // Not saved, and said so; no key for the run.
        QVERIFY2(shown.contains(SecretService() == "hanging" ? "was not saved: the desktop keyring did not answer"
                                                             : "was not saved: "),
                 qPrintable(shown));
        QVERIFY(!window->Session().HasKey());
        window.reset();
        SetExecutableFolder({});
        TMessageBox::SetScripted(false);
        return;
    }
    QCOMPARE(shown, QString());
    if (SecretService() == "gnome-keyring") QVERIFY(SecretToolLookup("keyed") == SecretKey);

    window->FKeywords->AppendKeywords({"alpha"});
    window->FKeywords->SetSelected(0, true);
    window->btnSearchClick();
    QCOMPARE(server.Requests().size(), 1);
    QVERIFY(server.Requests().at(0).Target.contains("key=" + SecretKey));

    auto removeKey = WhenModalOpens([](QWidget* Modal) {
        auto* dialog = qobject_cast<TfrmEngineKey*>(Modal);
        QVERIFY(dialog);
        QVERIFY(dialog->btnRemove->isEnabled());
        dialog->btnRemove->click();
    });
    window->findChild<QPushButton*>("btnEngineKey")->click();
    QCOMPARE(Shown(TMessageBox::TakeShownMessages()), QString());
    QVERIFY(!window->Session().HasKey());
    QVERIFY(!IniText().contains(SecretKey));
    if (SecretService() == "gnome-keyring") QVERIFY(SecretToolLookup("keyed").isEmpty());

    window.reset();
    SetExecutableFolder({});
    TMessageBox::SetScripted(false);
}

// A key that engine.ini held from before the keyring moves into the keyring the first time the
// window chooses its profile while the keyring answers, and the Key dialog says where it is.
void TestDesktopKeyring::engineIniKeyMovesAtTheFirstChoice()
{
    QVERIFY(PrepareKeyedWindowFolder());
    TEngineSettings settings;
    settings.SetKey("keyed", OldKey);
    QVERIFY(WriteEngineSettings(Ini(), settings));

    auto window = std::make_unique<TfrmMain>();
    window->FEngineKeys.SetWaitLimit(ShortWait);
    const int index = window->findChild<QComboBox*>("cboEngine")->findData("keyed");
    QVERIFY(index >= 0);
    window->findChild<QComboBox*>("cboEngine")->setCurrentIndex(index);
    emit window->findChild<QComboBox*>("cboEngine")->activated(index);
    TMessageBox::TakeShownMessages();
    QVERIFY(window->Session().HasKey());

    QString note;
    auto look = WhenModalOpens([&note](QWidget* Modal) {
        auto* dialog = qobject_cast<TfrmEngineKey*>(Modal);
        QVERIFY(dialog);
        note = dialog->lblNote->text();
        dialog->btnCancel->click();
    });
    window->findChild<QPushButton*>("btnEngineKey")->click();
    if (SecretService() == "gnome-keyring") {
        QVERIFY(SecretToolLookup("keyed") == OldKey);
        QVERIFY(!IniText().contains(OldKey));
        QVERIFY2(note.contains("keyring"), qPrintable(note));
    } else {
        // No keyring took it: it stays where it was, and the dialog says so.
        QVERIFY(IniText().contains(OldKey));
        QVERIFY2(note.contains("engine.ini"), qPrintable(note));
    }
    window.reset();
    SetExecutableFolder({});
    TMessageBox::SetScripted(false);
}

// A keyring that fails while the window is made says so once the window is there, not before it.
void TestDesktopKeyring::keyringErrorAtStartComesOverTheWindow()
{
    if (SecretService() != "hanging") QSKIP("for a Secret Service that never answers");
    QVERIFY(PrepareKeyedWindowFolder());
    TEngineSettings settings;
    settings.Profile = "keyed";
    QVERIFY(WriteEngineSettings(Ini(), settings));

    auto window = std::make_unique<TfrmMain>();
    QCOMPARE(Shown(TMessageBox::TakeShownMessages()), QString());
    window->show();
    QString shown;
    QTRY_VERIFY(
        (shown += Shown(TMessageBox::TakeShownMessages())).contains("could not be read from the desktop keyring"));
    window.reset();
    SetExecutableFolder({});
    TMessageBox::SetScripted(false);
}

// A project on a database server whose password is neither in PGPASSWORD nor in ~/.pgpass: the
// window asks for it in a password field, keeps it in the desktop keyring (never in engine.ini) and
// takes it from there the next time; without a keyring it asks each time and keeps it nowhere.
void TestDesktopKeyring::databasePasswordKeptInTheKeyring()
{
    if (SecretService() == "hanging" || SecretService() == "gnome-keyring-empty")
        QSKIP("needs a Secret Service that answers, or none");
    TTestPostgres server;
    if (!server.SkipReason().isEmpty()) QSKIP(qPrintable(server.SkipReason()));
    QVERIFY2(server.Start(), qPrintable(server.ErrorText()));
    QVERIFY(server.CreateDatabase(QStringLiteral("team")));
    const QString address = server.Address(QStringLiteral("team"));
    const QByteArray password = server.Password().toUtf8();
    qunsetenv("PGPASSWORD");
    qputenv("PGPASSFILE", QFile::encodeName(Folder() + "no-pgpass")); // the user's own stays out of it
    QVERIFY(PrepareKeyedWindowFolder());
    SetPerUserDataFolder(Folder() + "home/");
    const bool keyring = SecretService() == "gnome-keyring";
    for (int round = 0; round < 2; ++round) {
        auto window = std::make_unique<TfrmMain>();
        window->FEngineKeys.SetWaitLimit(std::chrono::seconds(10));
        int asked = 0;
        bool hidden = false;
        auto typePassword = WhenModalOpens([&](QWidget* Modal) {
            auto* dialog = qobject_cast<QInputDialog*>(Modal);
            QVERIFY(dialog);
            ++asked;
            hidden = dialog->textEchoMode() == QLineEdit::Password;
            dialog->setTextValue(QString::fromUtf8(password));
            dialog->accept();
        });
        window->OpenProjectFile(address);
        const QString shown = Shown(TMessageBox::TakeShownMessages());
        QCOMPARE(shown, QString());
        QVERIFY(window->OpenedProject());
        QCOMPARE(window->OpenedProject()->Location(), address);
        QCOMPARE(asked, keyring && round == 1 ? 0 : 1);
        if (asked) QVERIFY(hidden);
    }
    // Compared without printing: a failure must not put the password into the test's log.
    QVERIFY(SecretToolLookup(TEngineKeys::DatabaseEntryName(address)) == (keyring ? password : QByteArray()));
    QVERIFY(!IniText().contains(password));
    qunsetenv("PGPASSFILE");
    SetPerUserDataFolder({});
    SetExecutableFolder({});
    TMessageBox::SetScripted(false);
}

void TestDesktopKeyring::sessionBusOnlyWhereOneIsKnown_data()
{
    QTest::addColumn<bool>("address");
    QTest::addColumn<bool>("runtimeSocket");
    QTest::addColumn<bool>("reachable");
    QTest::newRow("address") << true << false << true;
    QTest::newRow("per-user socket") << false << true << true;
    QTest::newRow("neither: no autolaunch") << false << false << false;
}

// Without a bus address or the per-user bus socket, the keyring is absent: asking for the session
// bus would start a dbus-daemon through X11 that outlives the program.
void TestDesktopKeyring::sessionBusOnlyWhereOneIsKnown()
{
    QFETCH(bool, address);
    QFETCH(bool, runtimeSocket);
    QFETCH(bool, reachable);
    const QByteArray savedAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    QTemporaryDir runtime;
    QLocalServer bus;
    if (runtimeSocket) QVERIFY(bus.listen(runtime.filePath("bus")));
    QFile::remove(runtime.filePath("bus.lock"));
    if (address)
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(runtime.filePath("elsewhere")));
    else
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    const bool found = SessionBusReachable();
    savedAddress.isNull() ? qunsetenv("DBUS_SESSION_BUS_ADDRESS") : qputenv("DBUS_SESSION_BUS_ADDRESS", savedAddress);
    savedRuntime.isNull() ? qunsetenv("XDG_RUNTIME_DIR") : qputenv("XDG_RUNTIME_DIR", savedRuntime);
    QCOMPARE(found, reachable);
}

QTEST_MAIN(TestDesktopKeyring)
#include "TestDesktopKeyring.moc"
