#pragma once
// Whole-file reading and atomic writing, and the program's text-file line convention:
// lines end with CR LF, a lone CR or a lone LF when read, the text ends at the first NUL byte,
// and every written line, the last one included, ends with CR LF.

#include "util/Result.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

#include <functional>
#include <memory>

class QFile;
class QIODevice;
class QSaveFile;

// The outcome of a file operation (see util/Result.h): ErrorText names the file and the reason.
using FileResult = TResult<>;

using FileReadResult = TResult<QByteArray>;

FileReadResult ReadWholeFile(const QString& Path);

// What a save does when no temporary file can be created beside the file it replaces.
enum class TWhenFolderLocked {
    Fail,
    // A folder the user may not write can still hold a file the user may write: that file is then
    // rewritten in place, which a crash or a full disk can leave cut short.
    WriteInPlace,
};

// Writes Data to a temporary file created exclusively beside Path, then renames it over Path, so
// that a failure leaves any previous file untouched and no temporary file behind.
FileResult WriteFileAtomically(const QString& Path, const QByteArray& Data);
// The same for content produced piece by piece: WriteContent writes into the temporary file and
// returns false when a write failed.
FileResult WriteFileAtomically(const QString& Path, const std::function<bool(QIODevice&)>& WriteContent,
                               TWhenFolderLocked WhenLocked = TWhenFolderLocked::Fail);

// Finishes a QSaveFile: flushes it first, because commit() alone can miss a write that the disk
// refused (disk full, file size limit) and rename a cut-short file into place.
bool CommitSaveFile(QSaveFile& File);

// Splits text into lines at CR LF, CR or LF, after cutting it at the first NUL byte. A final
// line end does not start another line; an empty text has no lines.
QByteArrayList SplitTextLines(const QByteArray& Text);
// Every line followed by CR LF.
QByteArray JoinTextLines(const QByteArrayList& Lines);
// The text with every line ending in CR LF: the same as JoinTextLines(SplitTextLines(Text)),
// without building the lines.
QByteArray NormalizeLineEnds(const QByteArray& Text);

// Reads a file and splits it with SplitTextLines.
using LinesReadResult = TResult<QByteArrayList>;
LinesReadResult ReadTextFileLines(const QString& Path);

// ---- The program's own files ----------------------------------------------------------------
// The files the program keeps under fixed names in its folder (sett.dat, dbsettings.dat, the plain
// copy dbsettings.sim, the update descriptor, engine.ini) are regular files. Whoever can put a
// symbolic link or a FIFO under such a name must not make the program write through the link into
// another file, or hang on the FIFO, so these functions refuse a link (whatever it points at) and
// anything that is not a regular file, with the file layer's error.

// Opens Path for reading: never through a link, never a FIFO or device, and without blocking.
FileResult OpenProgramFileForReading(QFile& File, const QString& Path);
FileReadResult ReadProgramFile(const QString& Path);
LinesReadResult ReadProgramFileLines(const QString& Path);

struct TProgramFileWrite {
    // Created readable and writable by its owner only, whatever the file was before: for plain
    // copies of what is kept encrypted.
    bool OwnerOnly = false;
    TWhenFolderLocked WhenFolderLocked = TWhenFolderLocked::Fail;
};

// Writes one program file: into a new file without a name in its folder (where the file system
// allows it, else a temporary file "<name>.XXXXXX" created exclusively beside it), which Commit
// names "<name>.XXXXXX" and renames over the name. The rename replaces the directory entry
// itself, so even a link put there meanwhile is replaced, not written through.
// A new file takes the usual access of new files, a replaced one keeps the access it had, unless
// OwnerOnly says otherwise. Destroying an uncommitted writer removes its temporary file.
class TProgramFileWriter {
public:
    explicit TProgramFileWriter(QString Path, TProgramFileWrite How = {});
    ~TProgramFileWriter();
    TProgramFileWriter(const TProgramFileWriter&) = delete;
    TProgramFileWriter& operator=(const TProgramFileWriter&) = delete;

    FileResult Open();
    QFile& Device();
    // Looks at the written file (by its temporary name) before it is put in place.
    using TCheck = std::function<FileResult(const QString& WrittenPath)>;
    // Flushes and syncs the data, runs BeforeRename when given, then puts the file in place. A
    // failure leaves the old file as it was (unless it was being rewritten in place).
    FileResult Commit(const TCheck& BeforeRename = {});
    void Cancel();

private:
    bool OpenUnnamed(unsigned Access);
    // The failures below carry the system's reason alone, for the caller to put into its text.
    FileResult OpenNamed(unsigned Access);
    bool OpenInPlace();
    bool AdoptHandle(int Fd);
    FileResult NameUnnamed();

    QString FPath;
    TProgramFileWrite FHow;
    std::unique_ptr<QFile> FFile;
    QString FTemporaryName; // empty while the file has no name yet, or when writing in place
    bool FInPlace = false;
    bool FDone = false;
};

FileResult WriteProgramFile(const QString& Path, const QByteArray& Data, TProgramFileWrite How = {});
FileResult WriteProgramFile(const QString& Path, const std::function<bool(QIODevice&)>& WriteContent,
                            TProgramFileWrite How = {});
FileResult WriteProgramFileLines(const QString& Path, const QByteArrayList& Lines, TProgramFileWrite How = {});

// The texts of the file layer's errors, with the path as the user should see it.
QString CannotOpenFileText(const QString& Path, const QString& Reason);
QString CannotReadFileText(const QString& Path, const QString& Reason);
QString CannotCreateFileText(const QString& Path, const QString& Reason);
QString CannotWriteFileText(const QString& Path, const QString& Reason);
