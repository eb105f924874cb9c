// Every case of every driver test program runs under a watchdog (the
// programs link this file): a case that hangs fails by name instead of
// holding the program until the test run's limit. It stops a case after
// five minutes without progress: the slowest stretch without it (a case of
// the thread tables between two runs, or a whole case of another program)
// takes seconds, some ten times that under ThreadSanitizer on two cores
// that other programs load.
#include "CaseWatchdog.h"

namespace {

[[maybe_unused]] const bool kWatched = qmtest::WatchEveryCase(std::chrono::minutes(5));

}  // namespace
