#include "util/DelimitedReader.h"

#include <QBuffer>
#include <QIODevice>
#include <QStringDecoder>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr qsizetype ChunkBytes = 64 * 1024;
// Without KeepFields, a record keeps at most this many fields: a header or a results row has a
// few dozen, and a line of a billion commas must not become a billion fields.
constexpr qsizetype MaxFieldsKeptByDefault = 4096;

// A line end or separator as one UTF-16 unit: what every line of a delimited file holds.
bool IsStructuralAscii(unsigned char Byte)
{
    return Byte == '\n' || Byte == '\r' || Byte == '\t' || Byte == ',' || Byte == ';';
}

// The first byte of [From, End) that is one of A, B, C and D. This scan is nearly all the time a
// plain file costs: sixteen bytes at a time with SSE2 (every x86-64 processor has it), else eight
// at a time in a word, where a byte equal to one of them is a zero byte of the word XORed with it;
// a byte at a time it took four times as long.
const char* FindFirstOf(const char* From, const char* End, char A, char B, char C, char D)
{
#if defined(__SSE2__)
    const __m128i a = _mm_set1_epi8(A);
    const __m128i b = _mm_set1_epi8(B);
    const __m128i c = _mm_set1_epi8(C);
    const __m128i d = _mm_set1_epi8(D);
    for (; End - From >= 16; From += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(From));
        const __m128i found = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, a), _mm_cmpeq_epi8(bytes, b)),
                                           _mm_or_si128(_mm_cmpeq_epi8(bytes, c), _mm_cmpeq_epi8(bytes, d)));
        if (const int mask = _mm_movemask_epi8(found)) return From + std::countr_zero(unsigned(mask));
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        constexpr uint64_t Ones = 0x0101010101010101u;
        constexpr uint64_t Highs = 0x8080808080808080u;
        // The high bit of each zero byte; a borrow can only mark bytes after the first zero one.
        const auto zeroBytes = [](uint64_t Word) { return (Word - Ones) & ~Word & Highs; };
        const uint64_t a = Ones * static_cast<unsigned char>(A);
        const uint64_t b = Ones * static_cast<unsigned char>(B);
        const uint64_t c = Ones * static_cast<unsigned char>(C);
        const uint64_t d = Ones * static_cast<unsigned char>(D);
        for (; End - From >= 8; From += 8) {
            uint64_t word;
            std::memcpy(&word, From, 8);
            const uint64_t found =
                zeroBytes(word ^ a) | zeroBytes(word ^ b) | zeroBytes(word ^ c) | zeroBytes(word ^ d);
            if (found) return From + std::countr_zero(found) / 8;
        }
    }
    while (From < End && *From != A && *From != B && *From != C && *From != D) ++From;
    return From;
}

// The structural bytes of a plain line (separator, CR, LF, quote) handed out one by one from a
// mask of 64 bytes at a time: a line of short fields costs one look at its bytes, where a scan for
// each field began again at every field.
class TStopScan {
public:
    TStopScan(const char* From, const char* End, char Separator)
        : FBase(From), FEnd(End), FSeparator(Separator), FMask(MaskAt(From))
    {
    }
    // The next structural byte, or End.
    const char* Next()
    {
        while (FMask == 0) {
            FBase += Window;
            if (FBase >= FEnd) return FEnd;
            FMask = MaskAt(FBase);
        }
        const int index = std::countr_zero(FMask);
        FMask &= FMask - 1;
        return FBase + index;
    }

private:
    static constexpr qsizetype Window = 64;

    bool IsStop(char Byte) const { return Byte == FSeparator || Byte == '\r' || Byte == '\n' || Byte == '"'; }

