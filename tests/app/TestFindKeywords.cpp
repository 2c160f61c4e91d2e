// The Find keywords dialog, offscreen, opened from the main window (Add Items' Find keywords...,
// Ctrl+Shift+F) over two suggestion services'
// twins on 127.0.0.1: find, tick, add to the grid, a blocked source beside one that answers, Stop.
// With FIND_KEYWORDS_SCREENSHOT (ADD_ITEMS_SCREENSHOT) set to a PNG path it also saves a picture of
// the dialog after a search (of Add Items with its lines typed); run under xvfb-run with
// QT_QPA_PLATFORM=xcb to look at them.

#include "LoopbackHttpServer.h"
#include "ModalDialogs.h"
#include "OfflineUpdates.h"
#include "TestFiles.h"
#include "app/FFindKeywords.h"
#include "app/FMain.h"
#include "keywords/FAddKeywords.h"
#include "keywords/KeywordModel.h"
#include "util/MessageBox.h"
#include "util/UUtils.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrlQuery>

#include <memory>

using Server = LoopbackHttpServer;
using Response = LoopbackHttpServer::Response;

namespace {

QString Asked(const Server::RawRequest& Request)
{
    QByteArray query = Request.Target.mid(Request.Target.indexOf('?') + 1).replace('+', "%20");
    return QUrlQuery(QString::fromUtf8(query)).queryItemValue("q", QUrl::FullyDecoded);
}

Response Suggestions(const QString& Asked, const QStringList& Texts)
{
    return Response::Ok(QJsonDocument(QJsonArray{Asked, QJsonArray::fromStringList(Texts)}).toJson());
}

} // namespace

class TestFindKeywords : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void findTickAndAdd();
    void stopKeepsWhatWasFound();
    void addItemsBringsItsLinesAsSeeds();
    void closingWhileFindingStopsFirst();

private:
    QString Path(const QString& Name) const { return FDir->filePath(Name); }
    void WriteProfile(const QByteArray& Name, const QByteArray& Title, const QByteArray& UrlPath);
    // Opens Find keywords from the window's grid menu and runs Drive on the dialog.
    void WithDialog(const std::function<void(TfrmFindKeywords&)>& Drive);

    std::unique_ptr<QTemporaryDir> FDir;
    std::unique_ptr<Server> FServer;
    std::unique_ptr<TfrmMain> FWindow;
};

void TestFindKeywords::init()
{
    KeepUpdateChecksLocal();
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir().mkpath(Path("program/engines")));
    SetExecutableFolder(Path("program"));
    SetPerUserDataFolder(Path("home"));
    FServer = std::make_unique<Server>();
    WriteProfile("google-suggest", "Google twin", "/google");
    WriteProfile("refusing", "Refusing twin", "/refusing");
    TMessageBox::SetScripted(true);
    TMessageBox::TakeShownMessages();
    FWindow = std::make_unique<TfrmMain>();
    FWindow->show();
}

void TestFindKeywords::cleanup()
{
    FWindow.reset();
    FServer.reset();
    TMessageBox::TakeShownMessages();
    TMessageBox::SetScripted(false);
    SetPerUserDataFolder({});
    SetExecutableFolder({});
    FDir.reset();
}

void TestFindKeywords::WriteProfile(const QByteArray& Name, const QByteArray& Title, const QByteArray& UrlPath)
{
    WriteBytesOrFail(Path("program/engines/" + Name + ".json"),
                     R"({"kind": "suggest", "name": ")" + Name + R"(", "title": ")" + Title + R"(", "url": ")" +
                         FServer->Url(UrlPath + "?q={keyword}") +
                         R"(", "list": {"json": "/1"}, "delay": 0, "blocked": {"status": [429]}})");
}

void TestFindKeywords::WithDialog(const std::function<void(TfrmFindKeywords&)>& Drive)
{
    bool driven = false;
    const auto watcher = WhenModalOpens([&](QWidget* Modal) {
        auto* dialog = qobject_cast<TfrmFindKeywords*>(Modal);
        QVERIFY(dialog);
        Drive(*dialog);
        driven = true;
    });
    FWindow->findChild<QAction*>("actFindKeywords")->trigger();
    QVERIFY(driven);
}

