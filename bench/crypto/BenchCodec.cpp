// Container throughput against OpenSSL doing the same work (PBKDF2, AES-128-CTR, HMAC-SHA1 over the
// same bytes in the same chunks), and ExtractBetween walking a page against a plain std::string walk.
// Each benchmark times ours (the reported time) and the reference in the same iterations, in the
// thread's CPU time, and reports our time over the reference's as "ours/openssl_time" (or
// "ours/find_time" for the walk), as the primitives do.

#include "BenchSupport.h"
#include "crypto/Codec.h"
#include "util/UUtils.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include <openssl/core_names.h>
#include <openssl/evp.h>

namespace {

using Clock = BenchSupport::ThreadCpuClock;
using BenchSupport::RandomBytes;

constexpr size_t ContainerBenchBytes = size_t{64} << 20;
const char BenchPassword[] = "benchmark7"; // 10 bytes: AES-128, like the brand file

double SecondsSince(std::chrono::nanoseconds Start)
{
    return std::chrono::duration<double>(Clock::now() - Start).count();
}

// OpenSSL over the same bytes: key derivation, then AES-128-CTR and HMAC-SHA1 chunk by chunk.
class OpenSslReference {
public:
    OpenSslReference()
    {
        FMac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
        FCipher = EVP_CIPHER_CTX_new();
        FMacContext = EVP_MAC_CTX_new(FMac);
    }
    ~OpenSslReference()
    {
        EVP_MAC_CTX_free(FMacContext);
        EVP_CIPHER_CTX_free(FCipher);
        EVP_MAC_free(FMac);
    }

