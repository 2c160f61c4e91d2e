#pragma once
// SHA-1 message digest.

#include <cstddef>
#include <cstdint>

struct TSha1Context {
    uint32_t CountLow;  // low word of the 64-bit byte count
    uint32_t CountHigh; // high word
    uint32_t State[5];  // chaining value A..E
    uint8_t Block[64];  // partly filled message block, bytes in input order
};

constexpr size_t Sha1DigestSize = 20;

void Sha1Init(TSha1Context& Context);
void Sha1Update(const uint8_t* Data, size_t Length, TSha1Context& Context);
void Sha1Final(uint8_t Digest[Sha1DigestSize], TSha1Context& Context);
// The compression function over Context.Block into Context.State (the random pool calls it directly).
void Sha1Compress(TSha1Context& Context);