    uint64_t MaskAt(const char* Base) const
    {
        const qsizetype bytes = std::min<qsizetype>(Window, FEnd - Base);
        if (bytes < Window) { // the buffer's last bytes: bit by bit, nothing read past its end
            uint64_t mask = 0;
            for (qsizetype i = 0; i < bytes; ++i)
                if (IsStop(Base[i])) mask |= uint64_t(1) << i;
            return mask;
        }
#if defined(__SSE2__)
        const __m128i separator = _mm_set1_epi8(FSeparator);
        const __m128i cr = _mm_set1_epi8('\r');
        const __m128i lf = _mm_set1_epi8('\n');
        const __m128i quote = _mm_set1_epi8('"');
        uint64_t mask = 0;
        for (int part = 0; part < 4; ++part) {
            const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Base + 16 * part));
            const __m128i found = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(text, separator), _mm_cmpeq_epi8(text, cr)),
                                               _mm_or_si128(_mm_cmpeq_epi8(text, lf), _mm_cmpeq_epi8(text, quote)));
            mask |= uint64_t(uint32_t(_mm_movemask_epi8(found))) << (16 * part);
        }
        return mask;
#else
        uint64_t mask = 0;
        for (qsizetype i = 0; i < Window; ++i)
            if (IsStop(Base[i])) mask |= uint64_t(1) << i;
        return mask;
#endif
    }

    const char* FBase;
    const char* FEnd;
    char FSeparator;
    uint64_t FMask;
};

bool HasVisibleByte(const char* From, const char* End)
{
    for (; From < End; ++From)
        if (static_cast<unsigned char>(*From) > 32) return true;
    return false;
}

} // namespace

TTextStart DetectTextStart(QByteArrayView FirstBlock)
{
    const QByteArrayView block = FirstBlock.first(std::min(FirstBlock.size(), TextStartSampleBytes));
    if (block.startsWith("\xFF\xFE")) return {TTextEncoding::Utf16LE, 2};
    if (block.startsWith("\xFE\xFF")) return {TTextEncoding::Utf16BE, 2};
    if (block.startsWith("\xEF\xBB\xBF")) return {TTextEncoding::Utf8, 3};
    // In either byte order, count the units that are a line end or separator. UTF-8 text has no
    // zero bytes (a stray NUL makes one such pair at most); UTF-16 has one in every such unit.
    qsizetype littleEndian = 0;
    qsizetype bigEndian = 0;
    for (qsizetype i = 0; i + 1 < block.size(); i += 2) {
        const auto first = static_cast<unsigned char>(block[i]);
        const auto second = static_cast<unsigned char>(block[i + 1]);
        if (second == 0 && IsStructuralAscii(first)) ++littleEndian;
        if (first == 0 && IsStructuralAscii(second)) ++bigEndian;
    }
    const auto wins = [](qsizetype Count, qsizetype Other) { return Count >= 2 && Count > 3 * Other; };
    if (wins(littleEndian, bigEndian)) return {TTextEncoding::Utf16LE, 0};
    if (wins(bigEndian, littleEndian)) return {TTextEncoding::Utf16BE, 0};
    return {TTextEncoding::Utf8, 0};
}

TTextStart StartText(QIODevice& Device)
{
    Device.seek(0);
    const TTextStart start = DetectTextStart(Device.peek(TextStartSampleBytes));
    Device.seek(start.MarkBytes);
    return start;
}

QByteArray TakeField(TDelimitedRecord& Record, qsizetype Index)
{
    constexpr qsizetype MovedFrom = 64 * 1024;
    if (Index < 0 || Index >= Record.FieldCount || Index >= qsizetype(Record.Fields.size())) return {};
    Record.Field(Index); // a plain line's field copied in first
    QByteArray& field = Record.Fields[size_t(Index)];
    if (field.isEmpty()) return {};
    if (field.size() >= MovedFrom) {
        Record.Views[size_t(Index)] = QByteArrayView();
        return std::exchange(field, QByteArray());
    }
    return QByteArray(field.constData(), field.size());
}

// UTF-16 into UTF-8, block by block; a unit or surrogate pair cut by a block's end is completed by
// the next block.
class TDelimitedReader::TDecoder {
public:
    explicit TDecoder(TTextEncoding Encoding)
        : FDecoder(Encoding == TTextEncoding::Utf16BE ? QStringConverter::Utf16BE : QStringConverter::Utf16LE)
    {
    }
    QByteArray Decode(QByteArrayView Raw)
    {
        QString text = FHeldBack + QString(FDecoder.decode(Raw));
        FHeldBack.clear();
        // A surrogate pair cut by the block's end is converted whole, with the next block.
        if (!text.isEmpty() && text.back().isHighSurrogate()) {
            FHeldBack = text.back();
            text.chop(1);
        }
        return text.toUtf8();
    }
    // What is held back at the end of the text.
    QByteArray Finish()
    {
        const QByteArray rest = FHeldBack.toUtf8();
        FHeldBack.clear();
        return rest;
    }

private:
    QStringDecoder FDecoder;
    QString FHeldBack;
};

