/*
 * Plays the device end of a USB connection, with one mutex guarding the device state and one
 * condition variable waking transfers that wait. Bytes from BulkWrite are recorded and given to
 * the device function, which puts its answers on the bulk-in queue; BulkRead waits for that queue
 * and takes from it. Faults planned by a test are looked up inside each transfer, and a held
 * transfer sleeps until LetGo, an unplug or a time bound ends it. Interrupt events have a queue of
 * their own that is polled, not waited on. The device must be attached before transfers work.
 */
#include "SimDevice.h"

#include <algorithm>
#include <cstring>

namespace qmsim {

using namespace qmusb;

size_t BulkInQueue::Take(uint8_t* buffer, size_t length, bool dropRest)
{
    // A faulty segment blocks the queue until TakeFault has dealt with it, so BulkRead calls that
    // first.
    if (m_segments.empty() || m_segments.front().faulty)
        return 0;
    Segment& front = m_segments.front();
    // A transfer never runs over into the next segment: 64-byte reads of a 100-byte segment give
    // 64, then 36.
    size_t count = std::min(length, front.size - m_offset);
    if (count > 0 && front.produce)
        front.produce(buffer, m_offset, count);
    else if (count > 0)
        memcpy(buffer, front.bytes.data() + m_offset, count);
    m_offset += count;
    // An empty segment is removed here too, after a transfer of 0 bytes. The offset belongs to the
    // front segment, so it must restart at 0 whenever that one goes.
    if (dropRest || m_offset >= front.size) {
        m_segments.pop_front();
        m_offset = 0;
    }
    return count;
}

std::vector<UsbEndpoint> DeviceDescriptor::ScannerEndpoints()
{
    return {
        {0x81, USB_TRANSFER_BULK, 512, 0},
        {0x02, USB_TRANSFER_BULK, 512, 0},
        {0x83, USB_TRANSFER_INTERRUPT, 8, 8},
    };
}

std::vector<UsbConfiguration> DeviceDescriptor::OneConfiguration(std::vector<UsbEndpoint> endpoints)
{
    UsbConfiguration configuration;
    // Matches the default activeConfiguration of DeviceDescriptor; with another value
    // HasEndpointLocked would find no endpoints until the host selects it.
    configuration.value = 1;
    configuration.interfaceCount = 1;
    configuration.firstInterfaceEndpoints = std::move(endpoints);
    return {configuration};
}

// The device starts unattached, so transfers return USB_ERROR_NO_DEVICE until Attach is called.
SimDevice::SimDevice(DeviceDescriptor descriptor, std::shared_ptr<BulkFunction> function, std::string model)
    : m_descriptor(std::move(descriptor)), m_function(std::move(function)), m_model(std::move(model))
{
}

DeviceDescriptor SimDevice::Descriptor() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_descriptor;
}

void SimDevice::SetDescriptor(const DeviceDescriptor& descriptor)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A new descriptor without a location keeps the present one, so an attached device does not
    // lose the location the host gave it.
    uint32_t location = m_descriptor.locationId;
    m_descriptor = descriptor;
    if (m_descriptor.locationId == 0)
        m_descriptor.locationId = location;
}

uint64_t SimDevice::Key() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_key;
}

bool SimDevice::Attached() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_attached;
}

void SimDevice::Attach(uint64_t key, uint32_t locationId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_key = key;
    m_attached = true;
    // Fills in only a missing location: one set in the descriptor, or given by an earlier Attach,
    // stays.
    if (m_descriptor.locationId == 0)
        m_descriptor.locationId = locationId;
}

// Wakes the sleeping transfers, whose wait conditions all test m_attached. Queued answers, planned
// faults and the claim are left as they are.
void SimDevice::Detach()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_attached = false;
    }
    m_changed.notify_all();
}

void SimDevice::SetBulkInChunkSize(size_t bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_chunkSize = bytes;
}

void SimDevice::QueueZeroLengthReads(int count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_zeroLengthReads += count;
}

