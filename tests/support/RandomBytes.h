#pragma once
// Pseudo-random test bytes: the same generator state (or seed) gives the same bytes in every run,
// so a failure can be replayed.

#include <QByteArray>

#include <cstddef>
#include <random>
#include <type_traits>

// Length bytes drawn from Random, in a QByteArray or any other container of bytes
// (RandomBytes<std::vector<uint8_t>>(...)).
template <typename Bytes = QByteArray> Bytes RandomBytes(std::mt19937& Random, size_t Length)
{
    Bytes bytes(Length, 0);
    for (auto& byte : bytes) byte = static_cast<std::remove_reference_t<decltype(byte)>>(Random());
    return bytes;
}

// Length bytes from a generator seeded with Seed.
inline QByteArray RandomBytes(qsizetype Length, unsigned Seed = 1)
{
    std::mt19937 random(Seed);
    return RandomBytes(random, static_cast<size_t>(Length));
}
