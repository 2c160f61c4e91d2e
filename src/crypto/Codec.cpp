#include "crypto/Codec.h"

#include "crypto/Pbkdf2.h"
#include "crypto/SecureWipe.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int StrongestKeyMode = 3;
constexpr size_t MaxSaltLength = SaltLength(StrongestKeyMode);
// The cipher key and the authentication key, each as long as the AES key, then the verifier.
constexpr size_t MaxKeyMaterialLength = 2 * AesKeyLength(StrongestKeyMode) + VerifierLength;

// Wipes the key material of a context when a stream operation ends, however it ends.
struct WipeContextOnExit {
    TCryptContext& Context;
    ~WipeContextOnExit() { SecureWipe(&Context, sizeof Context); }
};

// Adds 1 to the little-endian counter in bytes 0..7; bytes 8..15 never change.
void IncrementCounter(uint8_t Counter[16])
{
    for (size_t i = 0; i < 8; ++i)
        if (++Counter[i] != 0) break;
}

void NextKeystreamBlock(TCryptContext& Context)
{
    IncrementCounter(Context.Counter);
    AesEncryptBlock(Context.Counter, Context.Keystream, Context.CipherKey);
    Context.KeystreamPos = 0;
}

void XorBlock(uint8_t* Data, const uint8_t* Keystream)
{
    uint64_t data[2];
    uint64_t key[2];
    std::memcpy(data, Data, 16);
    std::memcpy(key, Keystream, 16);
    data[0] ^= key[0];
    data[1] ^= key[1];
    std::memcpy(Data, data, 16);
}

// Reads until Count bytes arrived or the source delivers nothing more.
size_t ReadFully(TStream& Source, uint8_t* Buffer, size_t Count)
{
    size_t got = 0;
    while (got < Count) {
        const size_t n = std::min(Source.Read(Buffer + got, Count - got), Count - got);
        if (n == 0) break;
        got += n;
    }
    return got;
}

bool EqualBytes(const uint8_t* A, const uint8_t* B, size_t Length)
{
    uint8_t difference = 0; // no early exit: the time does not tell where the first difference is
    for (size_t i = 0; i < Length; ++i) difference |= static_cast<uint8_t>(A[i] ^ B[i]);
    return difference == 0;
}

} // namespace

// ---- Context level -------------------------------------------------------------------------

int KeyModeForPasswordLength(size_t PasswordLength)
{
    if (PasswordLength < 32) return 1;
    if (PasswordLength < 48) return 2;
    return 3;
}

int InitContext(int Mode, const uint8_t* Password, size_t PasswordLength, const uint8_t* Salt, uint8_t* Verifier,
                TCryptContext& Context)
{
    if (PasswordLength > MaxContainerPasswordLength) return InitContextPasswordTooLong;
    if (Mode < 1 || Mode > StrongestKeyMode) return InitContextBadMode;

    Context.Mode = Mode;
    Context.PasswordLength = static_cast<uint32_t>(PasswordLength);

    const size_t keyLength = AesKeyLength(Mode);
    uint8_t material[MaxKeyMaterialLength];
    DeriveKey(Password, PasswordLength, Salt, SaltLength(Mode), ContainerKeyIterations, material,
              2 * keyLength + VerifierLength);

    Context.KeystreamPos = 16;
    std::memset(Context.Counter, 0, sizeof Context.Counter);
    AesSetEncryptKey(material, keyLength, Context.CipherKey);
    HmacInit(Context.MacContext);
    HmacSetKey(material + keyLength, keyLength, Context.MacContext);
    Verifier[0] = material[2 * keyLength];
    Verifier[1] = material[2 * keyLength + 1];

    SecureWipe(material, sizeof material);
    return 0;
}

void ApplyKeystream(uint8_t* Data, size_t Length, TCryptContext& Context)
{
    size_t i = 0;
    // Finish a block begun by an earlier call.
    while (i < Length && Context.KeystreamPos < 16) Data[i++] ^= Context.Keystream[Context.KeystreamPos++];
    // Whole blocks at once.
    while (Length - i >= 16) {
        NextKeystreamBlock(Context);
        XorBlock(Data + i, Context.Keystream);
        Context.KeystreamPos = 16;
        i += 16;
    }
    // A tail shorter than a block starts a block that the next call continues.
    if (i < Length) {
        NextKeystreamBlock(Context);
        while (i < Length) Data[i++] ^= Context.Keystream[Context.KeystreamPos++];
    }
}