void SimDevice::QueueBulkIn(std::vector<uint8_t> segment)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bulkIn.Push(std::move(segment));
    }
    // A BulkRead may already be waiting for an answer; this lets it go on before its timeout.
    m_changed.notify_all();
}

std::vector<uint8_t> SimDevice::BulkOutBytes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bulkOutBytes;
}

// Includes reads that failed, since BulkRead records the length before its checks.
std::vector<size_t> SimDevice::BulkInRequests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bulkInRequests;
}

void SimDevice::PushReport(const std::array<uint8_t, 8>& report)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_interruptEvents.push_back({USB_OK, std::vector<uint8_t>(report.begin(), report.end())});
}

void SimDevice::PushInterruptBytes(std::vector<uint8_t> bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_interruptEvents.push_back({USB_OK, std::move(bytes)});
}

void SimDevice::PushInterruptError(int status)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Errors share the queue with reports, so the host meets both in the order they were pushed.
    m_interruptEvents.push_back({status, {}});
}

void SimDevice::FailStep(Step step, int status, int times)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Replaces an earlier plan for the same step; a `times` of 0 cancels it, as CheckStep then
    // finds nothing left to fail.
    m_stepFaults[step] = {status, times};
}

void SimDevice::FailTransfer(int nth, TransferFault fault, Direction direction, size_t bytesMoved)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Plans add up and count down independently. An `nth` below 1 is taken as the next transfer.
    m_transferFaults.push_back({std::max(nth, 1), fault, direction, bytesMoved});
}

bool SimDevice::WaitUntilHolding(std::chrono::steady_clock::duration bound)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Holds are numbered as they begin, so one is in progress while the begun number is ahead of
    // the let-go number.
    return m_changed.wait_for(lock, bound, [this] { return m_holdsBegun > m_holdsLetGo; });
}

bool SimDevice::Holding() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_holdsBegun > m_holdsLetGo;
}

void SimDevice::LetGo(bool timedOut)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Releases by number: with holds up to 3 begun, 1 to 3 may go on, while a later hold gets
        // number 4 and waits again. Calling this with nothing held therefore has no effect on
        // future holds.
        m_holdsLetGo = m_holdsBegun;
        if (timedOut)
            m_holdsTimedOut = m_holdsBegun;
    }
    m_changed.notify_all();
}

int SimDevice::HoldsOutlasted() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_holdsOutlasted;
}

// The caller passes its lock on m_mutex, which is given up while waiting, so queues and attachment
// may have changed on return. An unplug also ends the wait and can return true, so callers test
// m_attached before they look at the result.
bool SimDevice::Hold(std::unique_lock<std::mutex>& lock)
{
    const uint64_t number = ++m_holdsBegun;
    // Wakes a test that sits in WaitUntilHolding.
    m_changed.notify_all();
    const bool letGo =
        m_changed.wait_for(lock, kHoldBound, [&] { return m_holdsLetGo >= number || !m_attached; });
    if (!letGo) {
        m_holdsOutlasted++;
        // Marks the outlasted hold as let go so that Holding stops reporting it; max keeps a
        // higher number set by LetGo meanwhile.
        m_holdsLetGo = std::max(m_holdsLetGo, number);
    }
    if (m_holdsTimedOut >= number) {
        m_counters.bulkTimeouts++;
        return false;
    }
    return true;
}

void SimDevice::SetPacing(const LinkPacing& pacing)
{
    // Called without m_mutex, as the pacer has its own lock.
    m_pacer.SetPacing(pacing);
}

LinkPacing SimDevice::Pacing() const
{
    return m_pacer.Pacing();
}

LinkStatistics SimDevice::LinkStatisticsNow() const
{
    return m_pacer.Statistics();
}

void SimDevice::ResetLinkStatistics()
{
    m_pacer.ResetStatistics();
}

DeviceCounters SimDevice::Counters() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_counters;
}

