// engine.ini: the engine choice and the API keys, read and written without a window.

#include "TestFiles.h"
#include "analysis/EngineSettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

Q_DECLARE_METATYPE(TEngineSettings)

namespace {

const QByteArray SecretKey = "sk-0123456789abcdef";

TEngineSettings Settings(const QString& Profile, const QMap<QString, QByteArray>& Keys)
{
    TEngineSettings settings;
    settings.Profile = Profile;
    settings.Keys = Keys;
    return settings;
}

QFileDevice::Permissions OwnerOnly() { return QFileDevice::ReadOwner | QFileDevice::WriteOwner; }

// The permission bits as the file system holds them (QFile adds the "User" flags it deduces).
QFileDevice::Permissions ModeOf(const QString& Path)
{
    const QFileDevice::Permissions all = QFile::permissions(Path);
    return all & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
}

} // namespace

class TestEngineSettings : public QObject {
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void keysFollowTheirProfile();
    void writeAndReadBack_data();
    void writeAndReadBack();
    void unstorableEntriesLeftOut();
    void missingFileGivesDefaults();
    void failuresNameTheFileNotTheKey();
    void neverThroughALinkNorFromAFifo();
    void spendingLimit_data();
    void spendingLimit();
    void marketPerProfile_data();
    void marketPerProfile();
};

void TestEngineSettings::parse_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<TEngineSettings>("expected");

    QTest::newRow("empty") << QByteArray() << TEngineSettings{};
    QTest::newRow("as written") << QByteArray("[Engine]\r\nProfile=serp-json\r\n[Keys]\r\nserp-json=abc\r\n")
                                << Settings("serp-json", {{"serp-json", "abc"}});
    QTest::newRow("any letter case, blanks, LF ends")
        << QByteArray("  [ENGINE] \n profile = serp-json \n[keys]\nSerp-Json = abc \n")
        << Settings("serp-json", {{"Serp-Json", "abc"}});
    QTest::newRow("first value wins") << QByteArray("[Engine]\nProfile=a\nProfile=b\n[Keys]\nx=1\nX=2\n")
                                      << Settings("a", {{"x", "1"}});
    QTest::newRow("key holding '='") << QByteArray("[Keys]\nx=ab==\n") << Settings({}, {{"x", "ab=="}});
    QTest::newRow("entries outside their section ignored")
        << QByteArray("Profile=a\nx=1\n[Keys]\nProfile=2\n[Other]\ny=3\n") << Settings({}, {{"Profile", "2"}});
    QTest::newRow("junk lines ignored") << QByteArray("; note\n[Keys]\nno equals sign\n=orphan\nx=1\n")
                                        << Settings({}, {{"x", "1"}});
    QTest::newRow("names that are not file-safe ignored")
        << QByteArray("[Keys]\nbad name=1\n../x=2\nok=3\n") << Settings({}, {{"ok", "3"}});
    QTest::newRow("key with a control byte ignored")
        << QByteArray("[Keys]\nx=a\tb\ny=c\n") << Settings({}, {{"y", "c"}});
    QTest::newRow("text ends at NUL") << QByteArray("[Keys]\nx=1\n\0y=2\n", 17) << Settings({}, {{"x", "1"}});
}

void TestEngineSettings::parse()
{
    QFETCH(QByteArray, text);
    QFETCH(TEngineSettings, expected);
    QCOMPARE(ParseEngineSettings(text), expected);
}

void TestEngineSettings::keysFollowTheirProfile()
{
    TEngineSettings settings;
    settings.SetKey("serp-json", "one");
    settings.SetKey("bing-api", "two");
    settings.SetKey("SERP-JSON", "three"); // the same profile: replaces, never a second entry
    QCOMPARE(settings.Keys.size(), 2);
    QCOMPARE(settings.KeyFor("serp-json"), QByteArray("three"));
    QCOMPARE(settings.KeyFor("Bing-API"), QByteArray("two"));
    QCOMPARE(settings.KeyFor("google-classic"), QByteArray());
    settings.SetKey("bing-api", {}); // an empty key removes it
    QCOMPARE(settings.Keys.keys(), QStringList{"SERP-JSON"});
}

void TestEngineSettings::writeAndReadBack_data()
{
    QTest::addColumn<bool>("previousFile");
    QTest::newRow("new file") << false;
    QTest::newRow("over a world-readable file") << true;
}

