#include "util/DesktopBrowser.h"

#include <QByteArrayList>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringList>

#include <optional>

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
QStringList DataDirs()
{
    return FoldersFromEnvironment("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share"));
}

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

// The installed, visible desktop entry of a desktop file id whose Exec line names a program.
std::optional<TDesktopEntry> EntryOfDesktopId(const QString& DesktopId, const QStringList& ApplicationFolders)
{
    const QString path = DesktopEntryPath(DesktopId, ApplicationFolders);
    if (path.isEmpty()) return std::nullopt;
    const QHash<QByteArray, QByteArray> group = KeyFileGroup(path, "Desktop Entry");
    if (group.value("Hidden") == "true") return std::nullopt;
    TDesktopEntry entry{group.value("Exec"), group.value("Name"), group.value("Icon"), path};
    if (!ExecArguments(entry, QString())) return std::nullopt;
    return entry;
}

std::optional<TDesktopEntry> FirstEntryInGroup(const QStringList& Lists, const QByteArray& Group,
                                               const QStringList& ApplicationFolders)
{
    for (const QString& list : Lists) {
        const QByteArray ids = KeyFileGroup(list, Group).value(HttpHandlerKey);
        for (const QByteArray& id : ids.split(';')) {
            if (id.trimmed().isEmpty()) continue;
            if (auto entry = EntryOfDesktopId(QString::fromUtf8(id.trimmed()), ApplicationFolders)) return entry;
        }
    }
    return std::nullopt;
}

// ---- the Exec line ----------------------------------------------------------------------------

// The string escapes of key files: "\s" blank, "\n" new line, "\t" tab, "\r" carriage return,
// "\\" backslash. Any other backslash stays for the Exec quoting to read.
QByteArray ResolveKeyFileEscapes(const QByteArray& Value)
{
    QByteArray text;
    text.reserve(Value.size());
    for (qsizetype i = 0; i < Value.size(); ++i) {
        const char c = Value[i];
        if (c != '\\' || i + 1 == Value.size()) {
            text.append(c);
            continue;
        }
        switch (const char next = Value[++i]) {
        case 's': text.append(' '); break;
        case 'n': text.append('\n'); break;
        case 't': text.append('\t'); break;
        case 'r': text.append('\r'); break;
        case '\\': text.append('\\'); break;
        default: text.append('\\').append(next);
        }
    }
    return text;
}

bool IsWordBreak(char C) { return C == ' ' || C == '\t' || C == '\n'; }

// Inside double quotes a backslash protects these four; before anything else it is itself.
bool IsQuotedEscape(char C) { return C == '"' || C == '`' || C == '$' || C == '\\'; }

// One argument of an Exec line: literal text and the field codes written outside quotes, in order.
struct TExecPiece {
    QByteArray Literal;
    char FieldCode = 0; // set for a field code; Literal is empty then
};
struct TExecWord {
    QList<TExecPiece> Pieces;
    bool Quoted = false; // some part was in quotes, so the word stays even when it comes out empty

    void AddLiteral(char C)
    {
        if (Pieces.isEmpty() || Pieces.last().FieldCode) Pieces.append(TExecPiece{});
        Pieces.last().Literal.append(C);
    }
    bool IsLoneFieldCode() const { return !Quoted && Pieces.size() == 1 && Pieces[0].FieldCode; }
};

// Splits an Exec line (key file escapes already resolved) into words: blanks separate them, double
// quotes group them, "%%" is a percent sign. Nothing when a quote is left open.
std::optional<QList<TExecWord>> SplitExecLine(const QByteArray& Line)
{
    QList<TExecWord> words;
    qsizetype i = 0;
    const qsizetype n = Line.size();
    while (true) {
        while (i < n && IsWordBreak(Line[i])) ++i;
        if (i == n) return words;
        TExecWord word;
        while (i < n && !IsWordBreak(Line[i])) {
            const char c = Line[i++];
            if (c == '"') {
                word.Quoted = true;
                while (i < n && Line[i] != '"') {
                    if (Line[i] == '\\' && i + 1 < n && IsQuotedEscape(Line[i + 1])) ++i;
                    word.AddLiteral(Line[i++]);
                }
                if (i == n) return std::nullopt; // the closing quote is missing
                ++i;
            } else if (c == '%' && i < n) {
                const char code = Line[i++];
                if (code == '%')
                    word.AddLiteral('%');
                else
                    word.Pieces.append(TExecPiece{{}, code});
            } else if (c == '\\' && i < n) {
                word.AddLiteral(Line[i++]); // outside quotes a backslash takes the next character as it is
            } else if (c != '%') {
                word.AddLiteral(c);
            }
        }
        words.append(word);
    }
}

