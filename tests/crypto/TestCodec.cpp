// The container codec: format, key modes, progress, failures, bad input, the file operations, and
// interoperability with OpenSSL (as an independent decryptor) and with a zip tool (as a black box).

#include "BuildConfig.h"
#include "OpenSslReference.h"
#include "RandomBytes.h"
#include "TestFiles.h"
#include "ZipAes.h"
#include "crypto/Codec.h"
#include "util/ContainerFiles.h"
#include "util/TextFile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <random>
#include <utility>
#include <vector>

namespace {

// ---- Bytes and passwords -------------------------------------------------------------------

const uint8_t* Data(const QByteArray& Bytes) { return reinterpret_cast<const uint8_t*>(Bytes.constData()); }
uint8_t* Data(QByteArray& Bytes) { return reinterpret_cast<uint8_t*>(Bytes.data()); }

std::string_view View(const QByteArray& Bytes) { return {Bytes.constData(), static_cast<size_t>(Bytes.size())}; }

std::vector<uint8_t> ToVector(const QByteArray& Bytes) { return {Data(Bytes), Data(Bytes) + Bytes.size()}; }

QByteArray ToBytes(const std::vector<uint8_t>& Bytes)
{
    return QByteArray(reinterpret_cast<const char*>(Bytes.data()), static_cast<qsizetype>(Bytes.size()));
}

// A password of the length class of each mode.
QByteArray PasswordForMode(int Mode)
{
    switch (Mode) {
    case 1: return "brandfile7";                                                    // 10 bytes
    case 2: return "Twelve salt bytes go with forty chars!!!";                      // 40 bytes
    default: return "A sixty byte password selects the widest key and a long salt"; // 60 bytes
    }
}

// Always the same "clock" readings: every codec seeded with it draws the same salt.
size_t FixedEntropy(uint8_t* Buffer, size_t Length)
{
    const size_t n = std::min<size_t>(Length, 8);
    for (size_t i = 0; i < n; ++i) Buffer[i] = static_cast<uint8_t>(0xA5 ^ (i * 29));
    return n;
}

// ---- Running our codec ---------------------------------------------------------------------

QByteArray Encrypt(const QByteArray& Password, const QByteArray& Plain, uint32_t BufferSize = ContainerFileBufferSize,
                   TEntropyFunction Entropy = FixedEntropy)
{
    TEncryption codec(View(Password), BufferSize, Entropy);
    TMemoryStream source(ToVector(Plain));
    TMemoryStream dest;
    if (!codec.EncryptStream(source, dest)) qWarning("EncryptStream failed");
    return ToBytes(dest.Data());
}

struct DecryptOutcome {
    bool Authentic = false;
    TCodecFailure Failure = TCodecFailure::None;
    QByteArray Plain;
};

DecryptOutcome Decrypt(const QByteArray& Password, const QByteArray& Container,
                       uint32_t BufferSize = ContainerFileBufferSize)
{
    TEncryption codec(View(Password), BufferSize, FixedEntropy);
    TMemoryStream source(ToVector(Container));
    TMemoryStream dest;
    DecryptOutcome outcome;
    outcome.Authentic = codec.DecryptStream(source, &dest, Container.size());
    outcome.Failure = codec.LastFailure();
    outcome.Plain = ToBytes(dest.Data());
    return outcome;
}

// A stream that throws once a set number of bytes have been written.
class ThrowingStream : public TMemoryStream {
public:
    explicit ThrowingStream(size_t WriteLimit) : FWriteLimit(WriteLimit) {}
    size_t Write(const void* Buffer, size_t Count) override
    {
        if (Data().size() + Count > FWriteLimit) throw TStreamError("device full");
        return TMemoryStream::Write(Buffer, Count);
    }

private:
    size_t FWriteLimit;
};

// ---- An independent implementation from OpenSSL calls --------------------------------------

QByteArray ReferenceKeyMaterial(const QByteArray& Password, const QByteArray& Salt, int Mode)
{
    return OpenSslPbkdf2Sha1(Password, Salt, 1000, 2 * AesKeyLength(Mode) + 2);
}

// Counter blocks First, First + 1, ...: a 64-bit little-endian number in bytes 0..7, zeros after.
QByteArray CounterBlocks(quint64 First, qsizetype Count)
{
    QByteArray blocks(Count * 16, '\0');
    for (qsizetype j = 0; j < Count; ++j) qToLittleEndian(First + static_cast<quint64>(j), blocks.data() + j * 16);
    return blocks;
}

QByteArray ReferenceKeystream(const QByteArray& Key, qsizetype Length)
{
    return OpenSslAesEcb(Key, CounterBlocks(1, (Length + 15) / 16)).left(Length);
}

QByteArray Xor(QByteArray Data, const QByteArray& Keystream)
{
    for (qsizetype i = 0; i < Data.size(); ++i) Data[i] = static_cast<char>(Data[i] ^ Keystream[i]);
    return Data;
}

struct ReferenceKeys {
    QByteArray CipherKey, MacKey, Verifier;
};

ReferenceKeys SplitMaterial(const QByteArray& Material, int Mode)
{
    const qsizetype k = static_cast<qsizetype>(AesKeyLength(Mode));
    return {Material.left(k), Material.mid(k, k), Material.mid(2 * k, 2)};
}

QByteArray ReferenceEncrypt(const QByteArray& Password, const QByteArray& Plain, const QByteArray& Salt, int Mode)
{
    const ReferenceKeys keys = SplitMaterial(ReferenceKeyMaterial(Password, Salt, Mode), Mode);
    const QByteArray ciphertext = Xor(Plain, ReferenceKeystream(keys.CipherKey, Plain.size()));
    return Salt + keys.Verifier + ciphertext + OpenSslHmacSha1(keys.MacKey, ciphertext).left(10);
}

// The plaintext, or nothing when the verifier or the authentication code does not match.
std::optional<QByteArray> ReferenceDecrypt(const QByteArray& Password, const QByteArray& Container, int Mode)
{
    const qsizetype s = static_cast<qsizetype>(SaltLength(Mode));
    if (Container.size() < s + 12) return std::nullopt;
    const ReferenceKeys keys = SplitMaterial(ReferenceKeyMaterial(Password, Container.left(s), Mode), Mode);
    if (Container.mid(s, 2) != keys.Verifier) return std::nullopt;
    const QByteArray ciphertext = Container.mid(s + 2, Container.size() - s - 12);
    if (OpenSslHmacSha1(keys.MacKey, ciphertext).left(10) != Container.right(10)) return std::nullopt;
    return Xor(ciphertext, ReferenceKeystream(keys.CipherKey, ciphertext.size()));
}

// ---- Files and the zip tool ----------------------------------------------------------------

struct ToolRun {
    int ExitCode = -1;
    QByteArray Output;
};

ToolRun RunZipTool(const QString& Program, const QStringList& Arguments, const QString& Folder)
{
    QProcess process;
    process.setWorkingDirectory(Folder);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(Program, Arguments);
    process.closeWriteChannel();
    if (!process.waitForFinished(120000)) return {};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput()};
}

} // namespace