// The file holds keys: whatever stood there before, and whatever the umask, it ends up readable
// by its owner only.
void TestEngineSettings::writeAndReadBack()
{
    QFETCH(bool, previousFile);
    QTemporaryDir dir;
    const QString path = dir.filePath("engine.ini");
    if (previousFile) {
        QVERIFY(WriteBytes(path, "[Engine]\r\nProfile=old\r\n"));
        QVERIFY(QFile::setPermissions(path, OwnerOnly() | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    }
    const TEngineSettings settings = Settings("serp-json", {{"serp-json", SecretKey}, {"other", "k2"}});

    QVERIFY(WriteEngineSettings(path, settings));
    QCOMPARE(ModeOf(path), OwnerOnly());
    // Compared without QCOMPARE, which would print the key on a failure.
    QVERIFY(ReadBytes(path) ==
            "[Engine]\r\nProfile=serp-json\r\n[Keys]\r\nother=k2\r\nserp-json=" + SecretKey + "\r\n");
    const TEngineSettingsRead read = ReadEngineSettings(path);
    QVERIFY(read.Ok);
    QCOMPARE(read.Value, settings);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"engine.ini"});
}

// A key or name that would break the file's lines is never written, so no entry can smuggle in
// another section or profile.
void TestEngineSettings::unstorableEntriesLeftOut()
{
    QVERIFY(!IsStorableKey("abc\r\n[Engine]\r\nProfile=evil"));
    QVERIFY(!IsStorableKey(" abc"));
    QVERIFY(!IsStorableKey({}));
    QVERIFY(IsStorableKey("a b=c"));
    QVERIFY(!IsStorableProfileName("a]b"));
    const TEngineSettings settings =
        Settings("bad]name", {{"x", "abc\r\n[Engine]\r\nProfile=evil"}, {"y=z", "1"}, {"ok", "2"}});
    QCOMPARE(EngineSettingsText(settings), QByteArray("[Engine]\r\n[Keys]\r\nok=2\r\n"));
}

void TestEngineSettings::missingFileGivesDefaults()
{
    QTemporaryDir dir;
    const TEngineSettingsRead read = ReadEngineSettings(dir.filePath("engine.ini"));
    QVERIFY(read.Ok);
    QCOMPARE(read.Value, TEngineSettings{});
    QVERIFY(!QFile::exists(dir.filePath("engine.ini")));
}

void TestEngineSettings::failuresNameTheFileNotTheKey()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("engine.ini");
    QVERIFY(WriteEngineSettings(path, Settings("serp-json", {{"serp-json", SecretKey}})));
    // A folder everyone may enter but nobody may write, holding a file nobody may read.
    QVERIFY(QFile::setPermissions(path, {}));
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                  QFileDevice::ExeOther));
    TEngineSettingsRead read;
    FileResult written;
    {
        TUnprivileged user; // root would read and write anyway
        read = ReadEngineSettings(path);
        written = WriteEngineSettings(dir.filePath("other.ini"), Settings({}, {{"x", SecretKey}}));
    }
    QVERIFY(QFile::setPermissions(dir.path(), OwnerOnly() | QFileDevice::ExeOwner));
    QVERIFY(QFile::setPermissions(path, OwnerOnly()));

    QVERIFY(!read.Ok);
    QCOMPARE(read.Value, TEngineSettings{});
    QVERIFY2(read.ErrorText.contains(QDir::toNativeSeparators(path)), qPrintable(read.ErrorText));
    QVERIFY(!read.ErrorText.contains(QString::fromLatin1(SecretKey)));
    QVERIFY(!written.Ok);
    QVERIFY2(written.ErrorText.contains(QStringLiteral("other.ini")), qPrintable(written.ErrorText));
    QVERIFY(!written.ErrorText.contains(QString::fromLatin1(SecretKey)));
}

void TestEngineSettings::marketPerProfile_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("country"); // of profile p
    QTest::addColumn<QString>("language");
    QTest::addColumn<QByteArray>("written"); // the file as the program writes it back
    QTest::newRow("both") << QByteArray("[Country]\np=gb\n[Language]\np=en\n") << "gb"
                          << "en" << QByteArray("[Engine]\r\n[Keys]\r\n[Country]\r\np=gb\r\n[Language]\r\np=en\r\n");
    QTest::newRow("capitals are read in lower case") << QByteArray("[country]\n p = GB \n") << "gb" << QString()
                                                     << QByteArray("[Engine]\r\n[Keys]\r\n[Country]\r\np=gb\r\n");
    QTest::newRow("no code of the standard is dropped")
        << QByteArray("[Country]\np=uk\n[Language]\np=eng\n") << QString() << QString()
        << QByteArray("[Engine]\r\n[Keys]\r\n");
    QTest::newRow("text that could reach an address is dropped")
        << QByteArray("[Country]\np=gb&x=1\n") << QString() << QString() << QByteArray("[Engine]\r\n[Keys]\r\n");
    QTest::newRow("the first code for a profile wins") << QByteArray("[Country]\np=de\np=fr\n") << "de" << QString()
                                                       << QByteArray("[Engine]\r\n[Keys]\r\n[Country]\r\np=de\r\n");
}

