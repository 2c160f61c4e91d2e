// Not a test: shows the news window with a few items and the message balloon, and saves pictures
// of them (widget grabs, plus the whole screen through ImageMagick's import when it is available)
// into the folder given as the first argument. Run it under Xvfb.
#include "LoopbackHttpServer.h"
#include "app/FMain.h"
#include "publisher/FNews.h"
#include "publisher/MessageHint.h"
#include "util/HttpClient.h"
#include "util/UUtils.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Shows three windows one after another and photographs each: a TfrmNews filled from in-memory
// records, a TMessageHint over a bare widget, and a TfrmMain. Each is shown, left running for some
// hundred milliseconds by QTest::qWait so it can paint, and only then captured. The news window
// reaches the loopback server through a THttpClient, and the server's handler gives the same page
// whatever is asked. Server and client are declared before that window, so they are destroyed
// after it.
const QByteArray Sep("\xAF", 1);

void SaveScreen(const QString& Path)
{
    // An empty path means that import is not on the PATH, and the picture is then skipped.
    // QProcess::execute blocks until import ends, so the window is still up while it is captured;
    // its exit code is ignored.
    const QString import = QStandardPaths::findExecutable(QStringLiteral("import"));
    if (!import.isEmpty()) QProcess::execute(import, {QStringLiteral("-window"), QStringLiteral("root"), Path});
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();

    LoopbackHttpServer server;
    server.SetHandler([](const LoopbackHttpServer::RawRequest&) {
        // The $25 is a hex escape for the percent sign, so the offer should read "25% off". The
        // separate OK piece at the end marks the answer as a success.
        return LoopbackHttpServer::Response::Ok(
            "<h2>Version 2.1 is on its way</h2><p>The next release brings faster analysis and a "
            "new export. Read more on <a href=\"https://example.com/news\">our site</a>.</p>"
            "<p>Special offer: 25$25 off until Friday.</p>" +
            Sep + "OK");
    });
    THttpClient client;
    TfrmNews::TNewsContext context;
    context.Connection.Client = &client;
    context.Connection.Account.BranderType = "Master";
    context.Connection.Account.MasterPublID = "pub";
    context.Connection.Account.MasterNewsBaseURL = server.Url("/news/");
    const QByteArrayList records = {"31^Version 2.1 is on its way^2024-05-14",
                                    "30^Spring webinar recordings^2024-04-02",
                                    "29^New keyword import formats^2024-02-20", "28^Welcome to Vantorel^2023-12-01"};
    TfrmNews news(records, context);
    news.show();
    QTest::qWait(300);
    const QTreeWidgetItem* first = news.lvwItems->topLevelItem(0);
    // The click goes to the viewport because item views take mouse events there and visualItemRect
    // is in viewport coordinates.
    QTest::mouseClick(news.lvwItems->viewport(), Qt::LeftButton, {}, news.lvwItems->visualItemRect(first).center());
    QTest::qWait(300);
    news.grab().save(folder + QStringLiteral("/news-window.png"));
    SaveScreen(folder + QStringLiteral("/news-screen.png"));
    news.close();

    QWidget main;
    main.setWindowTitle(QStringLiteral("Vantorel 2.0"));
    main.resize(500, 200);
    auto* button = new QToolButton(&main);
    button->setText(QStringLiteral("News"));
    button->setGeometry(420, 5, 41, 34);
    main.move(300, 200);
    main.show();
    QTest::qWait(300);
    TMessageHint hint(&main);
    const QRect r = button->geometry();
    // The balloon points at the button's centre: 420 + 41 / 2 = 440 and 5 + 34 / 2 = 22 inside the
    // widget, then mapped to the screen.
    hint.ShowMessage(QStringLiteral("You've Got A Message!\r\nVersion 2.1 is on its way"),
                     main.mapToGlobal(QPoint(r.left() + r.width() / 2, r.top() + r.height() / 2)));
    QTest::qWait(300);
    hint.grab().save(folder + QStringLiteral("/balloon.png"));
    SaveScreen(folder + QStringLiteral("/balloon-screen.png"));
    hint.HideMessage();
    main.close();

    // The real main window, without a brand file, with the balloon at its News button.
    QTemporaryDir programFolder;
    // Must come before TfrmMain is constructed, so that the window starts with the empty folder as
    // its program folder.
    SetExecutableFolder(programFolder.path());
    TfrmMain window;
    window.show();
    QTest::qWait(500);
    window.ShowMessageHint(QStringLiteral("You've Got A Message!\r\nVersion 2.1 is on its way"));
    QTest::qWait(300);
    SaveScreen(folder + QStringLiteral("/main-balloon-screen.png"));
    return 0;
}