Q_DECLARE_METATYPE(TCodecFailure)

class TestCodec : public QObject {
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void encryptProgress_data();
    void encryptProgress();
    void decryptProgress();
    void piecewiseEqualsWhole_data();
    void piecewiseEqualsWhole();
    void twoEncryptionsDifferAndBothDecrypt();
    void wrongPasswordWritesNothing();
    void flippedByte_data();
    void flippedByte();
    void keystreamCounterCarries();
    void otherModeDoesNotOpen_data();
    void otherModeDoesNotOpen();
    void verifyWithoutDestination();
    void passwordLongerThan128Bytes();
    void modeOutsideRange();
    void badInput_data();
    void badInput();
    void sourceShorterThanAnnounced();
    void exceptionsBecomeFalse();
    void progressExceptionAtStartReachesCaller();
    void randomisedAgainstOpenSsl();

    void fileRoundTripWithBuildPassword();
    void decryptFileWithWrongPasswordLeavesEmptyFile();
    void decryptFileWithDamagedDataKeepsDecryptedBytes();
    void decryptFileCanDiscardUnauthenticatedOutput();
    void missingSourceLeavesNoDestination();
    void uncreatableDestination();
    void failedEncryptionKeepsOldContainer();

    void zipToolEntryDecrypts_data();
    void zipToolEntryDecrypts();
    void zipToolReadsOurEntry_data();
    void zipToolReadsOurEntry();

private:
    QString ZipTool();
    QTemporaryDir FFolder;
};

// ---- Format and modes ----------------------------------------------------------------------

void TestCodec::roundTrip_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("size");
    for (int mode = 1; mode <= 3; ++mode)
        for (int size : {0, 1, 15, 16, 17, 4080, 4097, 262144, 262145}) {
            const QByteArray name = QByteArray("mode ") + QByteArray::number(mode) + ", " + QByteArray::number(size);
            QTest::newRow(name.constData()) << mode << size;
        }
}

void TestCodec::roundTrip()
{
    QFETCH(int, mode);
    QFETCH(int, size);
    const QByteArray password = PasswordForMode(mode);
    const QByteArray plain = RandomBytes(size, mode);

    const QByteArray container = Encrypt(password, plain);
    QCOMPARE(container.size(), size + static_cast<qsizetype>(ContainerOverhead(mode)));
    QCOMPARE(ContainerOverhead(mode), static_cast<size_t>(4 * mode + 4 + 12));

    const DecryptOutcome outcome = Decrypt(password, container);
    QVERIFY(outcome.Authentic);
    QCOMPARE(outcome.Failure, TCodecFailure::None);
    QCOMPARE(outcome.Plain, plain);
    QCOMPARE(ReferenceDecrypt(password, container, mode), std::optional<QByteArray>(plain));
}

