#pragma once
// Delimited text (comma-, semicolon- or tab-separated) read one record at a time from a device
// through a small buffer, so that a file of any size costs only the fields a caller keeps.
//
// The rules: a field that begins with a double quote is quoted: inside it a doubled quote is one
// quote, and separators and line ends are text; after its closing quote the field goes on to the
// next separator, a quote there being a character. A quote anywhere else in a field is a character
// of the field (`12" pizza pan`). A record ends at CR LF, CR or LF outside quotes. A NUL byte is a
// character like any other (the caller decides what a field holding one is worth). A quoted field
// that never closes before the end of the text is given back as a record marked unclosed, with the
// line it opened on, and the lines after that line are then read again as lines: one stray quote
// costs one record, not the rest of the file.
//
// The text may be UTF-8 (with or without a byte-order mark) or UTF-16 (with a mark, or recognised
// by its zero bytes); UTF-16 is handed back as UTF-8.

#include "util/Result.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

class QIODevice;

// The most a volume file, a results file or the command line's keyword file may hold: far above
// any real export (a million keywords with volumes and six counts are about 100 MB), and low
// enough that /dev/zero or a wrong file cannot take all memory.
constexpr qint64 MaxTableFileBytes = qint64(4) << 30;

// Told how far a long read has come (bytes read, bytes in all); false stops it.
using TReadProgress = std::function<bool(qint64 Done, qint64 Total)>;

enum class TTextEncoding { Utf8, Utf16LE, Utf16BE };

struct TTextStart {
    TTextEncoding Encoding = TTextEncoding::Utf8;
    int MarkBytes = 0; // the byte-order mark's length, skipped before the text
};

// How many bytes of the start of a text DetectTextStart looks at.
constexpr qsizetype TextStartSampleBytes = 4096;

// The encoding of a text from its first bytes: a byte-order mark, else UTF-16 when the block's
// zero bytes pair up with line ends and separators in one byte order (every line of a UTF-16
// delimited file has them, whatever its letters: CJK without blanks, U+4E00 or U+0100 have zero or
// no zero bytes of their own), else UTF-8.
TTextStart DetectTextStart(QByteArrayView FirstBlock);
// Looks at the device's first block (from its start) and leaves the device just after the mark.
TTextStart StartText(QIODevice& Device);

struct TDelimitedRecord {
    qint64 Line = 0;          // the line the record begins on, from 1
    qsizetype FieldCount = 0; // fields in the record, kept or not
    // The kept fields by index (see KeepFields); an index at or past FieldCount is empty. A field of
    // a plain line is copied here only when Field asks for it: until then it is only in Views.
    mutable std::vector<QByteArray> Fields;
    // The kept fields' bytes: in the reader's buffer for a plain line (valid until the next record
    // is read), else in Fields.
    mutable std::vector<QByteArrayView> Views;
    bool Blank = true; // every field of the record is empty or blanks only (bytes up to space)
    // A quoted field opened on this line and never closed: the record holds no fields.
    qint64 UnclosedQuoteLine = 0;

    const QByteArray& Field(qsizetype Index) const
    {
        static const QByteArray None;
        if (!Holds(Index)) return None;
        QByteArray& field = Fields[size_t(Index)];
        const QByteArrayView view = Views[size_t(Index)];
        if (field.size() != view.size() || (!view.isEmpty() && view.data() != field.constData())) {
            field.resize(view.size());
            if (!view.isEmpty()) std::memcpy(field.data(), view.data(), size_t(view.size()));
            Views[size_t(Index)] = field;
        }
        return field;
    }
    // The field without a copy, valid until the next record is read: for the loops over millions.
    QByteArrayView FieldView(qsizetype Index) const { return Holds(Index) ? Views[size_t(Index)] : QByteArrayView(); }

private:
    bool Holds(qsizetype Index) const
    {
        return Index >= 0 && Index < FieldCount && Index < qsizetype(Fields.size()) && Index < qsizetype(Views.size());
    }
};

