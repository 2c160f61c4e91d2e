// Where the window keeps API keys, over a keyring double: the keyring's entry or else the one in
// engine.ini, where a saved or removed key goes, and a keyring that fails or never answers.

#include "analysis/EngineKeys.h"

#include <QTest>
#include <QTimer>

#include <memory>
#include <vector>

namespace {

// The three keys differ, so a test can tell from the key it gets back which place it came from.
const QByteArray FileKey = "sk-file-0a1b2c3d4e5f";
const QByteArray KeyringKey = "sk-ring-6a7b8c9d0e1f";
const QByteArray NewKey = "sk-new-99887766554433";

// A keyring double that answers from the event loop, as the real one does.
class TFakeKeyring final : public TKeyring {
public:
    // Answers carries requests out. Absent reports NoKeyring, Fails gives a failure with a text,
    // and Hangs keeps the callback without calling it.
    enum class TMode { Answers, Absent, Fails, Hangs };
    TMode Mode = TMode::Answers;
    QMap<QString, QByteArray> Entries;
    std::vector<TDone> Unanswered; // what a hanging keyring still owes
    int Reads = 0;

    void Probe(TDone Done) override { Answer(std::move(Done), TKeyringAnswer::Success({TState::Done, {}})); }
    void Read(const QString& Entry, TDone Done) override
    {
        // Counted before the mode is looked at, so a read that fails or hangs counts too;
        // knownKeyIsNotReadAgain() relies on that.
        ++Reads;
        // A missing entry is a successful answer with the state NotFound, not a failure, which is
        // why a lookup without an entry gives no warning.
        Answer(std::move(Done), Entries.contains(Entry) ? TKeyringAnswer::Success({TState::Done, Entries.value(Entry)})
                                                        : TKeyringAnswer::Success({TState::NotFound, {}}));
    }
    void Write(const QString& Entry, const QByteArray& Key, TDone Done) override
    {
        // The map changes in Answers mode alone, so after a refused or unanswered save the tests
        // can check that the old entry is still there.
        if (Mode == TMode::Answers) Entries.insert(Entry, Key);
        Answer(std::move(Done), TKeyringAnswer::Success({TState::Done, {}}));
    }
    void Remove(const QString& Entry, TDone Done) override
    {
        if (Mode == TMode::Answers) Entries.remove(Entry);
        Answer(std::move(Done), TKeyringAnswer::Success({TState::Done, {}}));
    }

private:
    using TState = TKeyringReply::TState;

    // The caller passes the answer for a working keyring; the mode may replace it here. Hangs
    // returns before anything is scheduled, so the caller hears nothing until a test calls the
    // stored callback itself.
    void Answer(TDone Done, TKeyringAnswer Answer)
    {
        if (Mode == TMode::Hangs) return Unanswered.push_back(std::move(Done));
        if (Mode == TMode::Absent) Answer = TKeyringAnswer::Success({TState::NoKeyring, {}});
        if (Mode == TMode::Fails) Answer = TKeyringAnswer::Failure(QStringLiteral("the collection is locked"));
        // The zero timer runs the callback after the calling method has returned, once the event
        // loop turns. The lambda holds its own copies because both parameters are gone by then.
        QTimer::singleShot(0, [Done = std::move(Done), Answer] { Done(Answer); });
    }
};

using TMode = TFakeKeyring::TMode;

// Settings holding one key, in the role of engine.ini. The key may be empty, as in the "no key
// anywhere" row.
TEngineSettings WithFileKey(const QString& Profile, const QByteArray& Key)
{
    TEngineSettings settings;
    settings.SetKey(Profile, Key);
    return settings;
}

// Finds a key quoted whole in a message; a shortened or masked key would not be noticed.
bool MentionsAnyKey(const QString& Text)
{
    for (const QByteArray& key : {FileKey, KeyringKey, NewKey})
        if (Text.contains(QString::fromLatin1(key))) return true;
    return false;
}

} // namespace

// Lets test columns and QFETCH carry the type. The macro specialises a Qt template, so it has to
// stand outside the anonymous namespace.
Q_DECLARE_METATYPE(TFakeKeyring::TMode)
Q_DECLARE_METATYPE(TKeyPlace)

