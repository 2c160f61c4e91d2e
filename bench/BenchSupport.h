#pragma once
// Pieces the benchmark programs share: the thread's CPU clock, the resident memory, seeded random
// bytes and the plain read-and-split floor for keyword files.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace BenchSupport {

// The calling thread's CPU time: other programs sharing the machine do not inflate it, so a ratio
// of two such times stays meaningful on a busy machine.
struct ThreadCpuClock {
    static std::chrono::nanoseconds now()
    {
        timespec Now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &Now);
        return std::chrono::seconds(Now.tv_sec) + std::chrono::nanoseconds(Now.tv_nsec);
    }
};

inline double ThreadCpuSeconds() { return std::chrono::duration<double>(ThreadCpuClock::now()).count(); }

// The thread CPU seconds Run takes.
template <typename Work> double ThreadCpuSecondsOf(Work&& Run)
{
    const double Start = ThreadCpuSeconds();
    Run();
    return ThreadCpuSeconds() - Start;
}

// The process's resident memory in MB of 10^6 bytes, as every "_MB" counter counts.
inline double ResidentMegabytes()
{
    long Pages = 0;
    long Resident = 0;
    if (std::FILE* Statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(Statm, "%ld %ld", &Pages, &Resident) != 2) Resident = 0;
        std::fclose(Statm);
    }
    return double(Resident) * double(sysconf(_SC_PAGESIZE)) / 1e6;
}

// The process's peak resident memory (VmHWM) in MB of 10^6 bytes.
inline double PeakResidentMegabytes()
{
    double Peak = 0;
    if (std::FILE* Status = std::fopen("/proc/self/status", "r")) {
        char Line[256];
        while (std::fgets(Line, sizeof Line, Status))
            if (std::strncmp(Line, "VmHWM:", 6) == 0) Peak = double(std::atol(Line + 6)) * 1024 / 1e6;
        std::fclose(Status);
    }
    return Peak;
}

// Lets the peak start again from the present resident memory.
inline void ResetPeakMemory()
{
    if (std::FILE* Clear = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", Clear);
        std::fclose(Clear);
    }
}

// Length bytes that are the same for the same Seed.
inline std::vector<uint8_t> RandomBytes(size_t Length, unsigned Seed)
{
    std::mt19937_64 Random(Seed);
    std::vector<uint8_t> Bytes(Length);
    for (size_t At = 0; At < Length; At += 8) {
        const uint64_t Word = Random();
        std::memcpy(Bytes.data() + At, &Word, Length - At < 8 ? Length - At : 8);
    }
    return Bytes;
}

// The floor for importing a keyword file: read it whole and cut it into lines at CR LF, CR or LF.
inline std::vector<std::string> ReadAndSplit(const std::string& Path)
{
    std::string Text;
    if (std::FILE* In = std::fopen(Path.c_str(), "rb")) {
        std::fseek(In, 0, SEEK_END);
        Text.resize(size_t(std::ftell(In)));
        std::fseek(In, 0, SEEK_SET);
        if (std::fread(Text.data(), 1, Text.size(), In) != Text.size()) Text.clear();
        std::fclose(In);
    }
    std::vector<std::string> Lines;
    size_t Start = 0;
    for (size_t I = 0; I < Text.size(); ++I) {
        if (Text[I] != '\r' && Text[I] != '\n') continue;
        Lines.emplace_back(Text, Start, I - Start);
        if (Text[I] == '\r' && I + 1 < Text.size() && Text[I + 1] == '\n') ++I;
        Start = I + 1;
    }
    if (Start < Text.size()) Lines.emplace_back(Text, Start);
    return Lines;
}

// Accumulates our timing and its reference's over the iterations; ours is the benchmark's manual
// time, and Report gives both, their ratio and the goal for it.
struct TRatio {
    double Ours = 0;
    double Floor = 0;
    void Add(benchmark::State& State, double OursSeconds, double FloorSeconds)
    {
        State.SetIterationTime(OursSeconds);
        Ours += OursSeconds;
        Floor += FloorSeconds;
    }
    void Report(benchmark::State& State, double Goal) const
    {
        const double runs = double(State.iterations());
        State.counters["ours_ms"] = Ours / runs * 1e3;
        State.counters["floor_ms"] = Floor / runs * 1e3;
        State.counters["ratio"] = Ours / Floor;
        State.counters["goal"] = Goal;
    }
};

} // namespace BenchSupport
