// One simulated USB device: descriptors, bulk pipes, an interrupt endpoint,
// fault injection and counters. Thread-safe; the host (SimHost) and its
// handles call it, tests drive it through the same object.
#pragma once

#include "BulkFunction.h"
#include "LinkPacing.h"
#include "UsbHost.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qmsim {

// Where a test can make the device fail while it is listed and opened.
enum class Step {
    DescriptorRead,           // enumeration cannot read the device descriptor
    Open,
    ConfigurationCount,
    ConfigurationDescriptor,
    ActiveConfiguration,
    SetConfiguration,
    ClaimInterface,
    ReleaseInterface,
    Reset,
    SubmitInterrupt,
};

enum class Direction { Any, In, Out };

struct DeviceDescriptor {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint32_t locationId = 0;  // 0: the host gives one when the device is attached
    int speed = 3;            // high speed
    std::string name;         // empty: the host makes one
    std::vector<qmusb::UsbConfiguration> configurations;
    int activeConfiguration = 1;  // 0: not configured

    // Interface 0 with bulk-in 0x81, bulk-out 0x02 and interrupt-in 0x83.
    static std::vector<qmusb::UsbEndpoint> ScannerEndpoints();
    // One configuration (value 1) with one interface holding `endpoints`.
    static std::vector<qmusb::UsbConfiguration> OneConfiguration(std::vector<qmusb::UsbEndpoint> endpoints);
};

struct DeviceCounters {
    int opens = 0;
    int closes = 0;
    int claims = 0;
    int releases = 0;
    int resets = 0;
    int setConfigurations = 0;
    int bulkWrites = 0;
    int bulkReads = 0;
    int interruptSubmits = 0;
    int interruptCompletions = 0;  // reports and errors delivered
    int interruptCancels = 0;
    int cancelsWaitingForCompletion = 0;  // cancels that found a completion running and waited for it
    int pendingInterruptReads = 0;     // now
    int maxPendingInterruptReads = 0;  // the most at any time
    unsigned lastBulkTimeoutMs = 0;
    int bulkTimeouts = 0;  // bulk transfers that waited out their time limit
};

// A finished interrupt read: a report, or an error status.
struct InterruptEvent {
    int status = qmusb::USB_OK;
    std::vector<uint8_t> data;
};

class SimDevice {
public:
    explicit SimDevice(DeviceDescriptor descriptor, std::shared_ptr<BulkFunction> function = nullptr,
                       std::string model = std::string());

    // ---- Descriptors ----
    DeviceDescriptor Descriptor() const;
    // Changes the descriptors (before the device is opened).
    void SetDescriptor(const DeviceDescriptor& descriptor);
    const std::string& ModelName() const { return m_model; }

    // The device function on the bulk pipes, as its own type (null when it
    // has another type or none).
    template <class T>
    std::shared_ptr<T> FunctionAs() const
    {
        return std::dynamic_pointer_cast<T>(m_function);
    }

    // ---- Attachment (called by SimHost) ----
    uint64_t Key() const;
    bool Attached() const;
    void Attach(uint64_t key, uint32_t locationId);
    // Unplugged: every call fails with USB_ERROR_NO_DEVICE, waits end.
    void Detach();

    // ---- Bulk pipes ----
    // Every bulk-in transfer delivers at most `bytes` (0: no limit).
    void SetBulkInChunkSize(size_t bytes);
    // The next `count` bulk-in transfers deliver zero bytes.
    void QueueZeroLengthReads(int count);
    // Puts one answer segment on the bulk-in pipe (beside what the function answers).
    void QueueBulkIn(std::vector<uint8_t> segment);
    // Every byte written to the bulk-out pipe, in order.
    std::vector<uint8_t> BulkOutBytes() const;
    // The length the host asked for in each bulk-in transfer, in order.
    std::vector<size_t> BulkInRequests() const;

    // ---- Interrupt endpoint ----
    void PushReport(const std::array<uint8_t, 8>& report);
    // A report of another length than a button report's 8 bytes, as a
    // host's interrupt read may meet it.
    void PushInterruptBytes(std::vector<uint8_t> bytes);
    void PushInterruptError(int status);

    // ---- Faults ----
    // The next `times` calls of `step` fail with `status`.
    void FailStep(Step step, int status, int times = 1);
    // The `nth` bulk transfer from now (1 = the next one) in `direction` fails.
    // A ShortWrite moves `bytesMoved` bytes (at most the write's length); the
    // device takes those bytes only.
    void FailTransfer(int nth, TransferFault fault, Direction direction = Direction::Any, size_t bytesMoved = 0);

