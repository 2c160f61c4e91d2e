#include "crypto/Aes.h"

#include "crypto/ByteOrder.h"
#include "crypto/SecureWipe.h"

#include <array>

namespace {

using ByteOrder::LoadBigEndian;
using ByteOrder::StoreBigEndian;

using Table = std::array<uint32_t, 256>;

constexpr uint32_t BlockLengthFlags = 16;
constexpr uint32_t ScheduleReady = 1;

// Multiplication by x in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1.
constexpr uint8_t Times2(uint8_t Value) { return static_cast<uint8_t>((Value << 1) ^ ((Value & 0x80) ? 0x1B : 0x00)); }

constexpr uint8_t Multiply(uint8_t A, uint8_t B)
{
    uint8_t Product = 0;
    for (; B != 0; B >>= 1, A = Times2(A))
        if (B & 1) Product ^= A;
    return Product;
}

constexpr uint8_t Rotl8(uint8_t Value, int Shift)
{
    return static_cast<uint8_t>((Value << Shift) | (Value >> (8 - Shift)));
}

// x^254 by square-and-multiply (254 = 0b11111110): the multiplicative inverse, with 0 mapping to 0.
// Fourteen products per byte keep the table within every compiler's constant-evaluation budget.
constexpr uint8_t Inverse(uint8_t X)
{
    uint8_t Power = X;  // X^(2^Bit)
    uint8_t Result = 1; // X^(2 + 4 + ... + 2^Bit)
    for (int Bit = 1; Bit < 8; ++Bit) {
        Power = Multiply(Power, Power);
        Result = Multiply(Result, Power);
    }
    return Result;
}

// The S-box: the multiplicative inverse followed by the affine map.
constexpr std::array<uint8_t, 256> MakeSbox()
{
    std::array<uint8_t, 256> Sbox{};
    for (int X = 0; X < 256; ++X) {
        const uint8_t Inv = Inverse(static_cast<uint8_t>(X));
        Sbox[X] = static_cast<uint8_t>(Inv ^ Rotl8(Inv, 1) ^ Rotl8(Inv, 2) ^ Rotl8(Inv, 3) ^ Rotl8(Inv, 4) ^ 0x63);
    }
    return Sbox;
}

constexpr auto Sbox = MakeSbox();

constexpr uint32_t Rotr32(uint32_t Value, int Shift) { return (Value >> Shift) | (Value << (32 - Shift)); }

// Inner rounds: SubBytes and MixColumns of one byte as a column word (2S, S, S, 3S), and its rotations.
constexpr Table MakeRoundTable(int Rotation)
{
    Table Words{};
    for (int X = 0; X < 256; ++X) {
        const uint32_t S = Sbox[X];
        const uint32_t Column = (uint32_t{Times2(Sbox[X])} << 24) | (S << 16) | (S << 8) |
                                uint32_t{static_cast<uint8_t>(Times2(Sbox[X]) ^ Sbox[X])};
        Words[X] = Rotation == 0 ? Column : Rotr32(Column, Rotation);
    }
    return Words;
}

// Last round (no MixColumns) and SubWord: S(x) alone in one byte of the word.
constexpr Table MakeFinalTable(int Shift)
{
    Table Words{};
    for (int X = 0; X < 256; ++X) Words[X] = uint32_t{Sbox[X]} << Shift;
    return Words;
}

constexpr Table Round0 = MakeRoundTable(0);
constexpr Table Round1 = MakeRoundTable(8);
constexpr Table Round2 = MakeRoundTable(16);
constexpr Table Round3 = MakeRoundTable(24);
constexpr Table Final0 = MakeFinalTable(24);
constexpr Table Final1 = MakeFinalTable(16);
constexpr Table Final2 = MakeFinalTable(8);
constexpr Table Final3 = MakeFinalTable(0);

static_assert(Round0[0] == 0xC66363A5 && Round0[1] == 0xF87C7C84);

constexpr uint32_t RoundConstants[10] = {0x01000000, 0x02000000, 0x04000000, 0x08000000, 0x10000000,
                                         0x20000000, 0x40000000, 0x80000000, 0x1B000000, 0x36000000};

inline uint32_t SubWord(uint32_t Word)
{
    return Final0[Word >> 24] ^ Final1[(Word >> 16) & 0xFF] ^ Final2[(Word >> 8) & 0xFF] ^ Final3[Word & 0xFF];
}

inline uint32_t RotWord(uint32_t Word) { return (Word << 8) | (Word >> 24); }

} // namespace

