// The primitives against the published vectors and, over random inputs, against OpenSSL as a black box.

// SHA1_Transform serves as an independent compression function for the pool mixing check.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "OpenSslReference.h"
#include "RandomBytes.h"
#include "crypto/Aes.h"
#include "crypto/Hmac.h"
#include "crypto/Pbkdf2.h"
#include "crypto/RandomPool.h"
#include "crypto/Sha1.h"

#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Returns a borrowed view, with no copy: the pointer is good only while Array lives and is not
// modified.
const uint8_t* Data(const QByteArray& Array) { return reinterpret_cast<const uint8_t*>(Array.constData()); }

// Gives two lowercase digits for each byte, the same form as the expected strings in the tables,
// so results compare as text and a failed QCOMPARE prints readable hex.
QByteArray Hex(const uint8_t* Data, size_t Length)
{
    return QByteArray(reinterpret_cast<const char*>(Data), static_cast<qsizetype>(Length)).toHex();
}

QByteArray Hex(const Bytes& Data) { return Hex(Data.data(), Data.size()); }

QByteArray Hex(const QByteArray& Data) { return Data.toHex(); }

// Both ends are inclusive, so Low must not exceed High. The standard leaves the distribution's
// algorithm open, so a fixed seed repeats the same cases only with the same standard library.
size_t RandomSize(std::mt19937& Random, size_t Low, size_t High)
{
    return std::uniform_int_distribution<size_t>(Low, High)(Random);
}

// Cuts Length into random piece lengths (zero-length pieces included), for piecewise feeding.
std::vector<size_t> RandomPieces(std::mt19937& Random, size_t Length)
{
    // The pieces add up to exactly Length. A Length of zero gives an empty list, so the callers'
    // loops then make no update call at all.
    std::vector<size_t> Pieces;
    while (Length > 0) {
        // The cap of 130 lets one piece span two whole 64-byte blocks and more. A zero piece
        // leaves Length unchanged and the loop simply draws again.
        const size_t Piece = RandomSize(Random, 0, std::min<size_t>(Length, 130));
        Pieces.push_back(Piece);
        Length -= Piece;
    }
    return Pieces;
}

// One-shot digest: Init, a single Update and Final on a fresh context. The piecewise test uses it
// as its reference for the unsplit message.
Bytes Sha1Digest(const uint8_t* Message, size_t Length)
{
    TSha1Context Context;
    Sha1Init(Context);
    Sha1Update(Message, Length, Context);
    Bytes Digest(Sha1DigestSize);
    Sha1Final(Digest.data(), Context);
    return Digest;
}

// A deterministic entropy source that counts its calls: 8 bytes a call from a pattern set by the test.
int EntropyCalls = 0;
// Read at each call and not stored in a pool, so changing it affects the later refreshes of pools
// that were seeded earlier.
uint8_t EntropyPattern = 0;

// Writes at most 8 bytes and returns how many it wrote, so the caller has to loop to fill more.
// The pattern restarts with each call: 0x5A always gives 5A 5B 5C 5D 5E 5F 60 61, cut short when
// Length is below 8. Sums above 255 wrap to a byte.
size_t CountingEntropy(uint8_t* Buffer, size_t Length)
{
    ++EntropyCalls;
    const size_t Count = std::min<size_t>(Length, 8);
    for (size_t I = 0; I < Count; ++I) Buffer[I] = static_cast<uint8_t>(EntropyPattern + I);
    return Count;
}

constexpr int CallsPerRefresh = 33; // 32 calls of 8 bytes and one of 4 fill the 260-byte pool

// Resets the call counter and sets the pattern before seeding, because RandomPoolInit already
// draws entropy. Both are globals shared by all pools, so seeding a second pool restarts the count
// and changes the pattern for the first one too.
TRandomPool SeededPool(uint8_t Pattern)
{
    EntropyCalls = 0;
    EntropyPattern = Pattern;
    TRandomPool Pool;
    RandomPoolInit(CountingEntropy, Pool);
    return Pool;
}

// The pool rebuilt from its recipe with MixPool (checked against OpenSSL above) and the counting
// entropy, so the pool's output is pinned without its own refresh and seeding code.
struct TPoolModel {
    // Both buffers start as zeros before the constructor body runs, which the first Refresh relies
    // on: it moves the zeroed Pool into Output.
    Bytes Pool = Bytes(RandomPoolSize, 0);
    Bytes Output = Bytes(RandomPoolSize, 0);

