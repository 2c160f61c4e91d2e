// Get search volumes in the main window: the dialog, the spending confirmation, the volumes and
// their reasons in the grid, Stop, against a loopback twin of a volume service.

#include "LoopbackHttpServer.h"
#include "ModalDialogs.h"
#include "OfflineUpdates.h"
#include "TestFiles.h"
#include "analysis/AnalysisSession.h"
#include "app/FGetVolumes.h"
#include "app/FMain.h"
#include "keywords/KeywordModel.h"
#include "keywords/ResultsGrid.h"
#include "results/ResultStore.h"
#include "util/MessageBox.h"
#include "util/UUtils.h"

#include <QAction>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include <map>

namespace {

const QByteArray VolumeKey = "ke-live-0a1b2c3d4e5f60718293";

// The twin of Keywords Everywhere: alpha 100, beta without data (null), gamma left out.
QByteArray Answer(const QByteArray& Body)
{
    QJsonArray data;
    for (const auto& [name, value] :
         QUrlQuery(QString::fromLatin1(Body).replace('+', ' ')).queryItems(QUrl::FullyDecoded)) {
        if (name != u"kw[]" || value == u"gamma") continue;
        data.append(QJsonObject{{"keyword", value}, {"vol", value == u"beta" ? QJsonValue() : QJsonValue(100)}});
    }
    return QJsonDocument(QJsonObject{{"data", data}, {"credits", 1000}}).toJson();
}

QStringList Texts(const QList<TShownMessage>& Messages)
{
    QStringList texts;
    for (const TShownMessage& message : Messages) texts.append(message.Text);
    return texts;
}

} // namespace

class TestVolumeWindow : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> FDir;
    std::unique_ptr<LoopbackHttpServer> FTwin;
    std::unique_ptr<TfrmMain> FWindow;

    QString Folder() const { return FDir->path() + QLatin1Char('/'); }
    TfrmMain& Window()
    {
        if (!FWindow) {
            FWindow = std::make_unique<TfrmMain>();
            FWindow->show();
            if (!QTest::qWaitForWindowExposed(FWindow.get())) qWarning("main window not exposed");
        }
        return *FWindow;
    }
    TKeywordModel& Model() { return *Window().FKeywords; }
    void WriteProfile(int Batch, double Price)
    {
        QJsonObject profile =
            QJsonDocument::fromJson(ReadBytes(QStringLiteral(ENGINES_DIR "/volume/keywordseverywhere.json"))).object();
        profile.insert("name", "twin-volumes");
        profile.insert("title", "Twin volumes");
        profile.insert("url", QString::fromLatin1(FTwin->Url("/v1/get_keyword_data")));
        profile.insert("batch", Batch);
        profile.insert("price", Price);
        profile.insert("currency", "USD");
        profile.insert("priceAsOf", "2026-12-01");
        profile.remove("perMinute");
        QVERIFY(WriteBytes(Folder() + "engines/twin-volumes.json", QJsonDocument(profile).toJson()));
    }
    // Opens the dialog from the grid's menu, types the key and presses Get Volumes.
    void GetVolumesThroughTheDialog(const QByteArray& Key = VolumeKey)
    {
        QString chosen;
        const auto watcher = WhenModalOpens([&](QWidget* Modal) {
            auto* dialog = qobject_cast<TfrmGetVolumes*>(Modal);
            QVERIFY(dialog);
            chosen = dialog->cboProfile->currentText();
            dialog->edtKey->setText(QString::fromLatin1(Key));
            dialog->btnOk->click();
        });
        Window().findChild<QMenu*>("mnuResults")->popup({0, 0});
        QTRY_VERIFY(Window().findChild<QMenu*>("mnuResults")->isVisible());
        QVERIFY(Window()
                    .findChild<QMenu*>("mnuResults")
                    ->actions()
                    .contains(Window().findChild<QAction*>("actGetVolumes")));
        Window().findChild<QMenu*>("mnuResults")->close();
        Window().findChild<QAction*>("actGetVolumes")->trigger();
        QCOMPARE(chosen, QStringLiteral("Twin volumes"));
    }