int AesSetEncryptKey(const uint8_t* Key, size_t KeyLength, TAesContext& Context)
{
    if (KeyLength != 16 && KeyLength != 24 && KeyLength != 32) {
        SecureWipe(Context.RoundKeys, sizeof Context.RoundKeys);
        Context.RoundCount = 0;
        Context.Flags = BlockLengthFlags;
        return 0;
    }
    const size_t KeyWords = KeyLength / 4;
    const uint32_t Rounds = static_cast<uint32_t>(KeyWords) + 6;
    const size_t TotalWords = 4 * (size_t{Rounds} + 1);
    uint32_t* Words = Context.RoundKeys;

    for (size_t I = 0; I < KeyWords; ++I) Words[I] = LoadBigEndian(Key + 4 * I);
    for (size_t I = KeyWords; I < TotalWords; ++I) {
        uint32_t Temp = Words[I - 1];
        if (I % KeyWords == 0)
            Temp = SubWord(RotWord(Temp)) ^ RoundConstants[I / KeyWords - 1];
        else if (KeyWords == 8 && I % KeyWords == 4)
            Temp = SubWord(Temp);
        Words[I] = Words[I - KeyWords] ^ Temp;
    }
    Context.RoundCount = Rounds;
    Context.Flags = BlockLengthFlags | ScheduleReady;
    return 1;
}

int AesEncryptBlock(const uint8_t In[16], uint8_t Out[16], const TAesContext& Context)
{
    const uint32_t Rounds = Context.RoundCount;
    if (!(Context.Flags & ScheduleReady) || (Rounds != 10 && Rounds != 12 && Rounds != 14)) return 0;
    const uint32_t* Key = Context.RoundKeys;

    uint32_t S0 = LoadBigEndian(In) ^ Key[0];
    uint32_t S1 = LoadBigEndian(In + 4) ^ Key[1];
    uint32_t S2 = LoadBigEndian(In + 8) ^ Key[2];
    uint32_t S3 = LoadBigEndian(In + 12) ^ Key[3];

    for (uint32_t Round = 1; Round < Rounds; ++Round) {
        Key += 4;
        const uint32_t T0 =
            Round0[S0 >> 24] ^ Round1[(S1 >> 16) & 0xFF] ^ Round2[(S2 >> 8) & 0xFF] ^ Round3[S3 & 0xFF] ^ Key[0];
        const uint32_t T1 =
            Round0[S1 >> 24] ^ Round1[(S2 >> 16) & 0xFF] ^ Round2[(S3 >> 8) & 0xFF] ^ Round3[S0 & 0xFF] ^ Key[1];
        const uint32_t T2 =
            Round0[S2 >> 24] ^ Round1[(S3 >> 16) & 0xFF] ^ Round2[(S0 >> 8) & 0xFF] ^ Round3[S1 & 0xFF] ^ Key[2];
        const uint32_t T3 =
            Round0[S3 >> 24] ^ Round1[(S0 >> 16) & 0xFF] ^ Round2[(S1 >> 8) & 0xFF] ^ Round3[S2 & 0xFF] ^ Key[3];
        S0 = T0;
        S1 = T1;
        S2 = T2;
        S3 = T3;
    }
    Key += 4;
    StoreBigEndian(Final0[S0 >> 24] ^ Final1[(S1 >> 16) & 0xFF] ^ Final2[(S2 >> 8) & 0xFF] ^ Final3[S3 & 0xFF] ^ Key[0],
                   Out);
    StoreBigEndian(Final0[S1 >> 24] ^ Final1[(S2 >> 16) & 0xFF] ^ Final2[(S3 >> 8) & 0xFF] ^ Final3[S0 & 0xFF] ^ Key[1],
                   Out + 4);
    StoreBigEndian(Final0[S2 >> 24] ^ Final1[(S3 >> 16) & 0xFF] ^ Final2[(S0 >> 8) & 0xFF] ^ Final3[S1 & 0xFF] ^ Key[2],
                   Out + 8);
    StoreBigEndian(Final0[S3 >> 24] ^ Final1[(S0 >> 16) & 0xFF] ^ Final2[(S1 >> 8) & 0xFF] ^ Final3[S2 & 0xFF] ^ Key[3],
                   Out + 12);
    return 1;
}