    // Seeding: a zeroed record, a refresh, 20 mixes of Pool, another refresh.
    explicit TPoolModel(uint8_t Pattern)
    {
        // Must be set before the first Refresh, which already reads it through CountingEntropy.
        // The model's calls also raise EntropyCalls, so a test that counts calls has to build its
        // model before SeededPool resets the counter.
        EntropyPattern = Pattern;
        Refresh();
        for (int I = 0; I < 20; ++I) MixPool(Pool.data());
        Refresh();
    }

    // Output takes the old Pool; Pool is refilled from entropy, combined with the complement of
    // Output, and both are mixed.
    void Refresh()
    {
        // Must come first, since the fill below overwrites Pool.
        Output = Pool;
        // Draws in the same short deliveries as a pool would: 32 calls give 8 bytes each and the
        // last gives 4. The loop ends because CountingEntropy returns at least one byte for any
        // non-zero request.
        for (size_t Filled = 0; Filled < RandomPoolSize;)
            Filled += CountingEntropy(Pool.data() + Filled, RandomPoolSize - Filled);
        // Uses Output before it is mixed, so this has to precede the MixPool calls. In the very
        // first refresh Output is zero and its complement is FF: with pattern 0x5A the first pool
        // byte becomes 5A ^ FF = A5 before mixing.
        for (size_t I = 0; I < RandomPoolSize; ++I) Pool[I] ^= static_cast<uint8_t>(~Output[I]);
        MixPool(Pool.data());
        MixPool(Output.data());
    }
};

// Looks at raw bytes, so padding inside a record counts as well as its fields.
bool IsAllZero(const void* Data, size_t Length)
{
    const auto* Byte = static_cast<const uint8_t*>(Data);
    return std::all_of(Byte, Byte + Length, [](uint8_t Value) { return Value == 0; });
}

} // namespace

// Qt Test runs each private slot as a test, and a slot named with the suffix _data fills the table
// for the slot of the same name, which then runs once per row. QFETCH finds a column by name and
// needs the type given to addColumn. Tests build their own contexts and pools, so they don't
// depend on each other's order; the entropy globals are the one shared state, and SeededPool sets
// them again for each pool test that counts calls.
class TestPrimitives : public QObject {
    Q_OBJECT

private slots:
    void aesAppendixC_data();
    void aesAppendixC();
    void aesRejectsKeyLength_data();
    void aesRejectsKeyLength();
    void aesMatchesOpenSsl();

    void sha1Vectors_data();
    void sha1Vectors();
    void sha1MessageEnds_data();
    void sha1MessageEnds();
    void sha1PiecewiseEqualsWhole_data();
    void sha1PiecewiseEqualsWhole();
    void sha1MatchesOpenSsl();

    void hmacRfc2202_data();
    void hmacRfc2202();
    void hmacTruncatedOutput_data();
    void hmacTruncatedOutput();
    void hmacSetKeyAfterDataIsRefused();
    void hmacMatchesOpenSsl();

    void pbkdf2Rfc6070_data();
    void pbkdf2Rfc6070();
    void pbkdf2MatchesOpenSsl_data();
    void pbkdf2MatchesOpenSsl();
    void pbkdf2RandomMatchesOpenSsl();

    void mixPoolChainsAndWrapsAround();
    void poolReadsRefreshEvery260Bytes();
    void poolOutputFollowsEntropyOnly();
    void poolZeroReadChangesNothing();
    void poolWipeZeroesRecord();
    void clockEntropyDeliversUpTo8Bytes_data();
    void clockEntropyDeliversUpTo8Bytes();
    void clockEntropyIsLittleEndianClockReading();
};

// --- AES ------------------------------------------------------------------------------------------

void TestPrimitives::aesAppendixC_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("cipher");
    QTest::addColumn<uint>("rounds");
    QTest::newRow("AES-128") << QByteArray::fromHex("000102030405060708090a0b0c0d0e0f")
                             << QByteArray::fromHex("69c4e0d86a7b0430d8cdb78070b4c55a") << 10u;
    QTest::newRow("AES-192") << QByteArray::fromHex("000102030405060708090a0b0c0d0e0f1011121314151617")
                             << QByteArray::fromHex("dda97ca4864cdfe06eaf70a0ec0d7191") << 12u;
    QTest::newRow("AES-256") << QByteArray::fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f")
                             << QByteArray::fromHex("8ea2b7ca516745bfeafc49904b496089") << 14u;
}

