// The main window dressed from dbsettings.dat: caption, buttons, welcome page, banner, links, skin
// and icon, the brand's click-throughs, and brand files that are damaged or odd.

#include "BrandTestSupport.h"
#include "OfflineUpdates.h"
#include "RandomBytes.h"
#include "TaggedText.h"
#include "app/FMain.h"
#include "app/LinkLabel.h"
#include "branding/BrandPresentation.h"
#include "util/MessageBox.h"
#include "util/SafeHtmlView.h"
#include "util/UUtils.h"

#include <QApplication>
#include <QBuffer>
#include <QFrame>
#include <QIcon>
#include <QImage>
#include <QImageWriter>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>

#include <memory>

Q_DECLARE_METATYPE(std::optional<qsizetype>)

namespace {

QByteArray PictureBytes(const char* Format, QSize Size = {60, 24})
{
    QImage image(Size, QImage::Format_RGB32);
    image.fill(QColor(30, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, Format);
    if (!writer.write(image)) qFatal("cannot write a %s fixture", Format);
    return bytes;
}

QByteArray GifFixture() { return ReadBytes(BrandTestDataPath(QStringLiteral("two-frames.gif"))); } // 40 x 20

// A PNG header that claims a picture far larger than any reader should allocate.
QByteArray HugeDimensionPng()
{
    QByteArray png = PictureBytes("PNG", {8, 8});
    // Width and height sit right after the IHDR chunk type, at offset 16.
    const char huge[8] = {0, 1, char(0x86), char(0xA0), 0, 1, char(0x86), char(0xA0)}; // 100000 x 100000
    png.replace(16, 8, QByteArray(huge, 8));
    return png;
}

} // namespace

class TestBrandWindow : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> FDir;
    QString FFolder;

    // Builds the window over the test folder; the startup timer is stopped so nothing goes online.
    std::unique_ptr<TfrmMain> OpenWindow()
    {
        auto window = std::make_unique<TfrmMain>();
        window->Timer1->stop();
        return window;
    }

    void WriteFile(const QString& Name, const QByteArray& Data) { QVERIFY(WriteBytes(FFolder + Name, Data)); }

    static QStringList NoMessages()
    {
        QStringList texts;
        for (const TShownMessage& message : TMessageBox::TakeShownMessages()) texts.append(message.Text);
        return texts;
    }

private slots:
    void init()
    {
        KeepUpdateChecksLocal();
        FDir = std::make_unique<QTemporaryDir>();
        QVERIFY(FDir->isValid());
        FFolder = FDir->path() + QLatin1Char('/');
        SetExecutableFolder(FFolder);
        TMessageBox::SetScripted(true);
        TMessageBox::TakeShownMessages();
        QApplication::setWindowIcon(QIcon());
    }
    void cleanup()
    {
        QCOMPARE(NoMessages(), QStringList());
        QVERIFY2(!QFile::exists(PlainCopyPath(FFolder)), "dbsettings.sim was left behind");
        SetBrandRandomIndex({});
        FDir.reset();
    }

    void designedStateWithoutBrandFile()
    {
        const auto window = OpenWindow();
        QCOMPARE(window->windowTitle(), QStringLiteral("Vantorel"));
        QVERIFY(!window->findChild<QToolButton*>("btnNews")->isHidden());
        QCOMPARE(window->findChild<QPushButton*>("btnMakeMoney")->text(), QStringLiteral("Make Money"));
        QVERIFY(!window->findChild<QFrame*>("panBanner")->isHidden());
        QCOMPARE(window->findChild<QFrame*>("panBanner")->height(), 65);
        QVERIFY(!window->findChild<QWidget*>("panLinks")->isHidden());
        QCOMPARE(window->findChild<TLinkLabel*>("lblLink1URL")->text(), QStringLiteral("Google"));
        QCOMPARE(window->findChild<TLinkLabel*>("lblLink2URL")->text(), QStringLiteral("Google"));
        QCOMPARE(qApp->styleSheet(), TfrmMain::BuiltInStyleSheet());
    }

