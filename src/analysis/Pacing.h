#pragma once
// How long the fetcher waits before a request, and the random source and sleep behind the wait.
// Tests replace the random source and the sleep so that nothing waits for real.

#include <QtGlobal>

#include <cstdint>
#include <functional>
#include <random>

// Every hundredth fetch of a run waits by the long delay, all others by the short one.
int ChooseDelaySeconds(int32_t FetchCount, int ShortDelay, int LongDelay);

// The number of possible wait lengths in milliseconds for a delay in whole seconds: the wait is
// drawn from 0 to this value minus 1. A delay of 0 or below means no wait at all.
qint64 WaitBoundMs(int DelaySeconds);

class TPacingServices;

// The one wait before every fetch of a run (a page of the page fetcher or a question of a profile
// asked in parallel): the fetch is counted, then a random time below the delay for that count goes
// by. Stop is looked at afterwards by the caller.
void WaitBeforeFetch(int32_t& FetchCount, int ShortDelay, int LongDelay, TPacingServices& Pacing);

// The program's pseudo-random generator and its blocking sleep.
class TPacingServices {
public:
    virtual ~TPacingServices() = default;
    // Seeds the generator from the clock; done each time Analyze is pressed.
    virtual void Reseed() = 0;
    // A number drawn uniformly from 0 to Bound - 1 (Bound > 0).
    virtual qint64 RandomBelow(qint64 Bound) = 0;
    // A plain blocking sleep: nothing else runs meanwhile.
    virtual void SleepMs(qint64 Milliseconds) = 0;
    // The wait before a refused question is asked again: the user's actions are handled meanwhile,
    // and it ends early as soon as Interrupted() is true (Stop).
    virtual void WaitForRetry(qint64 Milliseconds, const std::function<bool()>& Interrupted);
};

class TSystemPacing final : public TPacingServices {
public:
    TSystemPacing();
    void Reseed() override;
    qint64 RandomBelow(qint64 Bound) override;
    void SleepMs(qint64 Milliseconds) override;

private:
    std::mt19937_64 FGenerator;
};
