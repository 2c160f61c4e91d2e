#include "DesktopBrowser.h"

#include <QByteArrayList>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringList>

namespace {

const QByteArray HttpHandlerKey = QByteArrayLiteral("x-scheme-handler/http");

// A colon-separated list of absolute folders from an environment variable, or Fallback when the
// variable is unset or empty. Relative entries are ignored, as the XDG base directories say.
QStringList FoldersFromEnvironment(const char* Variable, const QString& Fallback)
{
    QString value = qEnvironmentVariable(Variable);
    if (value.isEmpty()) value = Fallback;
    QStringList folders;
    for (const QString& folder : value.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(folder)) folders.append(QDir::cleanPath(folder));
    return folders;
}

QString ConfigHome() { return FoldersFromEnvironment("XDG_CONFIG_HOME", QDir::homePath() + "/.config").value(0); }
QString DataHome() { return FoldersFromEnvironment("XDG_DATA_HOME", QDir::homePath() + "/.local/share").value(0); }
QStringList ConfigDirs() { return FoldersFromEnvironment("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg")); }
QStringList DataDirs() { return FoldersFromEnvironment("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share")); }

QStringList ApplicationFolders()
{
    QStringList folders;
    if (const QString home = DataHome(); !home.isEmpty()) folders.append(home + "/applications");
    for (const QString& dir : DataDirs()) folders.append(dir + "/applications");
    return folders;
}

// The association lists in the order they take precedence; desktop-specific lists come first.
QStringList MimeAppsLists(const QStringList& ApplicationFolders)
{
    QStringList listNames;
    const QString desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
    for (const QString& desktop : desktops.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        listNames.append(desktop.toLower() + "-mimeapps.list");
    listNames.append(QStringLiteral("mimeapps.list"));

    QStringList folders;
    if (const QString home = ConfigHome(); !home.isEmpty()) folders.append(home);
    folders += ConfigDirs();
    folders += ApplicationFolders;

    QStringList lists;
    for (const QString& folder : folders)
        for (const QString& name : listNames) lists.append(folder + QLatin1Char('/') + name);
    return lists;
}

// The keys and values of Group in a freedesktop.org key file ("[Group]" lines, "Key=Value" lines,
// "#" comments); the first value of a key counts. Empty when the file or the group is absent.
QHash<QByteArray, QByteArray> KeyFileGroup(const QString& Path, const QByteArray& Group)
{
    QHash<QByteArray, QByteArray> values;
    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly)) return values;
    if (file.size() > 1024 * 1024) return values; // no real key file is that large
    const QByteArray header = '[' + Group + ']';
    bool inGroup = false;
    for (const QByteArray& rawLine : file.readAll().split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        if (line.startsWith('[')) {
            inGroup = line == header;
            continue;
        }
        if (!inGroup) continue;
        const qsizetype equals = line.indexOf('=');
        if (equals <= 0) continue;
        const QByteArray key = line.left(equals).trimmed();
        if (!values.contains(key)) values.insert(key, line.mid(equals + 1).trimmed());
    }
    return values;
}

// The desktop entry file of a desktop file id; "vendor-app.desktop" may also stand as
// "vendor/app.desktop" below an applications folder.
QString DesktopEntryPath(const QString& DesktopId, const QStringList& ApplicationFolders)
{
    if (DesktopId.contains(QLatin1Char('/')) || DesktopId.startsWith(QLatin1Char('.'))) return {};
    for (const QString& folder : ApplicationFolders) {
        const QString direct = folder + QLatin1Char('/') + DesktopId;
        if (QFileInfo(direct).isFile()) return direct;
    }
    for (const QString& folder : ApplicationFolders) {
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QString id = QDir(folder).relativeFilePath(path);
            id.replace(QLatin1Char('/'), QLatin1Char('-'));
            if (id == DesktopId) return path;
        }
    }
    return {};
}

// The first word of an Exec line: up to the first blank, or a double-quoted word with its
// backslash escapes resolved and the quotes removed.
QString ExecProgram(const QByteArray& Exec)
{
    QByteArray program;
    qsizetype i = 0;
    while (i < Exec.size() && (Exec[i] == ' ' || Exec[i] == '\t')) ++i;
    if (i < Exec.size() && Exec[i] == '"') {
        for (++i; i < Exec.size() && Exec[i] != '"'; ++i) {
            if (Exec[i] == '\\' && i + 1 < Exec.size()) ++i;
            program.append(Exec[i]);
        }
    } else {
        for (; i < Exec.size() && Exec[i] != ' ' && Exec[i] != '\t'; ++i)
            if (Exec[i] != '"') program.append(Exec[i]);
    }
    return QFile::decodeName(program);
}

// The program of an installed, visible desktop entry; empty otherwise.
QString ProgramOfDesktopId(const QString& DesktopId, const QStringList& ApplicationFolders)
{
    const QString path = DesktopEntryPath(DesktopId, ApplicationFolders);
    if (path.isEmpty()) return {};
    const QHash<QByteArray, QByteArray> entry = KeyFileGroup(path, "Desktop Entry");
    if (entry.value("Hidden") == "true") return {};
    // Key file string escapes first ("\\s" blank, "\\\\" backslash), then the Exec quoting.
    QByteArray exec = entry.value("Exec");
    exec.replace("\\\\", "\x01").replace("\\s", " ").replace('\x01', '\\');
    return ExecProgram(exec);
}

QString FirstProgramInGroup(const QStringList& Lists, const QByteArray& Group, const QStringList& ApplicationFolders)
{
    for (const QString& list : Lists) {
        const QByteArray ids = KeyFileGroup(list, Group).value(HttpHandlerKey);
        for (const QByteArray& id : ids.split(';')) {
            if (id.trimmed().isEmpty()) continue;
            const QString program = ProgramOfDesktopId(QString::fromUtf8(id.trimmed()), ApplicationFolders);
            if (!program.isEmpty()) return program;
        }
    }
    return {};
}

} // namespace

QString RegisteredHttpBrowserProgram()
{
    const QStringList folders = ApplicationFolders();
    const QStringList lists = MimeAppsLists(folders);
    if (QString chosen = FirstProgramInGroup(lists, "Default Applications", folders); !chosen.isEmpty()) return chosen;
    if (QString added = FirstProgramInGroup(lists, "Added Associations", folders); !added.isEmpty()) return added;

    // Desktops that never wrote a mimeapps.list still have the older defaults.list and the cache
    // that update-desktop-database builds from the installed entries; each applications folder is
    // asked in turn, the user's first.
    for (const QString& folder : folders) {
        if (QString fallback = FirstProgramInGroup({folder + "/defaults.list"}, "Default Applications", folders);
            !fallback.isEmpty())
            return fallback;
        if (QString cached = FirstProgramInGroup({folder + "/mimeinfo.cache"}, "MIME Cache", folders);
            !cached.isEmpty())
            return cached;
    }
    return {};
}
