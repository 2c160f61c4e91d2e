#include "crypto/Hmac.h"

#include "crypto/SecureWipe.h"

#include <cstring>

namespace {

constexpr size_t KeyBlockSize = 64;
constexpr uint32_t DataPhase = 0xFFFFFFFF; // key length once message data has begun
constexpr uint8_t InnerPad = 0x36;
constexpr uint8_t InnerToOuterPad = 0x6A; // 0x36 ^ 0x6A == 0x5C, the outer pad

void XorKeyBlock(uint8_t Mask, THmacContext& Context)
{
    for (uint8_t& Byte : Context.KeyBlock) Byte ^= Mask;
}

// Ends the key phase: an over-long key is replaced by its digest, then the padded key starts the inner hash.
void StartData(THmacContext& Context)
{
    if (Context.KeyLength > KeyBlockSize) {
        Sha1Final(Context.KeyBlock, Context.Hash);
        Context.KeyLength = Sha1DigestSize;
    }
    std::memset(Context.KeyBlock + Context.KeyLength, 0, KeyBlockSize - Context.KeyLength);
    XorKeyBlock(InnerPad, Context);
    Sha1Init(Context.Hash);
    Sha1Update(Context.KeyBlock, KeyBlockSize, Context.Hash);
    Context.KeyLength = DataPhase;
}

} // namespace

void HmacInit(THmacContext& Context) { std::memset(&Context, 0, sizeof Context); }

int HmacSetKey(const uint8_t* Key, size_t Length, THmacContext& Context)
{
    if (Context.KeyLength == DataPhase) return -1;
    if (Context.KeyLength + Length <= KeyBlockSize) {
        if (Length > 0) std::memcpy(Context.KeyBlock + Context.KeyLength, Key, Length);
    } else {
        // Past 64 bytes the key is hashed; the bytes gathered so far go in first.
        if (Context.KeyLength <= KeyBlockSize) {
            Sha1Init(Context.Hash);
            Sha1Update(Context.KeyBlock, Context.KeyLength, Context.Hash);
        }
        Sha1Update(Key, Length, Context.Hash);
    }
    Context.KeyLength += static_cast<uint32_t>(Length);
    return 0;
}

void HmacUpdate(const uint8_t* Data, size_t Length, THmacContext& Context)
{
    if (Context.KeyLength != DataPhase) StartData(Context);
    Sha1Update(Data, Length, Context.Hash);
}

void HmacFinal(uint8_t* Mac, size_t Length, THmacContext& Context)
{
    if (Context.KeyLength != DataPhase) StartData(Context);
    uint8_t Digest[Sha1DigestSize];
    Sha1Final(Digest, Context.Hash);
    XorKeyBlock(InnerToOuterPad, Context);
    Sha1Init(Context.Hash);
    Sha1Update(Context.KeyBlock, KeyBlockSize, Context.Hash);
    Sha1Update(Digest, Sha1DigestSize, Context.Hash);
    Sha1Final(Digest, Context.Hash);
    std::memcpy(Mac, Digest, Length < Sha1DigestSize ? Length : Sha1DigestSize);
    SecureWipe(Digest, sizeof Digest);
}
