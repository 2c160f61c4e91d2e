#pragma once
// One run of a program of ours as a separate process, for the tests that drive vantorel-cli: the
// twins of the services answer from the test's own thread, so the run is waited for in an event
// loop (never in waitForFinished), with a bound after which the process is killed.

#include <QByteArray>
#include <QEventLoop>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

struct TCliProcessRun {
    int ExitCode = -1;
    bool Crashed = false;
    QByteArray Out;
    QByteArray Err;
};

struct TCliProcessSetup {
    QString Program;
    QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
    QString Folder;      // the working folder
    int LimitMs = 60000; // killed after this long
    bool CloseInput = true;
    std::function<void(QProcess&)> WhileRunning = {}; // called once the process has started
    QByteArray Input = {};                            // written to standard input before it is closed
    QString StandardInputFile = {};                   // when set, standard input reads this file instead of Input
    QString StandardErrorFile = {};                   // when set, standard error is appended there instead of to Err
};

inline TCliProcessRun RunCliProcess(const TCliProcessSetup& Setup, const QStringList& Arguments)
{
    QProcess process;
    process.setProcessEnvironment(Setup.Environment);
    process.setWorkingDirectory(Setup.Folder);
    if (!Setup.StandardInputFile.isEmpty()) process.setStandardInputFile(Setup.StandardInputFile);
    if (!Setup.StandardErrorFile.isEmpty()) process.setStandardErrorFile(Setup.StandardErrorFile, QIODevice::Append);
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    process.start(Setup.Program, Arguments);
    if (!process.waitForStarted()) return {};
    if (Setup.StandardInputFile.isEmpty()) process.write(Setup.Input);
    if (Setup.CloseInput) process.closeWriteChannel();
    if (Setup.WhileRunning) Setup.WhileRunning(process);
    QTimer::singleShot(Setup.LimitMs, &loop, &QEventLoop::quit);
    if (process.state() != QProcess::NotRunning) loop.exec();
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
    return {process.exitCode(), process.exitStatus() == QProcess::CrashExit, process.readAllStandardOutput(),
            process.readAllStandardError()};
}
