// The brand settings file without a window: the tagged text, the numbered families, the last news
// id, the plain copy's lifetime, containers that do not open, the window-free choices, and the
// launch of the registered browser.

#include "BrandTestSupport.h"
#include "RandomBytes.h"
#include "TaggedText.h"
#include "branding/BrandPresentation.h"
#include "branding/BrandSettingsFile.h"
#include "util/DesktopBrowser.h"
#include "util/Platform.h"
#include "util/TextFile.h"

#include <QObject>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <csignal>
#include <functional>
#include <utility>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<qsizetype>)

namespace {

// The value of a field named as in the brand file.
QByteArray FieldValue(const TBrandSettings& s, const QByteArray& Name)
{
    const std::map<QByteArray, const QByteArray TBrandSettings::*> fields = {
        {"ApplicationName", &TBrandSettings::ApplicationName},
        {"BranderCode", &TBrandSettings::BranderCode},
        {"BranderType", &TBrandSettings::BranderType},
        {"AffiliateURL", &TBrandSettings::AffiliateURL},
        {"AffiliateTYPE", &TBrandSettings::AffiliateTYPE},
        {"AffiliateID", &TBrandSettings::AffiliateID},
        {"MasterNewsBaseURL", &TBrandSettings::MasterNewsBaseURL},
        {"PlatinumNewsBaseURL", &TBrandSettings::PlatinumNewsBaseURL},
        {"GoldNewsBaseURL", &TBrandSettings::GoldNewsBaseURL},
        {"MasterPublID", &TBrandSettings::MasterPublID},
        {"PlatinumPublID", &TBrandSettings::PlatinumPublID},
        {"GoldPublID", &TBrandSettings::GoldPublID},
        {"MakeMoneyButton", &TBrandSettings::MakeMoneyButton},
        {"AppHelpURL", &TBrandSettings::AppHelpURL},
        {"CopyrightYears", &TBrandSettings::CopyrightYears},
        {"CopyrightCompany", &TBrandSettings::CopyrightCompany},
        {"AboutText", &TBrandSettings::AboutText},
    };
    return s.*fields.at(Name);
}

QByteArray Numbered(const QByteArray& Family, const QList<int>& Numbers)
{
    QByteArray text;
    for (int n : Numbers) text += Tagged(Family + QByteArray::number(n), Family + " entry " + QByteArray::number(n));
    return text;
}

QByteArrayList Entries(const QByteArray& Family, const QList<int>& Numbers)
{
    QByteArrayList list;
    for (int n : Numbers) list.append(Family + " entry " + QByteArray::number(n));
    return list;
}

QList<int> Range(int First, int Last)
{
    QList<int> numbers;
    for (int n = First; n <= Last; ++n) numbers.append(n);
    return numbers;
}

} // namespace

class TestBrandSettings : public QObject {
    Q_OBJECT

private:
    QTemporaryDir* FDir = nullptr;
    QString FFolder;

private slots:
    void init()
    {
        FDir = new QTemporaryDir;
        QVERIFY(FDir->isValid());
        FFolder = FDir->path() + QLatin1Char('/');
    }
    void cleanup()
    {
        QVERIFY2(!QFile::exists(PlainCopyPath(FFolder)), "dbsettings.sim was left behind");
        delete FDir;
        SetBrandRandomIndex({});
    }

    // ---- the tagged text -------------------------------------------------------------------

    void exampleFileGivesEveryValue()
    {
        const QByteArray example = ExampleBrandText();
        QVERIFY(!example.isEmpty());
        QVERIFY(WriteBrandFile(FFolder, example));
        const BrandReadResult read = ReadBrandSettingsFile(FFolder);
        QVERIFY2(read.Ok, qPrintable(read.ErrorText));
        QVERIFY(read->Found);
        const TBrandSettings& s = read->Settings;
        QCOMPARE(s.ApplicationName, QByteArray("Keyword Lantern"));
        QCOMPARE(s.BranderCode, QByteArray("KL-2024"));
        QCOMPARE(s.BranderType, QByteArray("Master"));
        QCOMPARE(s.AffiliateURL, QByteArray("https://example.com/buy?aff=lantern42&src=app"));
        QCOMPARE(s.AffiliateTYPE, QByteArray("cb"));
        QCOMPARE(s.AffiliateID, QByteArray("lantern42"));
        QCOMPARE(s.MasterNewsBaseURL, QByteArray("https://news.example.com/"));
        QCOMPARE(s.PlatinumNewsBaseURL, QByteArray());
        QCOMPARE(s.GoldNewsBaseURL, QByteArray());
        QCOMPARE(s.MasterPublID, QByteArray("1001"));
        QCOMPARE(s.PlatinumPublID, QByteArray());
        QCOMPARE(s.GoldPublID, QByteArray());
        QCOMPARE(s.MakeMoneyButton, QByteArray("Earn With Us"));
        QCOMPARE(s.AppHelpURL, QByteArray("https://example.com/help"));
        QCOMPARE(s.CopyrightYears, QByteArray("2009-2024"));
        QCOMPARE(s.CopyrightCompany, QByteArray("Example Publishing Ltd."));
        // Lines joined with CR LF, whatever the file used, and no line break after the last.
        QCOMPARE(s.AboutText, QByteArray("Keyword Lantern finds the keywords worth your time.\r\n"
                                         "Brought to you by Example Publishing."));
        QCOMPARE(s.WelcomeList.size(), 2);
        QVERIFY(s.WelcomeList[0].startsWith("<html><body><h1>Welcome to Keyword Lantern"));
        QCOMPARE(s.BannerList, QByteArrayList({"lantern.gif^https://example.com/banner-one",
                                               "lantern.jpg^https://example.com/banner-two"}));
        QCOMPARE(s.LinkList,
                 QByteArrayList({"Example Home^https://example.com/", "Keyword Guide^https://example.com/guide",
                                 "Support Forum^https://example.com/forum"}));
        QVERIFY(s.WelcomePage.isEmpty()); // chosen only when the window applies the settings
    }

    void taggedValue_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("start tag lower case, end tag upper case")
            << QByteArray("<%%applicationname%%>MyApp<%%/APPLICATIONNAME%%>") << QByteArray("ApplicationName")
            << QByteArray("MyApp");
        QTest::newRow("value keeps blanks and case") << QByteArray("<%%BranderCode%%>  aBc \r\n<%%/BranderCode%%>")
                                                     << QByteArray("BranderCode") << QByteArray("  aBc \r\n");
        const QByteArray outOfOrder = Tagged("BranderCode", "BC") + Tagged("ApplicationName", "App") +
                                      Tagged("BranderType", "Gold") + Tagged("AboutText", "About");
        QTest::newRow("out of order: the later tag is read")
            << outOfOrder << QByteArray("ApplicationName") << QByteArray("App");
        QTest::newRow("out of order: the earlier tag reads empty")
            << outOfOrder << QByteArray("BranderCode") << QByteArray();
        QTest::newRow("out of order: the tags after are still read")
            << outOfOrder << QByteArray("BranderType") << QByteArray("Gold");
        QTest::newRow("missing tag leaves the following ones")
            << Tagged("ApplicationName", "App") + Tagged("GoldPublID", "G7") << QByteArray("GoldPublID")
            << QByteArray("G7");
        const QByteArray unterminated = "<%%ApplicationName%%>App\r\n" + Tagged("BranderCode", "BC");
        QTest::newRow("unterminated tag reads empty") << unterminated << QByteArray("ApplicationName") << QByteArray();
        QTest::newRow("after an unterminated tag the next is read")
            << unterminated << QByteArray("BranderCode") << QByteArray("BC");

