#pragma once
// Whole-file reading and atomic writing, and the program's text-file line convention:
// lines end with CR LF, a lone CR or a lone LF when read, the text ends at the first NUL byte,
// and every written line, the last one included, ends with CR LF.

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

#include <functional>

class QIODevice;
class QSaveFile;

// The outcome of a file operation: ErrorText names the file and the reason, ready for a message.
struct FileResult {
    bool Ok = true;
    QString ErrorText;

    static FileResult Success() { return {}; }
    static FileResult Failure(QString Text) { return {false, std::move(Text)}; }
    explicit operator bool() const { return Ok; }
};

struct FileReadResult {
    bool Ok = true;
    QByteArray Data;
    QString ErrorText;
    explicit operator bool() const { return Ok; }
};

FileReadResult ReadWholeFile(const QString& Path);

// Writes Data to a temporary file created exclusively beside Path, then renames it over Path, so
// that a failure leaves any previous file untouched and no temporary file behind.
FileResult WriteFileAtomically(const QString& Path, const QByteArray& Data);
// The same for content produced piece by piece: WriteContent writes into the temporary file and
// returns false when a write failed.
FileResult WriteFileAtomically(const QString& Path, const std::function<bool(QIODevice&)>& WriteContent);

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
struct LinesReadResult {
    bool Ok = true;
    QByteArrayList Lines;
    QString ErrorText;
    explicit operator bool() const { return Ok; }
};
LinesReadResult ReadTextFileLines(const QString& Path);
FileResult WriteTextFileLines(const QString& Path, const QByteArrayList& Lines);

// The texts of the file layer's errors, with the path as the user should see it.
QString CannotOpenFileText(const QString& Path, const QString& Reason);
QString CannotReadFileText(const QString& Path, const QString& Reason);
QString CannotCreateFileText(const QString& Path, const QString& Reason);
QString CannotWriteFileText(const QString& Path, const QString& Reason);
