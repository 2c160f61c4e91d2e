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
// A quote inside an unquoted field is a character of it (`12" pizza pan`); a quoted field that never
// closes is skipped, reported with the line it opened on, and the lines after it are read as lines.
// A row whose keyword or volume holds a NUL byte is skipped and reported; the rows after it are read.
// The header is the first line, within the first 50 and the first MiB, that names both columns. A volume is a
// whole number, optionally with thousands separators ("1,300", "1 300"); a row whose volume is
// blank or no whole number ("1K - 10K", "12.5") gives no volume and is counted as skipped, with
// the reason. A file that names a keyword more than once gives it the last row's volume.
//
// Keywords stay the bytes the file holds (UTF-16 becomes UTF-8), so that they match the grid's
// captions exactly.
//
// The file is read as a stream through a small buffer: memory holds the entries, not the file. It
// must be a regular file (a link to one is followed) of at most MaxTableFileBytes; a FIFO, a device
// or a socket is refused without waiting.

#include "util/DelimitedReader.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

class QIODevice;
class TKeywordModel;

struct TVolumeEntry {
    QByteArray Keyword;
    int64_t Volume = 0;
};

// The entries of a volume file in file order. The keywords lie end to end in one block and each
// entry holds where its keyword is: a file of ten million rows costs two allocations, not ten
// million. Reading an entry (by index or in a loop) gives a TVolumeEntry with its own copy of
// the keyword; KeywordAt gives a view into the block without copying, for the big loops.
class TVolumeEntries {
public:
    class TIterator {
    public:
        using value_type = TVolumeEntry;
        using difference_type = std::ptrdiff_t;
        TIterator(const TVolumeEntries& Entries, size_t Index) : FEntries(&Entries), FIndex(Index) {}
        TVolumeEntry operator*() const { return (*FEntries)[FIndex]; }
        TIterator& operator++()
        {
            ++FIndex;
            return *this;
        }
        bool operator==(const TIterator& Other) const { return FIndex == Other.FIndex; }

    private:
        const TVolumeEntries* FEntries;
        size_t FIndex;
    };

    size_t size() const { return FSpans.size(); }
    bool empty() const { return FSpans.empty(); }
    TVolumeEntry operator[](size_t Index) const { return {KeywordAt(Index).toByteArray(), VolumeAt(Index)}; }
    TIterator begin() const { return {*this, 0}; }
    TIterator end() const { return {*this, size()}; }

    QByteArrayView KeywordAt(size_t Index) const
    {
        const qsizetype start = Index == 0 ? 0 : FSpans[Index - 1].End;
        return {FKeywords.constData() + start, FSpans[Index].End - start};
    }
    int64_t VolumeAt(size_t Index) const { return FSpans[Index].Volume; }

    void Append(QByteArrayView Keyword, int64_t Volume)
    {
        // The block grows through reserve, which reallocates it in place; append would copy all of
        // it into a new block each time, touching twice its size.
        const qsizetype had = FKeywords.size();
        if (FKeywords.capacity() - had < Keyword.size())
            FKeywords.reserve(std::max(2 * FKeywords.capacity(), had + Keyword.size()));
        FKeywords.resize(had + Keyword.size());
        if (!Keyword.isEmpty()) std::memcpy(FKeywords.data() + had, Keyword.data(), size_t(Keyword.size()));
        FSpans.push_back({FKeywords.size(), Volume});
    }
    // The same for a keyword handed over: the first entry's keyword becomes the block itself, so
    // that a file of one huge keyword holds it once, not once read and once copied.
    void Append(QByteArray&& Keyword, int64_t Volume)
    {
        if (!FKeywords.isEmpty()) return Append(QByteArrayView(Keyword), Volume);
        FKeywords = std::move(Keyword);
        FSpans.push_back({FKeywords.size(), Volume});
    }
    void reserve(size_t Entries) { FSpans.reserve(Entries); }
    void clear()
    {
        FSpans = {};
        FKeywords = QByteArray();
    }

private:
    // Each keyword ends where the next begins: 16 bytes an entry.
    struct TSpan {
        qsizetype End;
        int64_t Volume;
    };
    QByteArray FKeywords;
    std::vector<TSpan> FSpans;
};

