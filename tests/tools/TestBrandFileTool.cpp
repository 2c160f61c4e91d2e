// vantorel-brandfile run as a separate process: round trips, exit codes, messages, and that no
// partial or unauthenticated file is ever left behind.

#include "BuildConfig.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <random>

Q_DECLARE_METATYPE(std::optional<qsizetype>)

namespace {

struct ToolRun {
    int ExitCode = -1;
    QByteArray Output;
    QByteArray Errors;
};

ToolRun RunTool(const QStringList& Arguments)
{
    QProcess process;
    process.start(QStringLiteral(BRANDFILE_TOOL), Arguments);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) return {};
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

QByteArray PatternBytes(qsizetype Length, unsigned Seed)
{
    std::mt19937 random(Seed);
    QByteArray bytes(Length, Qt::Uninitialized);
    for (char& byte : bytes) byte = static_cast<char>(random());
    return bytes;
}

bool IsOneLine(const QByteArray& Text) { return !Text.isEmpty() && Text.endsWith('\n') && Text.count('\n') == 1; }

} // namespace

class TestBrandFileTool : public QObject {
    Q_OBJECT

private slots:
    void init();

    void roundTripWithPasswordFile_data();
    void roundTripWithPasswordFile();
    void defaultPasswordIsTheBuildPassword();
    void passwordKeepsNulBytes();
    void emptyPasswordFile();
    void rejectedContainer_data();
    void rejectedContainer();
    void usageErrors_data();
    void usageErrors();
    void fileErrors_data();
    void fileErrors();
    void failedEncryptionLeavesNoContainer();
    void help();

private:
    QString Path(const QString& Name) const { return FFolder->filePath(Name); }
    QString PasswordFile(const QByteArray& Content);
    QStringList FilesInFolder() const { return QDir(FFolder->path()).entryList(QDir::Files | QDir::Hidden); }

    std::unique_ptr<QTemporaryDir> FFolder;
};

void TestBrandFileTool::init() { FFolder = std::make_unique<QTemporaryDir>(); }

QString TestBrandFileTool::PasswordFile(const QByteArray& Content)
{
    const QString path = Path("password.txt");
    WriteBytesOrFail(path, Content);
    return path;
}

void TestBrandFileTool::roundTripWithPasswordFile_data()
{
    QTest::addColumn<QByteArray>("passwordFile");
    QTest::addColumn<int>("overhead"); // salt + verifier + code of the mode the password selects
    QTest::newRow("AES-128, LF") << QByteArray("publisher7\nsecond line is ignored\n") << 20;
    QTest::newRow("AES-192, CR LF") << QByteArray(40, 'm') + "\r\n" << 24;
    QTest::newRow("AES-256, no line end") << QByteArray(100, 'L') << 28;
}

void TestBrandFileTool::roundTripWithPasswordFile()
{
    QFETCH(QByteArray, passwordFile);
    QFETCH(int, overhead);
    const QByteArray plain = PatternBytes(300000, 3);
    QVERIFY(WriteBytes(Path("plain.sim"), plain));
    const QString password = PasswordFile(passwordFile);

    const ToolRun encrypt = RunTool({"--password-file", password, "encrypt", Path("plain.sim"), Path("brand.dat")});
    QCOMPARE(encrypt.ExitCode, 0);
    QVERIFY(encrypt.Errors.isEmpty());
    QCOMPARE(QFileInfo(Path("brand.dat")).size(), plain.size() + overhead);

    QCOMPARE(RunTool({"verify", "--password-file", password, Path("brand.dat")}).ExitCode, 0);
    QCOMPARE(RunTool({"decrypt", Path("brand.dat"), Path("back.sim"), "--password-file=" + password}).ExitCode, 0);
    QCOMPARE(ReadBytes(Path("back.sim")), plain);
    QCOMPARE(FilesInFolder(), (QStringList{"back.sim", "brand.dat", "password.txt", "plain.sim"}));
}

void TestBrandFileTool::defaultPasswordIsTheBuildPassword()
{
    const QByteArray plain = "[Brand]\r\nName=Sample\r\n";
    QVERIFY(WriteBytes(Path("plain.sim"), plain));
    QCOMPARE(RunTool({"encrypt", Path("plain.sim"), Path("brand.dat")}).ExitCode, 0);
    QCOMPARE(QFileInfo(Path("brand.dat")).size(), plain.size() + 20);

    const QString buildPassword = PasswordFile(QByteArray(BuildConfig::ContainerPassword) + "\n");
    QCOMPARE(RunTool({"--password-file", buildPassword, "decrypt", Path("brand.dat"), Path("back.sim")}).ExitCode, 0);
    QCOMPARE(ReadBytes(Path("back.sim")), plain);
}

