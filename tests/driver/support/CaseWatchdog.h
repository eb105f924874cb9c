// A watchdog over every test case of a program: a case that makes no
// progress for a time fails by name and ends the program, instead of holding
// it until the test run's own limit (which names nothing). One line at
// namespace scope of one of the program's files turns it on:
//
//     const bool kWatched = qmtest::WatchEveryCase(std::chrono::minutes(5));
//
// A case's start is progress; a case of many runs tells each run's start
// with CaseProgress("..."), which a run that hangs cannot do. So the limit
// judges a stretch without progress, never how long a whole case takes on a
// slow machine.
//
// Its thread starts with the first case, so that a program's main may still
// set up what must come before any thread.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace qmtest {

class CaseWatchdog : public ::testing::EmptyTestEventListener {
public:
    explicit CaseWatchdog(std::chrono::seconds limit) : m_limit(limit) { Installed() = this; }

    ~CaseWatchdog() override
    {
        Installed() = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    CaseWatchdog(const CaseWatchdog&) = delete;
    CaseWatchdog& operator=(const CaseWatchdog&) = delete;

    // The watchdog of this program, if one is on.
    static std::atomic<CaseWatchdog*>& Installed()
    {
        static std::atomic<CaseWatchdog*> installed{nullptr};
        return installed;
    }

    void OnTestStart(const ::testing::TestInfo& info) override
    {
        if (!m_thread.joinable())
            m_thread = std::thread([this] { Watch(); });
        std::lock_guard<std::mutex> lock(m_mutex);
        m_name = std::string(info.test_suite_name()) + "." + info.name();
        m_armed = true;
        Progressed("its start");
    }

    void OnTestEnd(const ::testing::TestInfo&) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_armed = false;
        m_changed.notify_all();
    }

    // The running case has made progress (`what`, named if it stops later).
    void Progress(const std::string& what)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Progressed(what);
    }

private:
    // Guarded by m_mutex.
    void Progressed(const std::string& what)
    {
        m_lastProgress = what;
        m_deadline = std::chrono::steady_clock::now() + m_limit;
        m_changed.notify_all();
    }

    void Watch()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_done) {
            if (!m_armed) {
                m_changed.wait(lock);
                continue;
            }
            m_changed.wait_until(lock, m_deadline);
            if (m_armed && !m_done && std::chrono::steady_clock::now() >= m_deadline) {
                fprintf(stderr,
                        "[  FAILED  ] %s: no progress within %lld s after %s (watchdog); the program stops here\n",
                        m_name.c_str(), static_cast<long long>(m_limit.count()), m_lastProgress.c_str());
                fflush(stderr);
                std::_Exit(1);
            }
        }
    }

    const std::chrono::seconds m_limit;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_name;
    std::string m_lastProgress;
    std::chrono::steady_clock::time_point m_deadline;
    bool m_armed = false;
    bool m_done = false;
    std::thread m_thread;
};

// Puts every case of the program under a watchdog that stops a case after
// `limit` without progress; the test framework owns it from then on.
// Returns true, for a namespace-scope call.
inline bool WatchEveryCase(std::chrono::seconds limit)
{
    ::testing::UnitTest::GetInstance()->listeners().Append(new CaseWatchdog(limit));
    return true;
}

// Tells the watchdog, if one is on, that the running case has made progress:
// `what` began (a run of a case of many). A case that hangs stops `limit`
// after its last progress, naming it.
inline void CaseProgress(const std::string& what)
{
    if (CaseWatchdog* watchdog = CaseWatchdog::Installed())
        watchdog->Progress(what);
}

}  // namespace qmtest