    // The example brand with both of its banners in place; the draws pick every choice.
    void exampleBrand_data()
    {
        QTest::addColumn<int>("draw"); // the answer to every draw
        QTest::addColumn<bool>("animated");
        QTest::addColumn<int>("pictureHeight");
        QTest::newRow("first welcome page, GIF banner, first links") << 0 << true << 20;
        QTest::newRow("second welcome page, JPEG banner, second links") << 1 << false << 24;
    }
    void exampleBrand()
    {
        QFETCH(int, draw);
        QFETCH(bool, animated);
        QFETCH(int, pictureHeight);
        SetBrandRandomIndex([draw](int Bound) { return qMin(draw, Bound - 1); });
        QVERIFY(WriteBrandFile(FFolder, ExampleBrandText()));
        WriteFile("banner1.dat", GifFixture());
        WriteFile("banner2.dat", PictureBytes("JPEG"));
        const QStringList filesBefore = QDir(FFolder).entryList(QDir::Files);

        const auto window = OpenWindow();
        const TBrandSettings& s = window->BrandSettings;
        QCOMPARE(window->windowTitle(), QStringLiteral("Keyword Lantern v2.0"));
        QVERIFY(!window->findChild<QToolButton*>("btnNews")->isHidden()); // Master with its id and news server
        QCOMPARE(window->findChild<QPushButton*>("btnMakeMoney")->text(), QStringLiteral("Earn With Us"));
        QCOMPARE(s.WelcomePage, draw == 0 ? s.WelcomeList[0] : s.WelcomeList[1]);
        QCOMPARE(s.BannerImageName, QByteArray(draw == 0 ? "lantern.gif" : "lantern.jpg"));
        QCOMPARE(s.BannerURL,
                 QByteArray(draw == 0 ? "https://example.com/banner-one" : "https://example.com/banner-two"));

        QVERIFY(!window->findChild<QFrame*>("panBanner")->isHidden());
        QCOMPARE(window->findChild<QLabel*>("gifBanner")->isHidden(), !animated);
        QCOMPARE(window->findChild<QLabel*>("imgBanner")->isHidden(), animated);
        QLabel* shown = animated ? window->findChild<QLabel*>("gifBanner") : window->findChild<QLabel*>("imgBanner");
        QCOMPARE(shown->height(), pictureHeight);
        QCOMPARE(window->findChild<QFrame*>("panBanner")->height(), pictureHeight + 10);
        QCOMPARE(window->findChild<QLabel*>("imgBanner")->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(window->findChild<QLabel*>("gifBanner")->cursor().shape(), Qt::PointingHandCursor);

        QVERIFY(!window->findChild<QWidget*>("panLinks")->isHidden());
        const QString first = draw == 0 ? "Example Home" : "Keyword Guide";
        const QString second = draw == 0 ? "Keyword Guide" : "Support Forum";
        QCOMPARE(window->findChild<TLinkLabel*>("lblLink1URL")->text(), first);
        QCOMPARE(window->findChild<TLinkLabel*>("lblLink2URL")->text(), second);
        QCOMPARE(window->findChild<TLinkLabel*>("lblLink1URL")->Url, s.Link1URL);
        QCOMPARE(window->findChild<TLinkLabel*>("lblLink2URL")->Url, s.Link2URL);

        // The banner files keep their numbered names; nothing else appears in the folder.
        QCOMPARE(QDir(FFolder).entryList(QDir::Files), filesBefore);
    }

    void windowTexts_data()
    {
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("news");
        QTest::addColumn<QString>("makeMoney");

        const QByteArray master = Tagged("MasterNewsBaseURL", "http://n/") + Tagged("MasterPublID", "7");
        QTest::newRow("name and Free brander")
            << Tagged("ApplicationName", "Lantern Pro") + Tagged("BranderType", "Free") + master
            << QStringLiteral("Lantern Pro v2.0") << true << QStringLiteral("Make Money");
        QTest::newRow("master in lower case") << Tagged("ApplicationName", "X") + Tagged("BranderType", "master") +
                                                     master + Tagged("MakeMoneyButton", "Cash")
                                              << QStringLiteral("X v2.0") << false << QStringLiteral("Cash");
        QTest::newRow("Gold without its values") << Tagged("BranderType", "Gold") + master << QStringLiteral(" v2.0")
                                                 << false << QStringLiteral("Make Money");
    }
    void windowTexts()
    {
        QFETCH(QByteArray, plain);
        QVERIFY(WriteBrandFile(FFolder, plain));
        const auto window = OpenWindow();
        QTEST(window->windowTitle(), "caption");
        QTEST(!window->findChild<QToolButton*>("btnNews")->isHidden(), "news");
        QTEST(window->findChild<QPushButton*>("btnMakeMoney")->text(), "makeMoney");
    }

    // One banner entry and what stands in banner1.dat.
    void banner_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QByteArray>("file"); // content of banner1.dat; a null array: no file
        QTest::addColumn<QString>("shows");   // "gif", "img" or "none"
        QTest::addColumn<int>("height");      // of the picture
        QTest::addColumn<bool>("hand");

        const QByteArray gif = GifFixture();
        const QByteArray jpeg = PictureBytes("JPEG");
        QTest::newRow("GIF with upper-case extension") << QByteArray("AD.GIF^http://ad/") << gif << "gif" << 20 << true;
        QTest::newRow("JPEG") << QByteArray("ad.jpg^http://ad/") << jpeg << "img" << 24 << true;
        QTest::newRow("JPEG, .jpeg in capitals") << QByteArray("ad.JPEG^http://ad/") << jpeg << "img" << 24 << true;
        QTest::newRow("PNG") << QByteArray("ad.png^http://ad/") << PictureBytes("PNG", {30, 15}) << "img" << 15 << true;
        QTest::newRow("BMP") << QByteArray("ad.bmp^http://ad/") << PictureBytes("BMP", {30, 11}) << "img" << 11 << true;
        QTest::newRow("path in the name is cut off")
            << QByteArray("..\\..\\C:\\Windows/ad.jpg^http://ad/") << jpeg << "img" << 24 << true;
        QTest::newRow("no address: no hand cursor") << QByteArray("ad.jpg^") << jpeg << "img" << 24 << false;
        QTest::newRow("one field only") << QByteArray("ad.jpg") << jpeg << "img" << 24 << false;
        QTest::newRow("missing file, address still sets the cursor")
            << QByteArray("ad.gif^http://ad/") << QByteArray() << "none" << 0 << true;
        QTest::newRow("empty file") << QByteArray("ad.jpg^http://ad/") << QByteArray("") << "none" << 0 << true;
        QTest::newRow("empty GIF file") << QByteArray("ad.gif^http://ad/") << QByteArray("") << "none" << 0 << true;
        QTest::newRow("not a picture") << QByteArray("ad.jpg^http://ad/") << QByteArray("hello, world\r\n") << "none"
                                       << 0 << true;
        QTest::newRow("text named GIF") << QByteArray("ad.gif^http://ad/") << QByteArray("GIF? no.") << "none" << 0
                                        << true;
        QTest::newRow("GIF named JPEG: the extension decides") << QByteArray("ad.jpg^u") << gif << "none" << 0 << true;
        QTest::newRow("no extension") << QByteArray("ad^http://ad/") << jpeg << "none" << 0 << true;
        QTest::newRow("unknown extension") << QByteArray("ad.wmf^http://ad/") << jpeg << "none" << 0 << true;
        QTest::newRow("truncated GIF") << QByteArray("ad.gif^u") << gif.left(20) << "none" << 0 << true;
        QTest::newRow("header-only JPEG") << QByteArray("ad.jpg^u") << jpeg.left(8) << "none" << 0 << true;
        QTest::newRow("huge random file")
            << QByteArray("ad.jpg^u") << RandomBytes(24 * 1024 * 1024) << "none" << 0 << true;
        QTest::newRow("huge dimensions") << QByteArray("ad.png^u") << HugeDimensionPng() << "none" << 0 << true;
        QTest::newRow("empty entry name") << QByteArray("^http://ad/") << jpeg << "none" << 0 << true;
    }
    void banner()
    {
        QFETCH(QByteArray, entry);
        QFETCH(QByteArray, file);
        QFETCH(QString, shows);
        QFETCH(int, height);
        QFETCH(bool, hand);
        QVERIFY(WriteBrandFile(FFolder, Tagged("Banner1", entry)));
        if (!file.isNull()) WriteFile("banner1.dat", file);

        const auto window = OpenWindow();
        QCOMPARE(window->findChild<QFrame*>("panBanner")->isHidden(), shows == "none");
        if (shows == "gif") {
            QVERIFY(!window->findChild<QLabel*>("gifBanner")->isHidden());
            QVERIFY(window->findChild<QLabel*>("imgBanner")->isHidden());
            QMovie* movie = window->findChild<QLabel*>("gifBanner")->movie();
            QVERIFY(movie);
            QCOMPARE(movie->state(), QMovie::Running);
            QCOMPARE(movie->frameCount(), 2);
            QCOMPARE(window->findChild<QLabel*>("gifBanner")->height(), height);
        } else if (shows == "img") {
            QVERIFY(!window->findChild<QLabel*>("imgBanner")->isHidden());
            QVERIFY(window->findChild<QLabel*>("gifBanner")->isHidden());
            QCOMPARE(window->findChild<QLabel*>("imgBanner")->pixmap().height(), height);
            QCOMPARE(window->findChild<QLabel*>("imgBanner")->height(), height);
        }
        if (shows != "none") QCOMPARE(window->findChild<QFrame*>("panBanner")->height(), height + 10);
        const Qt::CursorShape expected = hand ? Qt::PointingHandCursor : Qt::ArrowCursor;
        QCOMPARE(window->findChild<QLabel*>("imgBanner")->cursor().shape(), expected);
        QCOMPARE(window->findChild<QLabel*>("gifBanner")->cursor().shape(), expected);

        // Only the numbered file; no picture name ever appears, here or elsewhere.
        QStringList expectedFiles{QString(BrandFileName)};
        if (!file.isNull()) expectedFiles.prepend(QStringLiteral("banner1.dat"));
        QCOMPARE(QDir(FFolder).entryList(QDir::Files), expectedFiles);
    }

