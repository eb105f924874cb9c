/*
 * Reads and edits tagged records in place in a caller's buffer. Type codes decide everything:
 * array and range codes are reduced to a scalar code, whose width then sets the bounds checks and
 * the number of bytes moved. The walker finds whole records, the value functions work on one
 * record or its data, and the byte-order helpers at the end do the integer access one byte at a
 * time, so data may start at any address.
 */
#include "Utilities.h"

#include <cstring>

namespace {

constexpr uint64_t kHeaderSize = sizeof(QMMFP_TAGHEADER);

// Width of the scalar codes 2 to 12.
uint32_t ScalarWidth(uint32_t code)
{
    switch (code) {
    case MFP_TYPE_UINT8:
    case MFP_TYPE_INT8:
        return 1;
    case MFP_TYPE_UINT16:
    case MFP_TYPE_INT16:
        return 2;
    case MFP_TYPE_UINT32:
    case MFP_TYPE_INT32:
    case MFP_TYPE_FLOAT:
        return 4;
    case MFP_TYPE_UINT64:
    case MFP_TYPE_INT64:
    case MFP_TYPE_RATIONAL:
    case MFP_TYPE_DOUBLE:
        return 8;
    default:
        return 0;
    }
}

// Integer codes (2 to 9) whose values the scalar and array functions move.
bool IsIntegerCode(uint32_t code)
{
    // Relies on codes 2 to 9 being contiguous; rational, float and double lie above them and are
    // left out.
    return code >= MFP_TYPE_UINT8 && code <= MFP_TYPE_INT64;
}

uint64_t ReadUnsigned(const uint8_t* at, uint32_t width)
{
    switch (width) {
    case 1:
        return at[0];
    case 2:
        return GetLE16(at);
    case 4:
        return GetLE32(at);
    default:
        return GetLE64(at);
    }
}

// High bits that do not fit are dropped without notice: 0x1234 written with width 1 stores 0x34.
void WriteUnsigned(uint8_t* at, uint32_t width, uint64_t value)
{
    switch (width) {
    case 1:
        at[0] = static_cast<uint8_t>(value);
        break;
    case 2:
        PutLE16(at, static_cast<uint16_t>(value));
        break;
    case 4:
        PutLE32(at, static_cast<uint32_t>(value));
        break;
    default:
        PutLE64(at, value);
        break;
    }
}

// Byte offset of element `index` when the element lies wholly inside
// `dataSize` bytes; a negative index never does.
bool ElementOffset(int index, uint32_t width, uint64_t dataSize, uint64_t* offset)
{
    if (index < 0 || width == 0)
        return false;
    *offset = static_cast<uint64_t>(index) * width;
    // The first test keeps the subtraction from wrapping. With width 4 and 11 data bytes, index 2
    // gives offset 8, leaving 3 bytes, so it is refused; 12 bytes would admit it.
    return *offset <= dataSize && width <= dataSize - *offset;
}

}  // namespace

uint32_t MFPDataTypeWidth(uint32_t dataType)
{
    // Code 104 becomes 4 here, a 32-bit element of 4 bytes. Text and unknown codes fall through to
    // width 0, which ElementOffset refuses.
    if (IsMFPArrayType(dataType))
        return ScalarWidth(dataType - MFP_TYPE_ARRAY);
    if (IsMFPRangeType(dataType))
        return ScalarWidth(dataType - MFP_TYPE_RANGE);
    return ScalarWidth(dataType);
}

bool IsMFPArrayType(uint32_t dataType)
{
    return dataType >= MFP_TYPE_ARRAY + MFP_TYPE_UINT8 && dataType <= MFP_TYPE_ARRAY + MFP_TYPE_DOUBLE;
}

bool IsMFPRangeType(uint32_t dataType)
{
    return dataType >= MFP_TYPE_RANGE + MFP_TYPE_UINT8 && dataType <= MFP_TYPE_RANGE + MFP_TYPE_UINT64;
}

// ---- Walking a stream ----

MFPTagWalker::MFPTagWalker(void* stream, uint64_t size)
    : m_stream(static_cast<uint8_t*>(stream)), m_size(stream ? size : 0)
{
}

QMMFP_TAGHEADER* MFPTagWalker::Next()
{
    // Cannot wrap: the offset only grows by lengths already checked against what remained, so it
    // never passes the size.
    const uint64_t remaining = m_size - m_offset;
    if (remaining < kHeaderSize)
        return nullptr;
    QMMFP_TAGHEADER* record = reinterpret_cast<QMMFP_TAGHEADER*>(m_stream + m_offset);
    // In 64 bits: a data size near 4 GiB must not wrap to a short record.
    const uint64_t length = kHeaderSize + uint64_t(record->dwDataSize);
    // The offset stays where it is, so later calls stop at the same record and return null again.
    if (length > remaining)
        return nullptr;  // a truncated record ends the stream
    m_offset += length;
    return record;
}

