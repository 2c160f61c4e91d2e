// The brand settings container, two ways per input:
// - the bytes decrypted with the build's password, as the program reads dbsettings.dat, and an
//   authentic result read as brand settings text;
// - the bytes encrypted as a brand text and decrypted again, which must give them back, while the
//   same container with one byte changed must be refused.
// The second way reaches the authentic paths with any input; mutated containers seldom do.
//
// Fuzzing builds derive container keys with one round instead of a thousand (see Codec.h), so the
// fuzzer only finds authentic containers of its own build; the replay test runs the same checks
// with the real key derivation.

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

// Decryption draws no salt; encryptions take theirs from a constant source, so that a run repeats.
size_t ConstantEntropy(uint8_t* Buffer, size_t Length)
{
    const size_t count = std::min<size_t>(Length, 8);
    std::memset(Buffer, 0x5A, count);
    return count;
}

// Odd sizes run in small steps that split AES blocks, even sizes in the program's one big step.
// Setting a codec up (its work buffer, its salt pool) depends on no input and costs more than the
// fuzzing, so each kind lives for the whole run; every operation starts afresh anyway.
TEncryption& CodecFor(size_t InputSize)
{
    static TEncryption SmallSteps(BuildConfig::ContainerPassword, 13, ConstantEntropy);
    static TEncryption OneStep(BuildConfig::ContainerPassword, ContainerFileBufferSize, ConstantEntropy);
    return InputSize % 2 == 0 ? OneStep : SmallSteps;
}

struct TDecrypted {
    bool Authentic;
    std::vector<uint8_t> Plain;
};

TDecrypted Decrypt(TEncryption& Codec, const std::vector<uint8_t>& Container)
{
    TMemoryStream source(Container);
    TMemoryStream plain;
    const bool authentic = Codec.DecryptStream(source, &plain, static_cast<int64_t>(Container.size()));

    const size_t size = Container.size();
    const size_t overhead = ContainerOverhead(Codec.Mode());
    FUZZ_CHECK(authentic == (Codec.LastFailure() == TCodecFailure::None));
    FUZZ_CHECK(!authentic || size >= overhead);
    FUZZ_CHECK(plain.Data().size() <= (size >= overhead ? size - overhead : 0));
    if (authentic) FUZZ_CHECK(plain.Data().size() == size - overhead);
    return {authentic, std::move(plain.Data())};
}

void ReadAsBrandText(const std::vector<uint8_t>& Plain)
{
    ParseBrandSettings(QByteArray(reinterpret_cast<const char*>(Plain.data()), static_cast<qsizetype>(Plain.size())));
}

std::vector<uint8_t> Encrypt(TEncryption& Codec, const std::vector<uint8_t>& Plain)
{
    TMemoryStream source(Plain);
    TMemoryStream container;
    FUZZ_CHECK(Codec.EncryptStream(source, container));
    FUZZ_CHECK(container.Data().size() == Plain.size() + ContainerOverhead(Codec.Mode()));
    return std::move(container.Data());
}

void CheckRoundTrip(TEncryption& Codec, const std::vector<uint8_t>& Plain)
{
    std::vector<uint8_t> container = Encrypt(Codec, Plain);
    const TDecrypted back = Decrypt(Codec, container);
    FUZZ_CHECK(back.Authentic && back.Plain == Plain);

    // Any changed byte, salt, verifier, ciphertext or code, makes the container inauthentic.
    const size_t at = Plain.empty() ? 0 : Plain.front() % container.size();
    container[at] ^= static_cast<uint8_t>(1u << (Plain.size() % 8));
    FUZZ_CHECK(!Decrypt(Codec, container).Authentic);
}

} // namespace

int FuzzContainer(const uint8_t* Data, size_t Size)
{
    TEncryption& codec = CodecFor(Size);
    const std::vector<uint8_t> input(Data, Data + Size);

    const TDecrypted decrypted = Decrypt(codec, input);
    if (decrypted.Authentic) ReadAsBrandText(decrypted.Plain);

    CheckRoundTrip(codec, input);
    return 0;
}
