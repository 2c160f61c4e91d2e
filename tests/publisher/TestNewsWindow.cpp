// The news window, the News button and the new-message balloon, against a loopback news server.
#include "ModalDialogs.h"
#include "PublisherFixture.h"
#include "TestFiles.h"
#include "publisher/FNews.h"
#include "publisher/MessageHint.h"
#include "publisher/UpdateCheck.h"
#include "util/HttpClient.h"

#include <QDir>
#include <QHeaderView>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <functional>

namespace {

const QByteArray Sep("\xAF", 1);
const QString NoNews = "Information|OK|There's no news for this application!";
const QString NewsWarning = "Warning|OK|There is a trouble with this news. Contact your provider.";

// The value of one multipart field of a recorded request body.
QByteArray FormValue(const QByteArray& Body, const QByteArray& Name)
{
    const QByteArray head = "name=\"" + Name + "\"\r\n\r\n";
    const qsizetype start = Body.indexOf(head);
    if (start < 0) return {};
    const qsizetype valueStart = start + head.size();
    return Body.mid(valueStart, Body.indexOf("\r\n--", valueStart) - valueStart);
}

// A news server: the list, the latest code and a details page per id, each answer as given.
struct TNewsServer {
    LoopbackHttpServer& Server;
    QByteArray List = "OK";
    QByteArray Latest = "OK";
    QMap<QByteArray, LoopbackHttpServer::Response> Details;

    explicit TNewsServer(LoopbackHttpServer& S) : Server(S)
    {
        Server.SetHandler([this](const LoopbackHttpServer::RawRequest& Request) {
            if (Request.Path().endsWith("/getnewsdetails.php"))
                return Details.value(FormValue(Request.Body, "newsid"),
                                     LoopbackHttpServer::Response::Ok("INVALIDNEWS"));
            if (FormValue(Request.Body, "conttype") == "lastcode") return LoopbackHttpServer::Response::Ok(Latest);
            return LoopbackHttpServer::Response::Ok(List);
        });
    }
    QList<QByteArray> DetailIdsAsked() const
    {
        QList<QByteArray> ids;
        for (const auto& request : Server.Requests())
            if (request.Path().endsWith("/getnewsdetails.php")) ids << FormValue(request.Body, "newsid");
        return ids;
    }
};

const QByteArray ThreeRecords =
    "30^Third item^2024-03-03" + Sep + "10^First item^2024-01-01" + Sep + "20^Second item^2024-02-02" + Sep + "OK";

TNewsAccount MasterAccount(const LoopbackHttpServer& Server)
{
    TNewsAccount account;
    account.BranderType = "Master";
    account.BranderCode = "vt-code";
    account.MasterPublID = "pub-7";
    account.MasterNewsBaseURL = Server.Url("/news");
    return account;
}

void ApplyAccount(TBrandSettings& Brand, const TNewsAccount& Account)
{
    Brand.BranderType = Account.BranderType;
    Brand.BranderCode = Account.BranderCode;
    Brand.MasterPublID = Account.MasterPublID;
    Brand.MasterNewsBaseURL = Account.MasterNewsBaseURL;
}

void ClickRow(QTreeWidget* List, int Row)
{
    QTreeWidgetItem* item = List->topLevelItem(Row);
    QTest::mouseClick(List->viewport(), Qt::LeftButton, {}, List->visualItemRect(item).center());
}

int SelectedRow(QTreeWidget* List)
{
    const QList<QTreeWidgetItem*> selected = List->selectedItems();
    return selected.size() == 1 ? List->indexOfTopLevelItem(selected.first()) : -selected.size() - 1;
}

// A news window of its own, with the ids it saves recorded.
struct TNewsWindowFixture {
    QTemporaryDir Folder;
    LoopbackHttpServer Server;
    TNewsServer News{Server};
    THttpClient Client;
    TMessageBox Messages;
    QList<QByteArray> SavedIds;
    std::unique_ptr<TfrmNews> Window;

