#pragma once
// The salt generator: a SHA-1 mixing pool fed from an entropy function.

#include <cstddef>
#include <cstdint>

// Fills up to Length bytes of Buffer, returns how many it delivered (at least 1 for Length >= 1).
using TEntropyFunction = size_t (*)(uint8_t* Buffer, size_t Length);

constexpr size_t RandomPoolSize = 260; // 13 SHA-1 digests

struct TRandomPool {
    uint8_t Pool[RandomPoolSize];
    uint8_t Output[RandomPoolSize];
    uint32_t Position; // bytes of Output already handed out, 0..260
    TEntropyFunction Entropy;
};

void RandomPoolInit(TEntropyFunction Entropy, TRandomPool& Pool);
void RandomPoolRead(uint8_t* Data, size_t Length, TRandomPool& Pool);
void RandomPoolWipe(TRandomPool& Pool);
void RefreshPool(TRandomPool& Pool);
void MixPool(uint8_t Buffer[RandomPoolSize]);

// A high-resolution clock reading (a coarser clock as fallback), up to 8 little-endian bytes.
size_t ClockEntropy(uint8_t* Buffer, size_t Length);
