#include "crypto/Pbkdf2.h"

#include "crypto/ByteOrder.h"
#include "crypto/Hmac.h"
#include "crypto/SecureWipe.h"

#include <cstring>

namespace {

constexpr size_t BlockIndexSize = 4;

// The outer hash after the 64-byte masked key, so that each iteration only hashes the inner digest.
TSha1Context StartOuterHash(const THmacContext& Started)
{
    uint8_t OuterBlock[sizeof Started.KeyBlock];
    for (size_t I = 0; I < sizeof OuterBlock; ++I)
        OuterBlock[I] = Started.KeyBlock[I] ^ 0x6A; // turns the inner pad 0x36 into the outer pad 0x5C
    TSha1Context Outer;
    Sha1Init(Outer);
    Sha1Update(OuterBlock, sizeof OuterBlock, Outer);
    SecureWipe(OuterBlock, sizeof OuterBlock);
    return Outer;
}

// Completes one HMAC from a copy of an inner hash that has absorbed the message; U receives the MAC.
void FinishMac(TSha1Context& Inner, const TSha1Context& OuterStart, uint8_t U[Sha1DigestSize])
{
    Sha1Final(U, Inner);
    TSha1Context Outer = OuterStart;
    Sha1Update(U, Sha1DigestSize, Outer);
    Sha1Final(U, Outer);
}

} // namespace

void DeriveKey(const uint8_t* Password, size_t PasswordLength, const uint8_t* Salt, size_t SaltLength,
               uint32_t Iterations, uint8_t* Key, size_t KeyLength)
{
    if (KeyLength == 0) return;
    // P is keyed with the password and already holds the inner-padded key; PS has absorbed the salt too.
    // Every iteration starts from a copy of one of them instead of re-keying.
    THmacContext P;
    HmacInit(P);
    HmacSetKey(Password, PasswordLength, P);
    HmacUpdate(nullptr, 0, P);
    THmacContext PS = P;
    HmacUpdate(Salt, SaltLength, PS);
    TSha1Context Outer = StartOuterHash(P);

    const size_t BlockCount = (KeyLength - 1) / Sha1DigestSize + 1;
    uint8_t U[Sha1DigestSize];
    uint8_t T[Sha1DigestSize];
    TSha1Context Working;
    for (size_t Block = 1; Block <= BlockCount; ++Block) {
        uint8_t Index[BlockIndexSize];
        ByteOrder::StoreBigEndian(static_cast<uint32_t>(Block), Index);
        std::memset(T, 0, sizeof T);
        Working = PS.Hash;
        Sha1Update(Index, sizeof Index, Working);
        for (uint32_t Round = 0; Round < Iterations; ++Round) {
            if (Round > 0) {
                Working = P.Hash;
                Sha1Update(U, sizeof U, Working);
            }
            FinishMac(Working, Outer, U);
            for (size_t I = 0; I < sizeof T; ++I) T[I] ^= U[I];
        }
        const size_t Offset = Sha1DigestSize * (Block - 1);
        const size_t Take = KeyLength - Offset < Sha1DigestSize ? KeyLength - Offset : Sha1DigestSize;
        std::memcpy(Key + Offset, T, Take);
    }

    SecureWipe(&P, sizeof P);
    SecureWipe(&PS, sizeof PS);
    SecureWipe(&Outer, sizeof Outer);
    SecureWipe(&Working, sizeof Working);
    SecureWipe(U, sizeof U);
    SecureWipe(T, sizeof T);
}
