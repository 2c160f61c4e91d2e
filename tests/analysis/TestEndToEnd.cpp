// The real program under Xvfb, driven by clicks at the fixed places of its controls: import two
// keywords, select them, analyse with the search traffic sent through a proxy that is our loopback
// server, then export. Skipped where Xvfb or xdotool is missing.
#include "AnalysisRig.h"
#include "BuildConfig.h"
#include "TestFiles.h"
#include "TestSelection.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <optional>

namespace {

// Fixed places of the main page's controls, inside the window: the command bar lies below the
// top bar (43) and the banner bar (65); the selection bar sits above the link bar and the status bar.
const QPoint ImportItemsButton(157, 43 + 65 + 17);
const QPoint AnalyzeButton(257, 43 + 65 + 17);
const QPoint ExportButton(457, 43 + 65 + 17);
const QPoint SelectAllButton(55, 591 - 17 - 36 - 37 + 18);

// Runs a tool to its end while this thread's event loop (and so the loopback server) keeps going;
// its output, or nothing when it did not end in time or ended with an error.
std::optional<QByteArray> RunTool(const QString& Program, const QStringList& Arguments,
                                  const QProcessEnvironment& Environment, int TimeoutMs = 20000)
{
    QProcess tool;
    tool.setProcessEnvironment(Environment);
    tool.start(Program, Arguments);
    QElapsedTimer clock;
    clock.start();
    while (tool.state() != QProcess::NotRunning && clock.elapsed() < TimeoutMs) QTest::qWait(10);
    if (tool.state() != QProcess::NotRunning) {
        tool.kill();
        tool.waitForFinished();
        return std::nullopt;
    }
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) return std::nullopt;
    return tool.readAllStandardOutput().trimmed();
}

} // namespace

class TestAnalysisEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void analyseInRealWindow();

private:
    [[nodiscard]] bool Click(const QByteArray& Window, QPoint At);
    QByteArray WaitForWindow(const QString& Title);
    [[nodiscard]] bool WaitForWindowGone(const QString& Title, int TimeoutMs = 20000);
    [[nodiscard]] bool TypeIntoWindow(const QByteArray& Window, const QString& Text);

    QProcessEnvironment FDisplayEnvironment;
};

// Whether xdotool carried out the click.
bool TestAnalysisEndToEnd::Click(const QByteArray& Window, QPoint At)
{
    const bool clicked = RunTool("xdotool",
                                 {"mousemove", "--window", QString::fromLatin1(Window), QString::number(At.x()),
                                  QString::number(At.y()), "click", "1"},
                                 FDisplayEnvironment)
                             .has_value();
    QTest::qWait(300);
    return clicked;
}

QByteArray TestAnalysisEndToEnd::WaitForWindow(const QString& Title)
{
    const std::optional<QByteArray> ids =
        RunTool("xdotool", {"search", "--sync", "--onlyvisible", "--name", Title}, FDisplayEnvironment);
    return ids ? ids->split('\n').value(0) : QByteArray();
}

// Whether no visible window has that title any more within the time: on a loaded machine the
// program may take seconds to close a dialog and act on it, and a click before that is lost.
bool TestAnalysisEndToEnd::WaitForWindowGone(const QString& Title, int TimeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < TimeoutMs) {
        // xdotool search fails when it finds nothing.
        if (!RunTool("xdotool", {"search", "--onlyvisible", "--name", Title}, FDisplayEnvironment)) return true;
        QTest::qWait(100);
    }
    return false;
}

// Whether xdotool focused the window, typed the text and pressed Return.
bool TestAnalysisEndToEnd::TypeIntoWindow(const QByteArray& Window, const QString& Text)
{
    const bool typed =
        RunTool("xdotool", {"windowfocus", "--sync", QString::fromLatin1(Window)}, FDisplayEnvironment) &&
        RunTool("xdotool", {"type", "--delay", "5", Text}, FDisplayEnvironment) &&
        RunTool("xdotool", {"key", "Return"}, FDisplayEnvironment);
    QTest::qWait(500);
    return typed;
}