void TestBrandFileTool::passwordKeepsNulBytes()
{
    // Cutting the password at a NUL byte would quietly make it shorter and weaker.
    QVERIFY(WriteBytes(Path("plain.sim"), "settings"));
    const QString withNul = PasswordFile(QByteArray("ab\0cd\rrest", 10));
    QCOMPARE(RunTool({"--password-file", withNul, "encrypt", Path("plain.sim"), Path("brand.dat")}).ExitCode, 0);
    QCOMPARE(RunTool({"--password-file", withNul, "verify", Path("brand.dat")}).ExitCode, 0);
    QVERIFY(WriteBytes(Path("short.txt"), "ab"));
    QCOMPARE(RunTool({"--password-file", Path("short.txt"), "verify", Path("brand.dat")}).ExitCode, 1);
}

void TestBrandFileTool::emptyPasswordFile()
{
    const QByteArray plain = "settings";
    QVERIFY(WriteBytes(Path("plain.sim"), plain));
    const QString empty = PasswordFile({});
    QCOMPARE(RunTool({"--password-file", empty, "encrypt", Path("plain.sim"), Path("brand.dat")}).ExitCode, 0);
    QCOMPARE(QFileInfo(Path("brand.dat")).size(), plain.size() + 20);
    QCOMPARE(RunTool({"--password-file", empty, "decrypt", Path("brand.dat"), Path("back.sim")}).ExitCode, 0);
    QCOMPARE(ReadBytes(Path("back.sim")), plain);
    QCOMPARE(RunTool({"verify", Path("brand.dat")}).ExitCode, 1); // the build's password is not empty
}

void TestBrandFileTool::rejectedContainer_data()
{
    QTest::addColumn<QByteArray>("readerPassword");
    QTest::addColumn<std::optional<qsizetype>>("flipAt"); // byte damaged; < 0 counts from the end
    QTest::addColumn<qsizetype>("cutOff");                // bytes removed from the end
    const std::optional<qsizetype> noFlip;
    QTest::newRow("wrong password") << QByteArray("publisher8") << noFlip << qsizetype(0);
    QTest::newRow("password of another mode") << QByteArray(40, 'p') << noFlip << qsizetype(0);
    QTest::newRow("flipped ciphertext byte")
        << QByteArray("publisher7") << std::optional<qsizetype>(5000) << qsizetype(0);
    QTest::newRow("flipped authentication code")
        << QByteArray("publisher7") << std::optional<qsizetype>(-1) << qsizetype(0);
    QTest::newRow("cut short") << QByteArray("publisher7") << noFlip << qsizetype(3);
}

// Exit code 1, one line on stderr without the password, and no plain file afterwards.
void TestBrandFileTool::rejectedContainer()
{
    QFETCH(QByteArray, readerPassword);
    QFETCH(std::optional<qsizetype>, flipAt);
    QFETCH(qsizetype, cutOff);
    QVERIFY(WriteBytes(Path("plain.sim"), PatternBytes(10000, 5)));
    QCOMPARE(RunTool({"--password-file", PasswordFile("publisher7"), "encrypt", Path("plain.sim"), Path("brand.dat")})
                 .ExitCode,
             0);
    QByteArray container = ReadBytes(Path("brand.dat"));
    if (flipAt) FlipByte(container, *flipAt);
    container.chop(cutOff);
    QVERIFY(WriteBytes(Path("brand.dat"), container));
    QFile::remove(Path("plain.sim"));
    const QString password = PasswordFile(readerPassword);

    for (const QStringList& command :
         {QStringList{"decrypt", Path("brand.dat"), Path("out.sim")}, QStringList{"verify", Path("brand.dat")}}) {
        const ToolRun run = RunTool(QStringList{"--password-file", password} + command);
        QCOMPARE(run.ExitCode, 1);
        QVERIFY2(IsOneLine(run.Errors), run.Errors.constData());
        QVERIFY(!run.Errors.contains(readerPassword));
        QVERIFY(run.Output.isEmpty());
        QCOMPARE(FilesInFolder(), (QStringList{"brand.dat", "password.txt"}));
    }

    // An older plain file is gone too, so it is never taken for the container's content.
    QVERIFY(WriteBytes(Path("out.sim"), "older"));
    QCOMPARE(RunTool({"--password-file", password, "decrypt", Path("brand.dat"), Path("out.sim")}).ExitCode, 1);
    QVERIFY(!QFileInfo::exists(Path("out.sim")));
}