void TestPrimitives::aesAppendixC()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, cipher);
    QFETCH(uint, rounds);
    const QByteArray Plain = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    TAesContext Context{};
    QCOMPARE(AesSetEncryptKey(Data(key), static_cast<size_t>(key.size()), Context), 1);
    QCOMPARE(Context.RoundCount, rounds);
    // The value includes bit 0, the bit that aesRejectsKeyLength expects to be clear after a
    // refused key.
    QCOMPARE(Context.Flags, 17u);
    uint8_t Out[16];
    QCOMPARE(AesEncryptBlock(Data(Plain), Out, Context), 1);
    QCOMPARE(Hex(Out, 16), cipher.toHex());
}

void TestPrimitives::aesRejectsKeyLength_data()
{
    QTest::addColumn<int>("length");
    // Mostly the neighbours of the valid lengths 16, 24 and 32, plus an empty key, a short one and
    // one of twice the maximum.
    for (int Length : {0, 8, 15, 17, 23, 25, 31, 33, 64}) QTest::addRow("%d bytes", Length) << Length;
}

void TestPrimitives::aesRejectsKeyLength()
{
    QFETCH(int, length);
    // As long as the largest length in the table, so a call that did read the whole stated length
    // would stay inside the buffer.
    const Bytes Key(64, 0x42);
    TAesContext Context{};
    QCOMPARE(AesSetEncryptKey(Key.data(), 16, Context), 1); // a valid schedule must not survive the rejection
    QCOMPARE(AesSetEncryptKey(Key.data(), static_cast<size_t>(length), Context), 0);
    QCOMPARE(Context.RoundCount, 0u);
    QCOMPARE(Context.Flags & 1u, 0u);

    const Bytes In(16, 0x11);
    // The 0xEE fill makes a write visible: with no valid schedule, encryption has to return 0 and
    // leave the output as it was.
    Bytes Out(16, 0xEE);
    QCOMPARE(AesEncryptBlock(In.data(), Out.data(), Context), 0);
    QCOMPARE(Out, Bytes(16, 0xEE));
}

void TestPrimitives::aesMatchesOpenSsl()
{
    std::mt19937 Random(2026);
    for (int Case = 0; Case < 300; ++Case) {
        // Case % 3 steps through 16, 24 and 32 bytes, giving each key size 100 of the 300 cases.
        const Bytes Key = RandomBytes<Bytes>(Random, 16 + 8 * (Case % 3));
        const Bytes Block = RandomBytes<Bytes>(Random, 16);
        TAesContext Context{};
        QCOMPARE(AesSetEncryptKey(Key.data(), Key.size(), Context), 1);
        Bytes Out(16);
        AesEncryptBlock(Block.data(), Out.data(), Context);
        QCOMPARE(Hex(Out), Hex(OpenSslAesEcb(Key, Block)));
    }
}

// --- SHA-1 ----------------------------------------------------------------------------------------

