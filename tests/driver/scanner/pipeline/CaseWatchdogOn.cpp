// Every case of the scan job tests runs under a watchdog: a job that hangs
// fails its case by name at once instead of holding the program until the
// test run's limit. Generous beside the slowest case (seconds, also under
// ThreadSanitizer).
#include "../support/CaseWatchdog.h"

namespace {

[[maybe_unused]] const bool kWatched = qmtest::WatchEveryCase(std::chrono::seconds(60));

}  // namespace