TDelimitedReader::TDelimitedReader(QIODevice& Device, char Separator, TTextEncoding Encoding)
    : FDevice(Device), FSeparator(Separator), FBlockBytes(ChunkBytes)
{
    if (Encoding != TTextEncoding::Utf8) FDecoder = std::make_unique<TDecoder>(Encoding);
}

TDelimitedReader::~TDelimitedReader() = default;

void TDelimitedReader::KeepFields(std::vector<bool> Keep)
{
    FKeep = std::move(Keep);
    FKeepAll = false;
}

void TDelimitedReader::SetBlockBytes(qsizetype Bytes) { FBlockBytes = std::max<qsizetype>(1, Bytes); }

void TDelimitedReader::LimitFieldBytes(qsizetype Bytes) { FFieldLimit = Bytes; }

void TDelimitedReader::SetKeepGoing(std::function<bool(qint64)> KeepGoing) { FKeepGoing = std::move(KeepGoing); }

void TDelimitedReader::SetByteLimit(qint64 Bytes, QString TooLargeText)
{
    FByteLimit = Bytes;
    FTooLargeText = std::move(TooLargeText);
}

TDelimitedEnd TDelimitedReader::Ending() const
{
    switch (FStatus) {
    case TStatus::Failed: return TDelimitedEnd::Failure(TDelimitedStop::Failed, FErrorText);
    case TStatus::Stopped: return TDelimitedEnd::Failure(TDelimitedStop::Stopped, {});
    case TStatus::Reading:
    case TStatus::End: break;
    }
    return TDelimitedEnd::Success();
}

bool TDelimitedReader::Fill()
{
    QByteArray raw(FBlockBytes, Qt::Uninitialized);
    const qint64 got = FDevice.read(raw.data(), raw.size());
    if (got < 0) {
        FStatus = TStatus::Failed;
        FErrorText = FDevice.errorString();
        return false;
    }
    if (got == 0) {
        FDeviceAtEnd = true;
        if (!FDecoder) return false;
        FBuffer = FDecoder->Finish();
        FPosition = 0;
        return !FBuffer.isEmpty();
    }
    FBytesRead += got;
    if (FByteLimit >= 0 && FBytesRead > FByteLimit) {
        FStatus = TStatus::Failed;
        FErrorText = FTooLargeText;
        return false;
    }
    raw.truncate(qsizetype(got));
    FBuffer = FDecoder ? FDecoder->Decode(raw) : std::move(raw);
    FPosition = 0;
    if (FKeepGoing && !FKeepGoing(FBytesRead)) {
        FStatus = TStatus::Stopped;
        return false;
    }
    return true;
}

// Text in the buffer, reading more when it is used up; false at the end, when stopped or failed.
bool TDelimitedReader::Refill()
{
    while (FPosition >= FBuffer.size()) {
        if (FDeviceAtEnd || FStatus != TStatus::Reading) return false;
        if (!Fill()) return false;
    }
    return true;
}

void TDelimitedReader::ReplayAfterUnclosedQuote()
{
    // The device is at its end, so the buffer holds nothing more: the lines kept are all there is.
    FBuffer = std::move(FReplay);
    FReplay = QByteArray();
    FPosition = 0;
    FCapturing = false;
}

inline QByteArray* TDelimitedReader::FieldTarget(TDelimitedRecord& Record, qsizetype Index) const
{
    if (FKeepAll) {
        if (Index >= MaxFieldsKeptByDefault) return nullptr;
        if (qsizetype(Record.Fields.size()) <= Index) Record.Fields.resize(size_t(Index) + 1);
        return &Record.Fields[size_t(Index)];
    }
    return Index < qsizetype(FKeep.size()) && FKeep[size_t(Index)] ? &Record.Fields[size_t(Index)] : nullptr;
}