void TestPrimitives::sha1Vectors_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("digest");
    QTest::newRow("empty") << QByteArray() << QByteArray("da39a3ee5e6b4b0d3255bfef95601890afd80709");
    QTest::newRow("abc") << QByteArray("abc") << QByteArray("a9993e364706816aba3e25717850c26c9cd0d89d");
    // These 56 bytes leave no room for the padding byte and the 8-byte bit count in one 64-byte
    // block, so the digest takes two blocks.
    QTest::newRow("448 bits") << QByteArray("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")
                              << QByteArray("84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    // 1000000 is 15625 * 64, so the message ends exactly on a block boundary and the padding fills
    // a block of its own.
    QTest::newRow("million a") << QByteArray(1000000, 'a') << QByteArray("34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

void TestPrimitives::sha1Vectors()
{
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, digest);
    QCOMPARE(Hex(Sha1Digest(Data(message), static_cast<size_t>(message.size()))), digest);
}

// Lengths around the 56-byte mark where the bit count no longer fits and an extra block is needed.
void TestPrimitives::sha1MessageEnds_data()
{
    QTest::addColumn<int>("length");
    // Padding needs 9 bytes: one marker byte and the 8-byte bit count. So 55 + 9 = 64 fits one
    // block while 56 spills into a second, and likewise 119 + 9 = 128 fits two while 120 needs a
    // third.
    for (int Length : {55, 56, 57, 63, 64, 65, 119, 120, 128}) QTest::addRow("%d bytes", Length) << Length;
}

void TestPrimitives::sha1MessageEnds()
{
    QFETCH(int, length);
    // Seeding with the length gives each row its own message, and the same one on each run.
    std::mt19937 Random(static_cast<unsigned>(length));
    const Bytes Message = RandomBytes<Bytes>(Random, static_cast<size_t>(length));
    QCOMPARE(Hex(Sha1Digest(Message.data(), Message.size())), Hex(OpenSslSha1(Message)));
}

void TestPrimitives::sha1PiecewiseEqualsWhole_data()
{
    QTest::addColumn<int>("pieceSize");
    // Sizes just below, at and above the 64-byte block make the pieces drift across block
    // boundaries, while 127 and 200 make a single update cover a block end along with buffered
    // bytes.
    for (int Size : {1, 3, 20, 55, 63, 64, 65, 127, 200}) QTest::addRow("pieces of %d", Size) << Size;
}

void TestPrimitives::sha1PiecewiseEqualsWhole()
{
    QFETCH(int, pieceSize);
    std::mt19937 Random(7);
    const Bytes Message = RandomBytes<Bytes>(Random, 1000);
    TSha1Context Context;
    Sha1Init(Context);
    // The last piece is trimmed to what is left, since most sizes don't divide 1000: pieces of 127
    // give seven full ones (889 bytes) and a last one of 111.
    for (size_t Offset = 0; Offset < Message.size(); Offset += static_cast<size_t>(pieceSize))
        Sha1Update(Message.data() + Offset, std::min(static_cast<size_t>(pieceSize), Message.size() - Offset), Context);
    Bytes Digest(Sha1DigestSize);
    Sha1Final(Digest.data(), Context);
    QCOMPARE(Hex(Digest), Hex(Sha1Digest(Message.data(), Message.size())));
}

void TestPrimitives::sha1MatchesOpenSsl()
{
    std::mt19937 Random(1180);
    for (int Case = 0; Case < 400; ++Case) {
        const Bytes Message = RandomBytes<Bytes>(Random, RandomSize(Random, 0, 600));
        TSha1Context Context;
        Sha1Init(Context);
        size_t Offset = 0;
        // The list is built once, before the first update. For an empty message the loop body
        // never runs, so Init followed directly by Final must still give the digest of the empty
        // message.
        for (size_t Piece : RandomPieces(Random, Message.size())) {
            Sha1Update(Message.data() + Offset, Piece, Context);
            Offset += Piece;
        }
        Bytes Digest(Sha1DigestSize);
        Sha1Final(Digest.data(), Context);
        QCOMPARE(Hex(Digest), Hex(OpenSslSha1(Message)));
    }
}

// --- HMAC-SHA1 ------------------------------------------------------------------------------------

void TestPrimitives::hmacRfc2202_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("mac");
    QTest::newRow("1") << QByteArray(20, '\x0b') << QByteArray("Hi There")
                       << QByteArray("b617318655057264e28bc0b6fb378c8ef146be00");
    QTest::newRow("2") << QByteArray("Jefe") << QByteArray("what do ya want for nothing?")
                       << QByteArray("effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
    QTest::newRow("3") << QByteArray(20, '\xaa') << QByteArray(50, '\xdd')
                       << QByteArray("125d7342b9ac11cd91a39af48aa17b4f63f175d3");
    QTest::newRow("4") << QByteArray::fromHex("0102030405060708090a0b0c0d0e0f10111213141516171819")
                       << QByteArray(50, '\xcd') << QByteArray("4c9007f4026250c6bc8414f9bf50c86c2d7235da");
    QTest::newRow("5") << QByteArray(20, '\x0c') << QByteArray("Test With Truncation")
                       << QByteArray("4c1a03424b55e07fe7f27be1d58bb9324a9a5a04");
    QTest::newRow("6 long key") << QByteArray(80, '\xaa')
                                << QByteArray("Test Using Larger Than Block-Size Key - Hash Key First")
                                << QByteArray("aa4ae5e15272d00e95705637ce8a3b55ed402112");
    QTest::newRow("7 long key and data")
        << QByteArray(80, '\xaa')
        << QByteArray("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data")
        << QByteArray("e8e99d0f45237d786d6bbaa7965c7808bbff1a91");
}

// Each case also with the key given in two pieces at every split point, which crosses the point where
// an 80-byte key stops fitting the key block and gets hashed.
void TestPrimitives::hmacRfc2202()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, mac);
    const size_t KeyLength = static_cast<size_t>(key.size());
    // Both ends are included, so the first or the second piece is empty at the extremes. For the
    // 80-byte keys, splits up to 64 make the second call overflow the 64-byte key block, and
    // larger splits make the first call do it.
    for (size_t Split = 0; Split <= KeyLength; ++Split) {
        THmacContext Context;
        HmacInit(Context);
        // Zero means accepted, and an empty piece has to be accepted as well.
        QCOMPARE(HmacSetKey(Data(key), Split, Context), 0);
        QCOMPARE(HmacSetKey(Data(key) + Split, KeyLength - Split, Context), 0);
        HmacUpdate(Data(message), static_cast<size_t>(message.size()), Context);
        uint8_t Mac[Sha1DigestSize];
        HmacFinal(Mac, sizeof Mac, Context);
        // QVERIFY2 carries the split into the failure message; the row name alone would not tell
        // which of the splits failed.
        QVERIFY2(Hex(Mac, sizeof Mac) == mac, qPrintable(QString("key split at %1").arg(Split)));
    }
}