    // The banner's number follows the drawn entry, whichever it is.
    void bannerFileFollowsTheEntry()
    {
        QVERIFY(WriteBrandFile(FFolder, Tagged("Banner1", "one.jpg^1") + Tagged("Banner2", "two.jpg^2") +
                                            Tagged("Banner3", "three.jpg^3")));
        for (int n = 1; n <= 3; ++n)
            WriteFile(QStringLiteral("banner%1.dat").arg(n), PictureBytes("JPEG", {50, 10 * n}));
        for (int draw = 0; draw < 3; ++draw) {
            SetBrandRandomIndex([draw](int) { return draw; });
            const auto window = OpenWindow();
            QCOMPARE(window->BrandSettings.BannerURL, QByteArray::number(draw + 1));
            QCOMPARE(window->findChild<QLabel*>("imgBanner")->pixmap().height(), 10 * (draw + 1));
        }
    }

    // The main page is not laid out while the welcome page is shown, so a resize there reaches
    // the banner bar only when the main page comes up.
    void bannerCentredAfterResizeOnTheWelcomePage()
    {
        QVERIFY(WriteBrandFile(FFolder, Tagged("Welcome1", "<p>Welcome</p>") + Tagged("Banner1", "ad.jpg^http://ad/")));
        WriteFile("banner1.dat", PictureBytes("JPEG", {200, 40}));
        const auto window = OpenWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QCOMPARE(window->findChild<QStackedWidget*>("pgcPrinc")->currentWidget(),
                 window->findChild<QWidget*>("stsWelcome"));

        window->resize(1200, 700);
        QTRY_COMPARE(window->findChild<QWidget*>("stsWelcome")->width(), 1200);
        QTest::mouseClick(window->findChild<QPushButton*>("bsSkinButton1"), Qt::LeftButton);
        QCOMPARE(window->findChild<QStackedWidget*>("pgcPrinc")->currentWidget(),
                 window->findChild<QWidget*>("stsMain"));
        QTRY_COMPARE(window->findChild<QFrame*>("panBanner")->width(), 1200);
        QCOMPARE(window->findChild<QLabel*>("imgBanner")->geometry(), QRect(500, 5, 200, 40));
        QVERIFY(window->findChild<QLabel*>("gifBanner")->isHidden());
        const QSize hidden = window->findChild<QLabel*>("gifBanner")->size();
        QCOMPARE(window->findChild<QLabel*>("gifBanner")->pos(),
                 QPoint(600 - hidden.width() / 2, 25 - hidden.height() / 2));
    }

