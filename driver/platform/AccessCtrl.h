// Keeps two users of the driver from talking to the scanner at once.
//
// The lock never waits for a command sequence (a service, a probe): a caller
// that finds the device busy, or a scan job running, is refused at once with
// the busy error. A scan job's reader alone waits, a bounded time, for a
// command sequence in progress to end (a status poll from another thread
// must not cost the user the job); every other user is turned away while it
// waits.
#pragma once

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
    // Takes the mutex for a job, waiting up to the job wait for a holder to leave.
    bool LockForJob(const char* who);

    pthread_mutex_t m_mutex;
    pthread_mutexattr_t m_attr;
    bool m_created = false;
};