    // Encrypting hashes the output of the cipher, decrypting its input.
    void Run(const uint8_t* In, uint8_t* Out, size_t Length, bool Encrypting)
    {
        uint8_t salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        uint8_t material[34];
        PKCS5_PBKDF2_HMAC_SHA1(BenchPassword, sizeof BenchPassword - 1, salt, sizeof salt, 1000, sizeof material,
                               material);
        uint8_t iv[16] = {1};
        EVP_EncryptInit_ex(FCipher, EVP_aes_128_ctr(), nullptr, material, iv);
        char digest[] = "SHA1";
        const OSSL_PARAM parameters[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                         OSSL_PARAM_construct_end()};
        EVP_MAC_init(FMacContext, material + 16, 16, parameters);

        for (size_t at = 0; at < Length; at += ContainerFileBufferSize) {
            const size_t chunk = std::min<size_t>(ContainerFileBufferSize, Length - at);
            int written = 0;
            if (!Encrypting) EVP_MAC_update(FMacContext, In + at, chunk);
            EVP_EncryptUpdate(FCipher, Out + at, &written, In + at, static_cast<int>(chunk));
            if (Encrypting) EVP_MAC_update(FMacContext, Out + at, chunk);
        }
        uint8_t code[20];
        size_t codeLength = 0;
        EVP_MAC_final(FMacContext, code, &codeLength, sizeof code);
        benchmark::DoNotOptimize(code);
    }

private:
    EVP_MAC* FMac = nullptr;
    EVP_CIPHER_CTX* FCipher = nullptr;
    EVP_MAC_CTX* FMacContext = nullptr;
};

struct TPairedSeconds {
    double Ours = 0;
    double Reference = 0;
};

// Each iteration: Prepare (untimed), then ours (the reported iteration time), then the reference.
template <class Prepare, class Ours, class Reference>
TPairedSeconds TimeAgainstReference(benchmark::State& State, Prepare Before, Ours RunOurs, Reference RunReference)
{
    TPairedSeconds total;
    for (auto _ : State) {
        Before();
        auto start = Clock::now();
        RunOurs();
        const double ourSeconds = SecondsSince(start);
        State.SetIterationTime(ourSeconds);
        total.Ours += ourSeconds;

        start = Clock::now();
        RunReference();
        total.Reference += SecondsSince(start);
    }
    return total;
}

void ReportAgainstReference(benchmark::State& State, double OurSeconds, double ReferenceSeconds, size_t Bytes,
                            const char* RatioName = "ours/openssl_time")
{
    const double mib = static_cast<double>(Bytes) * static_cast<double>(State.iterations()) / (1 << 20);
    State.SetBytesProcessed(static_cast<int64_t>(Bytes) * State.iterations());
    State.counters["ours_MiB/s"] = mib / OurSeconds;
    State.counters["reference_MiB/s"] = mib / ReferenceSeconds;
    State.counters[RatioName] = OurSeconds / ReferenceSeconds;
}

void BM_ContainerEncrypt64MiB(benchmark::State& State)
{
    TMemoryStream source(RandomBytes(ContainerBenchBytes, 42));
    TMemoryStream dest;
    dest.Data().reserve(ContainerBenchBytes + 64);
    std::vector<uint8_t> referenceOut(ContainerBenchBytes);
    OpenSslReference reference;
    const TPairedSeconds seconds = TimeAgainstReference(
        State,
        [&] {
            source.Rewind();
            dest.Data().clear();
        },
        [&] {
            TEncryption codec(BenchPassword, ContainerFileBufferSize);
            if (!codec.EncryptStream(source, dest)) State.SkipWithError("EncryptStream failed");
        },
        [&] { reference.Run(source.Data().data(), referenceOut.data(), ContainerBenchBytes, true); });
    ReportAgainstReference(State, seconds.Ours, seconds.Reference, ContainerBenchBytes);
}
BENCHMARK(BM_ContainerEncrypt64MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);

void BM_ContainerDecrypt64MiB(benchmark::State& State)
{
    TMemoryStream container;
    {
        TMemoryStream plain(RandomBytes(ContainerBenchBytes, 42));
        TEncryption codec(BenchPassword, ContainerFileBufferSize);
        codec.EncryptStream(plain, container);
    }
    TMemoryStream dest;
    dest.Data().reserve(ContainerBenchBytes);
    std::vector<uint8_t> referenceOut(ContainerBenchBytes);
    OpenSslReference reference;
    const TPairedSeconds seconds = TimeAgainstReference(
        State,
        [&] {
            container.Rewind();
            dest.Data().clear();
        },
        [&] {
            TEncryption codec(BenchPassword, ContainerFileBufferSize);
            if (!codec.DecryptStream(container, &dest, container.Size())) State.SkipWithError("DecryptStream failed");
        },
        [&] { reference.Run(container.Data().data() + 10, referenceOut.data(), ContainerBenchBytes, false); });
    ReportAgainstReference(State, seconds.Ours, seconds.Reference, ContainerBenchBytes);
}
BENCHMARK(BM_ContainerDecrypt64MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);

// ---- ExtractBetween ------------------------------------------------------------------------

// A result page of many small records, Size bytes long.
std::string MakePage(size_t Size)
{
    std::string page;
    page.reserve(Size + 64);
    for (int n = 0; page.size() < Size; ++n) page += "<tr><td>row</td><td><b>" + std::to_string(n) + "</b></td></tr>\n";
    page.resize(Size);
    return page;
}

// Walks the page with chained calls until no start marker is left.
size_t WalkWithExtractBetween(QByteArray Buffer)
{
    static const QByteArray start("<b>");
    static const QByteArray end("</b>");
    size_t records = 0;
    while (!ExtractBetween(start, end, 0, Buffer).isEmpty()) ++records;
    return records;
}

// The same walk with std::string::find from a moving position.
size_t WalkWithFind(const std::string& Page)
{
    size_t records = 0;
    size_t at = 0;
    for (;;) {
        const size_t start = Page.find("<b>", at);
        if (start == std::string::npos) break;
        const size_t end = Page.find("</b>", start + 3);
        if (end == std::string::npos) break;
        std::string value = Page.substr(start + 3, end - start - 3);
        benchmark::DoNotOptimize(value);
        ++records;
        at = end;
    }
    return records;
}

void BM_ExtractBetweenWalk(benchmark::State& State)
{
    const std::string page = MakePage(static_cast<size_t>(State.range(0)));
    const QByteArray qtPage(page.data(), static_cast<qsizetype>(page.size()));
    size_t records = 0;
    QByteArray buffer;
    const TPairedSeconds seconds = TimeAgainstReference(
        State, [&] { buffer = QByteArray(qtPage.constData(), qtPage.size()); }, // unshared, as a downloaded page is
        [&] { records = WalkWithExtractBetween(std::move(buffer)); },
        [&] {
            if (WalkWithFind(page) != records) State.SkipWithError("the walks disagree");
        });
    ReportAgainstReference(State, seconds.Ours, seconds.Reference, page.size(), "ours/find_time");
    State.counters["records"] = static_cast<double>(records);
    State.counters["ns/byte"] =
        seconds.Ours * 1e9 / (static_cast<double>(page.size()) * static_cast<double>(State.iterations()));
}
BENCHMARK(BM_ExtractBetweenWalk)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Arg(256 << 10)
    ->Arg(1 << 20)
    ->Arg(4 << 20);

} // namespace
