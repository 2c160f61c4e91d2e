#pragma once
// Zeroing of memory that held key material, done so that the compiler cannot drop it as a dead store.

#include <cstddef>

void SecureWipe(void* Data, size_t Length);
