// Where the program keeps the files it writes: beside itself when it may write there (the portable
// layout), in the per-user data folder when it may not (an installed copy).

#include "TestFiles.h"
#include "analysis/EngineSettings.h"
#include "keywords/DelaySettings.h"
#include "util/FileDialog.h"
#include "util/UUtils.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

constexpr QFileDevice::Permissions ReadOnlyForAll = QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                                    QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                                    QFileDevice::ReadOther | QFileDevice::ExeOther;
constexpr QFileDevice::Permissions OpenToAll =
    ReadOnlyForAll | QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;

} // namespace

class TestProgramFolders : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void dataFolderFollowsWritability_data();
    void dataFolderFollowsWritability();
    void delaySettingsGoToTheDataFolder();
    void perUserFolderIsSharedByThePrograms();
    void settingsLeftBesideTheProgramAreKept_data();
    void settingsLeftBesideTheProgramAreKept();
    void perUserEntryIsNeverPassedOver_data();
    void perUserEntryIsNeverPassedOver();
    void dialogsStartInTheUsersFolders_data();
    void dialogsStartInTheUsersFolders();

private:
    std::unique_ptr<QTemporaryDir> FProgram; // stands for the executable's folder
    std::unique_ptr<QTemporaryDir> FHome;    // stands for the user's data home
    QString FPerUser;
};

void TestProgramFolders::init()
{
    FProgram = std::make_unique<QTemporaryDir>();
    FHome = std::make_unique<QTemporaryDir>();
    // The unprivileged user of TUnprivileged must be able to create its folder here.
    QVERIFY(QFile::setPermissions(FHome->path(), OpenToAll));
    QVERIFY(QFile::setPermissions(FProgram->path(), OpenToAll));
    FPerUser = FHome->filePath(QStringLiteral("vantorel/"));
    SetExecutableFolder(FProgram->path());
}

void TestProgramFolders::cleanup()
{
    QFile::setPermissions(FProgram->path(), OpenToAll);
    SetExecutableFolder({});
    SetPerUserDataFolder({});
    FProgram.reset();
    FHome.reset();
}

void TestProgramFolders::dataFolderFollowsWritability_data()
{
    QTest::addColumn<bool>("programFolderWritable");
    QTest::addColumn<bool>("perUserFolderKnown");
    QTest::addColumn<bool>("expectPerUser");
    QTest::newRow("portable: beside the program") << true << true << false;
    QTest::newRow("installed: the per-user folder") << false << true << true;
    // Tests that moved the program's folder and named no per-user folder keep everything in it.
    QTest::newRow("no per-user folder: beside the program") << false << false << false;
}

void TestProgramFolders::dataFolderFollowsWritability()
{
    QFETCH(bool, programFolderWritable);
    QFETCH(bool, perUserFolderKnown);
    QFETCH(bool, expectPerUser);
    if (perUserFolderKnown) SetPerUserDataFolder(FPerUser);
    if (!programFolderWritable) QVERIFY(QFile::setPermissions(FProgram->path(), ReadOnlyForAll));

    QString chosen;
    {
        const TUnprivileged asUser;
        chosen = ProgramDataFolder();
    }
    QCOMPARE(chosen, expectPerUser ? FPerUser : FProgram->path() + QLatin1Char('/'));
    QCOMPARE(QFileInfo(FPerUser).isDir(), expectPerUser); // made when needed, only then
}

void TestProgramFolders::delaySettingsGoToTheDataFolder()
{
    SetPerUserDataFolder(FPerUser);
    QVERIFY(QFile::setPermissions(FProgram->path(), ReadOnlyForAll));
    FileResult written;
    DelayReadResult read;
    {
        const TUnprivileged asUser;
        written = WriteDelaySettings({5, 60});
        read = ReadDelaySettings();
    }
    QVERIFY2(written, qPrintable(written.ErrorText));
    QCOMPARE(ReadBytes(FPerUser + QStringLiteral("sett.dat")), QByteArray("5\r\n60\r\n"));
    QCOMPARE(read.Value, (DelayValues{5, 60}));
    QVERIFY(QDir(FProgram->path()).isEmpty());
}

void TestProgramFolders::perUserFolderIsSharedByThePrograms()
{
    // Named after the suite rather than the running program, so the window and the command line
    // find the same sett.dat.
    SetExecutableFolder({});
    qputenv("XDG_DATA_HOME", QFile::encodeName(FHome->path()));
    QCOMPARE(PerUserDataFolder(), FPerUser);
    qunsetenv("XDG_DATA_HOME");
}

void TestProgramFolders::settingsLeftBesideTheProgramAreKept_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("sett.dat") << QStringLiteral("sett.dat");
    QTest::newRow("engine.ini") << QStringLiteral("engine.ini");
}

