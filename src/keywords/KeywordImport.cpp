#include "keywords/KeywordImport.h"

#include "util/TextFile.h"

#include <QFileInfo>

KeywordImportResult ReadKeywordImportFile(const QString& Path)
{
    using Outcome = TKeywordFileOutcome;
    if (!QFileInfo(Path).isFile()) return KeywordImportResult::Failure(Outcome::NoFile, {});
    LinesReadResult read = ReadTextFileLines(Path);
    if (read) return KeywordImportResult::Success(std::move(read.Value));
    // A file that vanished between the check and the read counts as no file.
    if (!QFileInfo(Path).isFile()) return KeywordImportResult::Failure(Outcome::NoFile, {});
    return KeywordImportResult::Failure(Outcome::ReadFailed, read.ErrorText);
}
