#pragma once
// HMAC-SHA1 with a key that may be given in pieces.

#include "crypto/Sha1.h"

#include <cstddef>
#include <cstdint>

struct THmacContext {
    uint8_t KeyBlock[64]; // key bytes (up to 64), later the masked key
    TSha1Context Hash;    // inner, then outer hash; also hashes an over-long key
    uint32_t KeyLength;   // key bytes taken so far; all-ones once message data has begun
};

void HmacInit(THmacContext& Context);
// Returns 0; -1 without any change once message data has begun.
int HmacSetKey(const uint8_t* Key, size_t Length, THmacContext& Context);
void HmacUpdate(const uint8_t* Data, size_t Length, THmacContext& Context);
// Writes the first Length (1..20) bytes of the MAC; the context is spent afterwards.
void HmacFinal(uint8_t* Mac, size_t Length, THmacContext& Context);
