// The brand settings container: fuzzed bytes decrypted with the build's password, as the program
// reads dbsettings.dat, and an authentic result read as brand settings text.

#include "FuzzInput.h"
#include "FuzzTargets.h"

#include "BuildConfig.h"
#include "branding/BrandSettingsFile.h"
#include "crypto/Codec.h"

#include <QByteArray>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Decryption draws no salt; a constant source keeps the pool's set-up out of the measurement.
size_t ConstantEntropy(uint8_t* Buffer, size_t Length)
{
    const size_t count = std::min<size_t>(Length, 8);
    std::memset(Buffer, 0x5A, count);
    return count;
}

// Odd sizes decrypt in small steps that split AES blocks, even sizes in the program's one big step.
uint32_t BufferSizeFor(size_t InputSize) { return InputSize % 2 == 0 ? ContainerFileBufferSize : 13; }

} // namespace

int FuzzContainer(const uint8_t* Data, size_t Size)
{
    TEncryption codec(BuildConfig::ContainerPassword, BufferSizeFor(Size), ConstantEntropy);
    TMemoryStream source(std::vector<uint8_t>(Data, Data + Size));
    TMemoryStream plain;
    const bool authentic = codec.DecryptStream(source, &plain, static_cast<int64_t>(Size));

    const size_t overhead = ContainerOverhead(codec.Mode());
    FUZZ_CHECK(authentic == (codec.LastFailure() == TCodecFailure::None));
    FUZZ_CHECK(!authentic || Size >= overhead);
    FUZZ_CHECK(plain.Data().size() <= (Size >= overhead ? Size - overhead : 0));
    if (authentic) {
        FUZZ_CHECK(plain.Data().size() == Size - overhead);
        const auto& bytes = plain.Data();
        ParseBrandSettings(
            QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
    }
    return 0;
}