void TestCodec::encryptProgress_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QList<qint64>>("totals");
    QTest::newRow("empty") << 0 << QList<qint64>{0};
    QTest::newRow("less than a buffer") << 1000 << QList<qint64>{1000};
    // A source of exactly one buffer ends with a pass that reads nothing and reports the same total.
    QTest::newRow("exactly one buffer") << 262144 << QList<qint64>{262144, 262144};
    QTest::newRow("one and a half") << 393216 << QList<qint64>{262144, 393216};
}

void TestCodec::encryptProgress()
{
    QFETCH(int, size);
    QFETCH(QList<qint64>, totals);
    TEncryption codec(View(PasswordForMode(1)), ContainerFileBufferSize, FixedEntropy);
    QList<qint64> reported;
    codec.OnProgress = [&](TEncryption& Sender, uint8_t Stage, int64_t Value) {
        QCOMPARE(&Sender, &codec);
        QCOMPARE(Stage, TEncryption::StageEncryptRead);
        reported << Value;
    };
    TMemoryStream source(ToVector(RandomBytes(size)));
    TMemoryStream dest;
    QVERIFY(codec.EncryptStream(source, dest));
    QCOMPARE(reported, totals);
    QCOMPARE(dest.Data().size(), static_cast<size_t>(size) + 20);
}

void TestCodec::decryptProgress()
{
    const QByteArray password = PasswordForMode(1);
    const QByteArray container = Encrypt(password, RandomBytes(100));
    TEncryption codec(View(password), 32, FixedEntropy);
    QList<std::pair<int, qint64>> reported;
    codec.OnProgress = [&](TEncryption&, uint8_t Stage, int64_t Value) { reported.append({Stage, Value}); };
    TMemoryStream source(ToVector(container));
    QVERIFY(codec.DecryptStream(source, nullptr, container.size()));
    // Stage 1 carries the size negated, stage 5 the running total of ciphertext bytes.
    const QList<std::pair<int, qint64>> expected{{1, -120}, {5, 32}, {5, 64}, {5, 96}, {5, 100}};
    QCOMPARE(reported, expected);

    // An empty plaintext still makes one pass.
    const QByteArray empty = Encrypt(password, {});
    reported.clear();
    TMemoryStream emptySource(ToVector(empty));
    QVERIFY(codec.DecryptStream(emptySource, nullptr, empty.size()));
    QCOMPARE(reported, (QList<std::pair<int, qint64>>{{1, -20}, {5, 0}}));
}

void TestCodec::piecewiseEqualsWhole_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<uint>("bufferSize");
    for (int mode = 1; mode <= 3; ++mode)
        for (uint bufferSize : {0u, 1u, 7u, 15u, 16u, 17u, 4096u, 65537u}) {
            const QByteArray name = "mode " + QByteArray::number(mode) + ", buffer " + QByteArray::number(bufferSize);
            QTest::newRow(name.constData()) << mode << bufferSize;
        }
}

void TestCodec::piecewiseEqualsWhole()
{
    QFETCH(int, mode);
    QFETCH(uint, bufferSize);
    const QByteArray password = PasswordForMode(mode);
    const QByteArray plain = RandomBytes(70001, mode);
    const QByteArray whole = Encrypt(password, plain, 1 << 20);
    QCOMPARE(Encrypt(password, plain, bufferSize), whole);

    const DecryptOutcome outcome = Decrypt(password, whole, bufferSize);
    QVERIFY(outcome.Authentic);
    QCOMPARE(outcome.Plain, plain);
}

void TestCodec::twoEncryptionsDifferAndBothDecrypt()
{
    const QByteArray password = PasswordForMode(1);
    const QByteArray plain = RandomBytes(5000);
    const QByteArray first = Encrypt(password, plain, ContainerFileBufferSize, ClockEntropy);
    const QByteArray second = Encrypt(password, plain, ContainerFileBufferSize, ClockEntropy);
    QVERIFY(first.left(8) != second.left(8));
    QVERIFY(first.mid(10) != second.mid(10));
    for (const QByteArray& container : {first, second}) {
        const DecryptOutcome outcome = Decrypt(password, container);
        QVERIFY(outcome.Authentic);
        QCOMPARE(outcome.Plain, plain);
    }
}

void TestCodec::wrongPasswordWritesNothing()
{
    const QByteArray container = Encrypt("brandfile7", RandomBytes(3000));
    const DecryptOutcome outcome = Decrypt("brandfile8", container);
    QVERIFY(!outcome.Authentic);
    QCOMPARE(outcome.Failure, TCodecFailure::VerifierMismatch);
    QVERIFY(outcome.Plain.isEmpty());
}