private slots:
    void init()
    {
        KeepUpdateChecksLocal();
        FDir = std::make_unique<QTemporaryDir>();
        SetExecutableFolder(FDir->path());
        SetPerUserDataFolder(FDir->path() + "/user");
        QVERIFY(QDir(FDir->path()).mkdir("engines"));
        FTwin = std::make_unique<LoopbackHttpServer>();
        FTwin->SetHandler([](const LoopbackHttpServer::RawRequest& Request) {
            return LoopbackHttpServer::Response::Ok(Answer(Request.Body));
        });
        TMessageBox::SetScripted(true);
    }
    void cleanup()
    {
        FWindow.reset();
        FTwin.reset();
        TMessageBox::TakeShownMessages();
        TMessageBox::SetScripted(false);
        SetExecutableFolder({});
        SetPerUserDataFolder({});
        FDir.reset();
    }

    // Each selected keyword gets its own volume or none with the reason; a row not selected is not
    // asked; a keyword listed twice is asked once and both rows get the answer.
    void volumesFillTheSelectedRows()
    {
        WriteProfile(100, 20000); // 20 USD a request: above the default limit of 1.00
        Model().AppendKeywords({"alpha", "beta", "gamma", "alpha", "delta"});
        Model().SetVolume(2, 55); // gamma had a volume; the service's silence about it takes it away
        Model().SetVolume(4, 77);
        Model().SetRangeSelected(0, 3, true);
        TMessageBox::SetNextAnswers({TModalResult::mrYes});
        GetVolumesThroughTheDialog();

        const QStringList shown = Texts(TMessageBox::TakeShownMessages());
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown[0].contains("about 20.00 USD (Twin volumes, prices of 2026-12-01)"), qPrintable(shown[0]));
        QCOMPARE(FTwin->Requests().size(), 1);
        const QByteArray body = FTwin->Requests()[0].Body;
        QCOMPARE(body.count("kw%5B%5D="), qsizetype(3));
        QVERIFY(!body.contains("delta"));
        QCOMPARE(FTwin->Requests()[0].Header("Authorization"), "Bearer " + VolumeKey);

        QCOMPARE(Model().Volume(0), int64_t(100));
        QCOMPARE(Model().Volume(3), int64_t(100));
        QCOMPARE(Model().Volume(1), NoVolume);
        QCOMPARE(Model().Volume(2), NoVolume);
        QCOMPARE(Model().Volume(4), int64_t(77));
        const auto tip = [&](int Row) {
            return Model().data(Model().index(Row, TKeywordModel::colVolume), Qt::ToolTipRole).toString();
        };
        QVERIFY2(tip(0).startsWith("Search volume from twin-volumes, "), qPrintable(tip(0)));
        QCOMPARE(tip(1), QStringLiteral("No search volume: The service has no volume for it."));
        QCOMPARE(tip(2), QStringLiteral("No search volume: The service gave no volume for it."));
        const QString status = Window().findChild<QLabel*>("MainStatusPanel")->text();
        QVERIFY2(status.startsWith("Search volumes from Twin volumes: 1 of 3 keywords (1 request)."),
                 qPrintable(status));
        QVERIFY(!status.contains(QString::fromLatin1(VolumeKey)));
        QVERIFY(Window().findChild<TResultsGrid*>("lvwResults")->isEnabled());
        QVERIFY(!Window().Session().Searching());
        // The project records the volume with the profile's name as its source.
        TProject* project = Window().OpenedProject();
        QVERIFY(project);
        std::map<QByteArray, TStoredVolume> volumes;
        QVERIFY(project->ReadLatest([&](TProjectRow&& Row) {
            if (Row.Volume) volumes[Row.Keyword] = *Row.Volume;
            return true;
        }));
        QCOMPARE(volumes.size(), size_t(1)); // volumes set beside the window are not the run's to record
        QCOMPARE(volumes.at("alpha").Volume, int64_t(100));
        QCOMPARE(volumes.at("alpha").Source, QStringLiteral("twin-volumes"));
        if (const QString folder = qEnvironmentVariable("VANTOREL_SCREENSHOTS"); !folder.isEmpty())
            QVERIFY(Window().grab().save(folder + "/window-after-get-volumes.png"));
    }

    void noAtTheConfirmationAsksNothing()
    {
        WriteProfile(100, 20000);
        Model().AppendKeywords({"alpha"});
        Model().SetRangeSelected(0, 0, true);
        TMessageBox::SetNextAnswers({TModalResult::mrNo});
        GetVolumesThroughTheDialog();
        QCOMPARE(TMessageBox::TakeShownMessages().size(), 1);
        QCOMPARE(FTwin->Requests().size(), 0);
        QCOMPARE(Model().Volume(0), NoVolume);
    }

    // Stop ends the request in flight; the keywords answered before keep their volumes.
    void stopEndsTheRun()
    {
        WriteProfile(1, 0); // a price of 0: no confirmation
        int asked = 0;
        FTwin->SetHandler([this, &asked](const LoopbackHttpServer::RawRequest& Request) {
            if (++asked == 1) return LoopbackHttpServer::Response::Ok(Answer(Request.Body));
            QTimer::singleShot(50, Window().findChild<QPushButton*>("btnStop"), &QPushButton::click);
            return LoopbackHttpServer::Response::Stalled();
        });
        Model().AppendKeywords({"alpha", "beta", "gamma"});
        Model().SelectAll();
        GetVolumesThroughTheDialog();
        QCOMPARE(FTwin->Requests().size(), 2);
        QCOMPARE(Model().Volume(0), int64_t(100));
        QCOMPARE(Model().Volume(2), NoVolume);
        QVERIFY2(Window().findChild<QLabel*>("MainStatusPanel")->text().contains("Stopped"),
                 qPrintable(Window().findChild<QLabel*>("MainStatusPanel")->text()));
        QVERIFY(!Window().Session().Searching());
        QVERIFY(Window().findChild<QPushButton*>("btnSearch")->isEnabled());
    }

    // The dialog as a person sees it; with VANTOREL_SCREENSHOTS set, saved there to be looked at.
    void dialogLooks()
    {
        WriteProfile(1000, 0);
        QVERIFY(WriteBytes(Folder() + "engines/broken-volumes.json", R"({"kind":"volume","name":"broken-volumes"})"));
        Model().AppendKeywords({"alpha", "beta"});
        Model().SelectAll();
        TfrmGetVolumes dialog(ListVolumeProfiles(VolumeProfileFolders()), {}, 2, {}, &Window());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.cboProfile->count(), 2);
        QCOMPARE(dialog.ChosenProfile(), QStringLiteral("twin-volumes")); // the unusable one is not chosen
        QCOMPARE(dialog.lblPrompt->text(), QStringLiteral("Search volumes for the 2 selected rows from:"));
        QCOMPARE(dialog.edtKey->echoMode(), QLineEdit::Password);
        if (const QString folder = qEnvironmentVariable("VANTOREL_SCREENSHOTS"); !folder.isEmpty())
            QVERIFY(dialog.grab().save(folder + "/get-volumes-dialog.png"));
    }
};

QTEST_MAIN(TestVolumeWindow)
#include "TestVolumeWindow.moc"
