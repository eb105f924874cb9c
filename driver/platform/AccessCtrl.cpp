#include "AccessCtrl.h"

#include "DebugUtil_Linux.h"
#include "DriverGlobals.h"
#include "Platform.h"
#include "qmusbdrv.h"

#include <cerrno>
#include <chrono>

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
        bool taken = false;
        if (m_created) {
            std::unique_lock<Guard> guard(m_guard);
            taken = Take(who, newState, guard);
        }
        if (!taken) {
            gErrorCode = QM_ERR_BUSY;
            return 0;
        }
    } else {
        QmDbg(14, "OUT  AccessCtrl (%s) in", who);
        if (m_created) {
            // The state changes with the flag, so that a job that takes the
            // lock next cannot have its state overwritten.
            std::lock_guard<Guard> guard(m_guard);
            gCtrlState = newState;
            m_held = false;
            m_left.notify_all();
        } else {
            gCtrlState = newState;
        }
    }
    QmDbg(14, "  AccessCtrl (%s) out", who);
    return 1;
}

bool CAccessCtrl::Take(const char* who, int newState, std::unique_lock<Guard>& guard)
{
    if (m_held) {
        // Logged as the platform logs a try-lock of a mutex held already.
        QmDbg(1, "CUnixPlatform::MyLockMutex error=%d", EBUSY);
        if (newState != CTRL_JOB)
            return false;
        QmDbg(14, "AccessCtrl (%s) waits for the command in progress", who);
        // No new command starts meanwhile, so the one in progress is the
        // whole wait.
        gJobsWaiting++;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(gJobWaitMs.load());
        m_left.wait_until(guard, deadline, [this] { return !m_held; });
        gJobsWaiting--;
        if (m_held)
            return false;
    }
    m_held = true;
    gCtrlState = newState;
    return true;
}
