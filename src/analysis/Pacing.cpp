#include "analysis/Pacing.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <thread>

int ChooseDelaySeconds(int32_t FetchCount, int ShortDelay, int LongDelay)
{
    return FetchCount % 100 == 0 ? LongDelay : ShortDelay;
}

qint64 WaitBoundMs(int DelaySeconds) { return DelaySeconds > 0 ? qint64(DelaySeconds) * 1000 : 0; }

void WaitBeforeFetch(int32_t& FetchCount, int ShortDelay, int LongDelay, TPacingServices& Pacing)
{
    ++FetchCount;
    const qint64 bound = WaitBoundMs(ChooseDelaySeconds(FetchCount, ShortDelay, LongDelay));
    if (bound > 0) Pacing.SleepMs(Pacing.RandomBelow(bound));
}

TSystemPacing::TSystemPacing() { Reseed(); }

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

void TPacingServices::WaitForRetry(qint64 Milliseconds, const std::function<bool()>& Interrupted)
{
    // Short slices, so that Stop ends the wait at once however long it is.
    constexpr qint64 SliceMs = 50;
    const QDeadlineTimer deadline(Milliseconds);
    while (!deadline.hasExpired() && !Interrupted()) {
        QEventLoop slice;
        QTimer::singleShot(int(std::min(SliceMs, std::max<qint64>(deadline.remainingTime(), 1))), &slice,
                           &QEventLoop::quit);
        slice.exec();
    }
}