    void links_data()
    {
        QTest::addColumn<QByteArrayList>("entries");
        QTest::addColumn<bool>("visible");
        QTest::newRow("none") << QByteArrayList() << false;
        QTest::newRow("one") << QByteArrayList{"Only^http://only/"} << true;
        QTest::newRow("several") << QByteArrayList{"A^http://a/", "B^http://b/", "C^http://c/", "D^http://d/"} << true;
        QTest::newRow("caption without address") << QByteArrayList{"Bare", "B^http://b/"} << true;
        QTest::newRow("empty caption") << QByteArrayList{"^http://a/"} << false;
    }
    void links()
    {
        QFETCH(QByteArrayList, entries);
        QFETCH(bool, visible);
        QByteArray plain;
        for (int n = 0; n < entries.size(); ++n) plain += Tagged("Link" + QByteArray::number(n + 1), entries[n]);
        QVERIFY(WriteBrandFile(FFolder, plain));

        for (int run = 0; run < 5; ++run) {
            const auto window = OpenWindow();
            QCOMPARE(!window->findChild<QWidget*>("panLinks")->isHidden(), visible);
            const TBrandSettings& s = window->BrandSettings;
            QCOMPARE(window->findChild<TLinkLabel*>("lblLink1URL")->text(), BytesToDisplay(s.Link1Caption));
            QCOMPARE(window->findChild<TLinkLabel*>("lblLink1URL")->Url, s.Link1URL);
            QCOMPARE(window->findChild<TLinkLabel*>("lblLink2URL")->text(), BytesToDisplay(s.Link2Caption));
            QCOMPARE(window->findChild<TLinkLabel*>("lblLink2URL")->Url, s.Link2URL);
            if (entries.isEmpty()) {
                QVERIFY(s.Link1Caption.isEmpty());
                continue;
            }
            const QByteArray link1 = s.Link1URL.isEmpty() ? s.Link1Caption : s.Link1Caption + '^' + s.Link1URL;
            QVERIFY(entries.contains(link1));
            if (entries.size() == 1) {
                QVERIFY(s.Link2Caption.isEmpty() && s.Link2URL.isEmpty());
                QCOMPARE(window->findChild<TLinkLabel*>("lblLink2URL")->text(), QString());
            } else {
                const QByteArray link2 = s.Link2URL.isEmpty() ? s.Link2Caption : s.Link2Caption + '^' + s.Link2URL;
                QVERIFY(entries.contains(link2));
                QVERIFY(link1 != link2);
            }
        }
    }

