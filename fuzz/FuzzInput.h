#pragma once
// Cutting one fuzz input into the several values a target needs, and the check that stops a run.
//
// An input is a sequence of parts separated by the byte 0x1F; the last part runs to the end. Seeds
// stay readable that way, and a mutation that drops or adds a separator still gives valid parts.

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

inline constexpr char FuzzPartSeparator = '\x1f';

class TFuzzInput {
public:
    TFuzzInput(const uint8_t* Data, size_t Size)
        // Raw data: the library's own buffer, so that reading past its end is caught by the sanitizer.
        : FBytes(QByteArray::fromRawData(reinterpret_cast<const char*>(Data), static_cast<qsizetype>(Size)))
    {
    }

    // The bytes up to the next separator (which is skipped), or all that is left.
    QByteArray TakePart()
    {
        const qsizetype end = FBytes.indexOf(FuzzPartSeparator, FPosition);
        const qsizetype stop = end < 0 ? FBytes.size() : end;
        const QByteArray part = FBytes.mid(FPosition, stop - FPosition);
        FPosition = end < 0 ? FBytes.size() : end + 1;
        return part;
    }

    // Everything not taken yet, separators included; shares the library's buffer like the whole input.
    QByteArray Rest() const
    {
        return QByteArray::fromRawData(FBytes.constData() + FPosition, FBytes.size() - FPosition);
    }

private:
    QByteArray FBytes;
    qsizetype FPosition = 0;
};

// A property every input must keep. A broken one ends the process, which the fuzzer reports as a
// crash with the input that caused it.
#define FUZZ_CHECK(Condition)                                                                                          \
    do {                                                                                                               \
        if (!(Condition)) {                                                                                            \
            std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #Condition, __FILE__, __LINE__);                   \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (false)
