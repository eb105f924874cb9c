// Keeps two users of the driver from talking to the scanner at once.
//
// The lock never waits for a command sequence (a service, a probe): a caller
// that finds the device busy, or a scan job running, is refused at once with
// the busy error. A scan job's reader alone waits, a bounded time, for a
// command sequence in progress to end (a status poll from another thread
// must not cost the user the job); every other user is turned away while it
// waits.
//
// A job's lock may be let go by another thread than the one that took it
// (its end comes on whichever thread ends the job), so the lock is a held
// flag, not the ownership of a mutex: the mutex only guards the flag for
// the moment it is looked at or changed.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <pthread.h>

// Values of gCtrlState: why a device lock is held.
constexpr int32_t CTRL_IDLE = 0;     // nobody holds a device lock
constexpr int32_t CTRL_COMMAND = 1;  // a device command sequence
constexpr int32_t CTRL_JOB = 2;      // a scan job's device reader

class CAccessCtrl {
public:
    CAccessCtrl();
    ~CAccessCtrl();
    CAccessCtrl(const CAccessCtrl&) = delete;
    CAccessCtrl& operator=(const CAccessCtrl&) = delete;

    // Makes the mutex; `name` only labels the log lines. 1 on success, else 0.
    int InitialAccessCtrl(const char* name);

    // Enters the lock with `newState` (release 0) or leaves it, setting
    // `newState` (release non-zero). 1 on success, 0 when refused (the driver
    // error code is then the busy error).
    int DoAccessCtrl(const char* who, int newState, int release);

    // How long a job's reader waits for a command sequence in progress.
    static constexpr uint32_t kDefaultJobWaitMs = 5000;
    static void SetJobWaitForTesting(uint32_t ms);

private:
    // The mutex as the lockable its condition waits with.
    class Guard {
    public:
        explicit Guard(pthread_mutex_t* mutex) : m_mutex(mutex) {}
        void lock() { pthread_mutex_lock(m_mutex); }
        void unlock() { pthread_mutex_unlock(m_mutex); }

    private:
        pthread_mutex_t* m_mutex;
    };

    // Marks the lock held with `newState` when it is free; a job waits up to
    // the job wait for a holder to leave. Call with the mutex held.
    bool Take(const char* who, int newState, std::unique_lock<Guard>& guard);

    pthread_mutex_t m_mutex;
    pthread_mutexattr_t m_attr;
    bool m_created = false;
    bool m_held = false;                 // guarded by m_mutex
    std::condition_variable_any m_left;  // signalled, under m_mutex, when a holder leaves
    Guard m_guard{&m_mutex};
};