class TestEngineKeys : public QObject {
    Q_OBJECT

private:
    // Lets a test set the mode and look at the entries behind FKeys; it is valid until init()
    // replaces FKeys.
    TFakeKeyring* FKeyring = nullptr; // owned by FKeys
    std::unique_ptr<TEngineKeys> FKeys;

private slots:
    void init();
    void lookUp_data();
    void lookUp();
    void save_data();
    void save();
    void remove_data();
    void remove();
    void entriesIgnoreLetterCase();
    void waitIsBoundedAndKeepsTheEventLoopGoing();
    void noKeyringGivenKeepsKeysInEngineIni();
    void knownKeyIsNotReadAgain();
};

// Qt Test runs this before each test function and each data row, so modes, entries and remembered
// keys do not carry over.
void TestEngineKeys::init()
{
    // The plain pointer is taken before the move, which leaves the local one null. The limit of
    // 100 ms keeps the hanging rows quick and is the "0.1 seconds" expected in the timeout
    // message.
    auto keyring = std::make_unique<TFakeKeyring>();
    FKeyring = keyring.get();
    FKeys = std::make_unique<TEngineKeys>(std::move(keyring), std::chrono::milliseconds(100));
}

// An empty keyringKey means that no entry is made. A warning is expected where the keyring fails
// or hangs, but not where there is no keyring or no entry.
void TestEngineKeys::lookUp_data()
{
    QTest::addColumn<TMode>("mode");
    QTest::addColumn<QByteArray>("keyringKey");
    QTest::addColumn<QByteArray>("fileKey");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<bool>("warns");

    QTest::newRow("the keyring's entry wins") << TMode::Answers << KeyringKey << FileKey << KeyringKey << false;
    QTest::newRow("no entry: an engine.ini key keeps working")
        << TMode::Answers << QByteArray() << FileKey << FileKey << false;
    QTest::newRow("no keyring: engine.ini") << TMode::Absent << QByteArray() << FileKey << FileKey << false;
    QTest::newRow("keyring fails: engine.ini, and why") << TMode::Fails << QByteArray() << FileKey << FileKey << true;
    QTest::newRow("keyring hangs: engine.ini, and why") << TMode::Hangs << QByteArray() << FileKey << FileKey << true;
    QTest::newRow("no key anywhere") << TMode::Answers << QByteArray() << QByteArray() << QByteArray() << false;
}

void TestEngineKeys::lookUp()
{
    QFETCH(TMode, mode);
    QFETCH(QByteArray, keyringKey);
    QFETCH(QByteArray, fileKey);
    QFETCH(QByteArray, expected);
    QFETCH(bool, warns);

    FKeyring->Mode = mode;
    if (!keyringKey.isEmpty()) FKeyring->Entries.insert("serp", keyringKey);
    // The result carries a key even when it carries an error. In the hanging row the wait runs out
    // after 100 ms, then FileKey comes back together with the reason.
    const TKeyLookup lookup = FKeys->KeyFor(WithFileKey("serp", fileKey), "serp");
    QVERIFY(lookup->Key == expected); // never QCOMPARE on keys: it prints them
    QCOMPARE(!lookup.ErrorText.isEmpty(), warns);
    if (warns) QVERIFY2(lookup.ErrorText.contains("desktop keyring"), qPrintable(lookup.ErrorText));
    QVERIFY(!MentionsAnyKey(lookup.ErrorText));
}

// Each row starts with FileKey in the settings and KeyringKey in the keyring. A failed save still
// names DesktopKeyring as the place, and NewKey must not slip into engine.ini instead.
void TestEngineKeys::save_data()
{
    QTest::addColumn<TMode>("mode");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<TKeyPlace>("place");
    QTest::addColumn<QByteArray>("fileKeyAfter");
    QTest::addColumn<QByteArray>("keyringKeyAfter");

    // An engine.ini key moves into the keyring when its owner saves a key.
    QTest::newRow("keyring: the key goes there, its engine.ini copy goes")
        << TMode::Answers << true << TKeyPlace::DesktopKeyring << QByteArray() << NewKey;
    QTest::newRow("no keyring: engine.ini") << TMode::Absent << true << TKeyPlace::EngineIni << NewKey << KeyringKey;
    QTest::newRow("keyring fails: nothing changes")
        << TMode::Fails << false << TKeyPlace::DesktopKeyring << FileKey << KeyringKey;
    QTest::newRow("keyring hangs: nothing changes")
        << TMode::Hangs << false << TKeyPlace::DesktopKeyring << FileKey << KeyringKey;
}

