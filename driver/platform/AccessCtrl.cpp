#include "AccessCtrl.h"

#include "DebugUtil_Linux.h"
#include "DriverGlobals.h"
#include "Platform.h"
#include "qmusbdrv.h"

std::atomic<int32_t> gCtrlState{CTRL_IDLE};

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
        QmDbg(14, "IN  AccessCtrl (%s) in", who);
        uint32_t error = 0;
        if (!m_created || !CPlatform::GetPlatform()->MyLockMutex(&m_mutex, &error, false)) {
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
