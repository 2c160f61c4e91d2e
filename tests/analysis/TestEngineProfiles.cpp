// Engine profile files as the listing and the loading meet them: entries that are not regular
// files, sizes, names, and the checks a profile must pass before any question is asked.

#include "analysis/EngineChoice.h"
#include "analysis/EngineProfile.h"

#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {

QJsonObject ProfileObject(const QString& Url)
{
    return {{"name", "p"},
            {"queries", QJsonArray{QJsonObject{{"column", "total"}, {"url", Url}}}},
            {"count", QJsonObject{{"json", "/n"}}}};
}

QByteArray Text(const QJsonObject& Object) { return QJsonDocument(Object).toJson(QJsonDocument::Compact); }

// A usable profile file's text; the name is also the address's path, so that two files of the
// same name tell which one was loaded. Extra adds fields or replaces them.
QByteArray ProfileText(const QString& Name, const QJsonObject& Extra = {})
{
    QJsonObject object = ProfileObject("http://e.test/" + Name + "?q={keyword}");
    object["name"] = Name;
    for (auto it = Extra.begin(); it != Extra.end(); ++it) object[it.key()] = it.value();
    return Text(object);
}

// A profile text with its fields replaced or added by Extra.
QByteArray ProfileWith(const QJsonObject& Extra)
{
    QJsonObject object = ProfileObject("http://e.test/?q={keyword}");
    for (auto it = Extra.begin(); it != Extra.end(); ++it) object[it.key()] = it.value();
    return Text(object);
}

QByteArray ProfileWithUrl(const QString& Url) { return Text(ProfileObject(Url)); }

// How an entry called "m-entry.json" is made in the profile folder (Elsewhere is another folder).
using TMakeEntry = std::function<bool(const QString& Entry, const QString& Elsewhere)>;

const TEngineProfileInfo* FindListed(const std::vector<TEngineProfileInfo>& Listed, const QString& Name)
{
    for (const TEngineProfileInfo& info : Listed)
        if (info.Name == Name) return &info;
    return nullptr;
}

} // namespace

Q_DECLARE_METATYPE(TMakeEntry)

class TestEngineProfiles : public QObject {
    Q_OBJECT

private slots:
    void entriesThatAreNoRegularFile_data();
    void entriesThatAreNoRegularFile();
    void sizeCapIsExact();
    void longTextsAreShortInTheList();
    void namesDifferingOnlyInCase_data();
    void namesDifferingOnlyInCase();
    void profileChecks_data();
    void profileChecks();
    void engineChoice_data();
    void engineChoice();
};

void TestEngineProfiles::entriesThatAreNoRegularFile_data()
{
    QTest::addColumn<TMakeEntry>("make");
    QTest::addColumn<QString>("reason"); // empty: usable
    QTest::addColumn<QString>("fifo");   // a FIFO that must never hold the listing, or empty

    QTest::newRow("FIFO") << TMakeEntry([](const QString& Entry, const QString&) { return MakeFifo(Entry); })
                          << "It is not a regular file."
                          << "m-entry.json";
    QTest::newRow("link to a FIFO") << TMakeEntry([](const QString& Entry, const QString& Elsewhere) {
        return MakeFifo(Elsewhere + "/pipe") && QFile::link(Elsewhere + "/pipe", Entry);
    }) << "It is not a regular file."
                                    << "pipe";
    QTest::newRow("link to /dev/zero") << TMakeEntry([](const QString& Entry, const QString&) {
        return QFile::link("/dev/zero", Entry);
    }) << "It is not a regular file."
                                       << "";
    QTest::newRow("folder") << TMakeEntry([](const QString& Entry, const QString&) { return QDir().mkdir(Entry); })
                            << "It is a folder, not a file."
                            << "";
    QTest::newRow("link to nothing") << TMakeEntry([](const QString& Entry, const QString& Elsewhere) {
        return QFile::link(Elsewhere + "/gone.json", Entry);
    }) << "It is a symbolic link to nothing."
                                     << "";
    // 300 MB that take no disk space: refused by its size, never read.
    QTest::newRow("300 MB") << TMakeEntry([](const QString& Entry, const QString&) {
        QFile file(Entry);
        return file.open(QIODevice::WriteOnly) && file.resize(300LL * 1024 * 1024);
    }) << "It is larger than 256 KiB."
                            << "";
    QTest::newRow("link to a profile file") << TMakeEntry([](const QString& Entry, const QString& Elsewhere) {
        return WriteBytes(Elsewhere + "/real.json", ProfileText("m-entry")) &&
               QFile::link(Elsewhere + "/real.json", Entry);
    }) << ""
                                            << "";
}

