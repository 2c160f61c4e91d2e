// The primitives against OpenSSL on the same input in the same run. Each benchmark times a batch of
// our calls and a batch of OpenSSL's calls in every iteration; the reported time is that of our batch, and the
// counters give both CPU times per call and "ours/openssl_time", our time over OpenSSL's (the goal for
// PBKDF2: at most 3).

#include "BenchSupport.h"
#include "crypto/Aes.h"
#include "crypto/Pbkdf2.h"
#include "crypto/Sha1.h"

#include <benchmark/benchmark.h>

#define OPENSSL_SUPPRESS_DEPRECATED // AES_encrypt: the plain block function, as a second reference
#include <openssl/aes.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace {

// The calling thread's CPU time keeps the ratio meaningful on a busy machine.
using Clock = BenchSupport::ThreadCpuClock;
using BenchSupport::RandomBytes;

template <typename Ours, typename Reference>
void CompareWithOpenSsl(benchmark::State& State, int Batch, Ours RunOurs, Reference RunReference)
{
    double OursSeconds = 0;
    double ReferenceSeconds = 0;
    for (auto _ : State) {
        const auto Start = Clock::now();
        for (int I = 0; I < Batch; ++I) RunOurs();
        const auto Middle = Clock::now();
        for (int I = 0; I < Batch; ++I) RunReference();
        const auto End = Clock::now();
        const double OursTime = std::chrono::duration<double>(Middle - Start).count();
        OursSeconds += OursTime;
        ReferenceSeconds += std::chrono::duration<double>(End - Middle).count();
        State.SetIterationTime(OursTime);
    }
    const double Calls = static_cast<double>(State.iterations()) * Batch;
    State.counters["ours_ns"] = OursSeconds / Calls * 1e9;
    State.counters["openssl_ns"] = ReferenceSeconds / Calls * 1e9;
    State.counters["ours/openssl_time"] = OursSeconds / ReferenceSeconds;
}

// One block per call, each output fed back as the next input, as counter mode calls it.
struct AesBlockInput {
    std::vector<uint8_t> Key = RandomBytes(16, 1);
    uint8_t Ours[16] = {};
    uint8_t Theirs[16] = {};
    TAesContext Context{};
    AesBlockInput() { AesSetEncryptKey(Key.data(), Key.size(), Context); }
};

void BM_Aes128Block_vsEvp(benchmark::State& State)
{
    AesBlockInput Input;
    EVP_CIPHER_CTX* Evp = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(Evp, EVP_aes_128_ecb(), nullptr, Input.Key.data(), nullptr);
    EVP_CIPHER_CTX_set_padding(Evp, 0);
    int Written = 0;
    CompareWithOpenSsl(
        State, 1024, [&] { AesEncryptBlock(Input.Ours, Input.Ours, Input.Context); },
        [&] { EVP_EncryptUpdate(Evp, Input.Theirs, &Written, Input.Theirs, 16); });
    EVP_CIPHER_CTX_free(Evp);
    if (std::memcmp(Input.Ours, Input.Theirs, 16) != 0) State.SkipWithError("AES output differs from OpenSSL");
}
BENCHMARK(BM_Aes128Block_vsEvp)->UseManualTime();

void BM_Aes128Block_vsAesEncrypt(benchmark::State& State)
{
    AesBlockInput Input;
    AES_KEY Key;
    AES_set_encrypt_key(Input.Key.data(), 128, &Key);
    CompareWithOpenSsl(
        State, 1024, [&] { AesEncryptBlock(Input.Ours, Input.Ours, Input.Context); },
        [&] { AES_encrypt(Input.Theirs, Input.Theirs, &Key); });
    if (std::memcmp(Input.Ours, Input.Theirs, 16) != 0) State.SkipWithError("AES output differs from OpenSSL");
}
BENCHMARK(BM_Aes128Block_vsAesEncrypt)->UseManualTime();

void BM_Sha1_1MiB(benchmark::State& State)
{
    const std::vector<uint8_t> Message = RandomBytes(1 << 20, 2);
    uint8_t Ours[Sha1DigestSize];
    uint8_t Theirs[Sha1DigestSize];
    CompareWithOpenSsl(
        State, 1,
        [&] {
            TSha1Context Context;
            Sha1Init(Context);
            Sha1Update(Message.data(), Message.size(), Context);
            Sha1Final(Ours, Context);
            benchmark::DoNotOptimize(Ours);
        },
        [&] {
            SHA1(Message.data(), Message.size(), Theirs);
            benchmark::DoNotOptimize(Theirs);
        });
    State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(Message.size()));
    if (std::memcmp(Ours, Theirs, sizeof Ours) != 0) State.SkipWithError("SHA-1 differs from OpenSSL");
}
BENCHMARK(BM_Sha1_1MiB)->UseManualTime();

// The container's key derivation for AES-128: 10-byte password, 8-byte salt, 34 bytes of material.
void BM_Pbkdf2_1000x34(benchmark::State& State)
{
    const std::vector<uint8_t> Password = RandomBytes(10, 3);
    const std::vector<uint8_t> Salt = RandomBytes(8, 4);
    uint8_t Ours[34];
    uint8_t Theirs[34];
    CompareWithOpenSsl(
        State, 1,
        [&] {
            DeriveKey(Password.data(), Password.size(), Salt.data(), Salt.size(), 1000, Ours, sizeof Ours);
            benchmark::DoNotOptimize(Ours);
        },
        [&] {
            PKCS5_PBKDF2_HMAC_SHA1(reinterpret_cast<const char*>(Password.data()), static_cast<int>(Password.size()),
                                   Salt.data(), static_cast<int>(Salt.size()), 1000, sizeof Theirs, Theirs);
            benchmark::DoNotOptimize(Theirs);
        });
    if (std::memcmp(Ours, Theirs, sizeof Ours) != 0) State.SkipWithError("PBKDF2 differs from OpenSSL");
}
BENCHMARK(BM_Pbkdf2_1000x34)->UseManualTime();

} // namespace
