// Process-wide words of the driver shared by every thread.
#pragma once

#include <atomic>
#include <cstdint>

// The driver error code: set by a failing step, left alone by a successful
// one. One word for the process, which a caller reads right after its own
// failed call and which any thread may overwrite. A thread of the scan job
// (ReadOwnCodesOnThisThread) reads back only the codes it set itself, so that
// a call on another thread (a status query refused while the job has the
// device) cannot change how the job's page ends; what it sets still reaches
// the process-wide word.
class DriverErrorCode {
public:
    DriverErrorCode() = default;
    DriverErrorCode(const DriverErrorCode&) = delete;
    DriverErrorCode& operator=(const DriverErrorCode&) = delete;

    uint32_t operator=(uint32_t code)
    {
        store(code);
        return code;
    }
    operator uint32_t() const { return load(); }

    uint32_t load() const { return t_ownCodes ? t_ownCode : m_code.load(); }
    void store(uint32_t code)
    {
        m_code = code;
        t_ownCode = code;
    }

    // From now on the calling thread reads the codes it sets, starting from none.
    static void ReadOwnCodesOnThisThread()
    {
        t_ownCodes = true;
        t_ownCode = 0;
    }

private:
    std::atomic<uint32_t> m_code{0};
    static inline thread_local bool t_ownCodes = false;
    static inline thread_local uint32_t t_ownCode = 0;
};

extern DriverErrorCode gErrorCode;

// Why the device access lock is held (see CAccessCtrl); one word per process.
extern std::atomic<int32_t> gCtrlState;