void TestCodec::flippedByte_data()
{
    QTest::addColumn<int>("offset"); // in a mode-1 container of 300 plaintext bytes
    QTest::addColumn<TCodecFailure>("failure");
    QTest::addColumn<int>("differingByte"); // in the output; -1: output equals the plaintext
    QTest::addColumn<bool>("writesOutput");
    QTest::newRow("salt") << 0 << TCodecFailure::VerifierMismatch << -1 << false;
    QTest::newRow("verifier") << 9 << TCodecFailure::VerifierMismatch << -1 << false;
    QTest::newRow("first ciphertext byte") << 10 << TCodecFailure::AuthCodeMismatch << 0 << true;
    QTest::newRow("ciphertext byte in block 2") << 10 + 17 << TCodecFailure::AuthCodeMismatch << 17 << true;
    QTest::newRow("last ciphertext byte") << 10 + 299 << TCodecFailure::AuthCodeMismatch << 299 << true;
    QTest::newRow("authentication code") << 10 + 300 + 4 << TCodecFailure::AuthCodeMismatch << -1 << true;
}

void TestCodec::flippedByte()
{
    QFETCH(int, offset);
    QFETCH(TCodecFailure, failure);
    QFETCH(int, differingByte);
    QFETCH(bool, writesOutput);
    const QByteArray password = PasswordForMode(1);
    const QByteArray plain = RandomBytes(300);
    QByteArray container = Encrypt(password, plain);
    container[offset] = static_cast<char>(container[offset] ^ 0x01);

    const DecryptOutcome outcome = Decrypt(password, container, 64);
    QVERIFY(!outcome.Authentic);
    QCOMPARE(outcome.Failure, failure);
    if (!writesOutput) {
        QVERIFY(outcome.Plain.isEmpty());
        return;
    }
    QByteArray expected = plain;
    if (differingByte >= 0) expected[differingByte] = static_cast<char>(expected[differingByte] ^ 0x01);
    QCOMPARE(outcome.Plain, expected);
}

// The keystream block j is AES(key, j as a 64-bit little-endian number followed by 8 zero bytes),
// also across the carries into the second and third counter bytes.
void TestCodec::keystreamCounterCarries()
{
    const QByteArray password = PasswordForMode(1);
    const QByteArray salt = QByteArray::fromHex("0102030405060708");
    TCryptContext context{};
    uint8_t verifier[2];
    QCOMPARE(InitContext(1, Data(password), password.size(), Data(salt), verifier, context), 0);
    const ReferenceKeys keys = SplitMaterial(ReferenceKeyMaterial(password, salt, 1), 1);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(verifier), 2), keys.Verifier);

    const qsizetype blocks = 65537 + 1;
    QByteArray keystream(blocks * 16, '\0');
    for (qsizetype at = 0; at < keystream.size(); at += 4001) // pieces that straddle block edges
        ApplyKeystream(Data(keystream) + at, std::min<qsizetype>(4001, keystream.size() - at), context);

    const auto block = [&](qsizetype j) { return keystream.mid((j - 1) * 16, 16); };
    QCOMPARE(block(255), OpenSslAesEcb(keys.CipherKey, QByteArray::fromHex("ff000000000000000000000000000000")));
    QCOMPARE(block(256), OpenSslAesEcb(keys.CipherKey, QByteArray::fromHex("00010000000000000000000000000000")));
    QCOMPARE(block(257), OpenSslAesEcb(keys.CipherKey, QByteArray::fromHex("01010000000000000000000000000000")));
    QCOMPARE(block(65536), OpenSslAesEcb(keys.CipherKey, QByteArray::fromHex("00000100000000000000000000000000")));
    QCOMPARE(keystream, ReferenceKeystream(keys.CipherKey, keystream.size()));
}

void TestCodec::otherModeDoesNotOpen_data()
{
    QTest::addColumn<int>("writerMode");
    QTest::addColumn<int>("readerMode");
    for (int writer = 1; writer <= 3; ++writer)
        for (int reader = 1; reader <= 3; ++reader)
            if (writer != reader)
                QTest::newRow(
                    QByteArray("written " + QByteArray::number(writer) + ", read " + QByteArray::number(reader))
                        .constData())
                    << writer << reader;
}

void TestCodec::otherModeDoesNotOpen()
{
    QFETCH(int, writerMode);
    QFETCH(int, readerMode);
    const QByteArray container = Encrypt(PasswordForMode(writerMode), RandomBytes(500));
    const DecryptOutcome outcome = Decrypt(PasswordForMode(readerMode), container);
    QVERIFY(!outcome.Authentic);
    QCOMPARE(outcome.Failure, TCodecFailure::VerifierMismatch);
    QVERIFY(outcome.Plain.isEmpty());
}

