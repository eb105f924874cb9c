// Process-wide words of the driver shared by every thread.
#pragma once

#include <atomic>
#include <cstdint>

// The driver error code: set by a failing step, left alone by a successful
// one. One word for the process, which any thread may overwrite; what each
// thread reads of it is kept per thread, in one place:
// - A thread of the scan job (ReadOwnCodesOnThisThread) reads back only the
//   codes it set itself, so that a call on another thread (a status query
//   refused while the job has the device) cannot change how the job's page
//   ends; what it sets still reaches the process-wide word.
// - A caller's thread whose last call failed reads, with the status calls,
//   the code that call told (what the status calls would have said right
//   after it), whatever other threads' calls set in between: a read cut by
//   a set-up call keeps its 159 when another thread's set-up call leaves
//   another code. The call gate notes the start of each call (CallBegins)
//   and the exports its end (CallEnded); the code a failing call told is
//   the one its own thread set during it, or the one the call found when
//   it set none, never what another thread set meanwhile; or the page's
//   during a job. A call that fails for its page's code names it
//   (FailsFor): the call tells it even where the job has gone on to another
//   page, or ended, before the call's end.
// - Any other thread (its last call succeeded, or it made none) reads the
//   process-wide word as the interface describes it: a single caller reads
//   what its own failed call left there, and an application's window thread
//   reads the code of its scan thread's failure.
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
    // A thread that sets a code reads the word again until its call ends.
    void store(uint32_t code)
    {
        m_code = code;
        t_ownCode = code;
        t_setInCall = true;
        t_failsFor = false;
        t_lastCallFailed = false;
    }
    // The calling thread's call fails for `code`, its page's; a code the
    // call sets after it takes its place.
    void FailsFor(uint32_t code)
    {
        store(code);
        t_failsFor = true;
    }

    // From now on the calling thread reads the codes it sets, starting from none.
    static void ReadOwnCodesOnThisThread()
    {
        t_ownCodes = true;
        t_ownCode = 0;
    }

    // A call of the calling thread begins (its outermost one: a call that
    // calls another export stays one call): it has set no code yet.
    void CallBegins()
    {
        t_setInCall = false;
        t_failsFor = false;
        t_foundInCall = m_code.load();
    }
    // The code the calling thread set during its call, or the word as the
    // call found it when it set none.
    static uint32_t OfThisCall() { return t_setInCall ? t_ownCode : t_foundInCall; }
    // The code the calling thread's call named as why it fails, if it did.
    static bool NamedReason(uint32_t* code)
    {
        if (!t_failsFor)
            return false;
        *code = t_ownCode;
        return true;
    }
    // A call fails for `reason` where it would leave no code: it is the
    // call's code, and the word's unless another thread set one meanwhile.
    uint32_t ReasonWhereNone(uint32_t reason)
    {
        uint32_t none = 0;
        m_code.compare_exchange_strong(none, reason);
        t_ownCode = reason;
        t_setInCall = true;
        t_failsFor = false;
        return reason;
    }
    // The calling thread's call ended, having failed and told `told`, or
    // having succeeded. Ending it again tells the same.
    static void CallEnded(bool failed, uint32_t told)
    {
        t_lastCallFailed = failed;
        t_told = told;
    }
    // What the calling thread's last call told, when it failed.
    static bool FailedCallCode(uint32_t* code)
    {
        if (!t_lastCallFailed)
            return false;
        *code = t_told;
        return true;
    }

private:
    std::atomic<uint32_t> m_code{0};
    static inline thread_local bool t_ownCodes = false;
    static inline thread_local uint32_t t_ownCode = 0;
    static inline thread_local bool t_setInCall = false;
    static inline thread_local bool t_failsFor = false;  // the code set last names why the call fails
    static inline thread_local uint32_t t_foundInCall = 0;
    static inline thread_local bool t_lastCallFailed = false;
    static inline thread_local uint32_t t_told = 0;
};

extern DriverErrorCode gErrorCode;

// Why the device access lock is held (see CAccessCtrl); one word per process.
extern std::atomic<int32_t> gCtrlState;
