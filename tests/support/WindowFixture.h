#pragma once
// The main window's tests all start the same way: a private program folder, scripted message boxes
// and file dialogs, often a loopback server, and the window itself; they end by undoing it in the
// reverse order: the window first, while the folder and the server it uses are still there, and
// the folder last. A test class derives from TWindowFixture and keeps the members FDir, FServer and
// FWindow under their names; each file's own steps go in through TWindowFixtureOptions.

#include "LoopbackHttpServer.h"
#include "OfflineUpdates.h"
#include "analysis/Pacing.h"
#include "app/FMain.h"
#include "util/FileDialog.h"
#include "util/MessageBox.h"
#include "util/UUtils.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

// Pacing for a window whose runs go to a loopback server: no pause between the questions.
class TNoWait final : public TPacingServices {
public:
    void Reseed() override {}
    qint64 RandomBelow(qint64) override { return 0; }
    void SleepMs(qint64) override {}
};

// What differs between the tests' set-ups; each default is what most of them do.
struct TWindowFixtureOptions {
    // Below the temporary folder, created; empty: the temporary folder itself is the program folder.
    QString ProgramFolder;
    // Below the temporary folder, the per-user data folder; empty: left as it is.
    QString HomeFolder;
    bool Server = false;
    // Runs once the folder (and the server) are there, before the boxes are scripted: files the
    // window reads at its start, the server's handler.
    std::function<void()> Prepare;
    bool TakeMessagesBeforeTest = false;
    bool TakeMessagesAfterTest = true;
    bool ClearFileNamesAfterTest = false;
    // Runs right after the window (and the server) are gone, before the boxes are scripted no more.
    std::function<void()> AfterWindowClosed;
    // Runs once the program folder is switched back, before the temporary folder is removed.
    std::function<void()> BeforeFolderRemoved;
};

class TWindowFixture {
protected:
    std::unique_ptr<QTemporaryDir> FDir;
    std::unique_ptr<LoopbackHttpServer> FServer;
    std::unique_ptr<TfrmMain> FWindow;

    // From init(); a failed step of its own leaves the rest undone, as a failed QVERIFY in init()
    // would (a failure inside Prepare returns from Prepare only, as from a helper of init()).
    void SetUpWindowFixture(TWindowFixtureOptions Options)
    {
        FOptions = std::move(Options);
        KeepUpdateChecksLocal();
        FDir = std::make_unique<QTemporaryDir>();
        QVERIFY(FDir->isValid());
        if (FOptions.ProgramFolder.isEmpty()) {
            SetExecutableFolder(FDir->path());
        } else {
            QVERIFY(QDir().mkpath(FDir->filePath(FOptions.ProgramFolder)));
            SetExecutableFolder(FDir->filePath(FOptions.ProgramFolder));
        }
        if (!FOptions.HomeFolder.isEmpty()) SetPerUserDataFolder(FDir->filePath(FOptions.HomeFolder));
        if (FOptions.Server) {
            FServer = std::make_unique<LoopbackHttpServer>();
            QVERIFY(FServer->IsListening());
        }
        if (FOptions.Prepare) FOptions.Prepare();
        TMessageBox::SetScripted(true);
        if (FOptions.TakeMessagesBeforeTest) TMessageBox::TakeShownMessages();
        TFileDialog::ClearNextFileNames();
    }

    // From cleanup().
    void TearDownWindowFixture()
    {
        FWindow.reset();
        FServer.reset();
        if (FOptions.AfterWindowClosed) FOptions.AfterWindowClosed();
        if (FOptions.TakeMessagesAfterTest) TMessageBox::TakeShownMessages();
        TMessageBox::SetScripted(false);
        if (FOptions.ClearFileNamesAfterTest) TFileDialog::ClearNextFileNames();
        if (!FOptions.HomeFolder.isEmpty()) SetPerUserDataFolder({});
        SetExecutableFolder({});
        if (FOptions.BeforeFolderRemoved) FOptions.BeforeFolderRemoved();
        FDir.reset();
        FOptions = {};
    }

    // The window, made at the first call: Prepare sets it up before it shows (the host of the
    // server, the pacing, a stopped timer).
    TfrmMain& ShowWindow(const std::function<void(TfrmMain&)>& Prepare = {})
    {
        if (!FWindow) {
            FWindow = std::make_unique<TfrmMain>();
            if (Prepare) Prepare(*FWindow);
            FWindow->show();
            if (!QTest::qWaitForWindowExposed(FWindow.get())) qWarning("main window not exposed");
        }
        return *FWindow;
    }

    QByteArray ServerHost() const { return "127.0.0.1:" + QByteArray::number(FServer->Port()); }

private:
    TWindowFixtureOptions FOptions;
};