// Whatever sits under a *.json name is listed, the usable files beside it are not affected, and
// nothing waits or reads without bound.
void TestEngineProfiles::entriesThatAreNoRegularFile()
{
    QFETCH(TMakeEntry, make);
    QFETCH(QString, reason);
    QFETCH(QString, fifo);
    QTemporaryDir folder;
    QTemporaryDir elsewhere;
    QVERIFY(WriteBytes(folder.filePath("a-good.json"), ProfileText("a-good")));
    QVERIFY(WriteBytes(folder.filePath("z-good.json"), ProfileText("z-good")));
    // Hidden entries are no profiles, not even unusable ones (an editor's lock file is a link to nothing).
    QVERIFY(QFile::link(elsewhere.filePath("lock"), folder.filePath(".#a-good.json")));
    QVERIFY(make(folder.filePath("m-entry.json"), elsewhere.path()));
    const QString watched =
        fifo.isEmpty() ? QString() : (fifo == "pipe" ? elsewhere.filePath(fifo) : folder.filePath(fifo));
    TFifoWatchdog watchdog(watched.isEmpty() ? folder.filePath("none") : watched);

    const std::vector<TEngineProfileInfo> listed = ListEngineProfiles({folder.path()});
    QCOMPARE(listed.size(), size_t(4));
    QCOMPARE(listed[1].Name, QStringLiteral("a-good"));
    QCOMPARE(listed[2].Name, QStringLiteral("m-entry"));
    QCOMPARE(listed[3].Name, QStringLiteral("z-good"));
    QVERIFY(listed[1].Usable && listed[3].Usable);
    const TProfileLoad load = LoadEngineProfile("m-entry", {folder.path()}, {});
    if (reason.isEmpty()) {
        QVERIFY2(listed[2].Usable, qPrintable(listed[2].Reason));
        QVERIFY2(load, qPrintable(load.ErrorText));
        QCOMPARE(load->Queries[0].Url, QByteArray("http://e.test/m-entry?q={keyword}"));
    } else {
        QVERIFY(!listed[2].Usable);
        QVERIFY2(listed[2].Reason.startsWith("m-entry.json: ") && listed[2].Reason.endsWith(reason),
                 qPrintable(listed[2].Reason));
        QVERIFY(!load);
        QVERIFY2(load.ErrorText.endsWith(reason), qPrintable(load.ErrorText));
    }
    QVERIFY(!watchdog.Released());
}

void TestEngineProfiles::sizeCapIsExact()
{
    QTemporaryDir folder;
    const QByteArray text = ProfileText("fits");
    QVERIFY(WriteBytes(folder.filePath("fits.json"), text + QByteArray(MaxProfileFileBytes - text.size(), ' ')));
    QVERIFY(WriteBytes(folder.filePath("over.json"), text + QByteArray(MaxProfileFileBytes - text.size() + 1, ' ')));
    const std::vector<TEngineProfileInfo> listed = ListEngineProfiles({folder.path()});
    QCOMPARE(listed.size(), size_t(3));
    QVERIFY2(listed[1].Usable, qPrintable(listed[1].Reason));
    QVERIFY(!listed[2].Usable);
    QVERIFY2(listed[2].Reason.endsWith("It is larger than 256 KiB."), qPrintable(listed[2].Reason));
}

// What a file says is kept for the list only in a short form, so that a folder of large files
// cannot fill the memory through the list.
void TestEngineProfiles::longTextsAreShortInTheList()
{
    QTemporaryDir folder;
    const QByteArray longText(200 * 1024, 'x');
    QVERIFY(WriteBytes(folder.filePath("title.json"), ProfileText("title", {{"title", QString(longText)}})));
    QVERIFY(WriteBytes(folder.filePath("field.json"), ProfileText("field", {{QString(longText), 1}})));
    const std::vector<TEngineProfileInfo> listed = ListEngineProfiles({folder.path()});
    QCOMPARE(listed.size(), size_t(3));
    const TEngineProfileInfo* field = FindListed(listed, "field");
    const TEngineProfileInfo* title = FindListed(listed, "title");
    QVERIFY(field && title);
    QVERIFY(!field->Usable);
    QVERIFY2(field->Reason.startsWith("field.json: Unknown field \"xxx"), qPrintable(field->Reason.left(100)));
    QVERIFY2(field->Reason.size() <= 700, qPrintable(QString::number(field->Reason.size())));
    QVERIFY(title->Usable);
    QVERIFY(title->Title.startsWith("xxx"));
    QVERIFY2(title->Title.size() <= 200, qPrintable(QString::number(title->Title.size())));
}