QMMFP_TAGHEADER* GetMFPTagHeader(void* stream, uint64_t size, uint32_t tagIndex)
{
    MFPTagWalker walker(stream, size);
    while (QMMFP_TAGHEADER* record = walker.Next())
        if (record->dwTagIndex == tagIndex)
            return record;
    return nullptr;
}

// ---- Scalars ----

uint64_t GetMFPTagValue(const QMMFP_TAGHEADER* record)
{
    if (!record || !IsIntegerCode(record->dwDataType))
        return 0;
    const uint32_t width = ScalarWidth(record->dwDataType);
    if (record->dwDataSize < width)
        return 0;
    const uint64_t value = ReadUnsigned(MFPTagData(record), width);
    // Only this type is sign-extended: a 32-bit -1 reads as 0xFFFFFFFFFFFFFFFF, but a 16-bit -1
    // reads as 0xFFFF. Callers must narrow the other signed types themselves.
    if (record->dwDataType == MFP_TYPE_INT32)
        return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(value)));
    return value;
}

void PutMFPTagValue(QMMFP_TAGHEADER* record, uint64_t value)
{
    if (!record || !IsIntegerCode(record->dwDataType))
        return;
    const uint32_t width = ScalarWidth(record->dwDataType);
    if (record->dwDataSize < width)
        return;
    WriteUnsigned(MFPTagData(record), width, value);
}

// ---- Array elements ----

bool GetMFPArrayValueToQWORD(const void* data, uint32_t dataType, int index, uint64_t dataSize, uint64_t* out)
{
    if (!data || !out || !IsMFPArrayType(dataType))
        return false;
    const uint32_t width = MFPDataTypeWidth(dataType);
    uint64_t offset = 0;
    if (!ElementOffset(index, width, dataSize, &offset))
        return false;
    const uint8_t* element = static_cast<const uint8_t*>(data) + offset;
    const uint32_t elementType = dataType - MFP_TYPE_ARRAY;
    if (IsIntegerCode(elementType)) {
        *out = ReadUnsigned(element, width);
    } else if (elementType == MFP_TYPE_FLOAT) {
        // The value's bits go into the low half; the high half stays.
        *out = (*out & 0xFFFFFFFF00000000ull) | GetLE32(element);
    } else if (elementType == MFP_TYPE_DOUBLE) {
        // Copies the bit pattern, not a converted number; memcpy also copes with an unaligned
        // element.
        memcpy(out, element, sizeof *out);
    }
    // A rational element counts as present without a value.
    return true;
}

int PutMFPArrayValue(QMMFP_TAGHEADER* record, int index, uint64_t dataSize, uint64_t value)
{
    if (!record)
        return 0;
    const uint32_t dataType = record->dwDataType;
    // The 1 returned here does not mean that anything was stored.
    if (!IsMFPArrayType(dataType) || !IsIntegerCode(dataType - MFP_TYPE_ARRAY))
        return 1;
    const uint32_t width = MFPDataTypeWidth(dataType);
    // The smaller bound wins: a caller allowing 100 bytes on a record holding 8 still cannot write
    // past the 8.
    const uint64_t bound = dataSize < record->dwDataSize ? dataSize : record->dwDataSize;
    uint64_t offset = 0;
    if (!ElementOffset(index, width, bound, &offset))
        return 0;
    WriteUnsigned(MFPTagData(record) + offset, width, value);
    return 1;
}

// ---- Ranges ----

int GetMFPRangeMaxValue(const void* data, uint32_t dataType, uint64_t dataSize, void* out)
{
    if (!data || !out || !IsMFPRangeType(dataType))
        return 0;
    const uint32_t width = MFPDataTypeWidth(dataType);
    // Only minimum and maximum must be present; the step is not checked. Code 303 has width 2, so
    // 4 bytes are enough, and bytes 2 and 3 are copied.
    if (dataSize < 2ull * width)
        return 0;
    memcpy(out, static_cast<const uint8_t*>(data) + width, width);
    return 1;
}

// ---- Byte order ----

uint16_t GetLE16(const uint8_t* at)
{
    return static_cast<uint16_t>(at[0] | at[1] << 8);
}

uint32_t GetLE32(const uint8_t* at)
{
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

uint64_t GetLE64(const uint8_t* at)
{
    return uint64_t(GetLE32(at)) | uint64_t(GetLE32(at + 4)) << 32;
}

void PutLE16(uint8_t* at, uint16_t value)
{
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void PutLE32(uint8_t* at, uint32_t value)
{
    // Lowest byte first: 0x12345678 is stored as 78 56 34 12.
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

void PutLE64(uint8_t* at, uint64_t value)
{
    PutLE32(at, static_cast<uint32_t>(value));
    PutLE32(at + 4, static_cast<uint32_t>(value >> 32));
}
