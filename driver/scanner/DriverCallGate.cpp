#include "DriverCallGate.h"

#include "DriverGlobals.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>

namespace {

// Entries hold it shared, a replacement alone. Entries do not wait for one
// another (nor order one another's work).
std::shared_mutex gCalls;
// One replacement at a time.
std::mutex gReplacements;
// A replacement is under way: new entries wait for its end on gEnded.
std::atomic<bool> gReplacing{false};
std::mutex gEndedMutex;
std::condition_variable gEnded;

// Entries of this thread that are open; the outermost holds gCalls.
thread_local int t_entries = 0;
// Replacements of this thread under way; the outermost holds gCalls alone.
thread_local int t_replacements = 0;

std::function<void(DriverCallGate::Step)> gStepHook;
std::atomic<bool> gHooked{false};

void Tell(DriverCallGate::Step step)
{
    if (gHooked)
        gStepHook(step);
}

void WaitWhileReplacing()
{
    std::unique_lock<std::mutex> lock(gEndedMutex);
    gEnded.wait(lock, [] { return !gReplacing.load(); });
}

}  // namespace

DriverCallGate::Entry::Entry()
{
    if (t_entries++ > 0 || t_replacements > 0)
        return;
    gErrorCode.CallBegins();
    for (;;) {
        if (gReplacing) {
            Tell(Step::EntryTurnedAway);
            WaitWhileReplacing();
        }
        Tell(Step::EntryLooking);
        gCalls.lock_shared();
        if (!gReplacing) {
            Tell(Step::EntryIn);
            return;
        }
        // A replacement began meanwhile: it goes first.
        gCalls.unlock_shared();
    }
}

DriverCallGate::Entry::~Entry()
{
    if (--t_entries == 0 && t_replacements == 0)
        gCalls.unlock_shared();
}

DriverCallGate::Replacement::Replacement(const std::function<void()>& beforeWaiting)
{
    if (t_replacements++ > 0)
        return;
    gErrorCode.CallBegins();
    Tell(Step::ReplacementAsking);
    gReplacements.lock();
    gReplacing = true;
    Tell(Step::ReplacementTurnedAway);
    if (beforeWaiting)
        beforeWaiting();
    Tell(Step::ReplacementWaiting);
    gCalls.lock();
}

DriverCallGate::Replacement::~Replacement()
{
    if (--t_replacements > 0)
        return;
    Tell(Step::ReplacementEnding);
    gCalls.unlock();
    {
        std::lock_guard<std::mutex> lock(gEndedMutex);
        gReplacing = false;
    }
    gEnded.notify_all();
    gReplacements.unlock();
    Tell(Step::ReplacementEnded);
}

void DriverCallGate::SetStepHookForTesting(std::function<void(Step)> hook)
{
    gHooked = false;
    gStepHook = std::move(hook);
    gHooked = static_cast<bool>(gStepHook);
}
