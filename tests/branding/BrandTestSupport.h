#pragma once
// Helpers shared by the brand tests: brand files built from plain texts, the example brand text,
// and a fake registered browser in a temporary XDG desktop configuration.

#include "BuildConfig.h"
#include "TestData.h"
#include "TestFiles.h"
#include "branding/BrandSettingsFile.h"
#include "util/ContainerFiles.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <map>
#include <optional>

inline QString BrandTestDataPath(const QString& Name) { return TestDataPath(QStringLiteral("brand/") + Name); }

inline QByteArray ExampleBrandText() { return ReadBytes(BrandTestDataPath(QStringLiteral("example-brand.txt"))); }

inline QString BrandFilePath(const QString& Folder) { return Folder + QLatin1String(BrandFileName); }
inline QString PlainCopyPath(const QString& Folder) { return Folder + QLatin1String(BrandPlainCopyName); }

// Encrypts Plain into Folder's dbsettings.dat (Folder ends with "/").
inline bool WriteBrandFile(const QString& Folder, const QByteArray& Plain,
                           const QByteArray& Password = QByteArray(BuildConfig::ContainerPassword))
{
    QTemporaryDir scratch;
    const QString plainPath = scratch.filePath(QStringLiteral("plain.txt"));
    if (!WriteBytes(plainPath, Plain)) return false;
    return bool(EncryptFile(plainPath, BrandFilePath(Folder), Password));
}

// The plain text inside Folder's dbsettings.dat, decrypted outside that folder.
inline QByteArray BrandFilePlainText(const QString& Folder)
{
    QTemporaryDir scratch;
    const QString plainPath = scratch.filePath(QStringLiteral("plain.txt"));
    if (!DecryptFile(BrandFilePath(Folder), plainPath)) return QByteArray("<not authentic>");
    return ReadBytes(plainPath);
}

// Sets environment variables for the lifetime of the object and restores them afterwards.
class ScopedEnvironment {
public:
    void Set(const char* Name, const QByteArray& Value)
    {
        if (!FSaved.count(Name))
            FSaved[Name] = qEnvironmentVariableIsSet(Name) ? std::optional(qgetenv(Name)) : std::nullopt;
        if (Value.isNull())
            qunsetenv(Name);
        else
            qputenv(Name, Value);
    }
    ~ScopedEnvironment()
    {
        for (const auto& [name, value] : FSaved) {
            if (value)
                qputenv(name.c_str(), *value);
            else
                qunsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<QByteArray>> FSaved;
};

// A temporary desktop whose registered http handler is a script that records its arguments,
// NUL-separated, in a file.
class FakeBrowserDesktop {
public:
    FakeBrowserDesktop()
    {
        Root = FDir.path() + QLatin1Char('/');
        QDir(Root).mkpath(QStringLiteral("config"));
        QDir(Root).mkpath(QStringLiteral("data/applications"));
        FEnvironment.Set("XDG_CONFIG_HOME", QFile::encodeName(Root + "config"));
        FEnvironment.Set("XDG_CONFIG_DIRS", QFile::encodeName(Root + "system-config"));
        FEnvironment.Set("XDG_DATA_HOME", QFile::encodeName(Root + "data"));
        FEnvironment.Set("XDG_DATA_DIRS", QFile::encodeName(Root + "system-data"));
        FEnvironment.Set("XDG_CURRENT_DESKTOP", QByteArray());

        // A blank in the script's path checks that the quoted Exec program is taken whole.
        ScriptPath = Root + QStringLiteral("fake browser.sh");
        OutputPath = Root + QStringLiteral("arguments.out");
        const QByteArray script = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" +
                                  QFile::encodeName(OutputPath) + ".part'\nmv '" + QFile::encodeName(OutputPath) +
                                  ".part' '" + QFile::encodeName(OutputPath) + "'\n";
        WriteBytesOrFail(ScriptPath, script);
        QFile::setPermissions(ScriptPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Registers the script under DesktopId, with an Exec line of the quoted script and the usual
    // placeholder, as the http handler in Group of the association list ListFile (relative to Root).
    void RegisterDefault(const QString& DesktopId = QStringLiteral("fakebrowser.desktop"),
                         const QString& ListFile = QStringLiteral("config/mimeapps.list"),
                         const QByteArray& Group = "Default Applications")
    {
        WriteDesktopEntry(Root + "data/applications/" + DesktopId, "\"" + QFile::encodeName(ScriptPath) + "\" %u");
        QDir().mkpath(QFileInfo(Root + ListFile).path());
        WriteBytesOrFail(Root + ListFile, "[" + Group + "]\nx-scheme-handler/http=" + DesktopId.toUtf8() + ";\n");
    }

    static void WriteDesktopEntry(const QString& Path, const QByteArray& Exec, const QByteArray& Extra = {})
    {
        QDir().mkpath(QFileInfo(Path).path());
        WriteBytesOrFail(Path, "[Desktop Entry]\nType=Application\nName=Fake Browser\nExec=" + Exec + "\n" + Extra);
    }

    // The arguments of the script's next run; nothing when it did not run within the time.
    std::optional<QByteArrayList> WaitForArguments(int Milliseconds = 10000) const
    {
        QDeadlineTimer deadline(Milliseconds);
        while (!QFile::exists(OutputPath)) {
            if (deadline.hasExpired()) return std::nullopt;
            QThread::msleep(20);
        }
        QByteArray data = ReadBytes(OutputPath);
        QFile::remove(OutputPath);
        QByteArrayList arguments = data.split('\0');
        arguments.removeLast(); // after the last terminator
        return arguments;
    }

    QString Root;
    QString ScriptPath;
    QString OutputPath;

private:
    QTemporaryDir FDir;
    ScopedEnvironment FEnvironment;
};