    // A container that does not open gives a window with every brand value empty; saving the news
    // id afterwards leaves the publisher's file as it was.
    void containerThatDoesNotOpen_data()
    {
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<std::optional<qsizetype>>("flipAt"); // byte damaged; < 0 counts from the end
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("brandRead"); // whether the decrypted brand values reach the window
        QTest::newRow("another password")
            << QByteArray("wrongwords") << std::optional<qsizetype>() << QStringLiteral(" v2.0") << false;
        QTest::newRow("damaged in the salt") << QByteArray(BuildConfig::ContainerPassword)
                                             << std::optional<qsizetype>(3) << QStringLiteral(" v2.0") << false;
        // A damaged code is not checked on reading: the decrypted text is used as it is.
        QTest::newRow("damaged authentication code")
            << QByteArray(BuildConfig::ContainerPassword) << std::optional<qsizetype>(-1)
            << QStringLiteral("Keyword Lantern v2.0") << true;
    }
    void containerThatDoesNotOpen()
    {
        QFETCH(QByteArray, password);
        QFETCH(std::optional<qsizetype>, flipAt);
        QFETCH(bool, brandRead);
        QVERIFY(WriteBrandFile(FFolder, ExampleBrandText(), password));
        WriteFile("banner1.dat", GifFixture());
        QByteArray container = ReadBytes(BrandFilePath(FFolder));
        if (flipAt) {
            FlipByte(container, *flipAt);
            WriteFile(BrandFileName, container);
        }

        const auto window = OpenWindow();
        QTEST(window->windowTitle(), "title");
        if (!brandRead) {
            QVERIFY(window->findChild<QToolButton*>("btnNews")->isHidden());
            QCOMPARE(window->findChild<QPushButton*>("btnMakeMoney")->text(), QStringLiteral("Make Money"));
            QVERIFY(window->findChild<QFrame*>("panBanner")->isHidden());
            QVERIFY(window->findChild<QWidget*>("panLinks")->isHidden());
            QVERIFY(window->BrandSettings.WelcomePage.isEmpty());
        }
        window->SaveLastNewsId("42");
        QCOMPARE(ReadBytes(BrandFilePath(FFolder)), container);
        QCOMPARE(window->ReadLastNewsId(), QByteArray());
    }

