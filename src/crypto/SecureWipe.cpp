#include "crypto/SecureWipe.h"

void SecureWipe(void* Data, size_t Length)
{
    // Writes through a volatile pointer count as observable, so they survive optimisation even when
    // the memory is never read again.
    volatile unsigned char* Byte = static_cast<volatile unsigned char*>(Data);
    for (size_t I = 0; I < Length; ++I) Byte[I] = 0;
}