// A program folder that held the settings and was then made read-only: its copy is read until the
// per-user one exists, and the first write makes that one.
void TestProgramFolders::settingsLeftBesideTheProgramAreKept()
{
    QFETCH(QString, name);
    const bool delays = name == QLatin1String("sett.dat");
    const QByteArray before = delays ? "5\r\n60\r\n" : "[Engine]\r\nProfile=api\r\n[Keys]\r\napi=k1\r\n";
    QVERIFY(WriteBytes(FProgram->filePath(name), before));
    SetPerUserDataFolder(FPerUser);
    QVERIFY(QFile::setPermissions(FProgram->path(), ReadOnlyForAll));

    auto readBack = [&]() -> QString {
        if (delays) {
            const DelayReadResult read = ReadDelaySettings();
            return read ? QStringLiteral("%1,%2").arg(read.Value.Delay).arg(read.Value.Delay100) : read.ErrorText;
        }
        const TEngineSettingsRead read = ReadEngineSettings(EngineSettingsReadPath());
        return read ? read.Value.Profile + QLatin1Char(',') + QString::fromLatin1(read.Value.KeyFor("api"))
                    : read.ErrorText;
    };
    const TUnprivileged asUser;
    QCOMPARE(readBack(), delays ? QStringLiteral("5,60") : QStringLiteral("api,k1"));

    FileResult written;
    if (delays) {
        written = WriteDelaySettings({7, 90});
    } else {
        TEngineSettings changed;
        changed.Profile = QStringLiteral("other");
        changed.SetKey(QStringLiteral("api"), "k2");
        written = WriteEngineSettings(EngineSettingsPath(), changed);
    }
    QVERIFY2(written, qPrintable(written.ErrorText));
    QVERIFY(QFileInfo::exists(FPerUser + name));
    QCOMPARE(readBack(), delays ? QStringLiteral("7,90") : QStringLiteral("other,k2"));
    QCOMPARE(ReadBytes(FProgram->filePath(name)), before);
}

void TestProgramFolders::perUserEntryIsNeverPassedOver_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << QStringLiteral("fifo");
    QTest::newRow("link to a file") << QStringLiteral("link");
    QTest::newRow("dangling link") << QStringLiteral("dangling");
}

// sett.dat in the per-user folder that is not a regular file: the read fails with the file
// layer's error naming it, never reads through the link, never waits on the FIFO, and never
// falls back to the copy next to the program.
void TestProgramFolders::perUserEntryIsNeverPassedOver()
{
    QFETCH(QString, kind);
    QVERIFY(WriteBytes(FProgram->filePath("sett.dat"), "5\r\n60\r\n"));
    QTemporaryDir outside;
    QVERIFY(WriteBytes(outside.filePath("decoy"), "7\r\n9\r\n"));
    SetPerUserDataFolder(FPerUser);
    QVERIFY(QDir().mkpath(FPerUser));
    const QString path = FPerUser + QStringLiteral("sett.dat");
    if (kind == QLatin1String("fifo")) QVERIFY(MakeFifo(path));
    if (kind == QLatin1String("link")) QVERIFY(QFile::link(outside.filePath("decoy"), path));
    if (kind == QLatin1String("dangling")) QVERIFY(QFile::link(outside.filePath("gone"), path));
    QVERIFY(QFile::setPermissions(FPerUser, OpenToAll));
    QVERIFY(QFile::setPermissions(FProgram->path(), ReadOnlyForAll));

    DelayReadResult read;
    {
        const TFifoWatchdog watchdog(path);
        const TUnprivileged asUser;
        read = ReadDelaySettings();
        QVERIFY2(!watchdog.Released(), "the read waited on the FIFO");
    }
    QCOMPARE(read.Kind, TDelayFileOutcome::ReadFailed);
    QVERIFY2(read.ErrorText.contains(QDir::toNativeSeparators(path)), qPrintable(read.ErrorText));
}

void TestProgramFolders::dialogsStartInTheUsersFolders_data()
{
    QTest::addColumn<bool>("installed");
    QTest::addColumn<bool>("fileChosenBefore");
    QTest::newRow("portable: the dialog's own folder") << false << true;
    QTest::newRow("installed: the documents or home folder") << true << false;
    QTest::newRow("installed: the folder last used") << true << true;
}

// An installed copy's dialogs never start in the hidden per-user data folder, and the folder a
// file was chosen in is where the next dialog starts, also in a later window.
void TestProgramFolders::dialogsStartInTheUsersFolders()
{
    QFETCH(bool, installed);
    QFETCH(bool, fileChosenBefore);
    SetPerUserDataFolder(FPerUser);
    if (installed) QVERIFY(QFile::setPermissions(FProgram->path(), ReadOnlyForAll));
    QTemporaryDir chosenFolder;
    QVERIFY(QFile::setPermissions(chosenFolder.path(), OpenToAll));

    QString start;
    {
        const TUnprivileged asUser;
        const QString own = ProgramDataFolder();
        if (fileChosenBefore) {
            TFileDialog first(TFileDialog::Mode::Save);
            first.StartsInUserFolder = true;
            first.InitialDir = own;
            TFileDialog::SetNextFileName(chosenFolder.filePath(QStringLiteral("results.csv")));
            QVERIFY(first.Execute());
        }
        TFileDialog next(TFileDialog::Mode::Save); // as a new window makes it
        next.StartsInUserFolder = true;
        next.InitialDir = own;
        start = next.StartFolder();
    }
    if (!installed) {
        QCOMPARE(start, FProgram->path() + QLatin1Char('/'));
    } else if (fileChosenBefore) {
        QCOMPARE(start, chosenFolder.path());
    } else {
        QVERIFY2(!start.startsWith(FPerUser.chopped(1)), qPrintable(start));
        QVERIFY2(!start.contains(QStringLiteral("/.")), qPrintable(start));
        QVERIFY(QFileInfo(start).isDir());
    }
}

QTEST_GUILESS_MAIN(TestProgramFolders)
#include "TestProgramFolders.moc"