void EncryptData(uint8_t* Data, size_t Length, TCryptContext& Context)
{
    ApplyKeystream(Data, Length, Context);
    HmacUpdate(Data, Length, Context.MacContext);
}

void DecryptData(uint8_t* Data, size_t Length, TCryptContext& Context)
{
    HmacUpdate(Data, Length, Context.MacContext);
    ApplyKeystream(Data, Length, Context);
}

size_t FinishAuthCode(uint8_t* Code, TCryptContext& Context)
{
    HmacFinal(Code, AuthCodeLength, Context.MacContext);
    return AuthCodeLength;
}

// ---- Streams -------------------------------------------------------------------------------

size_t TMemoryStream::Read(void* Buffer, size_t Count)
{
    const size_t n = std::min(Count, FData.size() - FPosition);
    if (n > 0) std::memcpy(Buffer, FData.data() + FPosition, n);
    FPosition += n;
    return n;
}

size_t TMemoryStream::Write(const void* Buffer, size_t Count)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(Buffer);
    FData.insert(FData.end(), bytes, bytes + Count);
    return Count;
}

// ---- Codec objects -------------------------------------------------------------------------

TCrypt::TCrypt(std::string_view Password, uint32_t BufferSize)
    : FMode(KeyModeForPasswordLength(Password.size())), FPassword(Password),
      FBufferSize(std::max<uint32_t>(1, BufferSize)), FBuffer(std::make_unique<uint8_t[]>(FBufferSize))
{
}

TCrypt::~TCrypt()
{
    SecureWipe(&FContext, sizeof FContext);
    SecureWipe(FPassword.data(), FPassword.size());
    SecureWipe(FBuffer.get(), FBufferSize);
}

TEncryption::TEncryption(std::string_view Password, uint32_t BufferSize)
    : TEncryption(Password, BufferSize, ClockEntropy)
{
}

TEncryption::TEncryption(std::string_view Password, uint32_t BufferSize, TEntropyFunction Entropy)
    : TCrypt(Password, BufferSize)
{
    RandomPoolInit(Entropy, FRandom);
}

TEncryption::~TEncryption() { RandomPoolWipe(FRandom); }

bool TEncryption::Fail(TCodecFailure Failure)
{
    FLastFailure = Failure;
    return false;
}

bool TEncryption::SetUpContext(const uint8_t* Salt, uint8_t* Verifier)
{
    const auto* password = reinterpret_cast<const uint8_t*>(FPassword.data());
    return InitContext(FMode, password, FPassword.size(), Salt, Verifier, FContext) == 0;
}

bool TEncryption::WriteHeader(TStream& Dest)
{
    FLastFailure = TCodecFailure::None;
    const size_t saltLength = SaltLength(FMode);
    uint8_t salt[MaxSaltLength];
    uint8_t verifier[VerifierLength];
    RandomPoolRead(salt, saltLength, FRandom);
    if (!SetUpContext(salt, verifier)) return Fail(TCodecFailure::PasswordTooLong);
    try {
        Dest.Write(salt, saltLength);
        Dest.Write(verifier, VerifierLength);
    } catch (...) {
        return Fail(TCodecFailure::StreamError);
    }
    return true;
}

bool TEncryption::WriteAuthCode(TStream& Dest)
{
    uint8_t code[AuthCodeLength];
    FinishAuthCode(code, FContext);
    try {
        Dest.Write(code, AuthCodeLength);
    } catch (...) {
        return Fail(TCodecFailure::StreamError);
    }
    return true;
}