    explicit TNewsWindowFixture(const QByteArrayList& Records)
    {
        TMessageBox::SetScripted(true);
        TfrmNews::TNewsContext context;
        context.Connection.Client = &Client;
        context.Connection.Account = MasterAccount(Server);
        context.Messages = &Messages;
        context.SaveLastNewsId = [this](const QByteArray& Id) { SavedIds << Id; };
        Window = std::make_unique<TfrmNews>(Records, context);
        Window->show();
        QVERIFY(QTest::qWaitForWindowExposed(Window.get()));
    }
    ~TNewsWindowFixture() { TMessageBox::SetScripted(false); }

    QString Shown() const { return Window->prfEditorNews->toPlainText(); }
};

QByteArrayList RecordsOf(const QByteArray& Answer)
{
    QByteArrayList records;
    ParseNewsList(Answer, records);
    return records;
}

// A Master brand whose news server is Server; LastNewsId and a welcome page when given.
QByteArray BrandText(const LoopbackHttpServer& Server, const QByteArray& LastNewsId = {}, bool Welcome = false)
{
    QByteArray text = "<%%ApplicationName%%>News Test<%%/ApplicationName%%>\r\n"
                      "<%%BranderCode%%>vt-code<%%/BranderCode%%>\r\n"
                      "<%%BranderType%%>Master<%%/BranderType%%>\r\n"
                      "<%%MasterNewsBaseURL%%>" +
                      Server.Url("/news") +
                      "<%%/MasterNewsBaseURL%%>\r\n"
                      "<%%MasterPublID%%>pub-7<%%/MasterPublID%%>\r\n";
    if (Welcome) text += "<%%Welcome1%%><p>Welcome!</p><%%/Welcome1%%>\r\n";
    if (!LastNewsId.isNull()) text += "<%%LastNewsId%%>" + LastNewsId + "<%%/LastNewsId%%>\r\n";
    return text;
}

// Where the News button's centre (its size halved toward zero) is on the screen, found from the
// button itself, so a balloon that points anywhere else shows.
QPoint NewsButtonCentreOnScreen(const TfrmMain& Main)
{
    const QToolButton* button = Main.findChild<QToolButton*>("btnNews");
    return button->mapToGlobal(QPoint(button->width() / 2, button->height() / 2));
}

} // namespace

class TestNewsWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

    void windowLayoutAndRows()
    {
        TNewsWindowFixture f(RecordsOf(ThreeRecords) << "40"
                                                     << "50^Only a title");
        TfrmNews& w = *f.Window;
        QCOMPARE(w.windowTitle(), QString("News"));
        QCOMPARE(w.size(), QSize(682, 411));
        QTreeWidget* list = w.lvwItems;
        QCOMPARE(list->headerItem()->text(0), QString("News Title"));
        QCOMPARE(list->headerItem()->text(1), QString("Published"));
        QCOMPARE(list->header()->sectionSize(1), 160);
        QCOMPARE(list->header()->sectionResizeMode(0), QHeaderView::Stretch);
        QVERIFY(list->isColumnHidden(TfrmNews::IdColumn));
        QCOMPARE(list->selectionMode(), QAbstractItemView::SingleSelection);
        QCOMPARE(list->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(list->editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(w.splitter->handleWidth(), 10);
        QCOMPARE(w.splitter->sizes().first(), 105);
        QCOMPARE(w.btnExit->text(), QString("Close"));

        // Server order; title, date, hidden id; short records give empty fields.
        const QStringList expected[] = {{"Third item", "2024-03-03", "30"},
                                        {"First item", "2024-01-01", "10"},
                                        {"Second item", "2024-02-02", "20"},
                                        {"", "", "40"},
                                        {"Only a title", "", "50"}};
        QCOMPARE(list->topLevelItemCount(), 5);
        for (int row = 0; row < 5; ++row) {
            const QTreeWidgetItem* item = list->topLevelItem(row);
            QCOMPARE((QStringList{item->text(0), item->text(1), item->text(TfrmNews::IdColumn)}), expected[row]);
        }
        QVERIFY(list->selectedItems().isEmpty());
        QVERIFY(f.Shown().isEmpty());
        QVERIFY(f.Server.Requests().isEmpty());

        QTest::mouseClick(w.btnExit, Qt::LeftButton);
        QVERIFY(!w.isVisible());
    }

    void selectionShowsDetailsAndSavesId()
    {
        TNewsWindowFixture f(RecordsOf(ThreeRecords));
        f.News.Details["10"] = LoopbackHttpServer::Response::Ok("<p>First body $41$42</p>" + Sep + "OK");
        f.News.Details["30"] = LoopbackHttpServer::Response::Ok("<p>Third body</p>" + Sep + "OK");
        f.News.Details["20"] = LoopbackHttpServer::Response::Ok("INVALIDNEWS");
        QTreeWidget* list = f.Window->lvwItems;

        ClickRow(list, 1);
        QCOMPARE(f.Shown(), QString("First body AB"));
        QCOMPARE(f.SavedIds, QList<QByteArray>{"10"});
        QCOMPARE(TPublisherFixture::ShownMessages(), QStringList());
        const auto& request = f.Server.Requests().last();
        QCOMPARE(FormValue(request.Body, "memusername"), QByteArray("pub-7"));
        QCOMPARE(FormValue(request.Body, "prodcode"), QByteArray("vt-code"));
        QCOMPARE(FormValue(request.Body, "prodtype"), QByteArray("BM"));
        QCOMPARE(FormValue(request.Body, "newstarget"), QByteArray("UA"));

        // A failing details request: its warning; the page and the saved id stay; the list works.
        ClickRow(list, 2);
        QCOMPARE(TPublisherFixture::ShownMessages(), QStringList{NewsWarning});
        QCOMPARE(f.Shown(), QString("First body AB"));
        QCOMPARE(f.SavedIds, QList<QByteArray>{"10"});
        QVERIFY(!f.Window->FLoading);
        QCOMPARE(f.Window->cursor().shape(), Qt::ArrowCursor);

        ClickRow(list, 0);
        QCOMPARE(f.Shown(), QString("Third body"));
        // An older item after a newer one is stored all the same.
        ClickRow(list, 1);
        QCOMPARE(f.SavedIds, (QList<QByteArray>{"10", "30", "10"}));
        QCOMPARE(f.News.DetailIdsAsked(), (QList<QByteArray>{"10", "20", "30", "10"}));
    }

    void selectionStaysDuringARequest()
    {
        TNewsWindowFixture f(RecordsOf(ThreeRecords));
        LoopbackHttpServer::Response slow = LoopbackHttpServer::Response::Ok("<p>Slow</p>" + Sep + "OK");
        slow.DelayMs = 600;
        f.News.Details["30"] = slow;
        f.News.Details["10"] = LoopbackHttpServer::Response::Ok("<p>Other</p>" + Sep + "OK");
        QTreeWidget* list = f.Window->lvwItems;

        bool loadingSeen = false;
        bool busyCursorSeen = false;
        int rowDuringRequest = -99;
        QTimer::singleShot(200, [&] {
            loadingSeen = f.Window->FLoading;
            busyCursorSeen = f.Window->cursor().shape() == Qt::WaitCursor &&
                             list->viewport()->cursor().shape() == Qt::WaitCursor &&
                             f.Window->prfEditorNews->viewport()->cursor().shape() == Qt::WaitCursor;
            ClickRow(list, 1);                           // a second click
            QTest::keyClick(list, Qt::Key_Down);         // and the keyboard
            list->setCurrentItem(list->topLevelItem(2)); // and the program
            rowDuringRequest = SelectedRow(list);
        });
        ClickRow(list, 0);

        QVERIFY(loadingSeen);
        QVERIFY(busyCursorSeen);
        QCOMPARE(rowDuringRequest, 0);
        QCOMPARE(SelectedRow(list), 0);
        QCOMPARE(f.Shown(), QString("Slow"));
        QCOMPARE(f.SavedIds, QList<QByteArray>{"30"});
        QCOMPARE(f.News.DetailIdsAsked(), QList<QByteArray>{"30"});
        QVERIFY(!f.Window->FLoading);
        QCOMPARE(list->viewport()->cursor().shape(), Qt::ArrowCursor);

        // Afterwards the list follows the user again.
        ClickRow(list, 1);
        QCOMPARE(SelectedRow(list), 1);
        QCOMPARE(f.Shown(), QString("Other"));
    }

    // The HTML view shared with the welcome page: it fetches nothing and hands only web links on.
    void viewLoadsNothingAndOpensWebLinks_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("opened");
        QTest::newRow("http") << "http://example.com/a?b=1" << true;
        QTest::newRow("https") << "https://example.com/" << true;
        QTest::newRow("script") << "javascript:alert(1)" << false;
        QTest::newRow("local file") << "file:///etc/passwd" << false;
        QTest::newRow("relative") << "other.html" << false;
        QTest::newRow("anchor in the page") << "#part2" << false;
        QTest::newRow("upper-case scheme") << "HTTPS://example.com/" << true;
    }
    void viewLoadsNothingAndOpensWebLinks()
    {
        QFETCH(QString, link);
        QFETCH(bool, opened);
        TNewsWindowFixture f({});
        TSafeHtmlView* view = f.Window->prfEditorNews;
        QList<QByteArray> launched;
        view->LinkOpener = [&](const QByteArray& Url) { launched << Url; };

        const QByteArray remote = f.Server.Url("/pixel.png");
        view->setHtml("<p>x</p><img src=\"" + remote + "\"><link rel=stylesheet href=\"" + f.Server.Url("/s.css") +
                      "\"><a href=\"" + link + "\">go</a>");
        QVERIFY(!view->loadResource(QTextDocument::ImageResource, QUrl(QString::fromLatin1(remote))).isValid());
        QVERIFY(!view->loadResource(QTextDocument::HtmlResource, QUrl("file:///etc/hostname")).isValid());
        emit view->anchorClicked(QUrl(link));
        QTest::qWait(100);
        QVERIFY(f.Server.Requests().isEmpty());
        QCOMPARE(launched, opened ? QList<QByteArray>{QUrl(link).toEncoded()} : QList<QByteArray>{});
        QVERIFY(view->toPlainText().startsWith("x")); // the page stays
    }

    // ---- the News button ------------------------------------------------------------------------

    void newsButtonOpensTheWindow()
    {
        TPublisherFixture fixture;
        TNewsServer news(*fixture.Server);
        news.List = ThreeRecords;
        news.Details["20"] = LoopbackHttpServer::Response::Ok("<b>Second</b>" + Sep + "OK");
        ApplyAccount(fixture.Main->BrandSettings, MasterAccount(*fixture.Server));

        QStringList rows;
        QString page;
        auto watcher = WhenModalOpens([&](QWidget* Modal) {
            auto* window = qobject_cast<TfrmNews*>(Modal);
            QVERIFY(window);
            for (int row = 0; row < window->lvwItems->topLevelItemCount(); ++row)
                rows << window->lvwItems->topLevelItem(row)->text(0);
            ClickRow(window->lvwItems, 2);
            page = window->prfEditorNews->toPlainText();
            QTest::mouseClick(window->btnExit, Qt::LeftButton);
        });
        fixture.Main->btnNewsClick();

        QCOMPARE(rows, (QStringList{"Third item", "First item", "Second item"}));
        QCOMPARE(page, QString("Second"));
        QCOMPARE(TPublisherFixture::ShownMessages(), QStringList());
        QCOMPARE(fixture.Main->NewsList.size(), 3);
        QCOMPARE(fixture.Server->Requests().size(), 2);
        QCOMPARE(fixture.Server->Requests().first().Path(), QByteArray("/news/getlastnews.php"));
        QCOMPARE(FormValue(fixture.Server->Requests().first().Body, "conttype"), QByteArray("all"));
        // Every press lists the news anew.
        watcher = WhenModalOpens([](QWidget*) {});
        fixture.Main->btnNewsClick();
        QCOMPARE(fixture.Main->NewsList.size(), 3);
        QCOMPARE(fixture.Server->Requests().size(), 3);
    }

    void newsButtonWithoutNews_data()
    {
        QTest::addColumn<QByteArray>("branderType");
        QTest::addColumn<QByteArray>("publisherId");
        QTest::addColumn<QByteArray>("answer"); // "-" for a server that does not listen
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<int>("requests");

        QTest::newRow("only OK") << QByteArray("Master") << QByteArray("p") << QByteArray("OK") << QStringList{NoNews}
                                 << 1;
        QTest::newRow("empty records and OK")
            << QByteArray("Master") << QByteArray("p") << Sep + Sep + "OK" << QStringList{NoNews} << 1;
        QTest::newRow("INVALIDUSER")
            << QByteArray("Master") << QByteArray("p") << QByteArray("INVALIDUSER")
            << QStringList{"Warning|OK|There is a trouble with the Publisher Id. Contact your provider.", NoNews} << 1;
        QTest::newRow("CONNECTIONFAIL")
            << QByteArray("Master") << QByteArray("p") << QByteArray("CONNECTIONFAIL")
            << QStringList{"Warning|OK|There is a trouble in the settings file on the news site.", NoNews} << 1;
        QTest::newRow("INVALIDPRODUCT")
            << QByteArray("Master") << QByteArray("p") << QByteArray("INVALIDPRODUCT")
            << QStringList{"Warning|OK|There is a trouble with the product validation. Contact your provider.", NoNews}
            << 1;
        QTest::newRow("INVALIDNEWS") << QByteArray("Master") << QByteArray("p") << QByteArray("INVALIDNEWS")
                                     << QStringList{NoNews} << 1;
        QTest::newRow("empty answer")
            << QByteArray("Master") << QByteArray("p") << QByteArray("")
            << QStringList{"Warning|OK|There is a trouble accessing the news site. Contact your provider.", NoNews}
            << 1;
        QTest::newRow("unreachable")
            << QByteArray("Master") << QByteArray("p") << QByteArray("-")
            << QStringList{"Warning|OK|There is a trouble accessing the news site. Contact your provider.", NoNews}
            << 0;
        QTest::newRow("Free brander") << QByteArray("Free") << QByteArray("p") << ThreeRecords << QStringList{NoNews}
                                      << 0;
        QTest::newRow("no publisher id") << QByteArray("Master") << QByteArray("") << ThreeRecords
                                         << QStringList{NoNews} << 0;
        QTest::newRow("no brand") << QByteArray("") << QByteArray("") << ThreeRecords << QStringList{NoNews} << 0;
    }
    void newsButtonWithoutNews()
    {
        QFETCH(QByteArray, branderType);
        QFETCH(QByteArray, publisherId);
        QFETCH(QByteArray, answer);
        QFETCH(QStringList, messages);
        QFETCH(int, requests);

        TPublisherFixture fixture;
        TNewsServer news(*fixture.Server);
        news.List = answer;
        TNewsAccount account = MasterAccount(*fixture.Server);
        account.BranderType = branderType;
        account.MasterPublID = publisherId;
        if (answer == "-") account.MasterNewsBaseURL = "http://127.0.0.1:1/news";
        ApplyAccount(fixture.Main->BrandSettings, account);

        bool windowOpened = false;
        auto watcher = WhenModalOpens([&](QWidget*) { windowOpened = true; });
        fixture.Main->btnNewsClick();
        QTest::qWait(50);
        QVERIFY(!windowOpened);
        QCOMPARE(TPublisherFixture::ShownMessages(), messages);
        QCOMPARE(fixture.Server->Requests().size(), requests);
    }

    void shownIdIsSavedInTheBrandFile()
    {
        TPublisherFixture fixture(false);
        QVERIFY(fixture.WriteBrandFile(BrandText(*fixture.Server)));
        fixture.Open();
        TNewsServer news(*fixture.Server);
        news.List = ThreeRecords;
        news.Details["20"] = LoopbackHttpServer::Response::Ok("<b>Second</b>" + Sep + "OK");
        news.Details["30"] = LoopbackHttpServer::Response::Ok("INVALIDNEWS");

        QByteArray savedAfterFirst;
        QString pageAfterFailure;
        auto watcher = WhenModalOpens([&](QWidget* Modal) {
            auto* window = qobject_cast<TfrmNews*>(Modal);
            QVERIFY(window);
            ClickRow(window->lvwItems, 2);
            savedAfterFirst = fixture.Main->ReadLastNewsId();
            ClickRow(window->lvwItems, 0);
            pageAfterFailure = window->prfEditorNews->toPlainText();
        });
        fixture.Main->btnNewsClick();

        QCOMPARE(savedAfterFirst, QByteArray("20"));
        QCOMPARE(pageAfterFailure, QString("Second"));
        QCOMPARE(fixture.Main->ReadLastNewsId(), QByteArray("20"));
        QCOMPARE(TPublisherFixture::ShownMessages(), QStringList{NewsWarning});
        QVERIFY(!QFile::exists(fixture.PathOf("dbsettings.sim")));
    }

    // A news server that puts tags into an id (the answer reaches the program over plain http):
    // the item is shown, but the brand file is not touched, so no welcome page can be planted.
    void hostileNewsIdIsNotStored()
    {
        TPublisherFixture fixture(false);
        QVERIFY(fixture.WriteBrandFile(BrandText(*fixture.Server, "5")));
        const QByteArray before = ReadBytes(fixture.PathOf("dbsettings.dat"));
        fixture.Open();
        const QByteArray injected =
            "9<%%/LastNewsId%%>\r\n<%%Welcome1%%><h1>Injected</h1><%%/Welcome1%%>\r\n<%%LastNewsId%%>9";
        TNewsServer news(*fixture.Server);
        news.List = injected + "^Hostile item^2024-05-05" + Sep + "OK";
        news.Details[injected] = LoopbackHttpServer::Response::Ok("<b>Hostile</b>" + Sep + "OK");

        QString shown;
        auto watcher = WhenModalOpens([&](QWidget* Modal) {
            auto* window = qobject_cast<TfrmNews*>(Modal);
            QVERIFY(window);
            ClickRow(window->lvwItems, 0);
            shown = window->prfEditorNews->toPlainText();
        });
        fixture.Main->btnNewsClick();

        QCOMPARE(shown, QString("Hostile"));
        QCOMPARE(ReadBytes(fixture.PathOf("dbsettings.dat")), before);
        QCOMPARE(fixture.Main->ReadLastNewsId(), QByteArray("5"));
        QVERIFY(TPublisherFixture::ShownMessages().isEmpty());
    }

    // What a save killed midway leaves (the plain copy, temporary files) is gone once the program
    // has started; the brand file is read as usual.
    void startUpRemovesStaleBrandCopies()
    {
        TPublisherFixture fixture(false);
        QVERIFY(fixture.WriteBrandFile(BrandText(*fixture.Server, "5")));
        for (const QString name : {"dbsettings.sim", "dbsettings.sim.Ab3dEf", "dbsettings.dat.x1Y2z3"})
            QVERIFY(WriteBytes(fixture.PathOf(name), "<%%LastNewsId%%>7<%%/LastNewsId%%>\r\n"));
        fixture.Open();
        QCOMPARE(QDir(fixture.Folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"dbsettings.dat"});
        QCOMPARE(fixture.Main->BrandSettings.ApplicationName, QByteArray("News Test"));
    }

    // ---- the new-message balloon ----------------------------------------------------------------

    void newMessageBalloon_data()
    {
        QTest::addColumn<QByteArray>("stored"); // null: no LastNewsId in the brand file
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("balloon"); // empty: none

        const QString got = "You've Got A Message!\r\n";
        QTest::newRow("stored 5, latest 7") << QByteArray("5") << "7^Spring news" + Sep + "OK" << got + "Spring news";
        QTest::newRow("stored 7, latest 7") << QByteArray("7") << "7^Spring news" + Sep + "OK" << QString();
        QTest::newRow("stored 7, latest 5") << QByteArray("7") << "5^Old news" + Sep + "OK" << QString();
        QTest::newRow("missing, latest 0") << QByteArray() << "0^Nothing" + Sep + "OK" << QString();
        QTest::newRow("missing, latest 1") << QByteArray() << "1^First" + Sep + "OK" << got + "First";
        QTest::newRow("not a number stored, latest 1") << QByteArray("abc") << "1^First" + Sep + "OK" << got + "First";
        QTest::newRow("numbers, not texts") << QByteArray("9") << "10^Ten" + Sep + "OK" << got + "Ten";
        QTest::newRow("code without title") << QByteArray("5") << "7" + Sep + "OK" << got;
        QTest::newRow("code not a number") << QByteArray("5") << "7a^T" + Sep + "OK" << QString();
        QTest::newRow("code beyond 32 bits") << QByteArray("5") << "2147483648^T" + Sep + "OK" << QString();
        QTest::newRow("answer only OK") << QByteArray("5") << QByteArray("OK") << QString();
        QTest::newRow("error word") << QByteArray("5") << QByteArray("INVALIDUSER") << QString();
        QTest::newRow("empty answer") << QByteArray("5") << QByteArray() << QString();
    }
    void newMessageBalloon()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QByteArray, answer);
        QFETCH(QString, balloon);

        TPublisherFixture fixture(false);
        QVERIFY(fixture.WriteBrandFile(BrandText(*fixture.Server, stored)));
        fixture.Open();
        TNewsServer news(*fixture.Server);
        news.Latest = answer;
        fixture.Main->show();
        QVERIFY(QTest::qWaitForWindowExposed(fixture.Main.get()));

        fixture.Main->CheckForNewMessage();

        QCOMPARE(fixture.Server->Requests().size(), 1);
        QCOMPARE(FormValue(fixture.Server->Requests().first().Body, "conttype"), QByteArray("lastcode"));
        QCOMPARE(TPublisherFixture::ShownMessages(), QStringList()); // never a message box
        TMessageHint* hint = fixture.Main->findChild<TMessageHint*>();
        QCOMPARE(hint->isVisible(), !balloon.isEmpty());
        if (balloon.isEmpty()) return;
        QCOMPARE(hint->Text(), balloon);
        QCOMPARE(hint->Anchor(), NewsButtonCentreOnScreen(*fixture.Main));
        // Below and to the left of the point.
        QVERIFY(hint->geometry().top() >= hint->Anchor().y());
        QVERIFY(hint->geometry().left() < hint->Anchor().x());

        // A second balloon replaces the first.
        fixture.Main->ShowMessageHint("again");
        QCOMPARE(hint->Text(), QString("again"));
        QCOMPARE(fixture.Main->findChildren<TMessageHint*>().size(), 1);
    }

    // A brand file that cannot be read is reported and gives no balloon, however new the server's
    // message; the silent update check of the start-up still runs.
    void unreadableStoredIdStopsTheNewMessageCheck()
    {
        TPublisherFixture fixture(false);
        QVERIFY(fixture.WriteBrandFile(BrandText(*fixture.Server, "5")));
        SetUpdateBaseURL(fixture.Server->Url("/liveupdate/vantorel/"));
        fixture.Open();
        TNewsServer news(*fixture.Server);
        news.Latest = "7^Spring news" + Sep + "OK";
        fixture.Server->Route("/liveupdate/vantorel/mainappupdate.inf",
                              LoopbackHttpServer::Response::Ok("[APPLICATION]\nVersion=2.0\n"));
        fixture.Main->show();
        QVERIFY(QTest::qWaitForWindowExposed(fixture.Main.get()));

        // The file may not be read by anyone but root; the folder stays open to everyone, so that
        // the update check can still store its descriptor there.
        const QString brandFile = fixture.PathOf("dbsettings.dat");
        QVERIFY(QFile::setPermissions(brandFile, QFileDevice::Permissions()));
        QVERIFY(QFile::setPermissions(fixture.Folder.path(), QFileDevice::Permissions(0x7777))); // rwxrwxrwx
        {
            const TUnprivileged user;
            fixture.Main->Timer1Timer();
        }

        const QStringList shown = TPublisherFixture::ShownMessages();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown[0].startsWith("Error|OK|") && shown[0].contains("dbsettings.dat"), qPrintable(shown[0]));
        QVERIFY(!fixture.Main->findChild<TMessageHint*>()->isVisible());
        QCOMPARE(fixture.Server->Requests().size(), 2);
        QCOMPARE(fixture.Server->Requests().at(0).Path(), QByteArray("/news/getlastnews.php"));
        QCOMPARE(fixture.Server->Requests().at(1).Path(), QByteArray("/liveupdate/vantorel/mainappupdate.inf"));
        QVERIFY(!QFile::exists(fixture.PathOf("dbsettings.sim")));
        KeepUpdateChecksLocal();
    }

    void noCheckForAFreeBrander()
    {
        TPublisherFixture fixture(false);
        QVERIFY(fixture.WriteBrandFile(BrandText(*fixture.Server, "1").replace("Master<", "Free<")));
        fixture.Open();
        TNewsServer news(*fixture.Server);
        news.Latest = "7^T" + Sep + "OK";
        fixture.Main->CheckForNewMessage();
        QVERIFY(fixture.Server->Requests().isEmpty());
        QVERIFY(!fixture.Main->findChild<TMessageHint*>()->isVisible());
    }

    // The start-up checks wait for the user to leave the welcome page.
    void startupChecksAfterTheWelcomePage()
    {
        TPublisherFixture fixture(false);
        QVERIFY(fixture.WriteBrandFile(BrandText(*fixture.Server, "2", true)));
        SetUpdateBaseURL(fixture.Server->Url("/liveupdate/vantorel/"));
        fixture.Open();
        TNewsServer news(*fixture.Server);
        news.Latest = "3^Hello" + Sep + "OK";
        fixture.Server->Route("/liveupdate/vantorel/mainappupdate.inf",
                              LoopbackHttpServer::Response::Ok("[APPLICATION]\nVersion=2.0\n"));
        fixture.Main->show();
        QVERIFY(QTest::qWaitForWindowExposed(fixture.Main.get()));

        QTest::qWait(3000);
        QVERIFY(fixture.Server->Requests().isEmpty());

        QTest::mouseClick(fixture.Main->findChild<QPushButton*>("bsSkinButton1"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(fixture.Server->Requests().size(), 2, 6000);
        QCOMPARE(fixture.Server->Requests().at(0).Path(), QByteArray("/news/getlastnews.php"));
        QCOMPARE(fixture.Server->Requests().at(1).Path(), QByteArray("/liveupdate/vantorel/mainappupdate.inf"));
        QTRY_VERIFY(fixture.Main->findChild<TMessageHint*>()->isVisible());
        QCOMPARE(fixture.Main->findChild<TMessageHint*>()->Text(), QString("You've Got A Message!\r\nHello"));
        QCOMPARE(TPublisherFixture::ShownMessages(), QStringList()); // the silent check found 2.0
        KeepUpdateChecksLocal();
    }
};

QTEST_MAIN(TestNewsWindow)
#include "TestNewsWindow.moc"
