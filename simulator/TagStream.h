// Tag streams as the simulated tagged scanners send them: records of a tag
// number, a data type and little-endian data, each behind a 12-byte header
// (tag, data size, data type), laid back to back. Built here without the
// driver's reader, so that tests can hold one against the other.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qmsim {

// Data-type codes of tag records (as the device uses them).
namespace tagtype {
inline constexpr uint32_t kText = 1;
inline constexpr uint32_t kUint8 = 2, kUint16 = 3, kUint32 = 4, kUint64 = 5;
inline constexpr uint32_t kInt8 = 6, kInt16 = 7, kInt32 = 8, kInt64 = 9;
inline constexpr uint32_t kRational = 10, kFloat = 11, kDouble = 12;
inline constexpr uint32_t kArray = 100;  // + a scalar code
inline constexpr uint32_t kRange = 300;  // + 2 to 5
}  // namespace tagtype

// Bytes of one value of a scalar, array or range code (0 for text and unknown codes).
uint32_t TagTypeWidth(uint32_t type);

struct TagRecord {
    uint32_t tag = 0;
    uint32_t type = 0;
    std::vector<uint8_t> data;
    // The data size the header states when it is not the data's own (a
    // record that claims more or less than it carries).
    std::optional<uint32_t> declaredSize;
};

// A text record (type 1) of the text's bytes, without a terminating zero.
TagRecord TagText(uint32_t tag, const std::string& text);
// A scalar of `type` (2 to 9) holding `value` in the type's width.
TagRecord TagScalar(uint32_t tag, uint32_t type, uint64_t value);
// An array of `type` (102 to 109) of these values, each in the element width.
TagRecord TagArray(uint32_t tag, uint32_t type, const std::vector<uint64_t>& values);
// A range of `type` (302 to 305): minimum, maximum, step.
TagRecord TagRange(uint32_t tag, uint32_t type, uint64_t minimum, uint64_t maximum, uint64_t step);
// Any bytes under any type code.
TagRecord TagBytes(uint32_t tag, uint32_t type, std::vector<uint8_t> data);

std::vector<uint8_t> BuildTagStream(const std::vector<TagRecord>& records);

// Little-endian helpers of the tagged protocol.
void PutLittleEndian(uint8_t* at, uint64_t value, int bytes);
uint64_t GetLittleEndian(const uint8_t* at, int bytes);

}  // namespace qmsim