void TestBrandFileTool::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("nothing") << QStringList{};
    QTest::newRow("unknown command") << QStringList{"shred", "a"};
    QTest::newRow("encrypt without container") << QStringList{"encrypt", "a"};
    QTest::newRow("decrypt with three files") << QStringList{"decrypt", "a", "b", "c"};
    QTest::newRow("verify without container") << QStringList{"verify"};
    QTest::newRow("unknown option") << QStringList{"--password", "x", "verify", "a"};
    QTest::newRow("password file not named") << QStringList{"verify", "a", "--password-file"};
}

void TestBrandFileTool::usageErrors()
{
    QFETCH(QStringList, arguments);
    const ToolRun run = RunTool(arguments);
    QCOMPARE(run.ExitCode, 2);
    QVERIFY2(IsOneLine(run.Errors), run.Errors.constData());
}

void TestBrandFileTool::fileErrors_data()
{
    QTest::addColumn<QStringList>("arguments"); // "%1" stands for the test folder
    QTest::addColumn<QString>("absent");        // a file that must not exist afterwards
    QTest::newRow("plain file missing") << QStringList{"encrypt", "%1/missing.sim", "%1/brand.dat"} << "brand.dat";
    QTest::newRow("container missing") << QStringList{"decrypt", "%1/missing.dat", "%1/out.sim"} << "out.sim";
    QTest::newRow("container missing for verify") << QStringList{"verify", "%1/missing.dat"} << "";
    QTest::newRow("password file missing")
        << QStringList{"--password-file", "%1/missing.txt", "verify", "%1/present.dat"} << "";
    QTest::newRow("decrypt onto its own container")
        << QStringList{"--password-file", "%1/long.txt", "decrypt", "%1/present.dat", "%1/present.dat"} << "";
    QTest::newRow("container folder missing") << QStringList{"encrypt", "%1/present.dat", "%1/no/brand.dat"} << "";
    QTest::newRow("password longer than 128 bytes")
        << QStringList{"--password-file", "%1/long.txt", "encrypt", "%1/present.dat", "%1/brand.dat"} << "brand.dat";
}

void TestBrandFileTool::fileErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, absent);
    QVERIFY(WriteBytes(Path("present.dat"), "some bytes"));
    QVERIFY(WriteBytes(Path("long.txt"), QByteArray(129, 'x')));
    for (QString& argument : arguments) argument.replace("%1", FFolder->path());

    const ToolRun run = RunTool(arguments);
    QCOMPARE(run.ExitCode, 2);
    QVERIFY2(IsOneLine(run.Errors), run.Errors.constData());
    QVERIFY(!run.Errors.contains(QByteArray(129, 'x')));
    if (!absent.isEmpty()) QVERIFY(!QFileInfo::exists(Path(absent)));
    QCOMPARE(FilesInFolder(), (QStringList{"long.txt", "present.dat"}));
}

void TestBrandFileTool::failedEncryptionLeavesNoContainer()
{
    QVERIFY(WriteBytes(Path("plain.sim"), "new settings"));
    QVERIFY(WriteBytes(Path("brand.dat"), "old container"));
    const ToolRun run = RunTool(
        {"--password-file", PasswordFile(QByteArray(200, 'y')), "encrypt", Path("plain.sim"), Path("brand.dat")});
    QCOMPARE(run.ExitCode, 2);
    QVERIFY(IsOneLine(run.Errors));
    QCOMPARE(ReadBytes(Path("brand.dat")), QByteArray("old container"));
    QCOMPARE(FilesInFolder(), (QStringList{"brand.dat", "password.txt", "plain.sim"}));
}

void TestBrandFileTool::help()
{
    const ToolRun run = RunTool({"--help"});
    QCOMPARE(run.ExitCode, 0);
    QVERIFY(run.Errors.isEmpty());
    for (const char* topic :
         {"encrypt PLAIN CONTAINER", "decrypt CONTAINER PLAIN", "verify CONTAINER", "--password-file FILE",
          "empty FILE", "AES-128", "AES-256", "Exit status", "  1  ", "  2  "})
        QVERIFY2(run.Output.contains(topic), topic);
    QVERIFY(!run.Output.contains(BuildConfig::ContainerPassword));
}

QTEST_GUILESS_MAIN(TestBrandFileTool)
#include "TestBrandFileTool.moc"
