// Where the program keeps the files it writes: beside itself when it may write there (the portable
// layout), in the per-user data folder when it may not (an installed copy).

#include "TestFiles.h"
#include "keywords/DelaySettings.h"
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
    QCOMPARE(read.Values, (DelayValues{5, 60}));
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

QTEST_GUILESS_MAIN(TestProgramFolders)
#include "TestProgramFolders.moc"