        const auto affiliate = [](const QByteArray& Url, const QByteArray& Id) {
            return Tagged("AffiliateURL", Url) + Tagged("AffiliateID", Id);
        };
        QTest::newRow("affiliate id substituted twice")
            << affiliate("http://a/?x=%%AFFILIATEID%%&y=%%AFFILIATEID%%", "me") << QByteArray("AffiliateURL")
            << QByteArray("http://a/?x=me&y=me");
        QTest::newRow("lower-case placeholder untouched")
            << affiliate("http://a/?x=%%affiliateid%%", "me") << QByteArray("AffiliateURL")
            << QByteArray("http://a/?x=%%affiliateid%%");
        QTest::newRow("empty affiliate id removes the placeholder")
            << affiliate("http://a/?x=%%AFFILIATEID%%", "") << QByteArray("AffiliateURL") << QByteArray("http://a/?x=");
        QTest::newRow("affiliate id itself kept")
            << affiliate("u", "me") << QByteArray("AffiliateID") << QByteArray("me");
    }
    void taggedValue()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, field);
        QFETCH(QByteArray, expected);
        QCOMPARE(FieldValue(ParseBrandSettings(text), field), expected);
    }

    void numberedFamilies_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArrayList>("welcome");
        QTest::addColumn<QByteArrayList>("banner");
        QTest::addColumn<QByteArrayList>("link");

        QTest::newRow("none") << QByteArray("no tags at all") << QByteArrayList() << QByteArrayList()
                              << QByteArrayList();
        QTest::newRow("all three in order")
            << Numbered("Welcome", {1, 2}) + Numbered("Banner", {1}) + Numbered("Link", {1, 2, 3})
            << Entries("Welcome", {1, 2}) << Entries("Banner", {1}) << Entries("Link", {1, 2, 3});
        QTest::newRow("gap stops the family")
            << Numbered("Welcome", {1, 2, 4}) << Entries("Welcome", {1, 2}) << QByteArrayList() << QByteArrayList();
        QTest::newRow("empty first entry stops the family")
            << Tagged("Banner1", "") + Numbered("Banner", {2}) + Numbered("Link", {1}) << QByteArrayList()
            << QByteArrayList() << Entries("Link", {1});
        QTest::newRow("17 entries: 16 read")
            << Numbered("Link", Range(1, 17)) << QByteArrayList() << QByteArrayList() << Entries("Link", Range(1, 16));
        QTest::newRow("banners before welcome pages are passed over")
            << Numbered("Banner", {1}) + Numbered("Welcome", {1}) << Entries("Welcome", {1}) << QByteArrayList()
            << QByteArrayList();
        QTest::newRow("entry numbers are not prefixes of each other")
            << Numbered("Link", Range(1, 12)) << QByteArrayList() << QByteArrayList() << Entries("Link", Range(1, 12));
    }
    void numberedFamilies()
    {
        QFETCH(QByteArray, text);
        const TBrandSettings s = ParseBrandSettings(text);
        QTEST(s.WelcomeList, "welcome");
        QTEST(s.BannerList, "banner");
        QTEST(s.LinkList, "link");
    }

    // ---- the last news id --------------------------------------------------------------------

    void lastNewsIdWithoutTag()
    {
        QVERIFY(WriteBrandFile(FFolder, "<%%ApplicationName%%>App<%%/ApplicationName%%>\r\nfooter"));
        QCOMPARE(ReadLastNewsIdFile(FFolder).Value, QByteArray());

        SaveLastNewsIdResult saved = SaveLastNewsIdFile(FFolder, "42");
        QVERIFY2(saved.Ok && saved->Written, qPrintable(saved.ErrorText));
        QCOMPARE(BrandFilePlainText(FFolder), QByteArray("<%%ApplicationName%%>App<%%/ApplicationName%%>\r\n"
                                                         "footer\r\n<%%LastNewsId%%>42<%%/LastNewsId%%>\r\n"));
        QCOMPARE(ReadLastNewsIdFile(FFolder).Value, QByteArray("42"));

        saved = SaveLastNewsIdFile(FFolder, "43");
        QVERIFY(saved.Ok && saved->Written);
        QCOMPARE(BrandFilePlainText(FFolder), QByteArray("<%%ApplicationName%%>App<%%/ApplicationName%%>\r\n"
                                                         "footer\r\n<%%LastNewsId%%>43<%%/LastNewsId%%>\r\n"));
        QCOMPARE(ReadLastNewsIdFile(FFolder).Value, QByteArray("43"));
        // The brand values around the id are still read.
        QCOMPARE(ReadBrandSettingsFile(FFolder)->Settings.ApplicationName, QByteArray("App"));
    }

    void lastNewsIdLine_data()
    {
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<QByteArray>("afterSave");
        QTest::addColumn<QByteArray>("readAfterSave");

        QTest::newRow("tag in the middle replaced in place")
            << QByteArray("a\r\n<%%LastNewsId%%>7<%%/LastNewsId%%>\r\nb")
            << QByteArray("a\r\n<%%LastNewsId%%>9<%%/LastNewsId%%>\r\nb\r\n") << QByteArray("9");
        QTest::newRow("other text on the tag's line goes with it")
            << QByteArray("x <%%LastNewsId%%>7<%%/LastNewsId%%> y\nz")
            << QByteArray("<%%LastNewsId%%>9<%%/LastNewsId%%>\r\nz\r\n") << QByteArray("9");
        QTest::newRow("other letter case: appended, first occurrence still read")
            << QByteArray("<%%lastnewsid%%>7<%%/LASTNEWSID%%>\r\n")
            << QByteArray("<%%lastnewsid%%>7<%%/LASTNEWSID%%>\r\n<%%LastNewsId%%>9<%%/LastNewsId%%>\r\n")
            << QByteArray("7");
        QTest::newRow("only the first exact line replaced")
            << QByteArray("<%%LastNewsId%%>1<%%/LastNewsId%%>\r\n<%%LastNewsId%%>2<%%/LastNewsId%%>\r\n")
            << QByteArray("<%%LastNewsId%%>9<%%/LastNewsId%%>\r\n<%%LastNewsId%%>2<%%/LastNewsId%%>\r\n")
            << QByteArray("9");
        QTest::newRow("empty plain text")
            << QByteArray() << QByteArray("<%%LastNewsId%%>9<%%/LastNewsId%%>\r\n") << QByteArray("9");
    }
    void lastNewsIdLine()
    {
        QFETCH(QByteArray, plain);
        QVERIFY(WriteBrandFile(FFolder, plain));
        QVERIFY(SaveLastNewsIdFile(FFolder, "9")->Written);
        QTEST(BrandFilePlainText(FFolder), "afterSave");
        QTEST(ReadLastNewsIdFile(FFolder).Value, "readAfterSave");
    }

    // The new container takes the old file's access bits, not those of a private temporary file.
    void saveKeepsTheFileAccess_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("readable by everyone") << 0644;
        QTest::newRow("group may write") << 0664;
        QTest::newRow("owner only") << 0600;
    }
    void saveKeepsTheFileAccess()
    {
        QFETCH(int, mode);
        QVERIFY(WriteBrandFile(FFolder, "<%%LastNewsId%%>7<%%/LastNewsId%%>\r\n"));
        const QByteArray path = QFile::encodeName(BrandFilePath(FFolder));
        QCOMPARE(chmod(path.constData(), mode_t(mode)), 0);

        const SaveLastNewsIdResult saved = SaveLastNewsIdFile(FFolder, "8");
        QVERIFY2(saved.Ok && saved->Written, qPrintable(saved.ErrorText));
        QCOMPARE(ReadLastNewsIdFile(FFolder).Value, QByteArray("8"));
        struct stat status {};
        QCOMPARE(stat(path.constData(), &status), 0);
        QCOMPARE(int(status.st_mode & 07777), mode);
    }

    void missingBrandFile()
    {
        const BrandReadResult read = ReadBrandSettingsFile(FFolder);
        QVERIFY(read.Ok);
        QVERIFY(!read->Found);
        QCOMPARE(read->Settings.ApplicationName, QByteArray());
        const LastNewsIdResult id = ReadLastNewsIdFile(FFolder);
        QVERIFY(id.Ok);
        QCOMPARE(id.Value, QByteArray());
        const SaveLastNewsIdResult saved = SaveLastNewsIdFile(FFolder, "42");
        QVERIFY(saved.Ok);
        QVERIFY(!saved->Written);
        QVERIFY(!QFile::exists(BrandFilePath(FFolder)));
    }

    // ---- containers that do not open -----------------------------------------------------------

    void containerThatDoesNotOpen_data()
    {
        QTest::addColumn<QByteArray>("container"); // the bytes of dbsettings.dat; empty = build below
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<std::optional<qsizetype>>("flipAt"); // byte damaged after writing; < 0 counts from the end
        QTest::addColumn<QByteArray>("expectedName");

        const QByteArray name = "<%%ApplicationName%%>Intact<%%/ApplicationName%%>\r\n";
        const std::optional<qsizetype> noFlip;
        QTest::newRow("another password") << QByteArray() << QByteArray("otherwords") << noFlip << QByteArray();
        // The damage sits in the text after the name, so the decrypted name is still read.
        QTest::newRow("damaged ciphertext") << QByteArray() << QByteArray(BuildConfig::ContainerPassword)
                                            << std::optional<qsizetype>(10 + name.size() + 3) << QByteArray("Intact");
        QTest::newRow("damaged authentication code") << QByteArray() << QByteArray(BuildConfig::ContainerPassword)
                                                     << std::optional<qsizetype>(-2) << QByteArray("Intact");
        QTest::newRow("not a container") << RandomBytes(300) << QByteArray() << noFlip << QByteArray();
        QTest::newRow("0 bytes") << QByteArray("") << QByteArray() << noFlip << QByteArray();
        QTest::newRow("shorter than a container") << QByteArray("abc") << QByteArray() << noFlip << QByteArray();
    }
    void containerThatDoesNotOpen()
    {
        QFETCH(QByteArray, container);
        QFETCH(QByteArray, password);
        QFETCH(std::optional<qsizetype>, flipAt);
        QFETCH(QByteArray, expectedName);

        if (!password.isEmpty()) {
            QVERIFY(WriteBrandFile(FFolder,
                                   "<%%ApplicationName%%>Intact<%%/ApplicationName%%>\r\n"
                                   "<%%LastNewsId%%>5<%%/LastNewsId%%>\r\n<%%Link1%%>L^u<%%/Link1%%>\r\n",
                                   password));
            container = ReadBytes(BrandFilePath(FFolder));
            if (flipAt) FlipByte(container, *flipAt);
        }
        QVERIFY(WriteBytes(BrandFilePath(FFolder), container));

        const BrandReadResult read = ReadBrandSettingsFile(FFolder);
        QVERIFY2(read.Ok, qPrintable(read.ErrorText));
        QVERIFY(read->Found);
        QCOMPARE(read->Settings.ApplicationName, expectedName);
        QVERIFY(ReadLastNewsIdFile(FFolder).Ok);

        const SaveLastNewsIdResult saved = SaveLastNewsIdFile(FFolder, "42");
        QVERIFY(saved.Ok);
        QVERIFY(!saved->Written);
        QCOMPARE(ReadBytes(BrandFilePath(FFolder)), container); // byte for byte as it was
    }

    // The id comes from the news server: only digits, as sent, are stored; anything else is not,
    // and the brand text stays byte for byte as it was.
    void onlyDigitNewsIdsAreStored_data()
    {
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<bool>("stored");
        QTest::newRow("digits") << QByteArray("42") << true;
        QTest::newRow("leading zeros kept") << QByteArray("007") << true;
        QTest::newRow("ten digits") << QByteArray("1234567890") << true;
        QTest::newRow("eleven digits") << QByteArray("12345678901") << false;
        QTest::newRow("empty") << QByteArray("") << false;
        QTest::newRow("sign") << QByteArray("-5") << false;
        QTest::newRow("blank") << QByteArray(" 5") << false;
        QTest::newRow("line break") << QByteArray("5\r\n") << false;
        QTest::newRow("digit of another script") << QByteArray("\xd9\xa3") << false;
        QTest::newRow("tags injected by the server")
            << QByteArray("9<%%/LastNewsId%%>\r\n<%%Welcome1%%><h1>Injected</h1><%%/Welcome1%%>\r\n<%%LastNewsId%%>9")
            << false;
    }
    void onlyDigitNewsIdsAreStored()
    {
        QFETCH(QByteArray, id);
        QFETCH(bool, stored);
        QVERIFY(WriteBrandFile(FFolder, "<%%ApplicationName%%>App<%%/ApplicationName%%>\r\n"
                                        "<%%LastNewsId%%>5<%%/LastNewsId%%>\r\n"));
        const QByteArray before = ReadBytes(BrandFilePath(FFolder));

        const SaveLastNewsIdResult saved = SaveLastNewsIdFile(FFolder, id);
        QVERIFY2(saved.Ok, qPrintable(saved.ErrorText)); // silently, no error either
        QCOMPARE(saved->Written, stored);
        QCOMPARE(ReadLastNewsIdFile(FFolder).Value, stored ? id : QByteArray("5"));
        if (!stored) QCOMPARE(ReadBytes(BrandFilePath(FFolder)), before);
        QCOMPARE(ReadBrandSettingsFile(FFolder)->Settings.WelcomeList, QByteArrayList());
    }

    // dbsettings.dat, or the plain copy dbsettings.sim, as a link to a file outside the folder or as
    // a FIFO: nothing is written through the link, no read waits, and each operation reports it.
    void brandFilesAreNeverLinksOrFifos_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("fifo");
        QTest::newRow("dbsettings.dat links to a container outside") << QString(BrandFileName) << false;
        QTest::newRow("dbsettings.dat is a FIFO") << QString(BrandFileName) << true;
        QTest::newRow("dbsettings.sim links to a decoy outside") << QString(BrandPlainCopyName) << false;
        QTest::newRow("dbsettings.sim is a FIFO") << QString(BrandPlainCopyName) << true;
    }
    void brandFilesAreNeverLinksOrFifos()
    {
        QFETCH(QString, name);
        QFETCH(bool, fifo);
        const QByteArray plain = "<%%ApplicationName%%>App<%%/ApplicationName%%>\r\n";
        QTemporaryDir outside;
        const QString outsideFolder = outside.path() + '/';
        QString decoy = outsideFolder + "decoy";
        if (name == BrandFileName) {
            QVERIFY(WriteBrandFile(outsideFolder, plain));
            decoy = BrandFilePath(outsideFolder);
        } else {
            QVERIFY(WriteBrandFile(FFolder, plain));
            QVERIFY(WriteBytes(decoy, "decoy"));
        }
        const QByteArray decoyBefore = ReadBytes(decoy);
        const QString path = FFolder + name;
        // Each operation removes the plain copy after use, so it is put back before the next one.
        const auto operations = std::array<std::function<std::pair<bool, QString>()>, 3>{
            [&] {
                const BrandReadResult r = ReadBrandSettingsFile(FFolder);
                return std::pair(r.Ok, r.ErrorText);
            },
            [&] {
                const LastNewsIdResult r = ReadLastNewsIdFile(FFolder);
                return std::pair(r.Ok, r.ErrorText);
            },
            [&] {
                const SaveLastNewsIdResult r = SaveLastNewsIdFile(FFolder, "42");
                return std::pair(r.Ok, r.ErrorText);
            },
        };
        QList<QString> errors;
        for (const auto& operation : operations) {
            if (EntryType(path) == 0) QVERIFY(fifo ? MakeFifo(path) : QFile::link(decoy, path));
            const TFifoWatchdog watchdog(path);
            const auto [ok, error] = operation();
            QVERIFY2(!watchdog.Released(), "an operation waited on the FIFO");
            QVERIFY(!ok);
            errors << error;
        }
        for (const QString& error : errors) QVERIFY2(error.contains(QDir::toNativeSeparators(path)), qPrintable(error));
        QCOMPARE(ReadBytes(decoy), decoyBefore);
        if (name == BrandFileName) QCOMPARE(EntryType(path), mode_t(fifo ? S_IFIFO : S_IFLNK));
    }

    // Killed at a write (the file size limit's signal ends the process there) while the last news id
    // is saved, the program leaves no plain copy that others may read, and the clean-up at the next
    // start removes every leftover (also the temporary files earlier versions left) and nothing
    // else, the intact dbsettings.dat included.
    void crashedSaveLeavesNothingReadable_data()
    {
        QTest::addColumn<int>("stage");
        QTest::addColumn<QStringList>("left");
        const QStringList container{BrandFileName};
        QTest::newRow("killed while decrypting") << 0 << container;
        QTest::newRow("killed while rewriting the plain copy") << 1 << container;
        QTest::newRow("killed while writing the new container") << 2 << container + QStringList{BrandPlainCopyName};
    }
    void crashedSaveLeavesNothingReadable()
    {
        QFETCH(int, stage);
        QByteArray plain = "<%%ApplicationName%%>Crash<%%/ApplicationName%%>\n";
        for (int i = 0; i < 500; ++i) plain += "a note the publisher keeps\n";
        QVERIFY(WriteBrandFile(FFolder, plain));
        const QByteArray before = ReadBytes(BrandFilePath(FFolder));
        // The plain copy is first written as decrypted, then with CR LF line ends and the id line.
        const qsizetype rewritten = JoinTextLines(WithLastNewsIdLine(SplitTextLines(plain), "42")).size();
        const rlim_t limit = std::array{rlim_t(plain.size() - 5), rlim_t(plain.size()), rlim_t(rewritten + 10)}[stage];

        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            umask(0); // whatever the plain copy is created with, it keeps
            const rlimit noCore{0, 0};
            const rlimit size{limit, limit};
            setrlimit(RLIMIT_CORE, &noCore);
            setrlimit(RLIMIT_FSIZE, &size);
            std::signal(SIGXFSZ, SIG_DFL);
            SaveLastNewsIdFile(FFolder, "42");
            _exit(0);
        }
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ, "the save was not killed at a write");

        QTEST(QDir(FFolder).entryList(QDir::Files | QDir::Hidden), "left");
        if (QFile::exists(PlainCopyPath(FFolder))) {
            struct stat file {};
            QCOMPARE(stat(QFile::encodeName(PlainCopyPath(FFolder)).constData(), &file), 0);
            QCOMPARE(int(file.st_mode & 0777), 0600);
        }

        for (const QString name : {"dbsettings.dat.Qx7Lm2", "dbsettings.sim.AbC123"})
            QVERIFY(WriteBytes(FFolder + name, "stale"));
        const QStringList others{"dbsettings.dat.bak", "dbsettings.sim.1234567", "notes.txt"};
        for (const QString& name : others) QVERIFY(WriteBytes(FFolder + name, "keep"));
        RemoveStaleBrandCopies(FFolder);
        QCOMPARE(QDir(FFolder).entryList(QDir::Files | QDir::Hidden), QStringList({QString(BrandFileName)}) + others);
        QCOMPARE(ReadBytes(BrandFilePath(FFolder)), before);
    }

    // A write that fails midway (the file size limit of the process) is reported, leaves
    // dbsettings.dat as it was and no plain copy behind.
    void failingWrite_data()
    {
        QTest::addColumn<bool>("saving");
        QTest::addColumn<int>("slack"); // bytes allowed beyond the plain text's size
        QTest::newRow("reading: plain copy cut short") << false << -5;
        QTest::newRow("reading the id: plain copy cut short") << false << -1;
        QTest::newRow("saving: plain copy cut short") << true << -5;
        QTest::newRow("saving: new container cut short") << true << 10;
    }
    void failingWrite()
    {
        QFETCH(bool, saving);
        QFETCH(int, slack);
        const QByteArray plain = ExampleBrandText();
        QVERIFY(WriteBrandFile(FFolder, plain));
        const QByteArray before = ReadBytes(BrandFilePath(FFolder));
        const QByteArray savedLine = "<%%LastNewsId%%>42<%%/LastNewsId%%>";

        bool ok = true;
        QString error;
        {
            // Decrypting writes the plain text as it is; saving writes the lines joined with CR LF,
            // the id line replaced in place.
            const qsizetype plainSize = plain.size();
            const qsizetype savedSize = JoinTextLines(SplitTextLines(plain)).size() -
                                        QByteArray("<%%LastNewsId%%><%%/LastNewsId%%>").size() + savedLine.size();
            const TFileSizeLimit limit(rlim_t((saving ? savedSize : plainSize) + slack));
            if (saving) {
                const SaveLastNewsIdResult saved = SaveLastNewsIdFile(FFolder, "42");
                ok = saved.Ok;
                error = saved.ErrorText;
            } else if (slack == -1) {
                const LastNewsIdResult read = ReadLastNewsIdFile(FFolder);
                ok = read.Ok;
                error = read.ErrorText;
            } else {
                const BrandReadResult read = ReadBrandSettingsFile(FFolder);
                ok = read.Ok;
                error = read.ErrorText;
            }
        }
        QVERIFY(!ok);
        QVERIFY2(error.contains(QLatin1String("dbsettings.")), qPrintable(error));
        QCOMPARE(ReadBytes(BrandFilePath(FFolder)), before);
        QCOMPARE(QDir(FFolder).entryList(QDir::Files), QStringList({QString(BrandFileName)}));
    }

    // Brand texts that are not what a publisher writes: read without a crash, values as they come.
    void badBrandText_data()
    {
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<QByteArray>("expectedName");
        QTest::addColumn<int>("links");

        QTest::newRow("0 bytes") << QByteArray("") << QByteArray() << 0;
        QByteArray big(10 * 1024 * 1024, 'x');
        big.replace(big.size() - 60, 48, "<%%Link1%%>Big^http://b/<%%/Link1%%>\r\n<%%Link2%%>");
        QTest::newRow("10 MB, a tag at the end") << big << QByteArray() << 1;
        QTest::newRow("binary") << RandomBytes(64 * 1024) << QByteArray() << 0;
        QTest::newRow("NUL byte ends the text")
            << QByteArray("<%%ApplicationName%%>A\0B<%%/ApplicationName%%>", 47) << QByteArray() << 0;
        QTest::newRow("no tags") << QByteArray("just a letter to the publisher\r\n") << QByteArray() << 0;
        QTest::newRow("only start tags") << QByteArray("<%%ApplicationName%%>A <%%BranderCode%%>B <%%Link1%%>C")
                                         << QByteArray() << 0;
        QTest::newRow("only end tags") << QByteArray("<%%/ApplicationName%%><%%/Link1%%>") << QByteArray() << 0;
        QTest::newRow("entries with one field")
            << QByteArray("<%%ApplicationName%%>One<%%/ApplicationName%%><%%Link1%%>no separator<%%/Link1%%>")
            << QByteArray("One") << 1;
    }
    void badBrandText()
    {
        QFETCH(QByteArray, plain);
        QVERIFY(WriteBrandFile(FFolder, plain));
        const BrandReadResult read = ReadBrandSettingsFile(FFolder);
        QVERIFY(read.Ok);
        QTEST(read->Settings.ApplicationName, "expectedName");
        QTEST(int(read->Settings.LinkList.size()), "links");
        QVERIFY(ReadLastNewsIdFile(FFolder).Ok);
    }

    // ---- window-free choices ---------------------------------------------------------------------

    void splitEntry_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        QTest::newRow("two fields") << QByteArray("pic.gif^http://a/") << QByteArray("pic.gif")
                                    << QByteArray("http://a/");
        QTest::newRow("three fields") << QByteArray("a^b^c") << QByteArray("a") << QByteArray("b");
        QTest::newRow("one field") << QByteArray("caption only") << QByteArray("caption only") << QByteArray();
        QTest::newRow("empty first field") << QByteArray("^http://a/") << QByteArray() << QByteArray("http://a/");
        QTest::newRow("empty") << QByteArray() << QByteArray() << QByteArray();
    }
    void splitEntry()
    {
        QFETCH(QByteArray, entry);
        const EntryFields fields = SplitEntry(entry);
        QTEST(fields.First, "first");
        QTEST(fields.Second, "second");
    }

    void choicesFollowTheDraws_data()
    {
        QTest::addColumn<QList<int>>("draws"); // answers of the random source, in order
        QTest::addColumn<QList<int>>("expectedBounds");
        QTest::addColumn<QByteArray>("welcome");
        QTest::addColumn<int>("bannerIndex");
        QTest::addColumn<QByteArray>("link1");
        QTest::addColumn<QByteArray>("link2");

        QTest::newRow("first of each") << QList<int>{0, 0, 0, 0} << QList<int>{2, 3, 3, 2} << QByteArray("W1") << 0
                                       << QByteArray("L1") << QByteArray("L2");
        QTest::newRow("last of each") << QList<int>{1, 2, 2, 1} << QList<int>{2, 3, 3, 2} << QByteArray("W2") << 2
                                      << QByteArray("L3") << QByteArray("L2");
        QTest::newRow("second link drawn from the rest")
            << QList<int>{0, 1, 1, 1} << QList<int>{2, 3, 3, 2} << QByteArray("W1") << 1 << QByteArray("L2")
            << QByteArray("L3");
    }
    void choicesFollowTheDraws()
    {
        QFETCH(QList<int>, draws);
        QList<int> bounds;
        SetBrandRandomIndex([&](int Bound) {
            bounds.append(Bound);
            return draws.takeFirst();
        });
        TBrandSettings s;
        s.WelcomeList = {"W1", "W2"};
        s.BannerList = {"b1.gif^u1", "b2.jpg^u2", "b3.png^"};
        s.LinkList = {"L1^http://1/", "L2^http://2/", "L3^http://3/"};
        ChooseWelcomePage(s);
        const int bannerIndex = ChooseBanner(s);
        ChooseLinks(s);

        QTEST(bounds, "expectedBounds");
        QTEST(s.WelcomePage, "welcome");
        QTEST(bannerIndex, "bannerIndex");
        QCOMPARE(s.BannerImageName, QByteArray("b") + QByteArray::number(bannerIndex + 1) +
                                        (bannerIndex == 0   ? ".gif"
                                         : bannerIndex == 1 ? ".jpg"
                                                            : ".png"));
        QTEST(s.Link1Caption, "link1");
        QTEST(s.Link2Caption, "link2");
        QCOMPARE(s.Link1URL, "http://" + s.Link1Caption.mid(1) + "/");
        QCOMPARE(s.Link2URL, "http://" + s.Link2Caption.mid(1) + "/");
    }

    void emptyListsDrawNothing()
    {
        SetBrandRandomIndex([](int) -> int {
            qFatal("no draw expected");
            return 0;
        });
        TBrandSettings s;
        ChooseWelcomePage(s);
        QCOMPARE(ChooseBanner(s), -1);
        ChooseLinks(s);
        QVERIFY(s.WelcomePage.isEmpty() && s.BannerImageName.isEmpty() && s.Link1Caption.isEmpty());
    }

    void oneLinkLeavesTheSecondEmpty()
    {
        TBrandSettings s;
        s.LinkList = {"Only^http://only/"};
        ChooseLinks(s);
        QCOMPARE(s.Link1Caption, QByteArray("Only"));
        QCOMPARE(s.Link1URL, QByteArray("http://only/"));
        QVERIFY(s.Link2Caption.isEmpty() && s.Link2URL.isEmpty());
    }

    // The clock-seeded draws stay in range, reach every index and never pick the same link twice.
    void clockSeededDraws()
    {
        QSet<int> seen;
        for (int i = 0; i < 600 && seen.size() < 3; ++i) {
            const int index = ClockSeededRandomIndex(3);
            QVERIFY(index >= 0 && index < 3);
            seen.insert(index);
        }
        QCOMPARE(seen.size(), 3);
        for (int i = 0; i < 50; ++i) {
            TBrandSettings s;
            s.LinkList = {"A^a", "B^b"};
            ChooseLinks(s);
            QVERIFY(s.Link1Caption != s.Link2Caption);
        }
    }

    void newsButton_data()
    {
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("set"); // which family has its id and server: M, P, G
        QTest::addColumn<bool>("visible");
        QTest::newRow("Master with Master values") << QByteArray("Master") << QByteArray("M") << true;
        QTest::newRow("Free with Master values") << QByteArray("Free") << QByteArray("M") << true;
        QTest::newRow("Platinum with Platinum values") << QByteArray("Platinum") << QByteArray("P") << true;
        QTest::newRow("Gold with Gold values") << QByteArray("Gold") << QByteArray("G") << true;
        QTest::newRow("master in lower case") << QByteArray("master") << QByteArray("MPG") << false;
        QTest::newRow("Gold with Master values") << QByteArray("Gold") << QByteArray("M") << false;
        QTest::newRow("Master without its server") << QByteArray("Master") << QByteArray("m") << false;
        QTest::newRow("Master without its id") << QByteArray("Master") << QByteArray("s") << false;
        QTest::newRow("no type") << QByteArray() << QByteArray("MPG") << false;
        QTest::newRow("type with a blank") << QByteArray("Master ") << QByteArray("M") << false;
    }
    void newsButton()
    {
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, set);
        TBrandSettings s;
        s.BranderType = type;
        if (set.contains('M') || set.contains('m')) s.MasterPublID = "1";
        if (set.contains('M') || set.contains('s')) s.MasterNewsBaseURL = "http://n/";
        if (set.contains('P')) s.PlatinumPublID = "2", s.PlatinumNewsBaseURL = "http://p/";
        if (set.contains('G')) s.GoldPublID = "3", s.GoldNewsBaseURL = "http://g/";
        QTEST(NewsButtonVisible(s), "visible");
    }

    void captions()
    {
        TBrandSettings s;
        QCOMPARE(BrandCaption(s, "2.0"), QStringLiteral(" v2.0"));
        QCOMPARE(MakeMoneyCaption(s), QStringLiteral("Make Money"));
        s.ApplicationName = "Keyword Lantern \xc3\xa9"; // UTF-8 shown as such
        s.MakeMoneyButton = "Earn";
        QCOMPARE(BrandCaption(s, "2.0"), QStringLiteral("Keyword Lantern \u00e9 v2.0"));
        QCOMPARE(MakeMoneyCaption(s), QStringLiteral("Earn"));
    }

    void bannerNames_data()
    {
        QTest::addColumn<QByteArray>("imageName");
        QTest::addColumn<QByteArray>("pictureName");
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<bool>("animated");
        QTest::newRow("plain jpg") << QByteArray("pic.jpg") << QByteArray("pic.jpg") << QByteArray("jpg") << false;
        QTest::newRow("GIF in capitals") << QByteArray("PIC.GIF") << QByteArray("PIC.GIF") << QByteArray("gif") << true;
        QTest::newRow(".gif inside the name")
            << QByteArray("a.gif.jpg") << QByteArray("a.gif.jpg") << QByteArray("jpg") << true;
        QTest::newRow("gif without a dot")
            << QByteArray("gif.png") << QByteArray("gif.png") << QByteArray("png") << false;
        QTest::newRow("backslash path") << QByteArray("..\\..\\Windows\\evil.bmp") << QByteArray("evil.bmp")
                                        << QByteArray("bmp") << false;
        QTest::newRow("slash path") << QByteArray("/etc/passwd.jpg") << QByteArray("passwd.jpg") << QByteArray("jpg")
                                    << false;
        QTest::newRow("drive") << QByteArray("c:pic.JPEG") << QByteArray("pic.JPEG") << QByteArray("jpeg") << false;
        QTest::newRow("mixed separators")
            << QByteArray("a/b\\c:d.Gif") << QByteArray("d.Gif") << QByteArray("gif") << true;
        QTest::newRow("no extension") << QByteArray("picture") << QByteArray("picture") << QByteArray() << false;
        QTest::newRow("ends in a separator") << QByteArray("dir/") << QByteArray() << QByteArray() << false;
    }
    void bannerNames()
    {
        QFETCH(QByteArray, imageName);
        const QByteArray pictureName = BannerPictureName(imageName);
        QTEST(pictureName, "pictureName");
        QTEST(BannerPictureFormat(pictureName), "format");
        QTEST(IsAnimatedBannerName(pictureName), "animated");
    }

    // Banner files are numbered from 1 while their index counts from 0.
    void bannerFilePathCountsFromOne()
    {
        QCOMPARE(BannerFilePath(QStringLiteral("/x/"), 2), QStringLiteral("/x/banner3.dat"));
    }

    void skinStyleSheet_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<std::optional<QString>>("expected");
        const QByteArray sheet = "QPushButton { color: #123456; }\n/* caf\xc3\xa9 */\n";
        const QString sheetText = QString::fromUtf8(sheet);
        QTest::newRow("plain style sheet") << sheet << std::optional(sheetText);
        QTest::newRow("compressed style sheet") << qCompress(sheet) << std::optional(sheetText);
        QTest::newRow("empty") << QByteArray() << std::optional<QString>();
        QTest::newRow("binary") << RandomBytes(4096) << std::optional<QString>();
        QTest::newRow("not UTF-8") << QByteArray("QLabel { font-family: \"caf\xe9\"; }") << std::optional<QString>();
        QTest::newRow("NUL byte") << QByteArray("QLabel { color: red; }\0", 23) << std::optional<QString>();
        QTest::newRow("no rules") << QByteArray("just some words") << std::optional<QString>();
        QTest::newRow("unbalanced braces") << QByteArray("QLabel { color: red; ") << std::optional<QString>();
        QTest::newRow("closing before opening") << QByteArray("} QLabel {") << std::optional<QString>();
        QByteArray corrupt = qCompress(sheet);
        corrupt.chop(4);
        QTest::newRow("compressed, cut short") << corrupt << std::optional<QString>();
        QByteArray huge("\x7f\xff\xff\xff\x78\x9c", 6);
        QTest::newRow("compressed, claims 2 GB") << huge + "garbage" << std::optional<QString>();
        QTest::newRow("compressed binary") << qCompress(RandomBytes(1000)) << std::optional<QString>();
    }
    void skinStyleSheet()
    {
        QFETCH(QByteArray, bytes);
        QTEST(SkinStyleSheet(bytes), "expected");
    }

    // ---- the registered browser ---------------------------------------------------------------

    void browserGetsTheAddressAsItsOnlyArgument_data()
    {
        QTest::addColumn<QByteArray>("url");
        QTest::newRow("plain") << QByteArray("http://example.com/a?b=c");
        QTest::newRow("blanks") << QByteArray("http://example.com/a b  c");
        QTest::newRow("quotes") << QByteArray("http://x/\"double\" 'single' \\back");
        QTest::newRow("command substitution") << QByteArray("http://x/$(touch PWNED)`touch PWNED2`${HOME}");
        QTest::newRow("separators") << QByteArray("http://x/a;touch PWNED3 & touch PWNED4 | cat > y");
        QTest::newRow("placeholder look-alike") << QByteArray("http://x/%u %U %f --new-window");
        QTest::newRow("UTF-8") << QByteArray("http://x/caf\xc3\xa9");
        QTest::newRow("leading dash") << QByteArray("--version");
    }
    void browserGetsTheAddressAsItsOnlyArgument()
    {
        QFETCH(QByteArray, url);
        FakeBrowserDesktop desktop;
        desktop.RegisterDefault();
        QCOMPARE(RegisteredHttpBrowserProgram(), desktop.ScriptPath);

        OpenInDefaultBrowser(url);
        const std::optional<QByteArrayList> arguments = desktop.WaitForArguments();
        QVERIFY2(arguments, "the registered browser was not started");
        QCOMPARE(*arguments, QByteArrayList({url}));
        const QStringList strays = QDir(desktop.Root).entryList({QStringLiteral("PWNED*")});
        QVERIFY2(strays.isEmpty(), qPrintable(strays.join(' ')));
    }

    // Each kind of association list that names the http handler leads to a launch.
    void registeredBrowserIsLaunched_data()
    {
        QTest::addColumn<QString>("listFile"); // relative to the fake root
        QTest::addColumn<QByteArray>("group");
        QTest::newRow("mimeapps.list") << QStringLiteral("config/mimeapps.list") << QByteArray("Default Applications");
        QTest::newRow("defaults.list") << QStringLiteral("data/applications/defaults.list")
                                       << QByteArray("Default Applications");
        QTest::newRow("mimeinfo.cache only")
            << QStringLiteral("data/applications/mimeinfo.cache") << QByteArray("MIME Cache");
    }
    void registeredBrowserIsLaunched()
    {
        QFETCH(QString, listFile);
        QFETCH(QByteArray, group);
        FakeBrowserDesktop desktop;
        desktop.RegisterDefault(QStringLiteral("fakebrowser.desktop"), listFile, group);
        OpenInDefaultBrowser("https://example.com/");
        const std::optional<QByteArrayList> arguments = desktop.WaitForArguments();
        QVERIFY2(arguments, "the registered browser was not started");
        QCOMPARE(*arguments, QByteArrayList({"https://example.com/"}));
    }

    void emptyAddressStartsTheBrowserWithoutArgument()
    {
        FakeBrowserDesktop desktop;
        desktop.RegisterDefault();
        OpenInDefaultBrowser({});
        const std::optional<QByteArrayList> arguments = desktop.WaitForArguments();
        QVERIFY(arguments);
        QCOMPARE(*arguments, QByteArrayList());
    }

    // Where the association and the desktop entry may stand, and what disqualifies an entry.
    void registeredBrowserLookup_data()
    {
        QTest::addColumn<QByteArray>("listFile"); // relative to the fake root
        QTest::addColumn<QByteArray>("listText");
        QTest::addColumn<QByteArray>("entryFile"); // relative to the fake root
        QTest::addColumn<QByteArray>("exec");      // "@" stands for the script path
        QTest::addColumn<QByteArray>("extra");
        QTest::addColumn<bool>("found");

        const QByteArray def = "[Default Applications]\nx-scheme-handler/http=fake.desktop;\n";
        const QByteArray entry = "data/applications/fake.desktop";
        QTest::newRow("default in the config home")
            << QByteArray("config/mimeapps.list") << def << entry << QByteArray("\"@\" %u") << QByteArray() << true;
        QTest::newRow("added association only")
            << QByteArray("config/mimeapps.list")
            << QByteArray("[Added Associations]\nx-scheme-handler/http=fake.desktop\n") << entry
            << QByteArray("\"@\" %U") << QByteArray() << true;
        QTest::newRow("list in the data applications folder") << QByteArray("data/applications/mimeapps.list") << def
                                                              << entry << QByteArray("\"@\"") << QByteArray() << true;
        QTest::newRow("first id not installed, second is")
            << QByteArray("config/mimeapps.list")
            << QByteArray("[Default Applications]\nx-scheme-handler/http=gone.desktop;fake.desktop;\n") << entry
            << QByteArray("\"@\" %u") << QByteArray() << true;
        QTest::newRow("entry in a vendor subfolder")
            << QByteArray("config/mimeapps.list")
            << QByteArray("[Default Applications]\nx-scheme-handler/http=vendor-fake.desktop\n")
            << QByteArray("data/applications/vendor/fake.desktop") << QByteArray("\"@\" %u") << QByteArray() << true;
        QTest::newRow("other groups and keys around")
            << QByteArray("config/mimeapps.list")
            << QByteArray("# comment\n[Removed Associations]\nx-scheme-handler/http=fake.desktop\n"
                          "[Default Applications]\nx-scheme-handler/https=other.desktop\n"
                          "x-scheme-handler/http = fake.desktop\n")
            << entry << QByteArray("\"@\" %u") << QByteArray() << true;
        QTest::newRow("defaults.list in the data home") << QByteArray("data/applications/defaults.list") << def << entry
                                                        << QByteArray("\"@\" %u") << QByteArray() << true;
        const QByteArray cache =
            "[MIME Cache]\ntext/html=other.desktop;\nx-scheme-handler/http=fake.desktop;other.desktop;\n";
        QTest::newRow("mimeinfo.cache in a system data folder")
            << QByteArray("system-data/applications/mimeinfo.cache") << cache << entry << QByteArray("\"@\" %u")
            << QByteArray() << true;
        QTest::newRow("mimeinfo.cache outside an applications folder")
            << QByteArray("config/mimeinfo.cache") << cache << entry << QByteArray("\"@\" %u") << QByteArray() << false;
        QTest::newRow("https only") << QByteArray("config/mimeapps.list")
                                    << QByteArray("[Default Applications]\nx-scheme-handler/https=fake.desktop\n")
                                    << entry << QByteArray("\"@\" %u") << QByteArray() << false;
        QTest::newRow("no association") << QByteArray("config/mimeapps.list") << QByteArray() << entry
                                        << QByteArray("\"@\" %u") << QByteArray() << false;
        QTest::newRow("hidden entry") << QByteArray("config/mimeapps.list") << def << entry << QByteArray("\"@\" %u")
                                      << QByteArray("Hidden=true\n") << false;
        QTest::newRow("entry without Exec")
            << QByteArray("config/mimeapps.list") << def << entry << QByteArray() << QByteArray() << false;
        QTest::newRow("Exec in another group only")
            << QByteArray("config/mimeapps.list") << def << entry << QByteArray()
            << QByteArray("[Desktop Action New]\nExec=/bin/false\n") << false;
        QTest::newRow("id naming a path")
            << QByteArray("config/mimeapps.list")
            << QByteArray("[Default Applications]\nx-scheme-handler/http=../fake.desktop\n")
            << QByteArray("data/fake.desktop") << QByteArray("\"@\"") << QByteArray() << false;
    }
    void registeredBrowserLookup()
    {
        QFETCH(QByteArray, listFile);
        QFETCH(QByteArray, listText);
        QFETCH(QByteArray, entryFile);
        QFETCH(QByteArray, exec);
        QFETCH(QByteArray, extra);
        QFETCH(bool, found);

        FakeBrowserDesktop desktop;
        QVERIFY(QDir().mkpath(QFileInfo(desktop.Root + listFile).path()));
        QVERIFY(WriteBytes(desktop.Root + listFile, listText));
        FakeBrowserDesktop::WriteDesktopEntry(desktop.Root + entryFile,
                                              exec.replace('@', QFile::encodeName(desktop.ScriptPath)), extra);
        QCOMPARE(RegisteredHttpBrowserProgram(), found ? desktop.ScriptPath : QString());
    }

    // The older lists are only asked when no mimeapps.list names a browser; among them the
    // user's folder comes before the system's.
    void olderListsYieldToMimeApps_data()
    {
        QTest::addColumn<QByteArray>("mimeapps");       // config/mimeapps.list
        QTest::addColumn<QByteArray>("userCache");      // data/applications/mimeinfo.cache
        QTest::addColumn<QByteArray>("systemDefaults"); // system-data/applications/defaults.list
        QTest::addColumn<bool>("fakeWins");

        QTest::newRow("mimeapps.list before mimeinfo.cache")
            << QByteArray("[Default Applications]\nx-scheme-handler/http=fake.desktop\n")
            << QByteArray("[MIME Cache]\nx-scheme-handler/http=other.desktop;\n") << QByteArray() << true;
        QTest::newRow("added association before mimeinfo.cache")
            << QByteArray("[Added Associations]\nx-scheme-handler/http=fake.desktop\n")
            << QByteArray("[MIME Cache]\nx-scheme-handler/http=other.desktop;\n") << QByteArray() << true;
        QTest::newRow("user's cache before the system's defaults.list")
            << QByteArray() << QByteArray("[MIME Cache]\nx-scheme-handler/http=fake.desktop;\n")
            << QByteArray("[Default Applications]\nx-scheme-handler/http=other.desktop\n") << true;
        QTest::newRow("system defaults.list when the user's cache names nothing installed")
            << QByteArray() << QByteArray("[MIME Cache]\nx-scheme-handler/http=gone.desktop;\n")
            << QByteArray("[Default Applications]\nx-scheme-handler/http=other.desktop\n") << false;
    }
    void olderListsYieldToMimeApps()
    {
        QFETCH(QByteArray, mimeapps);
        QFETCH(QByteArray, userCache);
        QFETCH(QByteArray, systemDefaults);
        QFETCH(bool, fakeWins);

        FakeBrowserDesktop desktop;
        FakeBrowserDesktop::WriteDesktopEntry(desktop.Root + "data/applications/fake.desktop",
                                              "\"" + QFile::encodeName(desktop.ScriptPath) + "\" %u");
        FakeBrowserDesktop::WriteDesktopEntry(desktop.Root + "data/applications/other.desktop", "/usr/bin/other %u");
        QVERIFY(QDir().mkpath(desktop.Root + "system-data/applications"));
        QVERIFY(WriteBytes(desktop.Root + "config/mimeapps.list", mimeapps));
        QVERIFY(WriteBytes(desktop.Root + "data/applications/mimeinfo.cache", userCache));
        QVERIFY(WriteBytes(desktop.Root + "system-data/applications/defaults.list", systemDefaults));
        QCOMPARE(RegisteredHttpBrowserProgram(), fakeWins ? desktop.ScriptPath : QStringLiteral("/usr/bin/other"));
    }

    // The whole Exec line becomes the argument vector, by the desktop entry rules. "@entry" in an
    // expected word stands for the entry's file; an empty list means no browser is started.
    void execLineArguments_data()
    {
        QTest::addColumn<QByteArray>("exec"); // as written in the file
        QTest::addColumn<QByteArray>("extra");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QStringList>("arguments");

        const QString u = QStringLiteral("https://example.com/a?b=c&d=%20e");
        QTest::newRow("bare word and placeholder")
            << QByteArray("firefox %u") << QByteArray() << u << QStringList{"firefox", u};
        QTest::newRow("absolute path and switches") << QByteArray("/usr/bin/chromium --incognito %U") << QByteArray()
                                                    << u << QStringList{"/usr/bin/chromium", "--incognito", u};
        QTest::newRow("Flatpak with file forwarding")
            << QByteArray("/usr/bin/flatpak run --branch=stable --arch=x86_64 --command=firefox --file-forwarding "
                          "org.mozilla.firefox @@u %u @@")
            << QByteArray() << u
            << QStringList{"/usr/bin/flatpak",
                           "run",
                           "--branch=stable",
                           "--arch=x86_64",
                           "--command=firefox",
                           "--file-forwarding",
                           "org.mozilla.firefox",
                           "@@u",
                           u,
                           "@@"};
        QTest::newRow("Snap behind env")
            << QByteArray("env BAMF_DESKTOP_FILE_HINT=/var/lib/snapd/desktop/applications/firefox_firefox.desktop "
                          "/snap/bin/firefox %u")
            << QByteArray() << u
            << QStringList{"env", "BAMF_DESKTOP_FILE_HINT=/var/lib/snapd/desktop/applications/firefox_firefox.desktop",
                           "/snap/bin/firefox", u};
        QTest::newRow("quoted path with a blank")
            << QByteArray("\"/opt/My Browser/run\" %u") << QByteArray() << u << QStringList{"/opt/My Browser/run", u};
        QTest::newRow("escaped quote inside quotes")
            << QByteArray("\"/opt/a\\\\\"b\" %u") << QByteArray() << u << QStringList{"/opt/a\"b", u};
        QTest::newRow("blank escape inside quotes")
            << QByteArray("\"/opt/My\\sBrowser\" %u") << QByteArray() << u << QStringList{"/opt/My Browser", u};
        QTest::newRow("quoted words keep blanks, dollar and backslash")
            << QByteArray("run \"--profile=My Profile\" \"\\\\$HOME\" \"a\\\\\\\\b\" %u") << QByteArray() << u
            << QStringList{"run", "--profile=My Profile", "$HOME", "a\\b", u};
        QTest::newRow("empty quoted word stays")
            << QByteArray("run \"\" %u") << QByteArray() << u << QStringList{"run", "", u};
        QTest::newRow("no placeholder: the address is appended")
            << QByteArray("   epiphany --new-tab") << QByteArray() << u << QStringList{"epiphany", "--new-tab", u};
        QTest::newRow("codes in quotes are text, never a shell command")
            << QByteArray("sh -c \"exec browser %u\"") << QByteArray() << u
            << QStringList{"sh", "-c", "exec browser %u", u};
        QTest::newRow("file code") << QByteArray("run %f") << QByteArray() << u << QStringList{"run", u};
        QTest::newRow("file list code") << QByteArray("run %F") << QByteArray() << u << QStringList{"run", u};
        QTest::newRow("the address once") << QByteArray("run %u %U") << QByteArray() << u << QStringList{"run", u};
        QTest::newRow("code inside a word")
            << QByteArray("run --url=%u") << QByteArray() << u << QStringList{"run", "--url=" + u};
        QTest::newRow("icon, name and entry file")
            << QByteArray("run %i %c %k %u") << QByteArray("Icon=fake-icon\n") << u
            << QStringList{"run", "--icon", "fake-icon", "Fake Browser", "@entry", u};
        QTest::newRow("no icon") << QByteArray("run %i %u") << QByteArray() << u << QStringList{"run", u};
        QTest::newRow("deprecated and unknown codes dropped, percent kept")
            << QByteArray("run %d %D %n %N %v %m %x 100%% %u") << QByteArray() << u << QStringList{"run", "100%", u};
        QTest::newRow("codes that come out empty leave no word")
            << QByteArray("run %d%m %u") << QByteArray() << u << QStringList{"run", u};
        QTest::newRow("no address: the placeholder goes")
            << QByteArray("run --new-window %u") << QByteArray() << QString() << QStringList{"run", "--new-window"};
        QTest::newRow("address with blanks and quotes is one word")
            << QByteArray("run %u") << QByteArray() << QStringLiteral("http://x/a b \"c\" $(d)")
            << QStringList{"run", "http://x/a b \"c\" $(d)"};
        QTest::newRow("quote left open") << QByteArray("\"/opt/run %u") << QByteArray() << u << QStringList();
        QTest::newRow("placeholder only") << QByteArray("%u") << QByteArray() << u << QStringList();
    }
    void execLineArguments()
    {
        QFETCH(QByteArray, exec);
        QFETCH(QByteArray, extra);
        QFETCH(QString, url);
        QFETCH(QStringList, arguments);
        FakeBrowserDesktop desktop;
        QVERIFY(WriteBytes(desktop.Root + "config/mimeapps.list",
                           "[Default Applications]\nx-scheme-handler/http=fake.desktop\n"));
        const QString entry = desktop.Root + "data/applications/fake.desktop";
        FakeBrowserDesktop::WriteDesktopEntry(entry, exec, extra);
        arguments.replaceInStrings(QStringLiteral("@entry"), entry);
        QCOMPARE(RegisteredHttpBrowserCommand(url), arguments);
        QCOMPARE(RegisteredHttpBrowserProgram(), arguments.value(0));
    }

    // The browser really starts with its whole command: the recording script stands where the
    // wrapper or the browser would ("{script}" in the Exec line).
    void browserStartsWithTheWholeExecLine_data()
    {
        QTest::addColumn<QByteArray>("exec");
        QTest::addColumn<QByteArrayList>("arguments"); // the script's; "@" stands for the address
        QTest::newRow("switches") << QByteArray("\"{script}\" --incognito %U") << QByteArrayList{"--incognito", "@"};
        QTest::newRow("Flatpak with file forwarding")
            << QByteArray("\"{script}\" run --branch=stable --arch=x86_64 --command=firefox --file-forwarding "
                          "org.mozilla.firefox @@u %u @@")
            << QByteArrayList{"run",
                              "--branch=stable",
                              "--arch=x86_64",
                              "--command=firefox",
                              "--file-forwarding",
                              "org.mozilla.firefox",
                              "@@u",
                              "@",
                              "@@"};
        QTest::newRow("Snap behind env")
            << QByteArray("env BAMF_DESKTOP_FILE_HINT=/var/lib/snapd/desktop/applications/firefox_firefox.desktop "
                          "\"{script}\" %u")
            << QByteArrayList{"@"};
        QTest::newRow("no placeholder") << QByteArray("\"{script}\" --new-tab") << QByteArrayList{"--new-tab", "@"};
    }
    void browserStartsWithTheWholeExecLine()
    {
        QFETCH(QByteArray, exec);
        QFETCH(QByteArrayList, arguments);
        const QByteArray url = "https://example.com/launch?x=1";
        FakeBrowserDesktop desktop;
        QVERIFY(WriteBytes(desktop.Root + "config/mimeapps.list",
                           "[Default Applications]\nx-scheme-handler/http=fake.desktop\n"));
        FakeBrowserDesktop::WriteDesktopEntry(desktop.Root + "data/applications/fake.desktop",
                                              exec.replace("{script}", QFile::encodeName(desktop.ScriptPath)));
        OpenInDefaultBrowser(url);
        const std::optional<QByteArrayList> started = desktop.WaitForArguments();
        QVERIFY2(started, "the registered browser was not started");
        for (QByteArray& argument : arguments)
            if (argument == "@") argument = url;
        QCOMPARE(*started, arguments);
    }
};

QTEST_GUILESS_MAIN(TestBrandSettings)
#include "TestBrandSettings.moc"