    // ---- Held answers ----
    // An answer marked TransferFault::Held (a planned fault of the device
    // function, or FailTransfer) is not taken until the test lets it go: the
    // bulk-in transfer that would take it waits, then takes it as usual. So
    // that nothing hangs, it goes on by itself after kHoldBound, longer than
    // any test waits for the thread that lets it go.
    static constexpr std::chrono::seconds kHoldBound{180};
    // Waits, for `bound` at most, until a transfer is held; true when one is.
    bool WaitUntilHolding(std::chrono::steady_clock::duration bound);
    bool Holding() const;
    // Lets every transfer held now go on; with `timedOut` they fail as when
    // their time limit passed (a stalled device).
    void LetGo(bool timedOut = false);
    // Held transfers that went on after kHoldBound without being let go.
    int HoldsOutlasted() const;

    DeviceCounters Counters() const;

    // ---- The link ----
    // Bulk transfers take the time of `pacing` (see LinkPacing.h).
    void SetPacing(const LinkPacing& pacing);
    LinkPacing Pacing() const;
    // What the bulk transfers since the last reset would take on the link.
    LinkStatistics LinkStatisticsNow() const;
    void ResetLinkStatistics();

    // ---- Used by the host's handles ----
    int CheckStep(Step step);
    int BulkWrite(uint8_t endpoint, const uint8_t* data, size_t length, size_t* done, unsigned timeoutMs);
    int BulkRead(uint8_t endpoint, uint8_t* buffer, size_t length, size_t* done, unsigned timeoutMs);
    // Whether a bulk-in transfer would end at once: an answer (or a fault
    // planned for it) is waiting, a zero-length read is due, or the device is
    // unplugged. A host that must not block asks this before BulkRead.
    bool BulkInReady() const;
    bool TakeInterruptEvent(InterruptEvent* event);
    // Whether `endpoint` belongs to interface 0 of the active configuration
    // with this type and direction.
    bool HasEndpoint(uint8_t endpoint, uint8_t type) const;
    int SetActiveConfiguration(int value);
    // Interface claims; `owner` is the handle that claims.
    int Claim(const void* owner, int number);
    int Release(const void* owner, int number);
    // Drops the claim of a handle that closes without releasing.
    void DropClaim(const void* owner);
    bool ClaimedBy(const void* owner) const;
    void ResetFunction();
    void Count(int DeviceCounters::*counter, int delta = 1);
    void PendingReadStarted();
    void PendingReadEnded();

private:
    struct PlannedFault {
        int remaining;  // transfers of the direction still to pass
        TransferFault fault;
        Direction direction;
        size_t bytesMoved;  // of a ShortWrite
    };
    struct StepFault {
        int status;
        int times;
    };

    // Finds the fault due on this transfer; counts down the others.
    bool DueFault(Direction direction, PlannedFault* fault);
    // The status of a transfer that `fault` fails (a short read fails a write,
    // a short write a read).
    int FaultStatus(TransferFault fault, std::unique_lock<std::mutex>& lock, unsigned timeoutMs);
    int ApplyWaitFault(std::unique_lock<std::mutex>& lock, unsigned timeoutMs);
    // Waits until the held transfer is let go (or unplugged, or kHoldBound);
    // false when it is let go as timed out.
    bool Hold(std::unique_lock<std::mutex>& lock);
    bool HasEndpointLocked(uint8_t endpoint, uint8_t type) const;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    DeviceDescriptor m_descriptor;
    std::shared_ptr<BulkFunction> m_function;
    std::string m_model;
    uint64_t m_key = 0;
    bool m_attached = false;
    const void* m_claimOwner = nullptr;

    BulkInQueue m_bulkIn;
    size_t m_chunkSize = 0;
    int m_zeroLengthReads = 0;
    std::vector<uint8_t> m_bulkOutBytes;
    std::vector<size_t> m_bulkInRequests;

    std::deque<InterruptEvent> m_interruptEvents;
    std::map<Step, StepFault> m_stepFaults;
    std::vector<PlannedFault> m_transferFaults;
    uint64_t m_holdsBegun = 0;  // held transfers, numbered from 1
    uint64_t m_holdsLetGo = 0;  // held transfers up to this number may go on
    uint64_t m_holdsTimedOut = 0;  // and those up to this one fail as timed out
    int m_holdsOutlasted = 0;
    DeviceCounters m_counters;
    LinkPacer m_pacer;  // its own lock: used after m_mutex is released
};

}  // namespace qmsim