int SimDevice::CheckStep(Step step)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Tested before the plans, so a call on an unplugged device uses up no planned failure.
    if (!m_attached)
        return USB_ERROR_NO_DEVICE;
    auto found = m_stepFaults.find(step);
    if (found == m_stepFaults.end() || found->second.times <= 0)
        return USB_OK;
    // The status is copied first because erasing the entry invalidates `found`. With `times` 2,
    // two calls fail and the third returns USB_OK.
    int status = found->second.status;
    if (--found->second.times <= 0)
        m_stepFaults.erase(found);
    return status;
}

// Expects m_mutex to be held. Transfers in the other direction do not count towards a plan.
bool SimDevice::DueFault(Direction direction, PlannedFault* fault)
{
    bool due = false;
    for (auto it = m_transferFaults.begin(); it != m_transferFaults.end();) {
        if (it->direction != Direction::Any && it->direction != direction) {
            ++it;
            continue;
        }
        // The countdown runs even when a fault was already found, but one transfer yields one
        // fault. Of two plans for the next transfer, the first strikes now; the second stays at 0
        // and strikes on the following matching transfer.
        if (--it->remaining <= 0 && !due) {
            *fault = *it;
            due = true;
            it = m_transferFaults.erase(it);
            continue;
        }
        ++it;
    }
    return due;
}

int SimDevice::FaultStatus(TransferFault fault, std::unique_lock<std::mutex>& lock, unsigned timeoutMs)
{
    switch (fault) {
    case TransferFault::Error:
    case TransferFault::ShortRead:
    case TransferFault::ShortWrite:
        return USB_ERROR_IO;
    case TransferFault::Stall:
        return USB_ERROR_PIPE;
    case TransferFault::Disconnect:
        // The unplug lasts: later transfers fail too, and waiting ones are woken to notice it.
        m_attached = false;
        m_changed.notify_all();
        return USB_ERROR_NO_DEVICE;
    case TransferFault::Timeout:
        return ApplyWaitFault(lock, timeoutMs);
    case TransferFault::Held:
        break;  // not a failure (see BulkRead)
    }
    return USB_ERROR_IO;
}

// A transfer that gets no answer: waits its timeout (or until unplugged).
int SimDevice::ApplyWaitFault(std::unique_lock<std::mutex>& lock, unsigned timeoutMs)
{
    // Only an unplug ends this wait early; an answer arriving meanwhile does not. A timeout of 0
    // ends at once.
    m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !m_attached; });
    if (!m_attached)
        return USB_ERROR_NO_DEVICE;
    m_counters.bulkTimeouts++;
    return USB_ERROR_TIMEOUT;
}

// For callers that already hold m_mutex. The mutex is not recursive, so calling HasEndpoint from a
// transfer would deadlock.
bool SimDevice::HasEndpointLocked(uint8_t endpoint, uint8_t type) const
{
    for (const UsbConfiguration& configuration : m_descriptor.configurations) {
        if (configuration.value != m_descriptor.activeConfiguration || configuration.interfaceCount < 1)
            continue;
        for (const UsbEndpoint& candidate : configuration.firstInterfaceEndpoints)
            if (candidate.address == endpoint && candidate.type == type)
                return true;
    }
    return false;
}

bool SimDevice::HasEndpoint(uint8_t endpoint, uint8_t type) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return HasEndpointLocked(endpoint, type);
}

