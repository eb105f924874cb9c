// The device access lock held for one device command sequence (a scanner
// operation, a probe). It is left only when it was entered: leaving a lock
// that was refused would unlock a mutex that another user holds.
#pragma once

#include "AccessCtrl.h"
#include "DriverGlobals.h"
#include "qmusbdrv.h"

class CommandLock {
public:
    // Enters `lock` as `who`; without a lock object the device is not open (129).
    CommandLock(CAccessCtrl* lock, const char* who) : m_lock(lock), m_who(who)
    {
        if (!m_lock) {
            gErrorCode = QM_ERR_NOT_FOUND;
            return;
        }
        m_held = m_lock->DoAccessCtrl(m_who, CTRL_COMMAND, 0) != 0;
    }
    ~CommandLock() { Leave(); }
    CommandLock(const CommandLock&) = delete;
    CommandLock& operator=(const CommandLock&) = delete;

    bool Held() const { return m_held; }

    void Leave()
    {
        if (m_held)
            m_lock->DoAccessCtrl(m_who, CTRL_IDLE, 1);
        m_held = false;
    }

private:
    CAccessCtrl* m_lock;
    const char* m_who;
    bool m_held = false;
};
