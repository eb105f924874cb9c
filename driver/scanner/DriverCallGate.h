// The calls of the driver interface against the set-up calls that free or
// replace the scanner object, the transports' device lists, the log and the
// platform while other threads may be inside the driver (InitializeDriver,
// InitializeScanner, SelectDevice, TerminateDriver, and the first
// GetDeviceList, which makes the log and the platform).
//
// Every other export holds an Entry for its whole run. A Replacement first
// turns new entries away (they wait until it is done), then runs its
// caller's step that makes the calls inside leave soon (the cancel of a
// running job), then waits until none is inside: only then does it free or
// replace anything. An entry or a replacement made inside another on the
// same thread (ReadScan calls ReadScanEx, InitializeScanner calls
// InitializeDriver) passes at once; a replacement made inside an entry of
// its own thread is not possible (no export makes one). The waits are as
// long as the calls inside, each of which ends on its own (a cancel reaches
// every wait of a job, device transfers have their time limit).
//
// The outermost entry or replacement of a thread is the start of its call
// of the interface: the driver error code notes it there, before the call
// may wait, so that the code a failing call found is the one its caller
// left (DriverGlobals.h).
#pragma once

#include <functional>

class DriverCallGate {
public:
    class Entry {
    public:
        Entry();
        ~Entry();
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;
    };

    class Replacement {
    public:
        explicit Replacement(const std::function<void()>& beforeWaiting);
        ~Replacement();
        Replacement(const Replacement&) = delete;
        Replacement& operator=(const Replacement&) = delete;
    };

    // The steps of the outermost entries and replacements, in their order.
    enum class Step {
        EntryTurnedAway,        // an entry waits for the replacement under way
        EntryLooking,           // an entry found no replacement under way and takes its place
        EntryIn,                // an entry has its place
        ReplacementAsking,      // a replacement asks for its turn
        ReplacementTurnedAway,  // a replacement turns new entries away (before its caller's step)
        ReplacementWaiting,     // a replacement has made its caller's step and waits for the calls inside
        ReplacementEnding,      // a replacement is done and lets entries in again
        ReplacementEnded,       // a replacement has let every other call go on
    };
    // Test seam: `hook` is told each step on the thread that takes it, so
    // that a test can make calls meet in a chosen order (null: none). Set
    // it while no call is inside.
    static void SetStepHookForTesting(std::function<void(Step)> hook);
};
