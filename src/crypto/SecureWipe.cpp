#include "crypto/SecureWipe.h"

#include <cstring>

namespace {

// Called through a volatile pointer, the compiler cannot know that this is memset and drop the call
// as a dead store, even when the memory is never read again. Unlike a loop of volatile byte writes it
// keeps memset's speed, which matters for the codec's 256 KiB work buffer.
void* (*const volatile ZeroMemory)(void*, int, size_t) = std::memset;

} // namespace

void SecureWipe(void* Data, size_t Length)
{
    if (Length > 0) ZeroMemory(Data, 0, Length);
}