void TestEngineKeys::save()
{
    QFETCH(TMode, mode);
    QFETCH(bool, saved);
    QFETCH(TKeyPlace, place);
    QFETCH(QByteArray, fileKeyAfter);
    QFETCH(QByteArray, keyringKeyAfter);

    FKeyring->Entries.insert("serp", KeyringKey);
    FKeyring->Mode = mode;
    TEngineSettings settings = WithFileKey("serp", FileKey);
    const TKeySave result = FKeys->SetKey(settings, "serp", NewKey);
    QCOMPARE(bool(result), saved);
    // The place is compared for failed saves as well, since the result has a value beside its
    // error text.
    QCOMPARE(result.Value, place);
    QVERIFY(settings.KeyFor("serp") == fileKeyAfter);
    QVERIFY(FKeyring->Entries.value("serp") == keyringKeyAfter);
    QCOMPARE(result.ErrorText.isEmpty(), saved);
    if (!saved) QVERIFY2(result.ErrorText.contains("\"serp\" was not saved"), qPrintable(result.ErrorText));
    QVERIFY(!MentionsAnyKey(result.ErrorText));
}

void TestEngineKeys::remove_data()
{
    QTest::addColumn<TMode>("mode");
    QTest::addColumn<bool>("removed");
    QTest::addColumn<bool>("keyringKeeps");

    QTest::newRow("keyring: both places cleared") << TMode::Answers << true << false;
    QTest::newRow("no keyring: engine.ini cleared") << TMode::Absent << true << true;
    // A half-done removal: the engine.ini key is gone, yet the result is a failure because the
    // keyring still holds its entry.
    QTest::newRow("keyring fails: engine.ini cleared, and why") << TMode::Fails << false << true;
}

void TestEngineKeys::remove()
{
    QFETCH(TMode, mode);
    QFETCH(bool, removed);
    QFETCH(bool, keyringKeeps);

    FKeyring->Entries.insert("serp", KeyringKey);
    FKeyring->Mode = mode;
    TEngineSettings settings = WithFileKey("serp", FileKey);
    settings.SetKey("other", FileKey);
    // Saving an empty key is how a key is removed.
    const TKeySave result = FKeys->SetKey(settings, "serp", {});
    QCOMPARE(bool(result), removed);
    QVERIFY(settings.KeyFor("serp").isEmpty());
    QVERIFY(settings.KeyFor("other") == FileKey); // another profile's key stays
    QCOMPARE(FKeyring->Entries.contains("serp"), keyringKeeps);
    if (!removed) QVERIFY2(result.ErrorText.contains("could not be removed"), qPrintable(result.ErrorText));
    QVERIFY(!MentionsAnyKey(result.ErrorText));
}

// Profile names compare without regard to letter case in engine.ini; the keyring agrees, so a
// key saved under one spelling is found under another, and each profile keeps its own.
void TestEngineKeys::entriesIgnoreLetterCase()
{
    TEngineSettings settings;
    QVERIFY(FKeys->SetKey(settings, "SerpAPI", NewKey));
    QVERIFY(FKeys->SetKey(settings, "other", KeyringKey));
    // The entry name is the profile name in lower case: "SerpAPI" is stored as "serpapi". QMap
    // sorts its keys, so "other" comes first.
    QCOMPARE(FKeyring->Entries.keys(), QStringList({"other", "serpapi"}));
    QVERIFY(FKeys->KeyFor(settings, "serpapi")->Key == NewKey);
    QVERIFY(FKeys->KeyFor(settings, "OTHER")->Key == KeyringKey);
}

