// A streamed read of the tagged protocol: the command with parameter 1 and 8
// bytes brings the stream's byte count (64-bit), the same command with
// parameter 0 brings the stream. The count comes from the device and is
// bounded before anything is allocated.
#pragma once

#include "DriverGlobals.h"
#include "TaggedProtocol.h"
#include "Utilities.h"
#include "qmusbdrv.h"

#include <cstdint>
#include <new>
#include <vector>

enum class StreamOutcome {
    Read,             // the stream is in the vector (the bytes the device sent)
    Empty,            // the device reported a byte count of 0
    SizeQueryFailed,  // the count could not be read (gErrorCode as the exchange set it)
    NoMemory,         // the count is above the limit or cannot be allocated (152)
    ReadFailed,       // the stream could not be read (gErrorCode as the exchange set it)
};

// `exchange(block, data, length, &transferred)` runs one exchange and gives 1 or 0.
template <typename Exchange>
StreamOutcome ReadTaggedStream(Exchange exchange, uint16_t command, uint64_t limit, std::vector<uint8_t>* stream)
{
    stream->clear();
    unsigned char block[tagged::kCommandBlockSize];
    uint8_t count[tagged::kStreamSizeLength] = {};  // a short answer leaves zeros
    uint64_t transferred = 0;
    tagged::BuildCommandBlock(block, command, tagged::kQueryStreamSize, sizeof count);
    if (!exchange(block, count, sizeof count, &transferred))
        return StreamOutcome::SizeQueryFailed;
    const uint64_t size = GetLE64(count);
    if (size == 0)
        return StreamOutcome::Empty;
    if (size > limit) {
        gErrorCode = QM_ERR_NO_MEMORY;
        return StreamOutcome::NoMemory;
    }
    try {
        stream->assign(size, 0);
    } catch (const std::bad_alloc&) {
        gErrorCode = QM_ERR_NO_MEMORY;
        return StreamOutcome::NoMemory;
    }
    tagged::BuildCommandBlock(block, command, tagged::kQueryStreamData, size);
    if (!exchange(block, stream->data(), size, &transferred))
        return StreamOutcome::ReadFailed;
    // Records are walked only in what the device sent.
    stream->resize(transferred);
    return StreamOutcome::Read;
}
