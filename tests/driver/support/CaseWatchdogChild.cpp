// A program of one case that outlives the case watchdog's limit of a second:
// the watchdog's own test runs it and reads how it ended.
#include "CaseWatchdog.h"

#include <chrono>
#include <thread>

namespace {

[[maybe_unused]] const bool kWatched = qmtest::WatchEveryCase(std::chrono::seconds(1));

// Far beyond the limit: a watchdog that does not act lets the case pass, and
// the program ends with 0.
TEST(Overdue, SleepsPastTheLimit)
{
    std::this_thread::sleep_for(std::chrono::seconds(30));
}

}  // namespace
