// Waits for what another thread brings about, looking again every
// millisecond. The bound is far above what any wait takes on a busy
// machine: only a fault reaches it, and then the test fails instead of
// hanging.
#pragma once

#include <chrono>
#include <thread>

namespace qmtest {

constexpr std::chrono::seconds kPatience{120};

// Whether `holds` became true within `patience`.
template <typename Condition>
bool waitUntil(Condition holds, std::chrono::seconds patience = kPatience)
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!holds()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace qmtest
