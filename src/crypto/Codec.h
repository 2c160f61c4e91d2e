#pragma once
// The encrypted container and its codec.
//
// A container is salt | 2-byte password verifier | ciphertext | 10-byte authentication code:
// the encrypted-data part of a WinZip-AES zip entry, stored as a file of its own. The key mode
// (AES-128/192/256) follows from the password length and is not recorded in the file.

#include "crypto/Aes.h"
#include "crypto/Hmac.h"
#include "crypto/RandomPool.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// ---- Container constants -------------------------------------------------------------------

constexpr size_t MaxContainerPasswordLength = 128;
constexpr size_t VerifierLength = 2;
constexpr size_t AuthCodeLength = 10;
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
// Fuzzing builds (VANTOREL_FUZZ) derive keys with one round: the rounds add work, not paths, and with
// a thousand the container fuzzer manages about 100 inputs a second instead of about 6,000. Such a
// build cannot read real containers and builds no tests.
constexpr uint32_t ContainerKeyIterations = 1;
#else
constexpr uint32_t ContainerKeyIterations = 1000;
#endif
constexpr uint32_t ContainerFileBufferSize = 262144; // the work buffer of the file operations

constexpr int InitContextPasswordTooLong = -100;
constexpr int InitContextBadMode = -101;

// Mode 1 for passwords of 0..31 bytes, 2 for 32..47, 3 for 48 and more.
int KeyModeForPasswordLength(size_t PasswordLength);
// K and S of a mode (1..3): the AES key length and the salt length.
constexpr size_t AesKeyLength(int Mode) { return static_cast<size_t>(8 * Mode + 8); }
constexpr size_t SaltLength(int Mode) { return static_cast<size_t>(4 * Mode + 4); }
// Salt, verifier and authentication code: what a container holds besides the ciphertext.
constexpr size_t ContainerOverhead(int Mode) { return SaltLength(Mode) + VerifierLength + AuthCodeLength; }

// ---- Context level -------------------------------------------------------------------------

struct TCryptContext {
    uint8_t Counter[16];   // 64-bit little-endian block counter in bytes 0..7, bytes 8..15 zero
    uint8_t Keystream[16]; // AES encryption of Counter
    TAesContext CipherKey;
    THmacContext MacContext; // absorbs the ciphertext
    uint32_t KeystreamPos;   // bytes of Keystream used; 16 = a new block is needed
    uint32_t PasswordLength;
    int32_t Mode;
};

// Derives the keys for Salt (SaltLength(Mode) bytes) and fills Verifier (2 bytes).
// Returns 0, InitContextPasswordTooLong or InitContextBadMode; on an error nothing is touched.
int InitContext(int Mode, const uint8_t* Password, size_t PasswordLength, const uint8_t* Salt, uint8_t* Verifier,
                TCryptContext& Context);
// XORs Data with the keystream, continuing where the previous call stopped.
void ApplyKeystream(uint8_t* Data, size_t Length, TCryptContext& Context);
// Keystream, then the ciphertext into the authentication code.
void EncryptData(uint8_t* Data, size_t Length, TCryptContext& Context);
// The ciphertext into the authentication code, then the keystream.
void DecryptData(uint8_t* Data, size_t Length, TCryptContext& Context);
// Writes the 10-byte authentication code; returns its length.
size_t FinishAuthCode(uint8_t* Code, TCryptContext& Context);

// ---- Streams -------------------------------------------------------------------------------

// What the codec needs from a source (Read, Size) and a destination (Write). Implementations may
// throw TStreamError; the codec turns that into a false result.
class TStream {
public:
    virtual ~TStream() = default;
    // Bytes delivered into Buffer, at most Count; 0 at the end or on an error.
    virtual size_t Read(void* Buffer, size_t Count) = 0;
    // Total length of the stream.
    virtual int64_t Size() = 0;
    // Bytes taken.
    virtual size_t Write(const void* Buffer, size_t Count) = 0;
};

class TStreamError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A stream over bytes in memory: reads from the current position, writes append.
class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::vector<uint8_t> Data) : FData(std::move(Data)) {}

    size_t Read(void* Buffer, size_t Count) override;
    int64_t Size() override { return static_cast<int64_t>(FData.size()); }
    size_t Write(const void* Buffer, size_t Count) override;

    const std::vector<uint8_t>& Data() const { return FData; }
    std::vector<uint8_t>& Data() { return FData; }
    size_t Position() const { return FPosition; }
    void Rewind() { FPosition = 0; }

private:
    std::vector<uint8_t> FData;
    size_t FPosition = 0;
};

// ---- Codec objects -------------------------------------------------------------------------

// Why the last stream operation returned false.
enum class TCodecFailure {
    None,
    PasswordTooLong,  // key setup refused the password
    VerifierMismatch, // wrong password, or not a container of this key mode (or too short)
    SourceTooShort,   // the source ended before the length it announced
    AuthCodeMismatch, // damaged data or authentication code
    StreamError,      // a stream or the progress handler threw
};

class TCrypt {
public:
    // BufferSize is the number of bytes processed per step; 0 is taken as 1.
    TCrypt(std::string_view Password, uint32_t BufferSize);
    virtual ~TCrypt();
    TCrypt(const TCrypt&) = delete;
    TCrypt& operator=(const TCrypt&) = delete;

    int Mode() const { return FMode; }

protected:
    int32_t FMode;
    TCryptContext FContext{};
    std::string FPassword;
    uint32_t FBufferSize;
    std::unique_ptr<uint8_t[]> FBuffer;
};

class TEncryption : public TCrypt {
public:
    using TProgressEvent = std::function<void(TEncryption& Sender, uint8_t Stage, int64_t Value)>;

    // Progress stages. DecryptStart carries the source size negated; EncryptRead the running total
    // of plaintext bytes read; DecryptRead the running total of ciphertext bytes read.
    static constexpr uint8_t StageDecryptStart = 1;
    static constexpr uint8_t StageEncryptRead = 4;
    static constexpr uint8_t StageDecryptRead = 5;

    TEncryption(std::string_view Password, uint32_t BufferSize);
    // The same with another entropy source for the salt pool (tests use a fixed one).
    TEncryption(std::string_view Password, uint32_t BufferSize, TEntropyFunction Entropy);
    ~TEncryption() override;

    // Writes a whole container for the bytes from Source's position to its end.
    bool EncryptStream(TStream& Source, TStream& Dest);
    // Reads a container of Size bytes; writes the plaintext to Dest, or only checks it when Dest is
    // null. True only when the verifier and the authentication code match. The plaintext is
    // written as it is decrypted, before the authentication code is compared.
    bool DecryptStream(TStream& Source, TStream* Dest, int64_t Size);

    bool WriteHeader(TStream& Dest);
    bool WriteAuthCode(TStream& Dest);
    bool ReadHeader(TStream& Source);
    bool CheckAuthCode(TStream& Source);

    void EncryptBuffer(uint8_t* Data, size_t Length);
    void DecryptBuffer(uint8_t* Data, size_t Length);
    void DoProgress(uint8_t Stage, int64_t Value);

    TCodecFailure LastFailure() const { return FLastFailure; }

    TProgressEvent OnProgress;

private:
    bool SetUpContext(const uint8_t* Salt, uint8_t* Verifier);
    bool RunDecryptLoop(TStream& Source, TStream* Dest, int64_t Size);
    bool Fail(TCodecFailure Failure);

    TRandomPool FRandom;
    TCodecFailure FLastFailure = TCodecFailure::None;
};
