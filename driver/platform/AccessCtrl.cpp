#include "AccessCtrl.h"

#include "DebugUtil_Linux.h"
#include "DriverGlobals.h"
#include "Platform.h"
#include "qmusbdrv.h"

#include <chrono>
#include <thread>

std::atomic<int32_t> gCtrlState{CTRL_IDLE};

namespace {

// Readers of scan jobs waiting for a command sequence to leave the lock.
std::atomic<int32_t> gJobsWaiting{0};
std::atomic<uint32_t> gJobWaitMs{CAccessCtrl::kDefaultJobWaitMs};

}  // namespace

void CAccessCtrl::SetJobWaitForTesting(uint32_t ms)
{
    gJobWaitMs = ms;
}

CAccessCtrl::CAccessCtrl() = default;

CAccessCtrl::~CAccessCtrl()
{
    if (m_created)
        CPlatform::GetPlatform()->MyDestroyMutex(&m_mutex, &m_attr);
}

int CAccessCtrl::InitialAccessCtrl(const char* name)
{
    QmDbg(14, "=>InitialAccessCtrl, object name=%s", name);
    if (!m_created) {
        uint32_t error = 0;
        m_created = CPlatform::GetPlatform()->MyCreateMutex(&m_mutex, &m_attr, &error, true, name);
    }
    int result = m_created ? 1 : 0;
    QmDbg(14, "<=InitialAccessCtrl=%d", result);
    return result;
}

int CAccessCtrl::DoAccessCtrl(const char* who, int newState, int release)
{
    if (!release) {
        // While a job runs every other user is turned away, on any lock object.
        if (gCtrlState == CTRL_JOB) {
            QmDbg(14, "AccessCtrl (%s) gCtrlState == CTRL_JOB return FALSE", who);
            gErrorCode = QM_ERR_BUSY;
            return 0;
        }
        if (newState != CTRL_JOB && gJobsWaiting > 0) {
            QmDbg(14, "AccessCtrl (%s) a scan job waits for the device, return FALSE", who);
            gErrorCode = QM_ERR_BUSY;
            return 0;
        }
        QmDbg(14, "IN  AccessCtrl (%s) in", who);
        uint32_t error = 0;
        bool locked = m_created && CPlatform::GetPlatform()->MyLockMutex(&m_mutex, &error, false);
        if (!locked && m_created && newState == CTRL_JOB)
            locked = LockForJob(who);
        if (!locked) {
            gErrorCode = QM_ERR_BUSY;
            return 0;
        }
        gCtrlState = newState;
    } else {
        QmDbg(14, "OUT  AccessCtrl (%s) in", who);
        // The state changes while the mutex is still held, so that a job
        // that takes the lock next cannot have its state overwritten.
        gCtrlState = newState;
        if (m_created) {
            uint32_t error = 0;
            CPlatform::GetPlatform()->MyUnlockMutex(&m_mutex, &error);
        }
    }
    QmDbg(14, "  AccessCtrl (%s) out", who);
    return 1;
}

bool CAccessCtrl::LockForJob(const char* who)
{
    QmDbg(14, "AccessCtrl (%s) waits for the command in progress", who);
    gJobsWaiting++;
    // No new command starts meanwhile, so the one in progress is the whole
    // wait: short at first, then in small sleeps.
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::milliseconds(gJobWaitMs.load());
    bool locked = false;
    for (auto now = start; !locked && now < deadline; now = std::chrono::steady_clock::now()) {
        if (now - start < std::chrono::milliseconds(2))
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        locked = pthread_mutex_trylock(&m_mutex) == 0;
    }
    gJobsWaiting--;
    return locked;
}