void TestPrimitives::hmacTruncatedOutput_data()
{
    QTest::addColumn<int>("length");
    for (int Length : {1, 10, 12, 19, 20}) QTest::addRow("%d bytes", Length) << Length;
}

void TestPrimitives::hmacTruncatedOutput()
{
    QFETCH(int, length);
    // Same key and message as row 5 of the RFC 2202 table, so the full MAC below is known.
    const Bytes Key(20, 0x0c);
    const QByteArray Message("Test With Truncation");
    THmacContext Context;
    HmacInit(Context);
    HmacSetKey(Key.data(), Key.size(), Context);
    HmacUpdate(Data(Message), static_cast<size_t>(Message.size()), Context);
    // Four bytes longer than a full MAC, so even the 20-byte case has guard bytes behind the
    // output.
    Bytes Out(24, 0xEE);
    HmacFinal(Out.data(), static_cast<size_t>(length), Context);

    const QByteArray Full("4c1a03424b55e07fe7f27be1d58bb9324a9a5a04");
    // Truncation keeps the leading bytes. Two digits stand for a byte, so length 12 compares the
    // first 24 digits.
    QCOMPARE(Hex(Out.data(), static_cast<size_t>(length)), Full.left(2 * length));
    QVERIFY(std::all_of(Out.begin() + length, Out.end(), [](uint8_t Byte) { return Byte == 0xEE; }));
}

void TestPrimitives::hmacSetKeyAfterDataIsRefused()
{
    const Bytes Key(30, 0x01);
    const Bytes Message(10, 0x02);
    THmacContext Context;
    HmacInit(Context);
    HmacSetKey(Key.data(), Key.size(), Context);
    // Only half of the message, so that the refused key arrives while the hash is under way.
    HmacUpdate(Message.data(), 5, Context);
    // A snapshot of the whole record: the refused call has to return -1 without altering a single
    // byte of it.
    const THmacContext Before = Context;
    QCOMPARE(HmacSetKey(Key.data(), Key.size(), Context), -1);
    QCOMPARE(std::memcmp(&Before, &Context, sizeof Context), 0);

    // The refusal must not spoil the computation, so feeding the other half has to give the MAC of
    // the original 30-byte key over all 10 bytes.
    HmacUpdate(Message.data() + 5, 5, Context);
    Bytes Mac(Sha1DigestSize);
    HmacFinal(Mac.data(), Mac.size(), Context);
    QCOMPARE(Hex(Mac), Hex(OpenSslHmacSha1(Key, Message)));
}

void TestPrimitives::hmacMatchesOpenSsl()
{
    std::mt19937 Random(2104);
    for (int Case = 0; Case < 400; ++Case) {
        // Up to 200 bytes, so the keys fall on both sides of the 64-byte key block.
        const Bytes Key = RandomBytes<Bytes>(Random, RandomSize(Random, 0, 200));
        const Bytes Message = RandomBytes<Bytes>(Random, RandomSize(Random, 0, 300));
        THmacContext Context;
        HmacInit(Context);
        size_t Offset = 0;
        // An empty key gives no pieces, so HmacSetKey is never called and the context set up by
        // HmacInit must act as one with a zero-length key.
        for (size_t Piece : RandomPieces(Random, Key.size())) {
            HmacSetKey(Key.data() + Offset, Piece, Context);
            Offset += Piece;
        }
        Offset = 0;
        for (size_t Piece : RandomPieces(Random, Message.size())) {
            HmacUpdate(Message.data() + Offset, Piece, Context);
            Offset += Piece;
        }
        // A random truncation from 1 to 20 bytes; the reference is cut to the same number of
        // leading bytes below.
        const size_t Length = RandomSize(Random, 1, Sha1DigestSize);
        Bytes Mac(Length);
        HmacFinal(Mac.data(), Length, Context);
        QCOMPARE(Hex(Mac), Hex(OpenSslHmacSha1(Key, Message)).left(2 * static_cast<qsizetype>(Length)));
    }
}

// --- PBKDF2 ---------------------------------------------------------------------------------------

