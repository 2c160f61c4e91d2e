#pragma once
// Reading a keyword import file: the whole file as text lines (CR LF, CR or LF; the text ends at
// the first NUL byte). The rows are then appended with TKeywordModel::AppendKeywords, which skips
// the blank lines.

#include <QByteArrayList>
#include <QString>

struct KeywordImportResult {
    enum class Outcome {
        Read,       // Lines holds the file's lines (none for an empty file)
        NoFile,     // no file of that name: the import does nothing and says nothing
        ReadFailed, // the file exists but cannot be read: ErrorText names the file and the reason
    };
    Outcome Status = Outcome::ReadFailed;
    QByteArrayList Lines;
    QString ErrorText;
    explicit operator bool() const { return Status == Outcome::Read; }
};

KeywordImportResult ReadKeywordImportFile(const QString& Path);