// What a volume file holds; on failure ErrorText names the file and what is wrong with it.
struct TVolumeFileContent {
    TVolumeEntries Entries;
    // Rows skipped, by reason.
    int SkippedBlankVolume = 0;  // the volume cell is empty
    int SkippedNotWhole = 0;     // a range, a fraction or other text
    int SkippedBlankKeyword = 0; // a row without a keyword (a total line, for example)
    int SkippedNul = 0;          // a NUL byte in the keyword or the volume
    qint64 FirstNulLine = 0;
    int SkippedUnclosedQuote = 0; // a quoted field that never closes
    qint64 FirstUnclosedQuoteLine = 0;
    bool Stopped = false; // the progress callback stopped the read: no entries

    int SkippedCount() const
    {
        return SkippedBlankVolume + SkippedNotWhole + SkippedBlankKeyword + SkippedNul + SkippedUnclosedQuote;
    }
    // "3 rows skipped: 2 without a whole number (a range such as "1K – 10K"), 1 with a blank
    // volume"; empty when none was skipped.
    QString SkippedText() const;
};
using TVolumeFile = TResult<TVolumeFileContent>;

// Reads the bytes of a volume file. Path is used in the error text only.
TVolumeFile ParseVolumeFile(const QByteArray& Bytes, const QString& Path = {});
TVolumeFile ReadVolumeFile(const QString& Path, const TReadProgress& Progress = {});
// The same from an open device (a regular file or a buffer), from its start; Total is its size.
TVolumeFile ReadVolumeDevice(QIODevice& Device, const QString& Path, qint64 Total, const TReadProgress& Progress = {});

// A results CSV as Export and vantorel-cli write it ("Keyword", the six result columns, and
// optionally "Search Volume" and status columns), appended to Model, read by the one reader of
// results files (results/ResultsFileReader.h). A failure when the header lacks "Keyword" or
// "AllInTitle Results".
TResult<> LoadResultsCsv(const QByteArray& Bytes, TKeywordModel& Model);
// The same from a file, read as a stream; ErrorText names the file.
TResult<> LoadResultsFile(const QString& Path, TKeywordModel& Model);

// A keyword that a spreadsheet would take for a formula once exported: it begins with =, +, -,
// @, a tab or a CR (OWASP's list for CSV injection). Exports stay byte for byte; the import says
// how many such keywords it brings in.
bool BeginsLikeFormula(const QByteArray& Keyword);

struct TVolumeJoin {
    int MatchedRows = 0;            // rows of the grid that got a volume
    int AddedRows = 0;              // keywords of the file that were not in the grid, added as rows
    int IgnoredKeywords = 0;        // keywords of the file neither matched nor added
    int FormulaKeywordsAdded = 0;   // of the added ones, those that begin like a formula
    int FormulaKeywordsSkipped = 0; // such keywords left out, as the caller chose
    bool Stopped = false;           // KeepGoing said stop: the grid is unchanged
    // KeepGoing said stop while the grid was being filled: the rows and volumes counted above
    // stay, the rest of the file's keywords were not added.
    bool FilledBeforeStop = false;
};

enum class TNewKeywords { Add, Ignore };
enum class TFormulaKeywords { Add, Skip };
// Told the new keywords that begin like a formula before any keyword is added; says what to do.
using TFormulaChoice = std::function<TFormulaKeywords(const QByteArrayList& Keywords)>;

// Gives every row whose caption is a keyword of the file that keyword's volume (a keyword in
// several rows gives each row the volume); the file's other keywords are appended as new rows
// with their volumes, in file order, or ignored. Where some of the new keywords begin like a
// formula, OnFormulas (when given) decides whether they are added. One hash join: linear in rows
// plus entries. While the entries are indexed (before the grid is touched) KeepGoing, when given,
// is told how far every 65,536 entries; false stops the join with the grid unchanged. The grid is
// then filled 65,536 rows at a time, KeepGoing told how far between them (rows so far, rows in
// all); false there keeps the rows filled so far (FilledBeforeStop).
TVolumeJoin JoinVolumes(TKeywordModel& Model, const std::vector<TVolumeEntry>& Entries, TNewKeywords NewKeywords,
                        const TFormulaChoice& OnFormulas = {}, const TReadProgress& KeepGoing = {});
TVolumeJoin JoinVolumes(TKeywordModel& Model, const TVolumeEntries& Entries, TNewKeywords NewKeywords,
                        const TFormulaChoice& OnFormulas = {}, const TReadProgress& KeepGoing = {});