// A keyring that never answers costs the wait limit, during which timers (and so the window's
// painting and network) go on; its late answer changes nothing, and the next call works.
void TestEngineKeys::waitIsBoundedAndKeepsTheEventLoopGoing()
{
    FKeyring->Mode = TMode::Hangs;
    QList<bool> waiting;
    // The list is a local taken by reference, so the callback may run only while this function
    // does.
    FKeys->WaitingChanged = [&waiting](bool Waiting) { waiting.append(Waiting); };
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    // At 5 ms a tick, the 100 ms wait has room for about twenty. The test asks for one, so a slow
    // machine does not fail it.
    ticker.start(5);
    const TKeyLookup lookup = FKeys->KeyFor(WithFileKey("serp", FileKey), "serp");
    ticker.stop();
    QVERIFY(lookup->Key == FileKey);
    QVERIFY2(lookup.ErrorText.contains("did not answer within 0.1 seconds"), qPrintable(lookup.ErrorText));
    QVERIFY2(ticks > 0, "the event loop stood still while the keyring was waited for");
    // One true when the wait begins and one false when it ends. This is compared before the second
    // lookup, which could add to the list.
    QCOMPARE(waiting, QList<bool>({true, false}));

    QCOMPARE(FKeyring->Unanswered.size(), size_t(1));
    // The late answer carries KeyringKey while the double has no entry and the next settings are
    // empty. Had it been kept, the last lookup would return that key instead of an empty one.
    FKeyring->Unanswered.front()(TKeyringAnswer::Success({TKeyringReply::TState::Done, KeyringKey})); // late
    FKeyring->Mode = TMode::Answers;
    QVERIFY(FKeys->KeyFor(TEngineSettings{}, "serp")->Key.isEmpty());
}

void TestEngineKeys::noKeyringGivenKeepsKeysInEngineIni()
{
    // Made without a keyring, unlike the FKeys from init(), so the key has to be stored in and
    // found again through the settings alone.
    TEngineKeys keys;
    TEngineSettings settings;
    QCOMPARE(keys.PlaceForNewKeys(), TKeyPlace::EngineIni);
    const TKeySave result = keys.SetKey(settings, "serp", NewKey);
    QVERIFY(result);
    QCOMPARE(result.Value, TKeyPlace::EngineIni);
    QVERIFY(settings.KeyFor("serp") == NewKey);
    QVERIFY(keys.KeyFor(settings, "serp")->Key == NewKey);
}

// A key read or saved once is answered from memory (no wait for the keyring before every run); a
// failure is not remembered, so the key stored is read again, and another profile's key is read.
void TestEngineKeys::knownKeyIsNotReadAgain()
{
    TEngineSettings settings;
    FKeyring->Entries.insert("serp", KeyringKey);
    QCOMPARE(FKeys->KnownKeyFor(settings, "serp")->Key, KeyringKey);
    // The memory ignores letter case too: "SERP" is answered from what was read for "serp", and
    // the count stays at 1.
    QCOMPARE(FKeys->KnownKeyFor(settings, "SERP")->Key, KeyringKey);
    QCOMPARE(FKeyring->Reads, 1);

    QVERIFY(FKeys->SetKey(settings, "serp", NewKey));
    const TKeyLookup saved = FKeys->KnownKeyFor(settings, "serp");
    QCOMPARE(saved->Key, NewKey);
    QCOMPARE(saved->Place, TKeyPlace::DesktopKeyring);
    // Still 1: the save itself put the new key and its place into memory, so no read was needed to
    // learn them.
    QCOMPARE(FKeyring->Reads, 1);

    FKeyring->Mode = TMode::Fails;
    // A failed save also drops the remembered key, as the keyring's content is then in doubt. The
    // next call therefore reads and fails (2), and the one after reads again (3) and finds NewKey,
    // which the failed save left in place.
    QVERIFY(!FKeys->SetKey(settings, "serp", KeyringKey));
    QVERIFY(!FKeys->KnownKeyFor(settings, "serp").ErrorText.isEmpty());
    FKeyring->Mode = TMode::Answers;
    QCOMPARE(FKeys->KnownKeyFor(settings, "serp")->Key, NewKey);
    QCOMPARE(FKeyring->Reads, 3);

    // A profile not asked for before costs its own read (4), and finding no entry gives an empty
    // key.
    QVERIFY(FKeys->KnownKeyFor(settings, "other")->Key.isEmpty());
    QCOMPARE(FKeyring->Reads, 4);
}

// Starts a QCoreApplication, which supplies the event loop the timers need, without requiring a
// display.
QTEST_GUILESS_MAIN(TestEngineKeys)
#include "TestEngineKeys.moc"