void TestCodec::verifyWithoutDestination()
{
    const QByteArray password = PasswordForMode(2);
    QByteArray container = Encrypt(password, RandomBytes(1000));
    TEncryption codec(View(password), 100, FixedEntropy);
    TMemoryStream source(ToVector(container));
    QVERIFY(codec.DecryptStream(source, nullptr, container.size()));
    QCOMPARE(source.Position(), static_cast<size_t>(container.size()));

    container[500] = static_cast<char>(container[500] ^ 0x80);
    TMemoryStream damaged(ToVector(container));
    QVERIFY(!codec.DecryptStream(damaged, nullptr, container.size()));
    QCOMPARE(codec.LastFailure(), TCodecFailure::AuthCodeMismatch);
}

void TestCodec::passwordLongerThan128Bytes()
{
    const QByteArray salt(16, 'S');
    TCryptContext context{};
    context.Mode = 77;
    uint8_t verifier[2] = {0xAB, 0xCD};
    const QByteArray tooLong(129, 'p');
    QCOMPARE(InitContext(3, Data(tooLong), tooLong.size(), Data(salt), verifier, context), InitContextPasswordTooLong);
    QCOMPARE(context.Mode, 77);
    QCOMPARE(verifier[0], 0xAB);
    QCOMPARE(verifier[1], 0xCD);

    TEncryption codec(View(tooLong), 64, FixedEntropy);
    TMemoryStream source(ToVector(RandomBytes(100)));
    TMemoryStream dest;
    QVERIFY(!codec.WriteHeader(dest));
    QVERIFY(!codec.EncryptStream(source, dest));
    QCOMPARE(codec.LastFailure(), TCodecFailure::PasswordTooLong);
    QVERIFY(dest.Data().empty());

    // Any container, even one written with the first 128 bytes: nothing is decrypted.
    const QByteArray longest = tooLong.left(128);
    const QByteArray container = Encrypt(longest, RandomBytes(100));
    QCOMPARE(Decrypt(longest, container).Plain, RandomBytes(100));
    const DecryptOutcome outcome = Decrypt(tooLong, container);
    QVERIFY(!outcome.Authentic);
    QCOMPARE(outcome.Failure, TCodecFailure::PasswordTooLong);
    QVERIFY(outcome.Plain.isEmpty());
}

void TestCodec::modeOutsideRange()
{
    const QByteArray password = "pw";
    const QByteArray salt(16, 'S');
    for (int mode : {0, 4, -1}) {
        TCryptContext context{};
        uint8_t verifier[2] = {1, 2};
        QCOMPARE(InitContext(mode, Data(password), password.size(), Data(salt), verifier, context), InitContextBadMode);
        QCOMPARE(context.Mode, 0);
        QCOMPARE(verifier[0], 1);
    }
}

void TestCodec::badInput_data()
{
    QTest::addColumn<QByteArray>("container");
    QTest::addColumn<TCodecFailure>("failure");
    QTest::addColumn<QByteArray>("output");

    const QByteArray plain = "[Brand]\r\nName=Sample\r\n";
    const QByteArray good = Encrypt(PasswordForMode(1), plain);
    std::mt19937 random(7);
    QTest::newRow("empty file") << QByteArray() << TCodecFailure::VerifierMismatch << QByteArray();
    QTest::newRow("one byte") << good.left(1) << TCodecFailure::VerifierMismatch << QByteArray();
    QTest::newRow("salt without verifier") << good.left(8) << TCodecFailure::VerifierMismatch << QByteArray();
    QTest::newRow("salt and one verifier byte") << good.left(9) << TCodecFailure::VerifierMismatch << QByteArray();
    QTest::newRow("header only") << good.left(10) << TCodecFailure::AuthCodeMismatch << QByteArray();
    QTest::newRow("shorter than an empty container")
        << good.left(19) << TCodecFailure::AuthCodeMismatch << QByteArray();
    // The reader takes the last 10 bytes as the code, so the cut moves into the ciphertext.
    QTest::newRow("last byte missing") << good.chopped(1) << TCodecFailure::AuthCodeMismatch << plain.chopped(1);
    QTest::newRow("half the container") << good.left(good.size() / 2) << TCodecFailure::AuthCodeMismatch
                                        << plain.left(good.size() / 2 - 20);
    QTest::newRow("random bytes") << RandomBytes(random, 64) << TCodecFailure::VerifierMismatch << QByteArray();
    QTest::newRow("container of mode 2") << Encrypt(PasswordForMode(2), plain) << TCodecFailure::VerifierMismatch
                                         << QByteArray();
}

