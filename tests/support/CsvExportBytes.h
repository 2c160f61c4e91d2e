#pragma once
// The CSV export of a model as bytes, written through the same device path as the window's file
// export, for tests and benchmarks that compare what it holds.

#include "keywords/CsvExport.h"
#include "keywords/KeywordModel.h"

#include <QBuffer>
#include <QByteArray>
#include <QStringList>

inline QByteArray BuildCsvExport(const TKeywordModel& Model, const QStringList& HeaderCaptions)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    WriteCsvExport(buffer, Model, HeaderCaptions);
    return bytes;
}
