#pragma once
// The reading of an earlier CSV for --resume. The rows of a run are kept in TCliRows
// (cli/CliRows.h) and written by the results file writer.

#include "keywords/KeywordModel.h"
#include "results/CellOutcome.h"
#include "util/DelimitedReader.h"
#include "util/TextFile.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

#include <array>
#include <vector>

constexpr int ResultCellCount = KeywordSubItemCount;
using TRowOutcomes = std::array<TCellOutcome, ResultCellCount>;

// One keyword row read back from an earlier output.
struct TEarlierRow {
    QByteArray Keyword;
    std::array<QByteArray, ResultCellCount> Values;
    TRowOutcomes Outcomes{};
    int64_t Volume = -1; // the "Search Volume" field; -1 (NoVolume) for none
};

// ErrorText names the file and what is wrong with it.
struct TEarlierRows {
    std::vector<TEarlierRow> Rows;
    bool HasVolumes = false;  // the file has the "Search Volume" and "KGR" columns
    bool Interrupted = false; // Progress stopped the reading: Rows is incomplete
};
using TEarlierRead = TResult<TEarlierRows>;

// Reads a CSV written with status columns (vantorel-cli --status-columns, with or without
// --volumes, or the window's "CSV with status columns"), through the one reader of results files.
// A missing file, a FIFO or device, another header or a malformed line is an error.
TEarlierRead ReadEarlierOutput(const QString& Path, const TReadProgress& Progress = {});

// The header captions of the CSV: the window's seven.
QStringList CsvCaptions();