void TestEngineProfiles::namesDifferingOnlyInCase_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("reason");
    QTest::newRow("same name") << QString("api") << QString("api")
                               << "a.json: another profile already has the name \"api\".";
    QTest::newRow("upper case") << QString("api") << QString("API")
                                << "b.json: another profile already has the name \"api\" (names that differ only "
                                   "in letter case are one name).";
    QTest::newRow("mixed case") << QString("Serp.Api") << QString("sERP.aPI")
                                << "b.json: another profile already has the name \"Serp.Api\" (names that differ "
                                   "only in letter case are one name).";
}

// Keys are looked up ignoring letter case, so "API" must never be asked with the key of "api":
// the later file is unusable, and loading either name never gives the other's addresses.
void TestEngineProfiles::namesDifferingOnlyInCase()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, reason);
    QTemporaryDir one;
    QTemporaryDir two;
    // Within one folder in name order, and across folders in folder order.
    for (const auto& [firstFolder, secondFolder, secondFile] :
         {std::tuple(one.path(), one.path(), QStringLiteral("b.json")),
          std::tuple(two.path(), one.path(), QStringLiteral("a.json"))}) {
        QDir(one.path()).removeRecursively();
        QDir(two.path()).removeRecursively();
        QVERIFY(QDir().mkpath(one.path()) && QDir().mkpath(two.path()));
        QVERIFY(WriteBytes(firstFolder + "/a.json", ProfileText(first)));
        QVERIFY(WriteBytes(secondFolder + "/" + secondFile, ProfileText(second)));
        const QStringList folders = {two.path(), one.path()};
        const std::vector<TEngineProfileInfo> listed = ListEngineProfiles(folders);
        QCOMPARE(listed.size(), size_t(3));
        QVERIFY(listed[1].Usable);
        QCOMPARE(listed[1].Name, first);
        QVERIFY(!listed[2].Usable);
        QCOMPARE(listed[2].Name, second);
        QString expected = reason;
        expected.replace(0, expected.indexOf(':'), secondFile);
        QCOMPARE(listed[2].Reason, expected);

        const TProfileLoad firstLoad = LoadEngineProfile(first, folders, {});
        QVERIFY(firstLoad);
        QCOMPARE(firstLoad->Queries[0].Url, ("http://e.test/" + first + "?q={keyword}").toUtf8());
        if (first != second) QVERIFY(!LoadEngineProfile(second, folders, {}));
    }
}

void TestEngineProfiles::profileChecks_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("reason"); // empty: usable

    // Refusals must not be success statuses: every counted answer would become "blocked".
    for (const int status : {200, 204, 299})
        QTest::addRow("blocked %d", status)
            << ProfileWith({{"blocked", QJsonObject{{"status", QJsonArray{429, status}}}}})
            << QStringLiteral("\"blocked\": the status %1 means success and cannot mark a refusal.").arg(status);
    QTest::newRow("blocked 199, 300, 404")
        << ProfileWith({{"blocked", QJsonObject{{"status", QJsonArray{199, 300, 404}}}}}) << "";

    // Names: safe as a file name and an engine.ini key; a leading "." would be a hidden file.
    const QString badName =
        QStringLiteral("\"name\" must be 1 to 64 letters, digits, \".\", \"_\" or \"-\", and not start with \".\".");
    QTest::newRow("name .hidden") << ProfileWith({{"name", ".hidden"}}) << badName;
    QTest::newRow("name ..") << ProfileWith({{"name", ".."}}) << badName;
    QTest::newRow("name with a final line break") << ProfileWith({{"name", "api\n"}}) << badName;
    QTest::newRow("name with a slash") << ProfileWith({{"name", "a/b"}}) << badName;
    QTest::newRow("name a.b_c-d") << ProfileWith({{"name", "a.b_c-d"}}) << "";
    QTest::newRow("name of 64") << ProfileWith({{"name", QString(64, 'n')}}) << "";
    QTest::newRow("name of 65") << ProfileWith({{"name", QString(65, 'n')}}) << badName;
    QTest::newRow("built-in name in capitals")
        << ProfileWith({{"name", "Google-Classic"}}) << "The name \"Google-Classic\" belongs to the built-in profile.";

    // Placeholders only where they cannot move the question to another host.
    const auto beforePath = [](const char* Placeholder) {
        return QStringLiteral("Query 1: the address has %1 before its path (in the scheme, sign-in, host or port), "
                              "where it could send the question to another host.")
            .arg(QLatin1String(Placeholder));
    };
    QTest::newRow("{keyword} in the host")
        << ProfileWithUrl("http://127.0.0{keyword}:18081/") << beforePath("{keyword}");
    QTest::newRow("{keyword} as the host") << ProfileWithUrl("http://{keyword}/x") << beforePath("{keyword}");
    QTest::newRow("{keyword} in the port")
        << ProfileWithUrl("http://e.test:80{keyword}/?q={keyword}") << beforePath("{keyword}");
    QTest::newRow("{key} in the host") << ProfileWithUrl("https://{key}.e.test/?q={keyword}") << beforePath("{key}");
    QTest::newRow("{key} in the port") << ProfileWithUrl("https://e.test:{key}/?q={keyword}") << beforePath("{key}");
    QTest::newRow("{key} in the sign-in") << ProfileWithUrl("https://{key}@e.test/?q={keyword}") << beforePath("{key}");
    QTest::newRow("{key} in the scheme") << ProfileWithUrl("http{key}://e.test/?q={keyword}") << beforePath("{key}");
    QTest::newRow("{key} without a path") << ProfileWithUrl("http://e.test{key}?q={keyword}") << beforePath("{key}");
    QTest::newRow("no host at all") << ProfileWithUrl("http:/{keyword}/x")
                                    << "Query 1: the address is not an http or https address.";
    QTest::newRow("path, query and fragment")
        << ProfileWithUrl("https://e.test:8443/{keyword}/{key}?q={keyword}&k={key}#{key}") << "";
    QTest::newRow("query right after the host") << ProfileWithUrl("http://e.test?q={keyword}&k={key}") << "";
}

