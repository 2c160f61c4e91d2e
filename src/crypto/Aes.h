#pragma once
// AES forward cipher (encryption only), table-driven with 32-bit words.
// Counter mode needs only the forward direction.

#include <cstddef>
#include <cstdint>

struct TAesContext {
    uint32_t RoundKeys[64]; // 44, 52 or 60 words used
    uint32_t RoundCount;    // 10, 12 or 14; 0 after a rejected key
    uint32_t Flags;         // 16 = block length; bit 0 set once a schedule is in place
};

// Returns 1 when KeyLength is 16, 24 or 32 and the schedule was built, else 0
// (round count 0, flag bit clear).
int AesSetEncryptKey(const uint8_t* Key, size_t KeyLength, TAesContext& Context);

// Encrypts one 16-byte block. Returns 0 without touching Out when Context holds no schedule.
int AesEncryptBlock(const uint8_t In[16], uint8_t Out[16], const TAesContext& Context);
