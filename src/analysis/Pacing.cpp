#include "Pacing.h"

#include <chrono>
#include <thread>

int ChooseDelaySeconds(int32_t FetchCount, int ShortDelay, int LongDelay)
{
    return FetchCount % 100 == 0 ? LongDelay : ShortDelay;
}

qint64 WaitBoundMs(int DelaySeconds)
{
    return DelaySeconds > 0 ? qint64(DelaySeconds) * 1000 : 0;
}

TSystemPacing::TSystemPacing()
{
    Reseed();
}

void TSystemPacing::Reseed()
{
    FGenerator.seed(static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                    static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()));
}

qint64 TSystemPacing::RandomBelow(qint64 Bound)
{
    if (Bound <= 1) return 0;
    return std::uniform_int_distribution<qint64>(0, Bound - 1)(FGenerator);
}

void TSystemPacing::SleepMs(qint64 Milliseconds)
{
    if (Milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
}