// Each profile's country and language, read only as codes and written back in their own sections.
void TestEngineSettings::marketPerProfile()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, country);
    QFETCH(QString, language);
    QFETCH(QByteArray, written);
    const TEngineSettings settings = ParseEngineSettings(text);
    QCOMPARE(settings.Countries.value("p"), country);
    QCOMPARE(settings.Languages.value("p"), language);
    QCOMPARE(EngineSettingsText(settings), written);
    QCOMPARE(ParseEngineSettings(EngineSettingsText(settings)), settings);
}

QTEST_GUILESS_MAIN(TestEngineSettings)
// The file holds keys and sits in the program's folder: a link under its name is refused both ways
// (the keys never reach its target, its target never feeds the choice), and a FIFO never hangs the read.
void TestEngineSettings::neverThroughALinkNorFromAFifo()
{
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    const QString path = dir.filePath("engine.ini");
    const QString decoy = elsewhere.filePath("decoy.txt");
    QVERIFY(WriteBytes(decoy, "[Engine]\r\nProfile=planted\r\n"));
    QVERIFY(QFile::link(decoy, path));

    QVERIFY(!ReadEngineSettings(path).Ok);
    QVERIFY(!WriteEngineSettings(path, Settings("serp-json", {{"serp-json", SecretKey}})));
    QCOMPARE(ReadBytes(decoy), QByteArray("[Engine]\r\nProfile=planted\r\n"));
    QCOMPARE(EntryType(path), mode_t(S_IFLNK));

    QVERIFY(QFile::remove(path));
    QVERIFY(MakeFifo(path));
    TFifoWatchdog watchdog(path);
    QVERIFY(!ReadEngineSettings(path).Ok);
    QVERIFY(!watchdog.Released());
}

void TestEngineSettings::spendingLimit_data()
{
    QTest::addColumn<QByteArray>("line"); // under [Engine]; empty: none
    QTest::addColumn<double>("limit");    // -1: never ask
    QTest::addColumn<QByteArray>("written");
    QTest::newRow("none: the default") << QByteArray() << DefaultSpendingLimit << QByteArray();
    QTest::newRow("an amount") << QByteArray("SpendingLimit=5.5") << 5.5 << QByteArray("SpendingLimit=5.50");
    QTest::newRow("any letter case") << QByteArray("spendinglimit = 12") << 12.0 << QByteArray("SpendingLimit=12.00");
    QTest::newRow("0: before every priced run")
        << QByteArray("SpendingLimit=0") << 0.0 << QByteArray("SpendingLimit=0.00");
    QTest::newRow("empty: never ask") << QByteArray("SpendingLimit=") << -1.0 << QByteArray("SpendingLimit=");
    for (const char* bad : {"-1", "abc", "nan", "inf", "1e308", "1e3", "2,5", "10000000000000", "{}", "\"2\""})
        QTest::addRow("unreadable %s: the default", bad)
            << QByteArray("SpendingLimit=") + bad << DefaultSpendingLimit << QByteArray();
}

// The window's spending limit is kept in engine.ini, written only when it is not the default; a
// value that cannot be read keeps the default rather than never asking.
void TestEngineSettings::spendingLimit()
{
    QFETCH(QByteArray, line);
    QFETCH(double, limit);
    QFETCH(QByteArray, written);
    const TEngineSettings settings = ParseEngineSettings("[Engine]\nProfile=p\n" + line + "\n");
    QCOMPARE(settings.SpendingLimit, limit < 0 ? std::nullopt : std::optional<double>(limit));
    const QByteArray text = EngineSettingsText(settings);
    if (written.isEmpty())
        QVERIFY2(!text.contains("SpendingLimit"), text.constData());
    else
        QVERIFY2(text.contains("\r\n" + written + "\r\n"), text.constData());
    QCOMPARE(ParseEngineSettings(text), settings);
}

#include "TestEngineSettings.moc"