// A kept field of Record handed over for keeping: a short one as an exact copy (the record's
// buffer, grown for the longest field so far, is used again), a long one moved (the buffer's
// unused room is never touched, so it costs no memory).
QByteArray TakeField(TDelimitedRecord& Record, qsizetype Index);

// Why a reading ended before the end of the text: the device failed (ErrorText says why), or
// KeepGoing stopped it (no text: the caller knows why it stopped).
enum class TDelimitedStop { Failed, Stopped };
using TDelimitedEnd = TResult<void, TDelimitedStop>;

class TDelimitedReader {
public:
    // Reads Device from its current position (just after any byte-order mark) to its end.
    TDelimitedReader(QIODevice& Device, char Separator, TTextEncoding Encoding);
    ~TDelimitedReader();
    TDelimitedReader(const TDelimitedReader&) = delete;
    TDelimitedReader& operator=(const TDelimitedReader&) = delete;

    // Only the fields whose index is true in Keep are kept; the others are passed over without
    // being copied. By default every field is kept.
    void KeepFields(std::vector<bool> Keep);
    // Each kept field keeps at most Bytes bytes (0: no limit), for looking at headers.
    void LimitFieldBytes(qsizetype Bytes);
    // Called after every block read from the device with the bytes read so far; false stops the
    // reading (Status Stopped). The wait for a block is the longest the reader goes without it.
    void SetKeepGoing(std::function<bool(qint64 BytesRead)> KeepGoing);
    // Reads the device in blocks of Bytes (64 KiB by default); tests make them small, so that
    // block ends fall inside line ends, quotes and UTF-16 units.
    void SetBlockBytes(qsizetype Bytes);
    // More than Bytes bytes from the device fail the read (a file that grew past its cap).
    void SetByteLimit(qint64 Bytes, QString TooLargeText);

    // The next record; false at the end of the text, when stopped or when the device failed.
    bool Next(TDelimitedRecord& Record);
    // Once Next has said false: how the reading ended, a success at the end of the text.
    TDelimitedEnd Ending() const;
    qint64 BytesRead() const { return FBytesRead; }

private:
    enum class TStatus { Reading, End, Stopped, Failed };

    bool Refill();
    bool Fill();
    void ReplayAfterUnclosedQuote();
    bool NextPlainLine(TDelimitedRecord& Record);
    void ClearRecord(TDelimitedRecord& Record) const;
    // After the parser: every kept field is in Record.Fields, and Record.Views show them.
    static void ViewOwnFields(TDelimitedRecord& Record);
    QByteArray* FieldTarget(TDelimitedRecord& Record, qsizetype Index) const;
    void AppendToField(TDelimitedRecord& Record, QByteArray* Target, const char* From, const char* To) const;
    // Past the line end at LineEnd, a CR LF taken whole (its LF perhaps in the next block).
    void EndLineAt(const char* LineEnd);

    QIODevice& FDevice;
    char FSeparator;
    class TDecoder;
    std::unique_ptr<TDecoder> FDecoder;
    std::vector<bool> FKeep;
    bool FKeepAll = true;
    qsizetype FFieldLimit = 0;
    qsizetype FBlockBytes;
    std::function<bool(qint64)> FKeepGoing;
    qint64 FByteLimit = -1;
    QString FTooLargeText;

    QByteArray FBuffer; // decoded text
    qsizetype FPosition = 0;
    qint64 FBytesRead = 0;
    bool FDeviceAtEnd = false;
    qint64 FLine = 1;
    bool FSkipLineFeed = false; // the last record ended at a CR: an LF after it belongs to it
    // Kept while a quoted field runs past its first line end: the text after that line end, read
    // again as lines should the quote never close.
    QByteArray FReplay;
    bool FCapturing = false;
    TStatus FStatus = TStatus::Reading;
    QString FErrorText;
};

// A whole delimited text already in memory as records of fields, by the rules above (small files
// such as a history file's first block; big ones go through TDelimitedReader). A record of a quoted
// field that never closes is left out.
QList<QByteArrayList> ReadDelimitedRecords(const QByteArray& Bytes, char Separator);
