// Every case of every driver test program runs under a watchdog (the
// programs link this file): a job that hangs fails its case by name at once
// instead of holding the program until the test run's limit. Generous beside
// the slowest case (seconds, also under ThreadSanitizer).
#include "CaseWatchdog.h"

namespace {

[[maybe_unused]] const bool kWatched = qmtest::WatchEveryCase(std::chrono::seconds(60));

}  // namespace
