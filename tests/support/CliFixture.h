#pragma once
// The set-up shared by the tests that run vantorel-cli as a separate process: a temporary folder
// the program is copied into, so that no profile beside the build's binary takes part; its engines
// folder; a twin of the service on 127.0.0.1; and the environment the program runs in. A test
// class derives from TCliFixture and says in a TCliFolderSetup where its set-up differs.

#include "CliProcess.h"
#include "LoopbackHttpServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// The variables through which the machine running the tests would reach into a run.
inline const QStringList CliProxyVariables{"http_proxy",  "HTTP_PROXY", "https_proxy",
                                           "HTTPS_PROXY", "no_proxy",   "NO_PROXY"};
inline const QStringList CliDisplayVariables{"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
inline const QString CliKeyVariable = QStringLiteral("VANTOREL_KEY");

struct TCliFolderSetup {
    QString Program;             // the build's binary; the copy in the folder is the one run
    QStringList Unset;           // environment variables the program must not see
    bool OwnDataFolder = true;   // XDG_DATA_HOME inside the folder: never the user's profiles or sett.dat
    bool WithServer = true;      // a twin in FServer, for a test that has only one
    QStringList AlsoCopied = {}; // programs the one run starts, copied beside it
};

class TCliFixture {
protected:
    // Use as QVERIFY(SetUpCli(...)) in init(); the folder stays until TearDownCli().
    [[nodiscard]] bool SetUpCli(const TCliFolderSetup& Setup)
    {
        FFolder = std::make_unique<QTemporaryDir>();
        if (!FFolder->isValid()) return false;
        if (Setup.WithServer) FServer = std::make_unique<LoopbackHttpServer>();
        FProgram = CopyIntoFolder(Setup.Program);
        if (FProgram.isEmpty()) return false;
        for (const QString& program : Setup.AlsoCopied)
            if (CopyIntoFolder(program).isEmpty()) return false;
        if (!QDir(FFolder->path()).mkdir("engines")) return false;
        FEnvironment = QProcessEnvironment::systemEnvironment();
        if (Setup.OwnDataFolder) FEnvironment.insert("XDG_DATA_HOME", Path("data"));
        for (const QString& name : Setup.Unset) FEnvironment.remove(name);
        return true;
    }

    // Undone in the reverse order of SetUpCli: the twin stops before its folder goes.
    void TearDownCli()
    {
        FServer.reset();
        FFolder.reset();
    }

    QString Path(const QString& Name) const { return FFolder->filePath(Name); }
    // A run of the copied program in the folder, with the fixture's environment.
    TCliProcessSetup CliSetup() const { return {FProgram, FEnvironment, FFolder->path()}; }

    std::unique_ptr<QTemporaryDir> FFolder;
    std::unique_ptr<LoopbackHttpServer> FServer;
    QString FProgram;
    QProcessEnvironment FEnvironment;

private:
    QString CopyIntoFolder(const QString& Program) const
    {
        const QString copy = Path(QFileInfo(Program).fileName());
        return QFile::copy(Program, copy) ? copy : QString();
    }
};