bool IsTargetCode(char Code) { return Code == 'u' || Code == 'U' || Code == 'f' || Code == 'F'; }

} // namespace

std::optional<QStringList> ExecArguments(const TDesktopEntry& Entry, const QString& Url)
{
    const std::optional<QList<TExecWord>> words = SplitExecLine(ResolveKeyFileEscapes(Entry.Exec));
    if (!words) return std::nullopt;
    const QString name = QString::fromUtf8(ResolveKeyFileEscapes(Entry.Name));
    const QString icon = QString::fromUtf8(ResolveKeyFileEscapes(Entry.Icon));

    QStringList arguments;
    bool hasTarget = false; // the line says where the address goes
    bool urlPlaced = false; // the address is given once, at the first place the line names
    const auto takeUrl = [&]() -> QString {
        hasTarget = true;
        if (urlPlaced) return {};
        urlPlaced = true;
        return Url;
    };
    for (const TExecWord& word : *words) {
        if (word.IsLoneFieldCode()) {
            // A code that stands alone is its own arguments, none when it has no value.
            const char code = word.Pieces[0].FieldCode;
            QStringList values;
            if (IsTargetCode(code))
                values << takeUrl();
            else if (code == 'i' && !icon.isEmpty())
                values << QStringLiteral("--icon") << icon;
            else if (code == 'c')
                values << name;
            else if (code == 'k')
                values << Entry.Path;
            for (const QString& value : values)
                if (!value.isEmpty()) arguments.append(value);
            continue;
        }
        QString text;
        for (const TExecPiece& piece : word.Pieces) {
            if (!piece.FieldCode)
                text += QFile::decodeName(piece.Literal);
            else if (IsTargetCode(piece.FieldCode))
                text += takeUrl();
            else if (piece.FieldCode == 'c')
                text += name;
            else if (piece.FieldCode == 'k')
                text += Entry.Path;
            // the icon's two arguments cannot stand inside a word; other codes are dropped
        }
        if (!text.isEmpty() || word.Quoted) arguments.append(text);
    }
    if (!hasTarget && !Url.isEmpty()) arguments.append(Url);
    if (arguments.isEmpty() || arguments.first().isEmpty()) return std::nullopt;
    return arguments;
}

std::optional<TDesktopEntry> RegisteredHttpBrowserEntry()
{
    const QStringList folders = ApplicationFolders();
    const QStringList lists = MimeAppsLists(folders);
    if (auto chosen = FirstEntryInGroup(lists, "Default Applications", folders)) return chosen;
    if (auto added = FirstEntryInGroup(lists, "Added Associations", folders)) return added;

    // Desktops that never wrote a mimeapps.list still have the older defaults.list and the cache
    // that update-desktop-database builds from the installed entries; each applications folder is
    // asked in turn, the user's first.
    for (const QString& folder : folders) {
        if (auto fallback = FirstEntryInGroup({folder + "/defaults.list"}, "Default Applications", folders))
            return fallback;
        if (auto cached = FirstEntryInGroup({folder + "/mimeinfo.cache"}, "MIME Cache", folders)) return cached;
    }
    return std::nullopt;
}

QStringList RegisteredHttpBrowserCommand(const QString& Url)
{
    const std::optional<TDesktopEntry> entry = RegisteredHttpBrowserEntry();
    if (!entry) return {};
    return ExecArguments(*entry, Url).value_or(QStringList());
}

QString RegisteredHttpBrowserProgram() { return RegisteredHttpBrowserCommand(QString()).value(0); }
