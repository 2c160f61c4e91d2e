#pragma once
// Reading a keyword import file: the whole file as text lines (CR LF, CR or LF; the text ends at
// the first NUL byte). The rows are then appended with TKeywordModel::AppendKeywords, which skips
// the blank lines.

#include "util/Result.h"

#include <QByteArrayList>
#include <QString>

enum class TKeywordFileOutcome {
    Read,       // Value holds the file's lines (none for an empty file)
    NoFile,     // no file of that name: the import does nothing and says nothing
    ReadFailed, // the file exists but cannot be read: ErrorText names the file and the reason
};
// Only Read is a success; Kind tells the other two apart.
using KeywordImportResult = TResult<QByteArrayList, TKeywordFileOutcome>;

KeywordImportResult ReadKeywordImportFile(const QString& Path);