void TestCodec::badInput()
{
    QFETCH(QByteArray, container);
    QFETCH(TCodecFailure, failure);
    QFETCH(QByteArray, output);
    for (uint32_t bufferSize : {1u, 5u, ContainerFileBufferSize}) {
        const DecryptOutcome outcome = Decrypt(PasswordForMode(1), container, bufferSize);
        QVERIFY(!outcome.Authentic);
        QCOMPARE(outcome.Failure, failure);
        QCOMPARE(outcome.Plain, output);
    }
}

void TestCodec::sourceShorterThanAnnounced()
{
    const QByteArray password = PasswordForMode(1);
    const QByteArray plain = RandomBytes(1000);
    const QByteArray container = Encrypt(password, plain);
    TEncryption codec(View(password), 256, FixedEntropy);
    TMemoryStream source(ToVector(container));
    TMemoryStream dest;
    QVERIFY(!codec.DecryptStream(source, &dest, container.size() + 100));
    QCOMPARE(codec.LastFailure(), TCodecFailure::SourceTooShort);
    QCOMPARE(ToBytes(dest.Data()).left(plain.size()), plain);
}

void TestCodec::exceptionsBecomeFalse()
{
    const QByteArray password = PasswordForMode(1);
    const QByteArray plain = RandomBytes(1000);
    const QByteArray container = Encrypt(password, plain);
    TEncryption codec(View(password), 100, FixedEntropy);

    for (size_t limit : {0, 5, 500, 1010}) { // in the header, the data and the authentication code
        TMemoryStream source(ToVector(plain));
        ThrowingStream dest(limit);
        QVERIFY(!codec.EncryptStream(source, dest));
        QCOMPARE(codec.LastFailure(), TCodecFailure::StreamError);
        QVERIFY(dest.Data().size() <= limit);
        QVERIFY(dest.Data().size() < static_cast<size_t>(container.size())); // never a complete container
    }

    codec.OnProgress = [](TEncryption&, uint8_t Stage, int64_t Value) {
        if (Stage != TEncryption::StageDecryptStart && Value >= 500) throw std::runtime_error("stop");
    };
    TMemoryStream source(ToVector(plain));
    TMemoryStream dest;
    QVERIFY(!codec.EncryptStream(source, dest));
    QCOMPARE(codec.LastFailure(), TCodecFailure::StreamError);

    TMemoryStream containerSource(ToVector(container));
    TMemoryStream plainDest;
    QVERIFY(!codec.DecryptStream(containerSource, &plainDest, container.size()));
    QCOMPARE(codec.LastFailure(), TCodecFailure::StreamError);
    QCOMPARE(ToBytes(plainDest.Data()), plain.left(400));
}

void TestCodec::progressExceptionAtStartReachesCaller()
{
    const QByteArray container = Encrypt(PasswordForMode(1), RandomBytes(10));
    TEncryption codec(View(PasswordForMode(1)), 100, FixedEntropy);
    codec.OnProgress = [](TEncryption&, uint8_t, int64_t) { throw std::runtime_error("cancelled"); };
    TMemoryStream source(ToVector(container));
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, codec.DecryptStream(source, nullptr, container.size()));
}

// Ours against OpenSSL's PBKDF2, AES and HMAC, both ways, over random lengths, modes and buffers.
void TestCodec::randomisedAgainstOpenSsl()
{
    std::mt19937 random(20240611);
    for (int round = 0; round < 36; ++round) {
        const int mode = 1 + round % 3;
        const qsizetype passwordLength = std::uniform_int_distribution<qsizetype>(mode == 1   ? 0
                                                                                  : mode == 2 ? 32
                                                                                              : 48,
                                                                                  mode == 1   ? 31
                                                                                  : mode == 2 ? 47
                                                                                              : 128)(random);
        const QByteArray password = RandomBytes(random, passwordLength);
        const qsizetype length = round % 6 == 0 ? std::uniform_int_distribution<qsizetype>(0, 40)(random)
                                                : std::uniform_int_distribution<qsizetype>(0, 300000)(random);
        const QByteArray plain = RandomBytes(random, length);
        const uint32_t bufferSize = std::uniform_int_distribution<uint32_t>(1, 70000)(random);

        const QByteArray ours = Encrypt(password, plain, bufferSize, ClockEntropy);
        QCOMPARE(ReferenceDecrypt(password, ours, mode), std::optional<QByteArray>(plain));

        const QByteArray theirs = ReferenceEncrypt(password, plain, RandomBytes(random, SaltLength(mode)), mode);
        const DecryptOutcome outcome = Decrypt(password, theirs, bufferSize);
        QVERIFY(outcome.Authentic);
        QCOMPARE(outcome.Plain, plain);
    }
}

// ---- File operations -----------------------------------------------------------------------

