// A program whose cases outlive the case watchdog's limit of a second
// without progress: the watchdog's own test runs each alone and reads how
// the program ended.
#include "CaseWatchdog.h"

#include <chrono>
#include <thread>

namespace {

[[maybe_unused]] const bool kWatched = qmtest::WatchEveryCase(std::chrono::seconds(1));

// Far beyond the limit: a watchdog that does not act lets the case pass, and
// the program ends with 0.
constexpr auto kOverdue = std::chrono::seconds(30);

TEST(Overdue, SleepsPastTheLimit)
{
    std::this_thread::sleep_for(kOverdue);
}

// Two runs begin, and the second never comes back.
TEST(Overdue, StopsMakingProgress)
{
    qmtest::CaseProgress("run 1");
    qmtest::CaseProgress("run 2");
    std::this_thread::sleep_for(kOverdue);
}

}  // namespace
