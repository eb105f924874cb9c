// The steps of the driver's call gate as threads take them, for a test that
// makes calls meet in a chosen order: it waits, with a bound, until a step
// was taken, and can hold the first thread that takes a step there until a
// condition holds. Installed for a whole test (no call may be inside while
// the gate's hook is set or cleared).
#pragma once

#include "DriverCallGate.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qmtest {

class GateSteps {
public:
    using Step = DriverCallGate::Step;
    struct Taken {
        Step step;
        std::thread::id thread;
    };

    GateSteps()
    {
        DriverCallGate::SetStepHookForTesting([this](Step step) { Took(step); });
    }
    ~GateSteps() { DriverCallGate::SetStepHookForTesting(nullptr); }
    GateSteps(const GateSteps&) = delete;
    GateSteps& operator=(const GateSteps&) = delete;

    // Forgets the steps taken and the pauses not yet made.
    void Reset()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_taken.clear();
        m_pauses.clear();
    }

    // The first thread that takes `step` from now (`only` when one is named)
    // runs `pause` there, before the gate goes on.
    void PauseOnce(Step step, std::function<void()> pause, std::thread::id only = std::thread::id())
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pauses.push_back({step, only, std::move(pause)});
    }

    // Waits until `count` steps `step` were taken since the last Reset (by
    // any thread but `except`); false when they were not within `bound`.
    bool WaitFor(Step step, int count, std::chrono::steady_clock::duration bound,
                 std::thread::id except = std::thread::id())
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, bound, [&] {
            return std::count_if(m_taken.begin(), m_taken.end(), [&](const Taken& t) {
                       return t.step == step && t.thread != except;
                   }) >= count;
        });
    }

    // Waits until `done` holds of the steps taken since the last Reset,
    // looked at whenever a step is taken or Poke is called; false when it
    // did not within `bound`.
    bool WaitUntil(const std::function<bool(const std::vector<Taken>&)>& done,
                   std::chrono::steady_clock::duration bound)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, bound, [&] { return done(m_taken); });
    }
    // Something outside the steps that a WaitUntil looks at has changed.
    void Poke()
    {
        { std::lock_guard<std::mutex> lock(m_mutex); }
        m_changed.notify_all();
    }

    // The last step `thread` took since the last Reset, if any.
    static const Taken* LastOf(const std::vector<Taken>& taken, std::thread::id thread)
    {
        for (auto it = taken.rbegin(); it != taken.rend(); ++it)
            if (it->thread == thread)
                return &*it;
        return nullptr;
    }

    std::vector<Taken> All() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_taken;
    }

private:
    void Took(Step step)
    {
        std::function<void()> pause;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_taken.push_back({step, std::this_thread::get_id()});
            for (auto it = m_pauses.begin(); it != m_pauses.end(); ++it) {
                if (it->step == step && (it->only == std::thread::id() || it->only == std::this_thread::get_id())) {
                    pause = std::move(it->pause);
                    m_pauses.erase(it);
                    break;
                }
            }
        }
        m_changed.notify_all();
        if (pause)
            pause();
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Taken> m_taken;
    struct Pause {
        Step step;
        std::thread::id only;
        std::function<void()> pause;
    };
    std::vector<Pause> m_pauses;
};

}  // namespace qmtest
