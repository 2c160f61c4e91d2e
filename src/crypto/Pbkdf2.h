#pragma once
// PBKDF2 with HMAC-SHA1.

#include <cstddef>
#include <cstdint>

void DeriveKey(const uint8_t* Password, size_t PasswordLength, const uint8_t* Salt, size_t SaltLength,
               uint32_t Iterations, uint8_t* Key, size_t KeyLength);
