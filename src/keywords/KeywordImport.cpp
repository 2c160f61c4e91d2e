#include "keywords/KeywordImport.h"

#include "util/TextFile.h"

#include <QFileInfo>

KeywordImportResult ReadKeywordImportFile(const QString& Path)
{
    using Outcome = KeywordImportResult::Outcome;
    if (!QFileInfo(Path).isFile()) return {Outcome::NoFile, {}, {}};
    LinesReadResult read = ReadTextFileLines(Path);
    if (read) return {Outcome::Read, std::move(read.Value), {}};
    // A file that vanished between the check and the read counts as no file.
    if (!QFileInfo(Path).isFile()) return {Outcome::NoFile, {}, {}};
    return {Outcome::ReadFailed, {}, read.ErrorText};
}
