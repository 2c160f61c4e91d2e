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

// Ascending offsets (where each keyword of a block ends) in TLow, the low part of each: only the
// entries where the offsets cross a multiple of TLow's range are noted apart, so that a block of a
// few GiB costs 4 bytes an offset, not 8. A test runs it with bytes for TLow.
template <typename TLow> class TPackedOffsets {
public:
    size_t size() const { return FLow.size(); }
    uint64_t operator[](size_t Index) const
    {
        uint64_t high = 0;
        if (!FCrossings.empty())
            high = uint64_t(std::upper_bound(FCrossings.begin(), FCrossings.end(), Index) - FCrossings.begin());
        return (high << LowBits) | FLow[Index];
    }
    // Offset is at least the last one.
    void push_back(uint64_t Offset)
    {
        while (FCrossings.size() < (Offset >> LowBits)) FCrossings.push_back(FLow.size());
        FLow.push_back(TLow(Offset));
    }
    void reserve(size_t Count) { FLow.reserve(Count); }
    void clear()
    {
        FLow = {};
        FCrossings = {};
    }

private:
    static constexpr int LowBits = 8 * sizeof(TLow);
    std::vector<TLow> FLow;
    // The first index whose offset is at least k times TLow's range, for k = 1, 2, ...
    std::vector<size_t> FCrossings;
};

// Volumes as 4 bytes each: nearly every volume is below 2^32 - 1; the others (up to 10^18, or
// below zero) are kept apart with their index.
class TPackedVolumes {
public:
    size_t size() const { return FSmall.size(); }
    int64_t operator[](size_t Index) const
    {
        const uint32_t small = FSmall[Index];
        return small != Large ? int64_t(small) : LargeAt(Index);
    }
    void push_back(int64_t Volume)
    {
        if (Volume >= 0 && Volume < int64_t(Large)) {
            FSmall.push_back(uint32_t(Volume));
            return;
        }
        FLarge.emplace_back(FSmall.size(), Volume);
        FSmall.push_back(Large);
    }
    void reserve(size_t Count) { FSmall.reserve(Count); }
    void clear()
    {
        FSmall = {};
        FLarge = {};
    }

private:
    static constexpr uint32_t Large = UINT32_MAX;
    int64_t LargeAt(size_t Index) const
    {
        const auto found = std::lower_bound(
            FLarge.begin(), FLarge.end(), Index,
            [](const std::pair<size_t, int64_t>& Entry, size_t Wanted) { return Entry.first < Wanted; });
        return found->second;
    }
    std::vector<uint32_t> FSmall;
    std::vector<std::pair<size_t, int64_t>> FLarge; // by index
};

// The entries of a volume file in file order. The keywords lie end to end in one block and each
// entry holds where its keyword ends and its volume, 8 bytes in all: a file of ten million rows
// costs a few allocations, not ten million, and 80 MB less than with 8 bytes for each number.
// Reading an entry (by index or in a loop) gives a TVolumeEntry with its own copy of the keyword;
// KeywordAt gives a view into the block without copying, for the big loops.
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

    size_t size() const { return FEnds.size(); }
    bool empty() const { return FEnds.size() == 0; }
    TVolumeEntry operator[](size_t Index) const { return {KeywordAt(Index).toByteArray(), VolumeAt(Index)}; }
    TIterator begin() const { return {*this, 0}; }
    TIterator end() const { return {*this, size()}; }

    QByteArrayView KeywordAt(size_t Index) const
    {
        const qsizetype start = Index == 0 ? 0 : qsizetype(FEnds[Index - 1]);
        return {FKeywords.constData() + start, qsizetype(FEnds[Index]) - start};
    }
    int64_t VolumeAt(size_t Index) const { return FVolumes[Index]; }

    void Append(QByteArrayView Keyword, int64_t Volume)
    {
        if (FKeywords.size() - FUsed < Keyword.size()) GrowKeywords(Keyword.size());
        if (!Keyword.isEmpty()) std::memcpy(FKeywords.data() + FUsed, Keyword.data(), size_t(Keyword.size()));
        FUsed += Keyword.size();
        FEnds.push_back(uint64_t(FUsed));
        FVolumes.push_back(Volume);
    }
    // The same for a keyword handed over: the first entry's keyword becomes the block itself, so
    // that a file of one huge keyword holds it once, not once read and once copied.
    void Append(QByteArray&& Keyword, int64_t Volume)
    {
        if (FUsed > 0 || !empty()) return Append(QByteArrayView(Keyword), Volume);
        FKeywords = std::move(Keyword);
        FUsed = FKeywords.size();
        FEnds.push_back(uint64_t(FUsed));
        FVolumes.push_back(Volume);
    }
    void reserve(size_t Entries)
    {
        FEnds.reserve(Entries);
        FVolumes.reserve(Entries);
    }
    void clear()
    {
        FEnds.clear();
        FVolumes.clear();
        FKeywords = QByteArray();
        FUsed = 0;
    }

private:
    // The block is kept at its full size, its tail not yet used: an append is a copy, without a
    // resize of the block for every keyword. It grows by doubling, in place where it can.
    void GrowKeywords(qsizetype Bytes)
    {
        FKeywords.resize(std::max({qsizetype(4096), 2 * FKeywords.size(), FUsed + Bytes}));
    }

    QByteArray FKeywords;
    qsizetype FUsed = 0;
    TPackedOffsets<uint32_t> FEnds; // each keyword ends where the next begins
    TPackedVolumes FVolumes;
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