    void lastNewsIdThroughTheWindow()
    {
        QVERIFY(WriteBrandFile(FFolder, ExampleBrandText()));
        const auto window = OpenWindow();
        QCOMPARE(window->ReadLastNewsId(), QByteArray());
        window->SaveLastNewsId("1234");
        QCOMPARE(window->ReadLastNewsId(), QByteArray("1234"));
        QVERIFY(BrandFilePlainText(FFolder).contains("\r\n<%%LastNewsId%%>1234<%%/LastNewsId%%>\r\n"));
    }

    // File errors reach the user as the file layer's message.
    void unreadableBrandFileIsReported()
    {
        QVERIFY(QDir(FFolder).mkdir(BrandFileName)); // a folder where the file should be
        const auto window = OpenWindow();
        QCOMPARE(window->windowTitle(), QStringLiteral("Vantorel"));
        const QList<TShownMessage> shown = TMessageBox::TakeShownMessages();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].Type, TMsgDlgType::mtError);
        QVERIFY2(shown[0].Text.startsWith(QLatin1String("Cannot open file")), qPrintable(shown[0].Text));
        QVERIFY(QDir(FFolder).rmdir(BrandFileName));
    }

    // ---- clicks ------------------------------------------------------------------------------

    void clicksOpenTheBrandAddresses_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QByteArray>("expected"); // a null array: nothing is started
        QTest::newRow("static banner") << "imgBanner" << QByteArray("https://example.com/banner-two");
        QTest::newRow("Make Money") << "btnMakeMoney" << QByteArray("https://example.com/buy?aff=lantern42&src=app");
        QTest::newRow("Help") << "btnHelp" << QByteArray("https://example.com/help");
        QTest::newRow("left link") << "lblLink1URL" << QByteArray("https://example.com/guide");
    }
    void clicksOpenTheBrandAddresses()
    {
        QFETCH(QString, control);
        QFETCH(QByteArray, expected);
        FakeBrowserDesktop desktop;
        desktop.RegisterDefault();
        SetBrandRandomIndex([](int Bound) { return qMin(1, Bound - 1); });
        QVERIFY(WriteBrandFile(FFolder, ExampleBrandText()));
        WriteFile("banner2.dat", PictureBytes("JPEG"));
        const auto window = OpenWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->findChild<QStackedWidget*>("pgcPrinc")->setCurrentWidget(window->findChild<QWidget*>("stsMain"));

        auto* widget = window->findChild<QWidget*>(control);
        QVERIFY(widget);
        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(3, 3));
        const std::optional<QByteArrayList> arguments = desktop.WaitForArguments();
        QVERIFY2(arguments, "the browser was not started");
        QCOMPARE(*arguments, QByteArrayList({expected}));
    }

    // Clicking a banner that has no address starts nothing; the Help launch afterwards shows that
    // a launch would have been seen, and that it is the first one.
    void bannerWithoutAddressDoesNothing()
    {
        FakeBrowserDesktop desktop;
        desktop.RegisterDefault();
        const QByteArray help = "https://example.com/help-after-banner";
        QVERIFY(WriteBrandFile(FFolder, Tagged("Banner1", "ad.gif^") + Tagged("AppHelpURL", help)));
        WriteFile("banner1.dat", GifFixture());
        const auto window = OpenWindow();
        window->gifBannerClick();
        window->imgBannerClick();
        // The click rows above show how soon a launch starts the browser; this is far longer.
        const std::optional<QByteArrayList> banner = desktop.WaitForArguments(1000);
        QVERIFY2(!banner, qPrintable(banner ? banner->join(' ') : QByteArray()));

        window->btnHelpClick();
        const std::optional<QByteArrayList> arguments = desktop.WaitForArguments();
        QVERIFY2(arguments, "the browser was not started");
        QCOMPARE(*arguments, QByteArrayList({help}));
    }

    // A link clicked on the welcome page opens in the browser only when it is a web address. The
    // page is shown by the same safe view as the news; its full table of links is with the news.
    void welcomePageLinks_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("opened");
        QTest::newRow("http") << "http://example.com/welcome?a=1" << true;
        QTest::newRow("local file") << "file:///etc/passwd" << false;
    }
    void welcomePageLinks()
    {
        QFETCH(QString, link);
        QFETCH(bool, opened);
        FakeBrowserDesktop desktop;
        desktop.RegisterDefault();
        QVERIFY(WriteBrandFile(FFolder, Tagged("Welcome1", "<p style=\"font-size:40px\"><a href=\"" + link.toUtf8() +
                                                               "\">follow this link</a></p><p id=\"part2\">more</p>")));
        const auto window = OpenWindow();
        QVERIFY(qobject_cast<TSafeHtmlView*>(window->findChild<QTextBrowser*>("prfWelcome")));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));

        QTest::mouseClick(window->findChild<QTextBrowser*>("prfWelcome")->viewport(), Qt::LeftButton, {},
                          QPoint(30, 30));
        if (opened) {
            const std::optional<QByteArrayList> arguments = desktop.WaitForArguments();
            QVERIFY2(arguments, "the browser was not started");
            QCOMPARE(*arguments, QByteArrayList({link.toUtf8()}));
        } else {
            // The web rows show how soon a click starts the browser; this is far longer.
            const std::optional<QByteArrayList> arguments = desktop.WaitForArguments(1000);
            QVERIFY2(!arguments, qPrintable(arguments ? arguments->join(' ') : QByteArray()));
        }
        QVERIFY(window->findChild<QTextBrowser*>("prfWelcome")
                    ->toPlainText()
                    .startsWith("follow this link")); // the page stays
    }

    // ---- skin and icon -----------------------------------------------------------------------

    void skin_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("replaces");
        const QByteArray sheet = "QMainWindow { background: #fafae0; }\nQPushButton { color: #802020; }\n";
        QTest::newRow("plain style sheet") << sheet << true;
        QTest::newRow("compressed style sheet") << qCompress(sheet) << true;
        QTest::newRow("binary") << RandomBytes(10000) << false;
        QTest::newRow("empty") << QByteArray("") << false;
        QTest::newRow("prose") << QByteArray("This is not a skin.") << false;
        QTest::newRow("unbalanced") << QByteArray("QPushButton { color: red;") << false;
    }
    void skin()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, replaces);
        QVERIFY(WriteBrandFile(FFolder, Tagged("ApplicationName", "Skinned")));
        WriteFile(SkinFileName, file);
        const auto window = OpenWindow();
        const QString expected = replaces ? QString::fromUtf8(file.startsWith("QMain") ? file : qUncompress(file))
                                          : TfrmMain::BuiltInStyleSheet();
        QCOMPARE(qApp->styleSheet(), expected);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    void icon_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("loaded");
        QTest::newRow("icon") << PictureBytes("ICO", {32, 32}) << true;
        QTest::newRow("PNG named .ico") << PictureBytes("PNG", {32, 32}) << false;
        QTest::newRow("empty") << QByteArray("") << false;
        QTest::newRow("binary") << RandomBytes(5000) << false;
        QTest::newRow("truncated icon") << PictureBytes("ICO", {32, 32}).left(30) << false;
    }
    void icon()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, loaded);
        QVERIFY(WriteBrandFile(FFolder, Tagged("ApplicationName", "Iconic")));
        WriteFile(IconFileName, file);
        const auto window = OpenWindow();
        QCOMPARE(!QApplication::windowIcon().isNull(), loaded);
        if (loaded) QCOMPARE(QApplication::windowIcon().availableSizes().value(0), QSize(32, 32));
    }

    // ---- odd brand texts ---------------------------------------------------------------------

    void badBrandText_data()
    {
        QTest::addColumn<QByteArray>("plain");
        QTest::newRow("0 bytes") << QByteArray("");
        QTest::newRow("10 MB") << QByteArray(10 * 1024 * 1024, '<');
        QTest::newRow("binary") << RandomBytes(100000);
        QTest::newRow("no tags") << QByteArray("Dear publisher,\r\nplease fill this in.\r\n");
        QTest::newRow("unterminated tags")
            << QByteArray("<%%ApplicationName%%>A<%%Welcome1%%><b>hi<%%Banner1%%>x.gif^u");
        QTest::newRow("entries with fewer than two fields") << Tagged("Welcome1", "<p>w</p>") +
                                                                   Tagged("Banner1", "nofields") +
                                                                   Tagged("Link1", "caption") + Tagged("Link2", "^");
        QTest::newRow("separators only") << Tagged("Banner1", "^^^") + Tagged("Link1", "^^");
        QTest::newRow("HTML with scripts and remote pictures")
            << Tagged("Welcome1", "<script>alert(1)</script><img src=\"http://127.0.0.1:9/x.png\"><p>hi</p>");
    }
    void badBrandText()
    {
        QFETCH(QByteArray, plain);
        QVERIFY(WriteBrandFile(FFolder, plain));
        WriteFile("banner1.dat", RandomBytes(1000));
        const auto window = OpenWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY(window->windowTitle().endsWith(QLatin1String(" v2.0")));
    }
};

QTEST_MAIN(TestBrandWindow)
#include "TestBrandWindow.moc"
