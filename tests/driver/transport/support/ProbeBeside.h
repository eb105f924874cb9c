// A call made on another thread while a transport's probe is under way.
#pragma once

#include "DeviceProbe.h"
#include "WaitUntil.h"

#include "SimDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace qmtest {

// Runs `probe` on a thread of its own until `held` (a device it probes)
// holds its first answer, then `beside` on another thread, and lets the
// answer go once `beside` waits for a transport's list lock (the lock tells
// a test seam when a taker finds it taken) or, when it does not, has
// returned: that is a failure, the call having gone through while the probe
// was under way. Both threads have ended when it returns.
inline void CallBesideAHeldProbe(qmsim::SimDevice& held, const std::function<void()>& probe,
                                 const std::function<void()>& beside)
{
    std::atomic<bool> waitsForTheLock{false};
    std::atomic<bool> returned{false};
    SetListLockWaitForTesting([&waitsForTheLock] { waitsForTheLock = true; });
    held.FailTransfer(1, qmsim::TransferFault::Held, qmsim::Direction::In);
    std::thread prober(probe);
    EXPECT_TRUE(held.WaitUntilHolding(kPatience)) << "the probe never reached the device";
    std::thread other([&] {
        beside();
        returned = true;
    });
    EXPECT_TRUE(waitUntil([&] { return waitsForTheLock || returned; }));
    EXPECT_FALSE(returned) << "the call went through while the probe was under way";
    held.LetGo();
    prober.join();
    other.join();
    SetListLockWaitForTesting(nullptr);
    EXPECT_EQ(held.HoldsOutlasted(), 0);
}

}  // namespace qmtest
