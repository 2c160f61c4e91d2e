#include "crypto/Sha1.h"

#include "crypto/ByteOrder.h"

#include <cstring>

namespace {

using ByteOrder::LoadBigEndian;
using ByteOrder::StoreBigEndian;

constexpr uint32_t InitialState[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
constexpr uint32_t ChoiceConstant = 0x5A827999;
constexpr uint32_t ParityConstant = 0x6ED9EBA1;
constexpr uint32_t MajorityConstant = 0x8F1BBCDC;
constexpr uint32_t LateParityConstant = 0xCA62C1D6;
constexpr size_t BlockSize = 64;
constexpr size_t LengthOffset = 56; // the bit count fills the last 8 bytes of the final block

inline uint32_t Rotl(uint32_t Value, int Shift) { return (Value << Shift) | (Value >> (32 - Shift)); }

inline uint32_t Choice(uint32_t B, uint32_t C, uint32_t D) { return D ^ (B & (C ^ D)); }

inline uint32_t Parity(uint32_t B, uint32_t C, uint32_t D) { return B ^ C ^ D; }

inline uint32_t Majority(uint32_t B, uint32_t C, uint32_t D) { return (B & C) | (D & (B | C)); }

} // namespace

void Sha1Init(TSha1Context& Context)
{
    Context.CountLow = 0;
    Context.CountHigh = 0;
    std::memcpy(Context.State, InitialState, sizeof InitialState);
}

void Sha1Compress(TSha1Context& Context)
{
    // The 80-word schedule is kept as a ring of its last 16 words: word t only needs t-3, t-8, t-14, t-16.
    uint32_t W[16];
    for (int T = 0; T < 16; ++T) W[T] = LoadBigEndian(Context.Block + 4 * T);

    uint32_t A = Context.State[0], B = Context.State[1], C = Context.State[2], D = Context.State[3],
             E = Context.State[4];

    auto Schedule = [&W](int T) {
        const uint32_t Word = Rotl(W[(T + 13) & 15] ^ W[(T + 8) & 15] ^ W[(T + 2) & 15] ^ W[T & 15], 1);
        W[T & 15] = Word;
        return Word;
    };
    auto Step = [&](uint32_t F, uint32_t K, uint32_t Word) {
        const uint32_t Temp = Rotl(A, 5) + F + E + K + Word;
        E = D;
        D = C;
        C = Rotl(B, 30);
        B = A;
        A = Temp;
    };

    for (int T = 0; T < 16; ++T) Step(Choice(B, C, D), ChoiceConstant, W[T]);
    for (int T = 16; T < 20; ++T) Step(Choice(B, C, D), ChoiceConstant, Schedule(T));
    for (int T = 20; T < 40; ++T) Step(Parity(B, C, D), ParityConstant, Schedule(T));
    for (int T = 40; T < 60; ++T) Step(Majority(B, C, D), MajorityConstant, Schedule(T));
    for (int T = 60; T < 80; ++T) Step(Parity(B, C, D), LateParityConstant, Schedule(T));

    Context.State[0] += A;
    Context.State[1] += B;
    Context.State[2] += C;
    Context.State[3] += D;
    Context.State[4] += E;
}

void Sha1Update(const uint8_t* Data, size_t Length, TSha1Context& Context)
{
    size_t Filled = Context.CountLow % BlockSize;
    const uint64_t Count = ((uint64_t{Context.CountHigh} << 32) | Context.CountLow) + Length;
    Context.CountLow = static_cast<uint32_t>(Count);
    Context.CountHigh = static_cast<uint32_t>(Count >> 32);

    while (Length > 0) {
        const size_t Take = Length < BlockSize - Filled ? Length : BlockSize - Filled;
        std::memcpy(Context.Block + Filled, Data, Take);
        Data += Take;
        Length -= Take;
        Filled += Take;
        if (Filled == BlockSize) {
            Sha1Compress(Context);
            Filled = 0;
        }
    }
}

void Sha1Final(uint8_t Digest[Sha1DigestSize], TSha1Context& Context)
{
    size_t Filled = Context.CountLow % BlockSize;
    Context.Block[Filled++] = 0x80;
    if (Filled > LengthOffset) {
        std::memset(Context.Block + Filled, 0, BlockSize - Filled);
        Sha1Compress(Context);
        Filled = 0;
    }
    std::memset(Context.Block + Filled, 0, LengthOffset - Filled);
    StoreBigEndian((Context.CountHigh << 3) | (Context.CountLow >> 29), Context.Block + LengthOffset);
    StoreBigEndian(Context.CountLow << 3, Context.Block + LengthOffset + 4);
    Sha1Compress(Context);

    for (int I = 0; I < 5; ++I) StoreBigEndian(Context.State[I], Digest + 4 * I);
}
