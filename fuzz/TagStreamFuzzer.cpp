// libFuzzer target: arbitrary bytes as a device would send them, through the
// tag-stream reader and writer and through the emulated inquiry record.
//
// Input: a 16-bit little-endian length n, then n bytes of device-information
// stream, then the capability bytes (shorter inputs give what they hold).
// Each part lies in a heap block of exactly its size, so AddressSanitizer
// reports any access past the bytes the device sent.
#include "TaggedInquiry.h"
#include "Utilities.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

std::unique_ptr<uint8_t[]> Copy(const uint8_t* data, size_t size)
{
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size ? size : 1]);
    if (size)
        memcpy(copy.get(), data, size);
    return copy;
}

// Every function on every record the walk hands out.
void UseEveryRecord(uint8_t* stream, uint64_t size)
{
    MFPTagWalker walker(stream, size);
    while (QMMFP_TAGHEADER* record = walker.Next()) {
        const uint32_t tag = record->dwTagIndex;
        const uint32_t type = record->dwDataType;
        const uint32_t dataSize = record->dwDataSize;
        if (GetMFPTagHeader(stream, size, tag) > record)
            __builtin_trap();  // the first record of a tag comes first
        uint64_t value = GetMFPTagValue(record);
        PutMFPTagValue(record, value ^ 0x5A5A5A5A5A5A5A5Aull);
        for (int index = 0; GetMFPArrayValueToQWORD(MFPTagData(record), type, index, dataSize, &value); ++index)
            PutMFPArrayValue(record, index, dataSize, value + 1);
        PutMFPArrayValue(record, -1, dataSize, 0);
        PutMFPArrayValue(record, 0x7FFFFFFF, 0xFFFFFFFFFFFFFFFFull, 0);
        uint8_t maximum[8];
        GetMFPRangeMaxValue(MFPTagData(record), type, dataSize, maximum);
    }
    if (walker.Offset() > size)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    size_t informationSize = size >= 2 ? size_t(data[0] | data[1] << 8) : 0;
    const uint8_t* rest = data + (size >= 2 ? 2 : size);
    const size_t restSize = size >= 2 ? size - 2 : 0;
    if (informationSize > restSize)
        informationSize = restSize;
    const size_t capabilitySize = restSize - informationSize;

    std::unique_ptr<uint8_t[]> information = Copy(rest, informationSize);
    std::unique_ptr<uint8_t[]> capability = Copy(rest + informationSize, capabilitySize);

    uint8_t record[kEmulatedInquirySize] = {};
    SetEmulatedInquiryFixedContents(record);
    ApplyDeviceInformation(record, information.get(), informationSize);
    ApplyDeviceCapability(record, capability.get(), capabilitySize);

    UseEveryRecord(information.get(), informationSize);
    // The whole input as one stream, too.
    std::unique_ptr<uint8_t[]> whole = Copy(data, size);
    UseEveryRecord(whole.get(), size);
    return 0;
}