void TestCodec::fileRoundTripWithBuildPassword()
{
    const QString plainPath = FFolder.filePath("brand.sim");
    const QString containerPath = FFolder.filePath("brand.dat");
    const QString backPath = FFolder.filePath("brand-back.sim");
    const QByteArray plain = RandomBytes(600000);
    QVERIFY(WriteBytes(plainPath, plain));
    QVERIFY(EncryptFile(plainPath, containerPath));
    QCOMPARE(QFileInfo(containerPath).size(), plain.size() + 20); // the build's password selects mode 1
    QVERIFY(VerifyContainerFile(containerPath, QByteArray(BuildConfig::ContainerPassword)));
    QCOMPARE(VerifyContainerFile(containerPath, "another").Kind, ContainerStatus::NotOpened);

    const ContainerResult result = DecryptFile(containerPath, backPath);
    QVERIFY(result);
    QVERIFY(result.ErrorText.isEmpty());
    QCOMPARE(ReadBytes(backPath), plain);
}

void TestCodec::decryptFileWithWrongPasswordLeavesEmptyFile()
{
    const QString containerPath = FFolder.filePath("wrong.dat");
    const QString plainPath = FFolder.filePath("wrong.sim");
    QVERIFY(WriteBytes(containerPath, Encrypt("brandfile7", "Name=Sample\r\n", ContainerFileBufferSize, ClockEntropy)));
    QVERIFY(WriteBytes(plainPath, "left over from before"));
    const ContainerResult result = DecryptFile(containerPath, plainPath, "brandfile8");
    QCOMPARE(result.Kind, ContainerStatus::NotOpened);
    QVERIFY(result.ErrorText.contains(QDir::toNativeSeparators(containerPath)));
    QVERIFY(QFileInfo::exists(plainPath));
    QCOMPARE(QFileInfo(plainPath).size(), 0);
    QVERIFY(!result.ErrorText.contains("brandfile"));
}

void TestCodec::decryptFileWithDamagedDataKeepsDecryptedBytes()
{
    const QString containerPath = FFolder.filePath("damaged.dat");
    const QString plainPath = FFolder.filePath("damaged.sim");
    const QByteArray plain = RandomBytes(2000);
    QByteArray container = Encrypt("brandfile7", plain);
    container[10 + 1234] = static_cast<char>(container[10 + 1234] ^ 0x40);
    QVERIFY(WriteBytes(containerPath, container));
    QCOMPARE(DecryptFile(containerPath, plainPath, "brandfile7").Kind, ContainerStatus::AuthenticationFailed);
    QByteArray expected = plain;
    expected[1234] = static_cast<char>(expected[1234] ^ 0x40);
    QCOMPARE(ReadBytes(plainPath), expected);
}

void TestCodec::decryptFileCanDiscardUnauthenticatedOutput()
{
    const QString containerPath = FFolder.filePath("discard.dat");
    QByteArray container = Encrypt("brandfile7", RandomBytes(2000));
    QVERIFY(WriteBytes(containerPath, container));
    const QString fresh = FFolder.filePath("discard-fresh.sim");
    QCOMPARE(DecryptFile(containerPath, fresh, "brandfile8", UnauthenticatedOutput::Discard).Kind,
             ContainerStatus::NotOpened);
    QVERIFY(!QFileInfo::exists(fresh));

    container[100] = static_cast<char>(container[100] ^ 1);
    QVERIFY(WriteBytes(containerPath, container));
    const QString existing = FFolder.filePath("discard-existing.sim");
    QVERIFY(WriteBytes(existing, "older"));
    QCOMPARE(DecryptFile(containerPath, existing, "brandfile7", UnauthenticatedOutput::Discard).Kind,
             ContainerStatus::AuthenticationFailed);
    QCOMPARE(ReadBytes(existing), QByteArray("older"));
    QCOMPARE(QDir(FFolder.path()).entryList({"discard-existing.sim*"}, QDir::Files | QDir::Hidden).size(), 1);
}

void TestCodec::missingSourceLeavesNoDestination()
{
    const QString missing = FFolder.filePath("no-such.dat");
    const QString dest = FFolder.filePath("never.sim");
    for (const ContainerResult& result : {DecryptFile(missing, dest), EncryptFile(missing, dest)}) {
        QCOMPARE(result.Kind, ContainerStatus::FileError);
        QVERIFY2(result.ErrorText.startsWith("Cannot open file \"" + QDir::toNativeSeparators(missing) + "\". "),
                 qPrintable(result.ErrorText));
        QVERIFY(!QFileInfo::exists(dest));
    }
}

void TestCodec::uncreatableDestination()
{
    const QString source = FFolder.filePath("creatable.sim");
    QVERIFY(WriteBytes(source, "x"));
    const QString dest = FFolder.filePath("no-such-folder/out.dat");
    const ContainerResult result = EncryptFile(source, dest);
    QCOMPARE(result.Kind, ContainerStatus::FileError);
    QVERIFY2(result.ErrorText.startsWith("Cannot create file \"" + QDir::toNativeSeparators(dest) + "\". "),
             qPrintable(result.ErrorText));
}