inline void TDelimitedReader::AppendToField(TDelimitedRecord& Record, QByteArray* Target, const char* From,
                                            const char* To) const
{
    if (Record.Blank && HasVisibleByte(From, To)) Record.Blank = false;
    if (!Target) return;
    qsizetype length = To - From;
    if (FFieldLimit > 0) length = std::min(length, std::max<qsizetype>(0, FFieldLimit - Target->size()));
    if (length <= 0) return;
    // resize and copy: cheaper than append's general insertion for the many short runs.
    const qsizetype had = Target->size();
    Target->resize(had + length);
    std::memcpy(Target->data() + had, From, size_t(length));
}

inline void TDelimitedReader::ClearRecord(TDelimitedRecord& Record) const
{
    Record.FieldCount = 0;
    Record.Blank = true;
    Record.UnclosedQuoteLine = 0;
    for (QByteArray& field : Record.Fields) field.resize(0);
    if (!FKeepAll && Record.Fields.size() < FKeep.size()) Record.Fields.resize(FKeep.size());
}

inline void TDelimitedReader::EndLineAt(const char* LineEnd)
{
    FPosition = LineEnd - FBuffer.constData() + 1;
    ++FLine;
    if (*LineEnd != '\r') return;
    if (FPosition < FBuffer.size())
        FPosition += FBuffer[FPosition] == '\n' ? 1 : 0;
    else
        FSkipLineFeed = true;
}

// Nearly every line of a real file: wholly in the buffer, no field beginning with a quote. Its
// fields are cut in one pass of the fast scan, each copied once, without the parser's step for each
// byte run. Any other line is left to the parser with nothing consumed; both give the same record.
// A kept field past the line's last is left as it was: FieldCount hides it.
bool TDelimitedReader::NextPlainLine(TDelimitedRecord& Record)
{
    if (!FKeepAll && Record.Fields.size() < FKeep.size()) Record.Fields.resize(FKeep.size());
    Record.Blank = true;
    const char* data = FBuffer.constData();
    const char* end = data + FBuffer.size();
    const char* fieldStart = data + FPosition;
    TStopScan scan(fieldStart, end, FSeparator);
    qsizetype field = 0;
    for (;;) {
        const char* stop = scan.Next();
        if (stop == end || (*stop == '"' && stop == fieldStart)) return false;
        if (*stop == '"') continue; // a quote inside an unquoted field is a character of it
        if (Record.Blank && HasVisibleByte(fieldStart, stop)) Record.Blank = false;
        if (FieldTarget(Record, field)) { // the field is seen where it lies, copied only when asked for
            const qsizetype length =
                FFieldLimit > 0 ? std::min<qsizetype>(stop - fieldStart, FFieldLimit) : stop - fieldStart;
            if (Record.Views.size() < Record.Fields.size()) Record.Views.resize(Record.Fields.size());
            Record.Views[size_t(field)] = QByteArrayView(fieldStart, length);
        }
        if (*stop != FSeparator) {
            EndLineAt(stop);
            Record.FieldCount = field + 1;
            return true;
        }
        fieldStart = stop + 1;
        ++field;
    }
}