int SimDevice::BulkWrite(uint8_t endpoint, const uint8_t* data, size_t length, size_t* done, unsigned timeoutMs)
{
    // Taken before the lock and a possible hold, so the pacer gets the moment the host asked.
    const auto requested = std::chrono::steady_clock::now();
    *done = 0;
    std::unique_lock<std::mutex> lock(m_mutex);
    // Counted before the checks, so refused and failed writes are included.
    m_counters.bulkWrites++;
    m_counters.lastBulkTimeoutMs = timeoutMs;
    if (!m_attached)
        return USB_ERROR_NO_DEVICE;
    // Bit 0x80 of an endpoint address means device to host, so 0x81 is refused here and 0x02
    // passes. This comes before DueFault, so a refused write uses up no planned fault.
    if ((endpoint & 0x80) != 0 || !HasEndpointLocked(endpoint, USB_TRANSFER_BULK))
        return USB_ERROR_INVALID_PARAM;
    PlannedFault fault;
    if (DueFault(Direction::Out, &fault)) {
        if (fault.fault == TransferFault::Held) {
            const bool answered = Hold(lock);
            // Tested before `answered`, because Hold also returns true when an unplug ended it.
            if (!m_attached)
                return USB_ERROR_NO_DEVICE;
            if (!answered)
                return USB_ERROR_TIMEOUT;
        } else if (fault.fault != TransferFault::ShortWrite) {
            return FaultStatus(fault.fault, lock, timeoutMs);
        } else {
            // Not an error for the caller: a 31-byte write limited to 10 returns USB_OK with 10
            // bytes done, and the function sees just those 10.
            length = std::min(length, fault.bytesMoved);
        }
    }
    // The function runs under m_mutex and adds its answers straight to the queue. It must not call
    // locking methods of this device from OnBulkOut, which would deadlock.
    m_bulkOutBytes.insert(m_bulkOutBytes.end(), data, data + length);
    if (m_function)
        m_function->OnBulkOut(data, length, m_bulkIn);
    *done = length;
    // Released before pacing, which may take the time of the link; other threads can use the
    // device meanwhile.
    lock.unlock();
    m_changed.notify_all();
    m_pacer.Transfer(length, requested);
    return USB_OK;
}

// Order decides the outcome: planned test faults first, then zero-length reads, then the wait for
// an answer, then a fault attached to that answer, then a hold, and last the bytes.
int SimDevice::BulkRead(uint8_t endpoint, uint8_t* buffer, size_t length, size_t* done, unsigned timeoutMs)
{
    const auto requested = std::chrono::steady_clock::now();
    *done = 0;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_counters.bulkReads++;
    m_bulkInRequests.push_back(length);
    m_counters.lastBulkTimeoutMs = timeoutMs;
    if (!m_attached)
        return USB_ERROR_NO_DEVICE;
    if ((endpoint & 0x80) == 0 || !HasEndpointLocked(endpoint, USB_TRANSFER_BULK))
        return USB_ERROR_INVALID_PARAM;
    bool shortRead = false;
    bool held = false;
    PlannedFault fault;
    if (DueFault(Direction::In, &fault)) {
        held = fault.fault == TransferFault::Held;
        // A short or held read still needs an answer to work on, so these two only set flags;
        // other faults end the transfer here, before the queue is touched.
        if (fault.fault != TransferFault::ShortRead && !held)
            return FaultStatus(fault.fault, lock, timeoutMs);
        shortRead = !held;
    }
    // Succeeds with 0 bytes and leaves queued answers for the next read. A short or held fault due
    // on this same transfer is used up without effect.
    if (m_zeroLengthReads > 0) {
        m_zeroLengthReads--;
        return USB_OK;
    }
    // Nothing to send: the device keeps the host waiting until the timeout.
    m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                       [this] { return !m_bulkIn.Empty() || !m_attached; });
    // The wait also ends on an unplug, and this wins even when an answer is queued.
    if (!m_attached)
        return USB_ERROR_NO_DEVICE;
    if (m_bulkIn.Empty()) {
        m_counters.bulkTimeouts++;
        return USB_ERROR_TIMEOUT;
    }
    // A fault the device function planned for this answer.
    TransferFault planned;
    if (m_bulkIn.TakeFault(&planned)) {
        // Faults from the test and from the function combine, so an answer can be both held and
        // short.
        held = held || planned == TransferFault::Held;
        if (planned != TransferFault::ShortRead && planned != TransferFault::Held)
            return FaultStatus(planned, lock, timeoutMs);
        shortRead = shortRead || planned == TransferFault::ShortRead;
    }
    // Held only once an answer exists, so a test that sees Holding knows the reply is ready but
    // not taken. A reset during the hold may empty the queue; Take then gives 0 bytes.
    if (held) {
        const bool answered = Hold(lock);
        if (!m_attached)
            return USB_ERROR_NO_DEVICE;
        if (!answered)
            return USB_ERROR_TIMEOUT;
    }
    // The chunk limit applies before the halving: 512 asked with chunks of 100 gives 50 when
    // short. A short read also drops the rest of its segment, while a chunked one leaves it for
    // the next read.
    size_t want = length;
    if (m_chunkSize > 0)
        want = std::min(want, m_chunkSize);
    if (shortRead)
        want /= 2;
    *done = m_bulkIn.Take(buffer, want, shortRead);
    lock.unlock();
    m_pacer.Transfer(*done, requested);
    return USB_OK;
}

