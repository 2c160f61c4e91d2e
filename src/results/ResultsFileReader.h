#pragma once
// The one reader of the results CSV files the program writes: the window's export (plain, or "CSV
// with status columns"), vantorel-cli analyze's -o (with --status-columns, with --volumes, any
// combination). The file is read as a stream, row by row into a callback, so that a million rows
// cost only what the caller keeps of them.
//
// Columns are found by their header captions (line 1): "Keyword", the six result captions, "Search
// Volume", and the six "<caption> Status" columns; KGR and any other column are passed over. The
// file must be a regular file (a link to one is followed) of at most MaxTableFileBytes: a FIFO, a
// device or a socket is refused without waiting.

#include "results/CellOutcome.h"
#include "results/ResultColumns.h"
#include "util/DelimitedReader.h"
#include "util/Result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <functional>
#include <optional>

class QIODevice;

// One keyword row of a results file.
struct TResultsFileRow {
    qint64 Line = 0; // where the row begins
    QByteArray Keyword;
    std::array<QByteArray, ResultColumnCount> Texts; // empty for a column the file lacks
    // Each cell's outcome word; all not-asked when the file has no status columns.
    std::array<TCellOutcome, ResultColumnCount> Outcomes{};
    QByteArray VolumeText; // the "Search Volume" field as written (digits), empty without
};

// Which columns the file has.
struct TResultsFileColumns {
    std::array<bool, ResultColumnCount> HasColumn{};
    bool HasStatusColumns = false; // all six
    bool HasVolume = false;        // "Search Volume"
};

enum class TResultsFileKind {
    // Any results CSV with "Keyword" and "AllInTitle Results": rows without a keyword and rows cut
    // by a quote that never closes are passed over.
    AnyResults,
    // What --resume goes on from: the seven columns, optionally "Search Volume" and "KGR" (and
    // after them "Weak Spots" and "Title Misses"), then the six status columns, exactly as written; every row must have
    // that many fields and an
    // outcome word in each status field, else the file is refused naming the line.
    WithStatusColumns,
};

struct TResultsFileSummary {
    TResultsFileColumns Layout;
    qint64 Rows = 0;      // rows handed to the callback
    bool Stopped = false; // the progress callback or the row callback stopped the read
};
using TResultsFileRead = TResult<TResultsFileSummary>;

// Returns false to stop reading.
using TResultsRowSink = std::function<bool(TResultsFileRow&& Row)>;

// OnLayout, when given, is told the layout once the header has been read, before the first row.
TResultsFileRead ReadResultsFile(const QString& Path, TResultsFileKind Kind, const TResultsRowSink& OnRow,
                                 const TReadProgress& Progress = {},
                                 const std::function<void(const TResultsFileColumns&)>& OnLayout = {});
// The same from an open device from its start; Name is used in error texts, Total is its size.
TResultsFileRead ReadResultsDevice(QIODevice& Device, const QString& Name, qint64 Total, TResultsFileKind Kind,
                                   const TResultsRowSink& OnRow, const TReadProgress& Progress = {},
                                   const std::function<void(const TResultsFileColumns&)>& OnLayout = {});

// The outcome that OutcomeWord writes as Word; nothing for another text.
std::optional<TCellOutcome> OutcomeFromWord(QByteArrayView Word);
