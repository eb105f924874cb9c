/*
 * Builds tag streams: the Tag functions each make one record, and BuildTagStream lays records end
 * to end behind their headers. Numbers pass through Append, which writes them little-endian in the
 * width their type code gives.
 */
#include "TagStream.h"

namespace qmsim {

namespace {

uint32_t ScalarWidth(uint32_t type)
{
    switch (type) {
    case tagtype::kUint8:
    case tagtype::kInt8:
        return 1;
    case tagtype::kUint16:
    case tagtype::kInt16:
        return 2;
    case tagtype::kUint32:
    case tagtype::kInt32:
    case tagtype::kFloat:
        return 4;
    case tagtype::kUint64:
    case tagtype::kInt64:
    case tagtype::kRational:
    case tagtype::kDouble:
        return 8;
    default:
        return 0;
    }
}

// Keeps the low bytes of the value: 0x1FF in width 1 is stored as 0xFF. Width 0 adds nothing.
void Append(std::vector<uint8_t>& data, uint64_t value, uint32_t width)
{
    size_t at = data.size();
    data.resize(at + width);
    PutLittleEndian(data.data() + at, value, static_cast<int>(width));
}

}  // namespace

// Array and range codes are reduced to their scalar code: 108 is 100 + 8, four bytes; 303 is 300 +
// 3, two bytes. 306 and above give 0.
uint32_t TagTypeWidth(uint32_t type)
{
    if (type > tagtype::kRange)
        return type <= tagtype::kRange + tagtype::kUint64 ? ScalarWidth(type - tagtype::kRange) : 0;
    if (type > tagtype::kArray)
        return ScalarWidth(type - tagtype::kArray);
    return ScalarWidth(type);
}

TagRecord TagText(uint32_t tag, const std::string& text)
{
    return TagBytes(tag, tagtype::kText, std::vector<uint8_t>(text.begin(), text.end()));
}

TagRecord TagScalar(uint32_t tag, uint32_t type, uint64_t value)
{
    TagRecord record{tag, type, {}, std::nullopt};
    Append(record.data, value, TagTypeWidth(type));
    return record;
}

TagRecord TagArray(uint32_t tag, uint32_t type, const std::vector<uint64_t>& values)
{
    TagRecord record{tag, type, {}, std::nullopt};
    for (uint64_t value : values)
        Append(record.data, value, TagTypeWidth(type));
    return record;
}

TagRecord TagRange(uint32_t tag, uint32_t type, uint64_t minimum, uint64_t maximum, uint64_t step)
{
    return TagArray(tag, type, {minimum, maximum, step});
}

TagRecord TagBytes(uint32_t tag, uint32_t type, std::vector<uint8_t> data)
{
    return TagRecord{tag, type, std::move(data), std::nullopt};
}

std::vector<uint8_t> BuildTagStream(const std::vector<TagRecord>& records)
{
    std::vector<uint8_t> stream;
    for (const TagRecord& record : records) {
        // A declared size changes the header alone; the data still follow in full.
        const uint32_t size = record.declaredSize ? *record.declaredSize : static_cast<uint32_t>(record.data.size());
        Append(stream, record.tag, 4);
        Append(stream, size, 4);
        Append(stream, record.type, 4);
        stream.insert(stream.end(), record.data.begin(), record.data.end());
    }
    return stream;
}

// At most 8 bytes, since a shift by 64 is undefined.
void PutLittleEndian(uint8_t* at, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t GetLittleEndian(const uint8_t* at, int bytes)
{
    uint64_t value = 0;
    // Starts at the highest byte: 34 12 reads as 0x1234.
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | at[i];
    return value;
}

}  // namespace qmsim
