#pragma once
// A main window in a temporary program folder, with scripted message boxes and a loopback server.

#include "FMain.h"
#include "LoopbackHttpServer.h"
#include "MessageBox.h"
#include "UUtils.h"

#include <QApplication>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

struct TPublisherFixture {
    QTemporaryDir Folder;
    std::unique_ptr<LoopbackHttpServer> Server = std::make_unique<LoopbackHttpServer>();
    std::unique_ptr<TfrmMain> Main;

    TPublisherFixture()
    {
        QApplication::setQuitOnLastWindowClosed(false);
        SetExecutableFolder(Folder.path());
        TMessageBox::SetScripted(true);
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

    bool WriteFile(const QString& Name, const QByteArray& Data) const
    {
        QFile file(PathOf(Name));
        return file.open(QIODevice::WriteOnly) && file.write(Data) == Data.size();
    }
    QByteArray ReadFile(const QString& Name) const
    {
        QFile file(PathOf(Name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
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