void TestPrimitives::pbkdf2Rfc6070_data()
{
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QByteArray>("salt");
    QTest::addColumn<uint>("iterations");
    QTest::addColumn<QByteArray>("key");
    // The 16777216-iteration vector is left out: it takes far too long for a unit test.
    QTest::newRow("1 iteration") << QByteArray("password") << QByteArray("salt") << 1u
                                 << QByteArray("0c60c80f961f0e71f3a9b524af6012062fe037a6");
    QTest::newRow("2 iterations") << QByteArray("password") << QByteArray("salt") << 2u
                                  << QByteArray("ea6c014dc72d6f8ccd1ed92ace1d41f0d8de8957");
    QTest::newRow("4096 iterations") << QByteArray("password") << QByteArray("salt") << 4096u
                                     << QByteArray("4b007901b765489abead49d926f721d065a429c1");
    // The 25 bytes need a full 20-byte block and 5 bytes of a second one, so this row also checks
    // the block counter and the cut at the end.
    QTest::newRow("25-byte output") << QByteArray("passwordPASSWORDpassword")
                                    << QByteArray("saltSALTsaltSALTsaltSALTsaltSALTsalt") << 4096u
                                    << QByteArray("3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038");
    // The explicit sizes keep the bytes after the NUL. Without them QByteArray would stop there
    // and hold only "pass" and "sa".
    QTest::newRow("embedded NUL") << QByteArray("pass\0word", 9) << QByteArray("sa\0lt", 5) << 4096u
                                  << QByteArray("56fa6aa75548099dcc37d7f03425e0c3");
}

void TestPrimitives::pbkdf2Rfc6070()
{
    QFETCH(QByteArray, password);
    QFETCH(QByteArray, salt);
    QFETCH(uint, iterations);
    QFETCH(QByteArray, key);
    // The expected key is hex, so half its size is the output length: 50 digits ask for 25 bytes.
    Bytes Out(static_cast<size_t>(key.size() / 2));
    DeriveKey(Data(password), static_cast<size_t>(password.size()), Data(salt), static_cast<size_t>(salt.size()),
              iterations, Out.data(), Out.size());
    QCOMPARE(Hex(Out), key);
}

// The shapes the container uses (1000 iterations; 8-, 12- or 16-byte salt; 34, 50 or 66 bytes out), a
// password too long for the key block, and output lengths that end inside a block.
void TestPrimitives::pbkdf2MatchesOpenSsl_data()
{
    QTest::addColumn<int>("passwordLength");
    QTest::addColumn<int>("saltLength");
    QTest::addColumn<int>("iterations");
    QTest::addColumn<int>("keyLength");
    QTest::newRow("AES-128 material") << 10 << 8 << 1000 << 34;
    QTest::newRow("AES-192 material") << 40 << 12 << 1000 << 50;
    QTest::newRow("AES-256 material") << 128 << 16 << 1000 << 66;
    // One byte over the 64-byte key block, the shortest password that has to be hashed first.
    QTest::newRow("65-byte password") << 65 << 8 << 3 << 20;
    QTest::newRow("1-byte output") << 5 << 4 << 3 << 1;
    // Empty password and salt, and 41 = 20 + 20 + 1, which takes just one byte of the third block.
    QTest::newRow("41-byte output") << 0 << 0 << 2 << 41;
}

void TestPrimitives::pbkdf2MatchesOpenSsl()
{
    QFETCH(int, passwordLength);
    QFETCH(int, saltLength);
    QFETCH(int, iterations);
    QFETCH(int, keyLength);
    std::mt19937 Random(6070);
    const Bytes Password = RandomBytes<Bytes>(Random, static_cast<size_t>(passwordLength));
    const Bytes Salt = RandomBytes<Bytes>(Random, static_cast<size_t>(saltLength));
    // Four guard bytes follow the requested length. They must still read as ee afterwards, which
    // shows that a partial last block is not written out whole.
    Bytes Key(static_cast<size_t>(keyLength) + 4, 0xEE);
    DeriveKey(Password.data(), Password.size(), Salt.data(), Salt.size(), static_cast<uint32_t>(iterations), Key.data(),
              static_cast<size_t>(keyLength));
    QCOMPARE(Hex(Key.data(), static_cast<size_t>(keyLength)),
             Hex(OpenSslPbkdf2Sha1(Password, Salt, iterations, static_cast<size_t>(keyLength))));
    QCOMPARE(Hex(Key.data() + keyLength, 4), QByteArray("eeeeeeee"));
}