bool SimDevice::BulkInReady() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_bulkIn.Empty() || m_zeroLengthReads > 0 || !m_attached;
}

bool SimDevice::TakeInterruptEvent(InterruptEvent* event)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_attached) {
        *event = {USB_ERROR_NO_DEVICE, {}};
        return true;
    }
    if (m_interruptEvents.empty())
        return false;
    *event = std::move(m_interruptEvents.front());
    m_interruptEvents.pop_front();
    m_counters.interruptCompletions++;
    return true;
}

int SimDevice::SetActiveConfiguration(int value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Value 0, the unconfigured state, is accepted without being listed in the descriptors.
    bool known = value == 0;
    for (const UsbConfiguration& configuration : m_descriptor.configurations)
        known = known || configuration.value == value;
    if (!known)
        return USB_ERROR_NOT_FOUND;
    // A claim by whichever handle blocks the change, even to the value already active.
    if (m_claimOwner)
        return USB_ERROR_BUSY;
    m_descriptor.activeConfiguration = value;
    m_counters.setConfigurations++;
    return USB_OK;
}

int SimDevice::Claim(const void* owner, int number)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const UsbConfiguration* active = nullptr;
    for (const UsbConfiguration& configuration : m_descriptor.configurations)
        if (configuration.value == m_descriptor.activeConfiguration)
            active = &configuration;
    if (!active || number < 0 || number >= active->interfaceCount)
        return USB_ERROR_NOT_FOUND;
    // One owner holds the whole device, whichever interface it names. The same owner may claim
    // again, which counts as another claim.
    if (m_claimOwner && m_claimOwner != owner)
        return USB_ERROR_BUSY;
    m_claimOwner = owner;
    m_counters.claims++;
    return USB_OK;
}

int SimDevice::Release(const void* owner, int number)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_claimOwner != owner || number != 0)
        return USB_ERROR_NOT_FOUND;
    m_claimOwner = nullptr;
    m_counters.releases++;
    return USB_OK;
}

// Not counted as a release, so the counters still show that the handle closed without releasing. A
// claim of another owner is left alone.
void SimDevice::DropClaim(const void* owner)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_claimOwner == owner)
        m_claimOwner = nullptr;
}

bool SimDevice::ClaimedBy(const void* owner) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Without the null test, a null owner would seem to hold an unclaimed device.
    return owner && m_claimOwner == owner;
}

void SimDevice::ResetFunction()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_counters.resets++;
    // Unread answers go before the function is told. Planned faults, interrupt events, recorded
    // bytes and the claim survive a reset.
    m_bulkIn.Clear();
    if (m_function)
        m_function->OnReset();
}

// Takes a pointer to a member, such as &DeviceCounters::opens, so one locked method serves the int
// counters; a negative delta lowers one.
void SimDevice::Count(int DeviceCounters::*counter, int delta)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_counters.*counter += delta;
}

void SimDevice::PendingReadStarted()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_counters.interruptSubmits++;
    m_counters.pendingInterruptReads++;
    // The peak is updated at each start: with two pending a third makes both 3, and when one ends
    // the peak stays 3.
    m_counters.maxPendingInterruptReads =
        std::max(m_counters.maxPendingInterruptReads, m_counters.pendingInterruptReads);
}

// Must be called once for each PendingReadStarted, or the pending count drifts.
void SimDevice::PendingReadEnded()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_counters.pendingInterruptReads--;
}

}  // namespace qmsim
