#pragma once
// 32-bit words to and from bytes in either order, for the primitives' internal use.

#include <cstdint>

namespace ByteOrder {

inline uint32_t LoadBigEndian(const uint8_t* Bytes)
{
    return (uint32_t{Bytes[0]} << 24) | (uint32_t{Bytes[1]} << 16) | (uint32_t{Bytes[2]} << 8) | uint32_t{Bytes[3]};
}

inline void StoreBigEndian(uint32_t Word, uint8_t* Bytes)
{
    Bytes[0] = static_cast<uint8_t>(Word >> 24);
    Bytes[1] = static_cast<uint8_t>(Word >> 16);
    Bytes[2] = static_cast<uint8_t>(Word >> 8);
    Bytes[3] = static_cast<uint8_t>(Word);
}

inline uint32_t LoadLittleEndian(const uint8_t* Bytes)
{
    return uint32_t{Bytes[0]} | (uint32_t{Bytes[1]} << 8) | (uint32_t{Bytes[2]} << 16) | (uint32_t{Bytes[3]} << 24);
}

inline void StoreLittleEndian(uint32_t Word, uint8_t* Bytes)
{
    Bytes[0] = static_cast<uint8_t>(Word);
    Bytes[1] = static_cast<uint8_t>(Word >> 8);
    Bytes[2] = static_cast<uint8_t>(Word >> 16);
    Bytes[3] = static_cast<uint8_t>(Word >> 24);
}

} // namespace ByteOrder