bool TEncryption::ReadHeader(TStream& Source)
{
    FLastFailure = TCodecFailure::None;
    const size_t saltLength = SaltLength(FMode);
    uint8_t salt[MaxSaltLength] = {};
    uint8_t computed[VerifierLength];
    uint8_t stored[VerifierLength] = {};
    try {
        const size_t saltRead = ReadFully(Source, salt, saltLength);
        if (!SetUpContext(salt, computed)) return Fail(TCodecFailure::PasswordTooLong);
        const size_t verifierRead = ReadFully(Source, stored, VerifierLength);
        // A container too short to hold its header never opens.
        if (saltRead < saltLength || verifierRead < VerifierLength || !EqualBytes(stored, computed, VerifierLength))
            return Fail(TCodecFailure::VerifierMismatch);
    } catch (...) {
        return Fail(TCodecFailure::StreamError);
    }
    return true;
}

bool TEncryption::CheckAuthCode(TStream& Source)
{
    uint8_t computed[AuthCodeLength];
    FinishAuthCode(computed, FContext);
    uint8_t stored[AuthCodeLength] = {}; // bytes the source cannot deliver stay zero and are compared
    try {
        ReadFully(Source, stored, AuthCodeLength);
    } catch (...) {
        return Fail(TCodecFailure::StreamError);
    }
    if (!EqualBytes(stored, computed, AuthCodeLength)) return Fail(TCodecFailure::AuthCodeMismatch);
    return true;
}

void TEncryption::EncryptBuffer(uint8_t* Data, size_t Length) { EncryptData(Data, Length, FContext); }

void TEncryption::DecryptBuffer(uint8_t* Data, size_t Length) { DecryptData(Data, Length, FContext); }

void TEncryption::DoProgress(uint8_t Stage, int64_t Value)
{
    if (OnProgress) OnProgress(*this, Stage, Value);
}

bool TEncryption::EncryptStream(TStream& Source, TStream& Dest)
{
    const WipeContextOnExit wipe{FContext};

    if (!WriteHeader(Dest)) return false;
    try {
        int64_t total = 0;
        for (;;) {
            const size_t n = ReadFully(Source, FBuffer.get(), FBufferSize);
            total += static_cast<int64_t>(n);
            DoProgress(StageEncryptRead, total);
            EncryptBuffer(FBuffer.get(), n);
            Dest.Write(FBuffer.get(), n);
            // A source whose length is a multiple of the buffer ends with a pass that reads nothing.
            if (n < FBufferSize) break;
        }
    } catch (...) {
        return Fail(TCodecFailure::StreamError);
    }
    return WriteAuthCode(Dest);
}

bool TEncryption::DecryptStream(TStream& Source, TStream* Dest, int64_t Size)
{
    const WipeContextOnExit wipe{FContext};

    // An exception from this first report reaches the caller.
    DoProgress(StageDecryptStart, -Source.Size());
    if (!ReadHeader(Source)) return false;
    if (!RunDecryptLoop(Source, Dest, Size)) return false;
    return CheckAuthCode(Source);
}

// Decrypts the ciphertext, whose length is Size less salt, verifier and authentication code.
// Stage 5 reports the running total of ciphertext bytes read, like stage 4 does for encryption,
// so that a handler can show the share done against the size reported at stage 1.
bool TEncryption::RunDecryptLoop(TStream& Source, TStream* Dest, int64_t Size)
{
    int64_t remaining = Size - static_cast<int64_t>(ContainerOverhead(FMode));
    int64_t total = 0;
    try {
        // At least one pass, so an empty (or too short) container still reports progress once.
        do {
            const size_t request = remaining <= 0 ? 0 : static_cast<size_t>(std::min<int64_t>(remaining, FBufferSize));
            const size_t n = ReadFully(Source, FBuffer.get(), request);
            total += static_cast<int64_t>(n);
            DoProgress(StageDecryptRead, total);
            DecryptBuffer(FBuffer.get(), n);
            if (Dest) Dest->Write(FBuffer.get(), n);
            remaining -= static_cast<int64_t>(n);
            // The source ended before the length it announced: the container is incomplete.
            if (n < request) return Fail(TCodecFailure::SourceTooShort);
        } while (remaining > 0);
    } catch (...) {
        return Fail(TCodecFailure::StreamError);
    }
    return true;
}
