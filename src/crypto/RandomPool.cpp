#include "crypto/RandomPool.h"

#include "crypto/ByteOrder.h"
#include "crypto/SecureWipe.h"
#include "crypto/Sha1.h"

#include <chrono>
#include <cstring>

namespace {

using ByteOrder::LoadLittleEndian;
using ByteOrder::StoreLittleEndian;

constexpr size_t MessageBlockSize = 64;
constexpr int SeedingMixes = 20;

uint64_t ReadClock()
{
    const auto Ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    if (Ticks != 0) return static_cast<uint64_t>(Ticks);
    // A steady clock that reads 0 gives no variation; the wall clock's milliseconds still do.
    const auto Milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
    return static_cast<uint32_t>(Milliseconds.count());
}

} // namespace

void MixPool(uint8_t Buffer[RandomPoolSize])
{
    TSha1Context Hash;
    for (size_t Start = 0; Start < RandomPoolSize; Start += Sha1DigestSize) {
        // The digest just before Start (the last one, for the first) chains into this step.
        const uint8_t* Chaining = Buffer + (Start == 0 ? RandomPoolSize : Start) - Sha1DigestSize;
        for (size_t Word = 0; Word < 5; ++Word) Hash.State[Word] = LoadLittleEndian(Chaining + 4 * Word);
        // The message block runs past the end of the pool back to its start.
        for (size_t I = 0; I < MessageBlockSize; ++I) Hash.Block[I] = Buffer[(Start + I) % RandomPoolSize];
        Sha1Compress(Hash);
        for (size_t Word = 0; Word < 5; ++Word) StoreLittleEndian(Hash.State[Word], Buffer + Start + 4 * Word);
    }
    SecureWipe(&Hash, sizeof Hash);
}

void RefreshPool(TRandomPool& Pool)
{
    std::memcpy(Pool.Output, Pool.Pool, RandomPoolSize);
    for (size_t Filled = 0; Filled < RandomPoolSize;) {
        const size_t Delivered = Pool.Entropy(Pool.Pool + Filled, RandomPoolSize - Filled);
        Filled += Delivered < RandomPoolSize - Filled ? Delivered : RandomPoolSize - Filled;
    }
    for (size_t I = 0; I < RandomPoolSize; ++I) Pool.Pool[I] ^= static_cast<uint8_t>(~Pool.Output[I]);
    MixPool(Pool.Pool);
    MixPool(Pool.Output);
}

void RandomPoolInit(TEntropyFunction Entropy, TRandomPool& Pool)
{
    std::memset(&Pool, 0, sizeof Pool);
    Pool.Entropy = Entropy;
    RefreshPool(Pool);
    for (int I = 0; I < SeedingMixes; ++I) MixPool(Pool.Pool);
    RefreshPool(Pool);
}

void RandomPoolRead(uint8_t* Data, size_t Length, TRandomPool& Pool)
{
    while (Length > 0) {
        const size_t Available = RandomPoolSize - Pool.Position;
        const size_t Take = Length < Available ? Length : Available;
        std::memcpy(Data, Pool.Output + Pool.Position, Take);
        Data += Take;
        Length -= Take;
        Pool.Position += static_cast<uint32_t>(Take);
        if (Pool.Position == RandomPoolSize) {
            RefreshPool(Pool);
            Pool.Position = 0;
        }
    }
}

void RandomPoolWipe(TRandomPool& Pool) { SecureWipe(&Pool, sizeof Pool); }

size_t ClockEntropy(uint8_t* Buffer, size_t Length)
{
    const uint64_t Reading = ReadClock();
    const size_t Count = Length < sizeof Reading ? Length : sizeof Reading;
    for (size_t I = 0; I < Count; ++I) Buffer[I] = static_cast<uint8_t>(Reading >> (8 * I));
    return Count;
}