void TestCodec::failedEncryptionKeepsOldContainer()
{
    const QString source = FFolder.filePath("keep.sim");
    const QString dest = FFolder.filePath("keep.dat");
    QVERIFY(WriteBytes(source, "new settings"));
    QVERIFY(WriteBytes(dest, "old container"));
    const ContainerResult result = EncryptFile(source, dest, QByteArray(129, 'p'));
    QCOMPARE(result.Kind, ContainerStatus::PasswordTooLong);
    QCOMPARE(ReadBytes(dest), QByteArray("old container"));
    QCOMPARE(QDir(FFolder.path()).entryList({"keep.dat*"}, QDir::Files | QDir::Hidden).size(), 1);
}

// ---- Zip interoperability ------------------------------------------------------------------

QString TestCodec::ZipTool() { return QStandardPaths::findExecutable("7z"); }

void TestCodec::zipToolEntryDecrypts_data()
{
    QTest::addColumn<int>("strength");
    QTest::addColumn<QString>("method");
    QTest::newRow("AES-128") << 1 << "AES128";
    QTest::newRow("AES-192") << 2 << "AES192";
    QTest::newRow("AES-256") << 3 << "AES256";
}

// A zip tool's AES entry: its encrypted data is a container that our codec opens.
void TestCodec::zipToolEntryDecrypts()
{
    QFETCH(int, strength);
    QFETCH(QString, method);
    const QString tool = ZipTool();
    if (tool.isEmpty()) QSKIP("no 7z command");

    QTemporaryDir folder;
    const QByteArray password = PasswordForMode(strength);
    const QByteArray plain = RandomBytes(70000 + strength, strength) + QByteArray(5000, 'z');
    QVERIFY(WriteBytes(folder.filePath("entry.bin"), plain));
    const ToolRun run = RunZipTool(tool,
                                   {"a", "-tzip", "-mx=0", "-mem=" + method, "-p" + QString::fromLatin1(password), "-y",
                                    "-bd", "entry.zip", "entry.bin"},
                                   folder.path());
    QCOMPARE(run.ExitCode, 0);

    const auto entry = ZipAes::ReadFirstAesEntry(ReadBytes(folder.filePath("entry.zip")));
    QVERIFY(entry);
    QCOMPARE(entry->Strength, strength);
    QCOMPARE(entry->ActualMethod, 0);
    QCOMPARE(entry->EncryptedData.size(), plain.size() + static_cast<qsizetype>(ContainerOverhead(strength)));

    const DecryptOutcome outcome = Decrypt(password, entry->EncryptedData, 4097);
    QVERIFY(outcome.Authentic);
    QCOMPARE(outcome.Plain, plain);
}

void TestCodec::zipToolReadsOurEntry_data() { zipToolEntryDecrypts_data(); }

// Our container wrapped in a zip entry: the zip tool tests it and extracts the original bytes.
void TestCodec::zipToolReadsOurEntry()
{
    QFETCH(int, strength);
    const QString tool = ZipTool();
    if (tool.isEmpty()) QSKIP("no 7z command");

    QTemporaryDir folder;
    const QByteArray password = PasswordForMode(strength);
    const QByteArray plain = RandomBytes(300000 + strength, 10 + strength);
    const QByteArray container = Encrypt(password, plain, ContainerFileBufferSize, ClockEntropy);
    const QString zipPath = folder.filePath("ours.zip");
    QVERIFY(
        WriteBytes(zipPath, ZipAes::WriteAesZip("ours.bin", container, static_cast<quint32>(plain.size()), strength)));
    const QString passwordArgument = "-p" + QString::fromLatin1(password);
    QCOMPARE(RunZipTool(tool, {"t", passwordArgument, "-bd", zipPath}, folder.path()).ExitCode, 0);
    const ToolRun extract = RunZipTool(tool, {"x", "-so", passwordArgument, "-bd", zipPath}, folder.path());
    QCOMPARE(extract.ExitCode, 0);
    QCOMPARE(extract.Output, plain);

    // A damaged entry fails the tool's own authentication check.
    QByteArray damaged = container;
    damaged[100] = static_cast<char>(damaged[100] ^ 1);
    QVERIFY(
        WriteBytes(zipPath, ZipAes::WriteAesZip("ours.bin", damaged, static_cast<quint32>(plain.size()), strength)));
    QVERIFY(RunZipTool(tool, {"t", passwordArgument, "-bd", zipPath}, folder.path()).ExitCode != 0);
}

QTEST_GUILESS_MAIN(TestCodec)
#include "TestCodec.moc"
