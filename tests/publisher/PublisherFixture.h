#pragma once
// A main window in a temporary program folder, with scripted message boxes and a loopback server.

#include "LoopbackHttpServer.h"
#include "OfflineUpdates.h"
#include "TestFiles.h"
#include "app/FMain.h"
#include "util/ContainerFiles.h"
#include "util/MessageBox.h"
#include "util/UUtils.h"

#include <QApplication>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

struct TPublisherFixture {
    QTemporaryDir Folder;
    std::unique_ptr<LoopbackHttpServer> Server = std::make_unique<LoopbackHttpServer>();
    std::unique_ptr<TfrmMain> Main;

    // The window is created at once unless the test first puts files (a brand file) in place.
    explicit TPublisherFixture(bool OpenNow = true)
    {
        QApplication::setQuitOnLastWindowClosed(false);
        SetExecutableFolder(Folder.path());
        KeepUpdateChecksLocal();
        TMessageBox::SetScripted(true);
        if (OpenNow) Open();
    }
    void Open()
    {
        Main = std::make_unique<TfrmMain>();
        Main->CreatePublisherClient();
    }
    ~TPublisherFixture()
    {
        Main.reset();
        TMessageBox::SetScripted(false);
        SetExecutableFolder(QString());
    }

    QString PathOf(const QString& Name) const { return Folder.filePath(Name); }

    // Encrypts Plain into the program folder's dbsettings.dat.
    bool WriteBrandFile(const QByteArray& Plain) const
    {
        return WriteBytes(PathOf("brand-plain.txt"), Plain) &&
               bool(EncryptFile(PathOf("brand-plain.txt"), PathOf("dbsettings.dat"))) &&
               QFile::remove(PathOf("brand-plain.txt"));
    }

    // The boxes shown so far, each as "type|buttons|text".
    static QStringList ShownMessages()
    {
        QStringList shown;
        for (const TShownMessage& message : TMessageBox::TakeShownMessages())
            shown << TMessageBox::CaptionFor(message.Type) + '|' +
                         (message.Buttons == TMsgDlgButtons::mbOK ? "OK" : "OKCancel") + '|' + message.Text;
        return shown;
    }
};