void TestPrimitives::pbkdf2RandomMatchesOpenSsl()
{
    std::mt19937 Random(2898);
    for (int Case = 0; Case < 300; ++Case) {
        const Bytes Password = RandomBytes<Bytes>(Random, RandomSize(Random, 0, 150));
        const Bytes Salt = RandomBytes<Bytes>(Random, RandomSize(Random, 0, 70));
        const int Iterations = static_cast<int>(RandomSize(Random, 1, 5));
        // Up to 70 bytes covers outputs of one to four blocks, both whole and partial.
        const size_t Length = RandomSize(Random, 1, 70);
        Bytes Key(Length);
        DeriveKey(Password.data(), Password.size(), Salt.data(), Salt.size(), static_cast<uint32_t>(Iterations),
                  Key.data(), Length);
        QCOMPARE(Hex(Key), Hex(OpenSslPbkdf2Sha1(Password, Salt, Iterations, Length)));
    }
}

// --- Random pool ----------------------------------------------------------------------------------

// Each 20-byte step chains from the digest before it (the last one for the first step), reads its
// 64-byte block across the end of the pool, and keeps its words little-endian. Checked step by step
// with OpenSSL's compression function.
void TestPrimitives::mixPoolChainsAndWrapsAround()
{
    std::mt19937 Random(260);
    const Bytes Original = RandomBytes<Bytes>(Random, RandomPoolSize);
    // Updated in place, as later steps must read the digests that earlier ones wrote. The last
    // step starts at 240 and takes bytes 240 to 259 and then 0 to 43, which are already mixed by
    // then.
    Bytes Expected = Original;
    for (size_t Start = 0; Start < RandomPoolSize; Start += 20) {
        // Start 0 chains from (0 + 260 - 20) % 260 = 240, the last digest, and Start 20 from 0.
        // Adding the pool size before subtracting keeps the unsigned value from going below zero.
        const size_t Chain = (Start + RandomPoolSize - 20) % RandomPoolSize;
        SHA_CTX Reference;
        // Sets up the record; the five chaining words it loads are replaced right below.
        SHA1_Init(&Reference);
        uint32_t* Words[5] = {&Reference.h0, &Reference.h1, &Reference.h2, &Reference.h3, &Reference.h4};
        for (size_t W = 0; W < 5; ++W) std::memcpy(Words[W], &Expected[Chain + 4 * W], 4); // little-endian host
        uint8_t Block[64];
        for (size_t I = 0; I < 64; ++I) Block[I] = Expected[(Start + I) % RandomPoolSize];
        // Runs the bare compression on one block, with no padding or bit count, and leaves the new
        // chaining value in h0 to h4.
        SHA1_Transform(&Reference, Block);
        for (size_t W = 0; W < 5; ++W) std::memcpy(&Expected[Start + 4 * W], Words[W], 4);
    }
    Bytes Mixed = Original;
    MixPool(Mixed.data());
    QCOMPARE(Hex(Mixed), Hex(Expected));
}

// Reads of 8, 12, 16, 250 and 300 bytes: the pool refreshes as soon as 260 and 520 bytes have been
// handed out, and every byte comes from Output in order, across the refreshes.
void TestPrimitives::poolReadsRefreshEvery260Bytes()
{
    // What the reads must hand out: the seeded Output, then the Output of each refresh in turn.
    TPoolModel Model(0x5A);
    // Three outputs make 780 bytes, enough for the 586 that the reads below take in total.
    Bytes Stream;
    for (int Refresh = 0; Refresh < 3; ++Refresh) {
        Stream.insert(Stream.end(), Model.Output.begin(), Model.Output.end());
        Model.Refresh();
    }

    // Built after the model so that its reset of EntropyCalls drops the calls the model made.
    TRandomPool Pool = SeededPool(0x5A);
    // Seeding refreshes twice, which makes 66 calls.
    QCOMPARE(EntropyCalls, 2 * CallsPerRefresh);
    QCOMPARE(Pool.Position, 0u);

    // Position is the running total less 260 for each refresh: 36 + 250 - 260 = 26, then 26 + 300
    // - 260 = 66. Each read continues where the one before it stopped, so the order of the rows
    // matters.
    const struct {
        size_t Length;
        int Refreshes;
        uint32_t Position;
    } Reads[] = {{8, 0, 8}, {12, 0, 20}, {16, 0, 36}, {250, 1, 26}, {300, 1, 66}};
    size_t HandedOut = 0;
    for (const auto& Read : Reads) {
        const int CallsBefore = EntropyCalls;
        Bytes Out(Read.Length);
        RandomPoolRead(Out.data(), Out.size(), Pool);
        // The reads are compared with one continuous stream, so a byte skipped or repeated at a
        // refresh would shift the rest and show up.
        const auto From = Stream.begin() + static_cast<std::ptrdiff_t>(HandedOut);
        QCOMPARE(Hex(Out), Hex(Bytes(From, From + static_cast<std::ptrdiff_t>(Read.Length))));
        QCOMPARE(Pool.Position, Read.Position);
        QCOMPARE(EntropyCalls - CallsBefore, Read.Refreshes * CallsPerRefresh);
        HandedOut += Read.Length;
    }
}