bool TDelimitedReader::Next(TDelimitedRecord& Record)
{
    if (FStatus != TStatus::Reading) return false;
    if (FSkipLineFeed && Refill()) {
        FSkipLineFeed = false;
        if (FBuffer[FPosition] == '\n') ++FPosition;
    }
    if (!Refill()) {
        if (FStatus == TStatus::Reading) FStatus = TStatus::End;
        return false;
    }

    Record.Line = FLine;
    Record.UnclosedQuoteLine = 0;
    if (NextPlainLine(Record)) return true;
    ClearRecord(Record);

    enum class TState { FieldStart, Unquoted, Quoted, QuoteSeen };
    TState state = TState::FieldStart;
    qsizetype field = 0;
    qint64 quoteLine = 0;
    bool afterCr = false;       // inside quotes, the last byte was a CR
    bool replayAfterCr = false; // the kept lines begin after a CR
    // The field's bytes, or null for a field not kept.
    QByteArray* target = FieldTarget(Record, 0);
    const auto append = [&](const char* From, const char* To) { AppendToField(Record, target, From, To); };

    for (;;) {
        if (!Refill()) break;
        const char* data = FBuffer.constData();
        const char* at = data + FPosition;
        const char* end = data + FBuffer.size();
        switch (state) {
        case TState::FieldStart:
            if (*at == '"') {
                state = TState::Quoted;
                quoteLine = FLine;
                ++FPosition;
                continue;
            }
            state = TState::Unquoted;
            [[fallthrough]];
        case TState::Unquoted: {
            const char* stop = FindFirstOf(at, end, FSeparator, '\r', '\n', '\n');
            append(at, stop);
            FPosition = stop - data;
            if (stop == end) continue;
            if (*stop == FSeparator) {
                ++FPosition;
                target = FieldTarget(Record, ++field);
                state = TState::FieldStart;
                continue;
            }
            EndLineAt(stop);
            Record.FieldCount = field + 1;
            ViewOwnFields(Record);
            return true;
        }
        case TState::Quoted: {
            const char* stop = FindFirstOf(at, end, '"', '\r', '\n', '\n');
            if (stop > at) afterCr = false;
            append(at, stop);
            if (FCapturing) FReplay.append(at, stop - at);
            FPosition = stop - data;
            if (stop == end) continue;
            ++FPosition;
            const char c = *stop;
            if (c == '"') {
                if (FCapturing) FReplay.append(c);
                state = TState::QuoteSeen;
                continue;
            }
            // A line end inside the quotes is text; the lines after the first are kept in case
            // the quote never closes.
            if (!(c == '\n' && afterCr)) ++FLine;
            afterCr = c == '\r';
            append(stop, stop + 1);
            if (FCapturing) {
                FReplay.append(c);
            } else {
                FCapturing = true;
                FReplay.clear();
                replayAfterCr = c == '\r';
            }
            continue;
        }
        case TState::QuoteSeen:
            if (*at == '"') { // a doubled quote: one quote of the text
                append(at, at + 1);
                if (FCapturing) FReplay.append('"');
                afterCr = false;
                ++FPosition;
                state = TState::Quoted;
                continue;
            }
            // The closing quote: the field goes on unquoted to the next separator.
            FCapturing = false;
            FReplay.clear();
            state = TState::Unquoted;
            continue;
        }
    }

    if (FStatus != TStatus::Reading) return false; // stopped or failed: the record is incomplete
    if (state == TState::Quoted) {
        ClearRecord(Record);
        Record.UnclosedQuoteLine = quoteLine;
        Record.Blank = false;
        if (replayAfterCr && FReplay.startsWith('\n')) FReplay.remove(0, 1);
        const bool replay = FCapturing;
        FLine = quoteLine + 1;
        if (replay) ReplayAfterUnclosedQuote();
        FCapturing = false;
        ViewOwnFields(Record);
        return true;
    }
    FCapturing = false;
    FReplay.clear();
    Record.FieldCount = field + 1;
    ViewOwnFields(Record);
    return true;
}

void TDelimitedReader::ViewOwnFields(TDelimitedRecord& Record)
{
    Record.Views.resize(Record.Fields.size());
    for (size_t i = 0; i < Record.Fields.size(); ++i) Record.Views[i] = Record.Fields[i];
}

QList<QByteArrayList> ReadDelimitedRecords(const QByteArray& Bytes, char Separator)
{
    QByteArray text = Bytes;
    QBuffer buffer(&text);
    buffer.open(QIODevice::ReadOnly);
    const TTextStart start = StartText(buffer);
    TDelimitedReader reader(buffer, Separator, start.Encoding);
    QList<QByteArrayList> records;
    TDelimitedRecord record;
    while (reader.Next(record)) {
        if (record.UnclosedQuoteLine != 0) continue;
        QByteArrayList fields;
        fields.reserve(record.FieldCount);
        for (qsizetype field = 0; field < record.FieldCount; ++field) fields.append(record.Field(field));
        records.append(fields);
    }
    return records;
}
