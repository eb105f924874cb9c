// Tag streams: the self-describing records in which the multi-function
// scanners of the tagged protocol describe themselves and keep their NVRAM.
//
// A record is a 12-byte little-endian header (tag number, data size, data
// type) followed by its data; a stream is records back to back, of a known
// total byte count. Everything here reads and writes only inside the buffer it
// is given and keeps no state:
//   - GetMFPTagHeader and MFPTagWalker find records; a record whose header or
//     data would reach past the stream's end ends every walk.
//   - GetMFPTagValue / PutMFPTagValue read and write a scalar record; a record
//     whose data is shorter than its type's width reads 0 and takes nothing.
//   - GetMFPArrayValueToQWORD / PutMFPArrayValue read and write one element of
//     an array; an element must lie wholly inside the data.
//   - GetMFPRangeMaxValue reads the maximum of a range record whose data holds
//     the whole range.
// Values are little-endian on the device and on this host; nothing is swapped.
#pragma once

#include <cstddef>
#include <cstdint>

// Records lie at any byte offset: read a field by value, never bind a
// reference to it.
#pragma pack(push, 1)
struct QMMFP_TAGHEADER {
    uint32_t dwTagIndex;  // tag number
    uint32_t dwDataSize;  // data bytes after the header
    uint32_t dwDataType;  // one of the MFP_TYPE_ codes
};
#pragma pack(pop)
static_assert(sizeof(QMMFP_TAGHEADER) == 12, "tag header size");
static_assert(alignof(QMMFP_TAGHEADER) == 1, "tag records lie at any byte offset");

// Data-type codes of tag records.
constexpr uint32_t MFP_TYPE_TEXT = 1;     // characters, not necessarily ended by a zero
constexpr uint32_t MFP_TYPE_UINT8 = 2;    // 2 to 5: unsigned scalars of 1, 2, 4, 8 bytes
constexpr uint32_t MFP_TYPE_UINT16 = 3;
constexpr uint32_t MFP_TYPE_UINT32 = 4;
constexpr uint32_t MFP_TYPE_UINT64 = 5;
constexpr uint32_t MFP_TYPE_INT8 = 6;     // 6 to 9: scalars of 1, 2, 4, 8 bytes; only 8 is sign-extended
constexpr uint32_t MFP_TYPE_INT16 = 7;
constexpr uint32_t MFP_TYPE_INT32 = 8;
constexpr uint32_t MFP_TYPE_INT64 = 9;
constexpr uint32_t MFP_TYPE_RATIONAL = 10;  // 32-bit numerator, then 32-bit denominator
constexpr uint32_t MFP_TYPE_FLOAT = 11;
constexpr uint32_t MFP_TYPE_DOUBLE = 12;
constexpr uint32_t MFP_TYPE_ARRAY = 100;  // + a scalar code 2 to 12: an array of that type (102 to 112)
constexpr uint32_t MFP_TYPE_RANGE = 300;  // + 2 to 5: minimum, maximum, step of that width (302 to 305)

// Bytes of one value or element of `dataType`: 1, 2, 4 or 8 for scalars,
// arrays and ranges; 0 for text and unknown codes.
uint32_t MFPDataTypeWidth(uint32_t dataType);
bool IsMFPArrayType(uint32_t dataType);
bool IsMFPRangeType(uint32_t dataType);

// The record's data (the byte after its header).
inline uint8_t* MFPTagData(QMMFP_TAGHEADER* record)
{
    return reinterpret_cast<uint8_t*>(record) + sizeof(QMMFP_TAGHEADER);
}
inline const uint8_t* MFPTagData(const QMMFP_TAGHEADER* record)
{
    return reinterpret_cast<const uint8_t*>(record) + sizeof(QMMFP_TAGHEADER);
}

// The first record of the `size`-byte stream with this tag number, or null
// (also for a null stream, and after a record that reaches past the end).
QMMFP_TAGHEADER* GetMFPTagHeader(void* stream, uint64_t size, uint32_t tagIndex);

// The record's scalar value widened to 64 bits (type 8 sign-extended), or 0
// for a null record, a non-scalar type or data shorter than the type's width.
uint64_t GetMFPTagValue(const QMMFP_TAGHEADER* record);
// Stores `value` in the record's own width; nothing for a null record, a
// non-scalar type or data shorter than the width.
void PutMFPTagValue(QMMFP_TAGHEADER* record, uint64_t value);

// Element `index` of an array of `dataType` whose `dataSize` data bytes start
// at `data`: true with the element in `*out` (type 111 fills only the low 32
// bits; type 110 writes nothing), false for another type or an element not
// wholly inside the data (`*out` unchanged).
bool GetMFPArrayValueToQWORD(const void* data, uint32_t dataType, int index, uint64_t dataSize, uint64_t* out);
// Stores `value` as element `index` of the array in `record`; `dataSize` is
// the byte bound the caller allows (normally the record's dwDataSize; the
// record's own size bounds it as well). 1 on success, 0 for an element outside
// the bound; types 110 to 112 and non-arrays take nothing and give 1.
int PutMFPArrayValue(QMMFP_TAGHEADER* record, int index, uint64_t dataSize, uint64_t value);

// Copies the maximum (the second value) of a range of `dataType` whose
// `dataSize` data bytes start at `data` into `*out`, in the range's own width
// (1, 2, 4 or 8 bytes written). 1, or 0 for a type that is not a range or
// data too short to hold minimum and maximum (nothing written).
int GetMFPRangeMaxValue(const void* data, uint32_t dataType, uint64_t dataSize, void* out);

// Walks a stream record by record; a record whose header or data would
// reach past the end ends the walk, so every record handed out lies wholly
// inside the stream.
class MFPTagWalker {
public:
    MFPTagWalker(void* stream, uint64_t size);
    // The next whole record, or null at the end.
    QMMFP_TAGHEADER* Next();
    // Where the next record starts: the end of the last one handed out.
    uint64_t Offset() const { return m_offset; }

private:
    uint8_t* m_stream;
    uint64_t m_size;
    uint64_t m_offset = 0;
};

// Little-endian values at any byte offset (the tagged protocol's order).
uint16_t GetLE16(const uint8_t* at);
uint32_t GetLE32(const uint8_t* at);
uint64_t GetLE64(const uint8_t* at);
void PutLE16(uint8_t* at, uint16_t value);
void PutLE32(uint8_t* at, uint32_t value);
void PutLE64(uint8_t* at, uint64_t value);