void TestAnalysisEndToEnd::analyseInRealWindow()
{
    if (QStandardPaths::findExecutable("Xvfb").isEmpty() || QStandardPaths::findExecutable("xdotool").isEmpty())
        QSKIP("Xvfb and xdotool are needed to drive the real window");

    LoopbackHttpServer proxy;
    proxy.SetHandler([](const LoopbackHttpServer::RawRequest& Request) {
        if (Request.Target.contains("/search?") || Request.Target.contains("/sponsoredlinks?"))
            return LoopbackHttpServer::Response::Ok(TestDataFile("classic_results.html"));
        return LoopbackHttpServer::Response::Error(404); // news and update checks find nothing
    });

    // The program keeps its files beside itself, so it runs from a copy in a fresh folder.
    QTemporaryDir folder;
    const QString program = folder.filePath("vantorel");
    QVERIFY(QFile::copy(QStringLiteral(VANTOREL_EXE), program));
    const QString keywordFile = folder.filePath("keywords.txt");
    QVERIFY(WriteBytes(keywordFile, "red shoes\r\nblue \"suede\" shoes\r\n"));

    int display = 91;
    while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display)) ||
           QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(display)))
        ++display;
    QProcess xvfb;
    xvfb.start("Xvfb", {QStringLiteral(":%1").arg(display), "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display)), 10000);

    FDisplayEnvironment = QProcessEnvironment::systemEnvironment();
    FDisplayEnvironment.insert("DISPLAY", QStringLiteral(":%1").arg(display));
    QProcessEnvironment programEnvironment = FDisplayEnvironment;
    programEnvironment.insert("QT_QPA_PLATFORM", "xcb");
    programEnvironment.insert("http_proxy", QStringLiteral("http://127.0.0.1:%1").arg(proxy.Port()));
    // The unnamed project the keywords start goes to a per-user folder of the test's own.
    programEnvironment.insert("XDG_DATA_HOME", folder.filePath("data"));
    programEnvironment.remove("no_proxy");
    programEnvironment.remove("NO_PROXY");
    QProcess vantorel;
    vantorel.setProcessEnvironment(programEnvironment);
    vantorel.start(program, {});
    QVERIFY(vantorel.waitForStarted());

    const QByteArray window = WaitForWindow("^Vantorel");
    QVERIFY(!window.isEmpty());
    QTest::qWait(500);

    QVERIFY(Click(window, ImportItemsButton));
    const QByteArray openDialog = WaitForWindow("^Open file$");
    QVERIFY(!openDialog.isEmpty());
    QVERIFY(TypeIntoWindow(openDialog, keywordFile));
    QVERIFY(WaitForWindowGone("^Open file$"));
    QTest::qWait(1000); // the rows read and the project they start made
    QVERIFY(Click(window, SelectAllButton));
    QVERIFY(Click(window, AnalyzeButton));

    const QByteArray host = BuildConfig::SearchHost;
    auto searchRequests = [&] {
        QByteArrayList targets;
        for (const auto& request : proxy.Requests())
            if (request.Target.contains("/search?") || request.Target.contains("/sponsoredlinks?"))
                targets.append(request.Target);
        return targets;
    };
    QTRY_COMPARE_WITH_TIMEOUT(searchRequests().size(), 12, 30000);
    QTest::qWait(500);
    // Sent to the proxy, so the request lines carry the whole address.
    QCOMPARE(searchRequests()[0], "http://" + host + "/search?q=red+shoes");
    QCOMPARE(searchRequests()[6], "http://" + host + "/search?q=blue+%22suede%22+shoes");
    QCOMPARE(searchRequests()[11],
             "http://" + host + "/sponsoredlinks?hl=en&q=blue+%22suede%22+shoes&btnG=Search+Sponsored+Links");

    const QString screenshot = qEnvironmentVariable("VANTOREL_E2E_SCREENSHOT");
    if (!screenshot.isEmpty())
        RunTool("import", {"-display", QStringLiteral(":%1").arg(display), "-window", "root", screenshot},
                FDisplayEnvironment);

    QVERIFY(Click(window, ExportButton));
    const QByteArray saveDialog = WaitForWindow("^Export selected data$");
    QVERIFY(!saveDialog.isEmpty());
    const QString csvFile = folder.filePath("export.csv");
    QVERIFY(TypeIntoWindow(saveDialog, csvFile));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(csvFile), 10000);
    const QByteArray exported = ReadBytes(csvFile);
    // Both keywords, every column quoted, the page's figure in each search column and its plain
    // form in the ads column.
    const QByteArray counts = "\"1,230\",\"1,230\",\"1,230\",\"1,230\",\"1,230\",\"1230\"\r\n";
    const QByteArray expected = "\"Keyword\",\"Total Results\",\"InUrl Results\",\"InAnchor Results\","
                                "\"InTitle Results\",\"AllInTitle Results\",\"Google Ads Results\"\r\n"
                                "\"red shoes\"," +
                                counts + "\"blue \"\"suede\"\" shoes\"," + counts;
    QCOMPARE(exported, expected);
    // No page file is left beside the program.
    QCOMPARE(QDir(folder.path()).entryList({"test*.html"}, QDir::Files), QStringList());

    vantorel.kill();
    vantorel.waitForFinished();
    xvfb.terminate();
    xvfb.waitForFinished();
}

int RunAnalysisEndToEndTests(int Argc, char** Argv)
{
    TestAnalysisEndToEnd tests;
    return RunIfSelected(tests, Argc, Argv);
}

#include "TestEndToEnd.moc"