void TestFindKeywords::findTickAndAdd()
{
    FWindow->FKeywords->AppendKeywords({"Red Shoes Sale"});
    int refusingAsked = 0;
    FServer->SetHandler([&](const Server::RawRequest& Request) {
        if (Request.Path() == "/refusing") {
            ++refusingAsked;
            return Response::Error(429);
        }
        const QString asked = Asked(Request);
        return Suggestions(asked, {asked + " sale", asked + " online", "=cmd|' /C calc'!A0"});
    });
    WithDialog([&](TfrmFindKeywords& Dialog) {
        QCOMPARE(Dialog.chkSources.size(), size_t(2));
        QVERIFY(Dialog.chkSources[0]->isChecked()); // google-suggest, ticked by default
        QVERIFY(!Dialog.chkSources[1]->isChecked());
        Dialog.chkSources[1]->setChecked(true);
        Dialog.memSeeds->setPlainText("red shoes\n\n");
        Dialog.chkLetters->setChecked(false);
        Dialog.chkQuestions->setChecked(false);
        Dialog.chkDigits->setChecked(true);
        Dialog.edtExclude->setText("online");
        Dialog.btnFind->click();
        QVERIFY(!Dialog.Finding());

        // The refusing service was asked once and is shown blocked; the other answered all 11.
        QCOMPARE(refusingAsked, 1);
        QCOMPARE(Dialog.lblSources[1]->text(), QStringLiteral("blocked"));
        QVERIFY(Dialog.lblSources[1]->toolTip().contains("HTTP 429"));
        QCOMPARE(Dialog.lblSources[0]->text(), QStringLiteral("finished"));
        QCOMPARE(Dialog.lblProgress->text(), QStringLiteral("Asked 12 of 22, 12 keywords found"));
        QCOMPARE(Dialog.prgFind->value(), 12);

        // "red shoes sale" is in the grid: marked, not ticked; the formula-like one likewise.
        QTreeWidget& found = *Dialog.lvwFound;
        QCOMPARE(found.topLevelItemCount(), 12);
        QCOMPARE(found.topLevelItem(0)->text(0), QStringLiteral("red shoes sale"));
        QCOMPARE(found.topLevelItem(0)->checkState(0), Qt::Unchecked);
        QCOMPARE(found.topLevelItem(0)->text(3), QStringLiteral("in the grid already"));
        QCOMPARE(found.topLevelItem(1)->checkState(0), Qt::Unchecked);
        QVERIFY(found.topLevelItem(1)->text(3).contains("formula"));
        QCOMPARE(found.topLevelItem(2)->text(0), QStringLiteral("red shoes 0 sale"));
        QCOMPARE(found.topLevelItem(2)->text(1), QStringLiteral("google-suggest"));
        QCOMPARE(found.topLevelItem(2)->text(2), QStringLiteral("red shoes"));
        QCOMPARE(found.topLevelItem(2)->checkState(0), Qt::Checked);
        found.topLevelItem(3)->setCheckState(0, Qt::Unchecked); // the user keeps 9 of the 10

        if (const QByteArray shot = qgetenv("FIND_KEYWORDS_SCREENSHOT"); !shot.isEmpty())
            QVERIFY(Dialog.grab().save(QString::fromLocal8Bit(shot)));

        QVERIFY(Dialog.btnAdd->isEnabled());
        Dialog.btnAdd->click();
        QCOMPARE(found.topLevelItem(2)->checkState(0), Qt::Unchecked); // added: in the grid now
        QVERIFY(Dialog.TickedKeywords().isEmpty());
    });
    TKeywordModel& grid = *FWindow->FKeywords;
    QCOMPARE(grid.RowCount(), 1 + 9);
    QCOMPARE(grid.Row(1).Caption, QByteArray("red shoes 0 sale"));
    QCOMPARE(grid.Row(2).Caption, QByteArray("red shoes 2 sale"));
    for (int sub = 0; sub < 6; ++sub) QCOMPARE(grid.CellOutcome(9, sub), TCellOutcome::NotAsked);
}