void TestEngineProfiles::profileChecks()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, reason);
    const TProfileLoad load = ParseEngineProfile(text);
    if (reason.isEmpty()) {
        QVERIFY2(load, qPrintable(load.ErrorText));
    } else {
        QVERIFY(!load);
        QCOMPARE(load.ErrorText, reason);
    }
}

// The profile and its key, chosen once for the window and the command line: a key that cannot be
// read leaves the choice standing with the reason in its key, and the built-in profile, which
// asks with no key, neither looks one up nor counts as a failed lookup.
void TestEngineProfiles::engineChoice_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("sourceFails");
    QTest::addColumn<QByteArray>("storedKey");
    QTest::addColumn<bool>("chosen");
    QTest::addColumn<int>("lookups");
    QTest::addColumn<bool>("keyRead");
    QTest::addColumn<bool>("keyMissing");

    const QByteArray key = "k-choice-4f3e2d1c";
    QTest::newRow("built-in profile: no lookup, no failure")
        << QString(ClassicProfileName) << true << key << true << 0 << true << false;
    QTest::newRow("the key its source finds") << "keyed" << false << key << true << 1 << true << false;
    QTest::newRow("no key stored: the profile misses it")
        << "keyed" << false << QByteArray() << true << 1 << true << true;
    QTest::newRow("the source fails: the choice stands, with the key it had")
        << "keyed" << true << key << true << 1 << false << false;
    QTest::newRow("no such profile: nothing is looked up") << "absent" << false << key << false << 0 << false << false;
}

void TestEngineProfiles::engineChoice()
{
    QFETCH(QString, name);
    QFETCH(bool, sourceFails);
    QFETCH(QByteArray, storedKey);
    QFETCH(bool, chosen);
    QFETCH(int, lookups);
    QFETCH(bool, keyRead);
    QFETCH(bool, keyMissing);

    QTemporaryDir folder;
    WriteBytesOrFail(folder.filePath("keyed.json"), ProfileText("keyed", {{"needsKey", true}}));
    int asked = 0;
    const TEngineChoice choice = ChooseEngine(name, {folder.path()}, "e.test", [&](const QString& Profile) {
        ++asked;
        TFoundKey found{storedKey};
        return sourceFails ? TKeyLookup::Failure("the keyring of " + Profile + " is locked", found)
                           : TKeyLookup::Success(found);
    });
    QCOMPARE(bool(choice), chosen);
    QCOMPARE(asked, lookups);
    if (!chosen) {
        QVERIFY(!choice.ErrorText.isEmpty());
        return;
    }
    QCOMPARE(bool(choice->Key), keyRead);
    QCOMPARE(choice->Key.ErrorText.isEmpty(), keyRead);
    if (!keyRead) QCOMPARE(choice->Key.ErrorText, QStringLiteral("the keyring of keyed is locked"));
    QCOMPARE(choice->KeyMissing(), keyMissing);
    QVERIFY(choice->Key->Key == (lookups ? storedKey : QByteArray())); // never QCOMPARE on keys: it prints them
}

QTEST_GUILESS_MAIN(TestEngineProfiles)
#include "TestEngineProfiles.moc"