void TestPrimitives::poolOutputFollowsEntropyOnly()
{
    TRandomPool First = SeededPool(0x33);
    TRandomPool Second = SeededPool(0x33);
    TRandomPool Other = SeededPool(0x34);
    // 600 bytes take each pool through two refreshes, at 260 and 520. By then the global pattern
    // is 0x34, so all three refill from the same bytes; A still equals B because their whole
    // histories match, and C differs through its seeding.
    Bytes A(600), B(600), C(600);
    RandomPoolRead(A.data(), A.size(), First);
    RandomPoolRead(B.data(), B.size(), Second);
    RandomPoolRead(C.data(), C.size(), Other);
    QCOMPARE(Hex(A), Hex(B));
    QVERIFY(A != C);
    QVERIFY(std::memcmp(A.data(), A.data() + 260, 260) != 0); // a refresh gives new bytes
}

void TestPrimitives::poolZeroReadChangesNothing()
{
    TRandomPool Pool = SeededPool(0x10);
    uint8_t Byte = 0;
    // Moves the pool off its freshly seeded state, so the comparison below covers a partly used
    // Output.
    RandomPoolRead(&Byte, 1, Pool);
    const TRandomPool Before = Pool;
    const int CallsBefore = EntropyCalls;
    // With a length of zero the null pointer must not be touched, the record must stay the same
    // byte for byte and no entropy may be drawn.
    RandomPoolRead(nullptr, 0, Pool);
    QCOMPARE(std::memcmp(&Before, &Pool, sizeof Pool), 0);
    QCOMPARE(EntropyCalls, CallsBefore);
}

void TestPrimitives::poolWipeZeroesRecord()
{
    TRandomPool Pool = SeededPool(0x77);
    uint8_t Salt[16];
    // Leaves Position at 16, so the wipe has to clear that field too and not only the pool bytes.
    RandomPoolRead(Salt, sizeof Salt, Pool);
    RandomPoolWipe(Pool);
    QVERIFY(IsAllZero(&Pool, sizeof Pool));
}

void TestPrimitives::clockEntropyDeliversUpTo8Bytes_data()
{
    QTest::addColumn<int>("requested");
    QTest::addColumn<int>("delivered");
    for (int Requested : {1, 4, 7, 8}) QTest::addRow("%d", Requested) << Requested << Requested;
    // Requests above 8 are cut to 8 and the return value says so; a caller that wants more has to
    // call again.
    QTest::newRow("9") << 9 << 8;
    QTest::newRow("260") << 260 << 8;
}

void TestPrimitives::clockEntropyDeliversUpTo8Bytes()
{
    QFETCH(int, requested);
    QFETCH(int, delivered);
    // One byte more than requested, so there is a guard byte even when the request is met in full.
    // For 260 requested, everything from index 8 on must stay untouched.
    Bytes Buffer(static_cast<size_t>(requested) + 1, 0xEE);
    QCOMPARE(ClockEntropy(Buffer.data(), static_cast<size_t>(requested)), static_cast<size_t>(delivered));
    QVERIFY(std::all_of(Buffer.begin() + delivered, Buffer.end(), [](uint8_t Byte) { return Byte == 0xEE; }));
}

void TestPrimitives::clockEntropyIsLittleEndianClockReading()
{
    // The steady clock never runs backwards, so a reading taken between Before and After must lie
    // between them. This holds only while ClockEntropy delivers the raw tick count of this same
    // clock.
    const auto Before = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    uint8_t Buffer[8];
    QCOMPARE(ClockEntropy(Buffer, sizeof Buffer), size_t{8});
    const auto After = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    uint64_t Reading = 0;
    // Starts from the highest byte, so Buffer[0] ends up lowest: bytes 02 01 followed by zeros
    // give 0x0102. Assembling by shifts makes the result independent of the host's byte order.
    for (int I = 7; I >= 0; --I) Reading = (Reading << 8) | Buffer[I];
    QVERIFY(Before <= Reading && Reading <= After);
}

// Supplies main with a QCoreApplication, so the tests run without a display. The moc include after
// it is needed because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestPrimitives)
#include "TestPrimitives.moc"