void TestFindKeywords::stopKeepsWhatWasFound()
{
    int asked = 0;
    FServer->SetHandler([&](const Server::RawRequest& Request) {
        if (++asked == 3) return Response::Stalled();
        return Suggestions(Asked(Request), {Asked(Request) + " found"});
    });
    WithDialog([&](TfrmFindKeywords& Dialog) {
        Dialog.memSeeds->setPlainText("x");
        QTimer::singleShot(0, &Dialog, [&] {
            QVERIFY(Dialog.Finding());
            QVERIFY(!Dialog.btnFind->isEnabled());
            QTRY_COMPARE(asked, 3);
            QTRY_COMPARE(Dialog.lvwFound->topLevelItemCount(), 2); // listed as the answers came
            Dialog.btnStop->click();
        });
        Dialog.btnFind->click();
        QVERIFY(!Dialog.Finding());
        QCOMPARE(Dialog.lblSources[0]->text(), QStringLiteral("stopped"));
        QCOMPARE(Dialog.lvwFound->topLevelItemCount(), 2);
        QVERIFY(Dialog.btnFind->isEnabled() && !Dialog.btnStop->isEnabled());
        QVERIFY(Dialog.lblProgress->text().startsWith("Asked 2 of 39, 2 keywords found"));
    });
    QCOMPARE(FWindow->FKeywords->RowCount(), 0);
}

// Typed into Add Items, then Find keywords...: the finder opens with those lines as its seeds.
void TestFindKeywords::addItemsBringsItsLinesAsSeeds()
{
    QString seeds;
    std::unique_ptr<QTimer> finder;
    const auto addItems = WhenModalOpens([&](QWidget* Modal) {
        auto* dialog = qobject_cast<TfrmAddKeywords*>(Modal);
        QVERIFY(dialog);
        QCOMPARE(dialog->btnFindKeywords->geometry(), QRect(301, 146, 100, 21));
        dialog->memAddKeyword->setPlainText("red shoes\n\ngarden tools");
        if (const QByteArray shot = qgetenv("ADD_ITEMS_SCREENSHOT"); !shot.isEmpty())
            QVERIFY(dialog->grab().save(QString::fromLocal8Bit(shot)));
        finder = WhenModalOpens([&](QWidget* Next) {
            auto* found = qobject_cast<TfrmFindKeywords*>(Next);
            QVERIFY(found);
            seeds = found->memSeeds->toPlainText();
        });
        dialog->btnFindKeywords->click();
    });
    FWindow->btnAddItemsClick();
    QCOMPARE(seeds, QStringLiteral("red shoes\ngarden tools"));
    QCOMPARE(FWindow->FKeywords->RowCount(), 0);
    QVERIFY(FServer->Requests().isEmpty());
}

void TestFindKeywords::closingWhileFindingStopsFirst()
{
    FServer->SetHandler([](const Server::RawRequest&) { return Response::Stalled(); });
    bool closed = false;
    WithDialog([&](TfrmFindKeywords& Dialog) {
        Dialog.memSeeds->setPlainText("x");
        QTimer::singleShot(0, &Dialog, [&] {
            QTRY_COMPARE(FServer->Requests().size(), 1);
            Dialog.reject(); // Esc, or the window's close button
        });
        Dialog.btnFind->click();
        QVERIFY(!Dialog.Finding());
        QCOMPARE(Dialog.lblSources[0]->text(), QStringLiteral("stopped"));
        closed = Dialog.result() == QDialog::Rejected;
    });
    QVERIFY(closed);
    QCOMPARE(FServer->Requests().size(), 1);
}

QTEST_MAIN(TestFindKeywords)
#include "TestFindKeywords.moc"
