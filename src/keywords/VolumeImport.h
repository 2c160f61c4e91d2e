#pragma once
// Search volumes from a file, and joining them to the keyword list.
//
// Two kinds of file are read, told apart by their content:
// - a keyword planner export: UTF-16 tab-separated text with title lines before the header;
// - any CSV or tab-separated file with a header naming a keyword column ("Keyword", "Query",
//   "Term") and a volume column ("Volume", "Search Volume", "Avg. monthly searches"), in any
//   letter case; comma, semicolon or tab between fields; fields may be quoted ("" inside quotes is
//   one quote, quoted fields may hold separators and line ends); UTF-8 with or without BOM, or
//   UTF-16 (with a BOM, or recognised by its zero bytes).
// The header is the first line, within the first 50, that names both columns. A volume is a
// whole number, optionally with thousands separators ("1,300", "1 300"); a row whose volume is
// blank or no whole number ("1K - 10K", "12.5") gives no volume and is counted as skipped, with
// the reason. A file that names a keyword more than once gives it the last row's volume.
//
// Keywords stay the bytes the file holds (UTF-16 becomes UTF-8), so that they match the grid's
// captions exactly.

#include <QByteArray>
#include <QByteArrayList>
#include <QList>
#include <QString>

#include <cstdint>
#include <vector>

class TKeywordModel;

struct TVolumeEntry {
    QByteArray Keyword;
    int64_t Volume = 0;
};

struct TVolumeFile {
    bool Ok = false;
    QString ErrorText; // names the file and what is wrong with it
    std::vector<TVolumeEntry> Entries;
    // Rows skipped, by reason.
    int SkippedBlankVolume = 0;  // the volume cell is empty
    int SkippedNotWhole = 0;     // a range, a fraction or other text
    int SkippedBlankKeyword = 0; // a row without a keyword (a total line, for example)

    int SkippedCount() const { return SkippedBlankVolume + SkippedNotWhole + SkippedBlankKeyword; }
    // "3 rows skipped: 2 without a whole number (a range such as "1K – 10K"), 1 with a blank
    // volume"; empty when none was skipped.
    QString SkippedText() const;
    explicit operator bool() const { return Ok; }
};

// Reads the bytes of a volume file. Path is used in the error text only.
TVolumeFile ParseVolumeFile(const QByteArray& Bytes, const QString& Path = {});
TVolumeFile ReadVolumeFile(const QString& Path);

// Delimited text as records of fields, by the rules above (quotes, doubled quotes, line ends);
// the text is decoded first (UTF-16 becomes UTF-8; a UTF-8 byte-order mark is dropped).
QList<QByteArrayList> ReadDelimitedRecords(const QByteArray& Bytes, char Separator);

// A results CSV as Export and vantorel-cli write it ("Keyword", the six result columns, and
// optionally "Search Volume"), appended to Model. Columns are found by their header captions;
// others (KGR, status columns) are ignored. False, with ErrorText, when the header lacks
// "Keyword" or "AllInTitle Results".
bool LoadResultsCsv(const QByteArray& Bytes, TKeywordModel& Model, QString& ErrorText);

struct TVolumeJoin {
    int MatchedRows = 0;     // rows of the grid that got a volume
    int AddedRows = 0;       // keywords of the file that were not in the grid, added as rows
    int IgnoredKeywords = 0; // keywords of the file neither matched nor added
};

enum class TNewKeywords { Add, Ignore };

// Gives every row whose caption is a keyword of the file that keyword's volume (a keyword in
// several rows gives each row the volume); the file's other keywords are appended as new rows
// with their volumes, in file order, or ignored. One hash join: linear in rows plus entries.
TVolumeJoin JoinVolumes(TKeywordModel& Model, const std::vector<TVolumeEntry>& Entries, TNewKeywords NewKeywords);
