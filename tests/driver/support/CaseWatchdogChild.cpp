// A program whose cases outlive the case watchdog's limit of a second
// without progress: the watchdog's own test runs each alone and reads how
// the program ended.
#include "CaseWatchdog.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

[[maybe_unused]] const bool kWatched = qmtest::WatchEveryCase(std::chrono::seconds(1));

// A case that never ends by itself: only the watchdog ends the program
// (a watchdog that does not act leaves it to the test run's limit).
void WaitForTheWatchdog()
{
    std::mutex mutex;
    std::condition_variable never;
    std::unique_lock<std::mutex> lock(mutex);
    never.wait(lock, [] { return false; });
}

TEST(Overdue, NeverEndsByItself)
{
    WaitForTheWatchdog();
}

// Two runs begin, and the second never comes back.
TEST(Overdue, StopsMakingProgress)
{
    qmtest::CaseProgress("run 1");
    qmtest::CaseProgress("run 2");
    WaitForTheWatchdog();
}

}  // namespace
