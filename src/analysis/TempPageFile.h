#pragma once
// The temporary file a search page is downloaded into: "test" + a number from 0 to 999 + ".html"
// in a given folder. It is always created new, so a file that already bears the name is never
// opened, overwritten or deleted; another number of the same form is taken instead.

#include "util/Result.h"

#include <QFile>
#include <QString>

#include <memory>

constexpr int TempPageFileNumbers = 1000;

QString TempPageFileName(int Number);

// The file open for writing and empty; on failure ErrorText names the folder and the reason.
using TCreatedPageFile = TResult<std::unique_ptr<QFile>>;

// Tries FirstNumber, then the following numbers (wrapping after 999) until a name is free.
TCreatedPageFile CreateTempPageFile(const QString& Folder, int FirstNumber);

// The error text for a page file that cannot be created in Folder.
QString CannotCreatePageFileText(const QString& Folder, const QString& Reason);
