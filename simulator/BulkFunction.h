// The device side of the bulk pipes: what a simulated device does with the
// bytes the host writes, and how it queues its answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

namespace qmsim {

// What goes wrong on a chosen bulk transfer.
enum class TransferFault {
    Error,       // USB_ERROR_IO, nothing moved
    ShortRead,   // a read gets half of what it asked for; the rest of that answer is lost
    Stall,       // USB_ERROR_PIPE
    Disconnect,  // the device goes away: USB_ERROR_NO_DEVICE from now on
    Timeout,     // no answer: waits the transfer's timeout, then USB_ERROR_TIMEOUT
    ShortWrite,  // a write succeeds having moved only its first bytes (see SimDevice::FailTransfer)
    Held,        // the answer comes once the test lets it go (see SimDevice::WaitUntilHolding)
};

// Answers waiting on the bulk-in pipe. Each segment is one transfer of the
// device (a data phase, a status byte): a read never runs past the end of a
// segment, as a short packet ends a USB transfer.
class BulkInQueue {
public:
    // Writes `length` bytes of an answer from byte `offset` on.
    using Producer = std::function<void(uint8_t* out, size_t offset, size_t length)>;

    void Push(std::vector<uint8_t> segment)
    {
        if (segment.empty())
            return;
        const size_t size = segment.size();
        m_segments.push_back({std::move(segment), size, nullptr, false, TransferFault::Error});
    }
    // An answer of `size` bytes that `produce` writes when the host takes
    // it, straight into the host's buffer (a device streams its data).
    void PushProduced(size_t size, Producer produce)
    {
        if (size > 0)
            m_segments.push_back({{}, size, std::move(produce), false, TransferFault::Error});
    }
    // The transfer that would take the next answer fails with `fault`
    // instead (a short read takes half of that answer).
    void PushFault(TransferFault fault) { m_segments.push_back({{}, 0, nullptr, true, fault}); }
    // Takes a fault waiting in front of the answers.
    bool TakeFault(TransferFault* fault)
    {
        if (m_segments.empty() || !m_segments.front().faulty)
            return false;
        *fault = m_segments.front().fault;
        m_segments.pop_front();
        return true;
    }
    void Clear()
    {
        m_segments.clear();
        m_offset = 0;  // a half-read answer must not shorten the next one
    }
    bool Empty() const { return m_segments.empty(); }

    // Takes up to `length` bytes of the first segment; `dropRest` discards
    // what is left of that segment (a short answer).
    size_t Take(uint8_t* buffer, size_t length, bool dropRest);

    size_t SegmentCount() const { return m_segments.size(); }

private:
    struct Segment {
        std::vector<uint8_t> bytes;  // the answer, unless `produce` writes it
        size_t size;
        Producer produce;
        bool faulty;  // a fault marker, no bytes
        TransferFault fault;
    };
    std::deque<Segment> m_segments;
    size_t m_offset = 0;  // bytes of the first segment already taken
};

// A device function on the bulk pipes (the SCSI-style command set, later the
// tagged protocol). Called with the device's lock held, one call at a time.
class BulkFunction {
public:
    virtual ~BulkFunction() = default;
    // Bytes the host wrote to the bulk-out pipe.
    virtual void OnBulkOut(const uint8_t* data, size_t length, BulkInQueue& in) = 0;
    // The host reset the device: forget half-received commands.
    virtual void OnReset() {}
};

}  // namespace qmsim
