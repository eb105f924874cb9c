// Tag streams: the driver's reader and writer held against streams that the
// simulated scanner's own builder makes, over a table of record types and
// widths; truncated, oversized and short records; and random bytes. Every
// stream lies in a heap block of exactly its size, so AddressSanitizer fails
// a test that reads or writes one byte past it.
#include "Utilities.h"

#include "TagStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

using namespace qmsim;

namespace {

// A stream in a heap block of exactly its size.
class Stream {
public:
    explicit Stream(const std::vector<uint8_t>& bytes) : m_size(bytes.size()), m_bytes(new uint8_t[bytes.size()])
    {
        if (!bytes.empty())
            memcpy(m_bytes.get(), bytes.data(), bytes.size());
    }
    explicit Stream(const std::vector<TagRecord>& records) : Stream(BuildTagStream(records)) {}

    uint8_t* Data() { return m_bytes.get(); }
    uint64_t Size() const { return m_size; }
    QMMFP_TAGHEADER* Find(uint32_t tag) { return GetMFPTagHeader(m_bytes.get(), m_size, tag); }
    // The record's data as the builder laid it out, read back from the stream.
    uint64_t Bytes(const QMMFP_TAGHEADER* record, size_t offset, int width)
    {
        return GetLittleEndian(MFPTagData(record) + offset, width);
    }

private:
    size_t m_size;
    std::unique_ptr<uint8_t[]> m_bytes;
};

struct ScalarCase {
    uint32_t type;
    uint64_t stored;    // the value the record holds
    uint64_t expected;  // what GetMFPTagValue reads
};

TEST(TagStreamTest, ScalarsReadAndWriteInTheirOwnWidth)
{
    const ScalarCase cases[] = {
        {2, 0xAB, 0xAB},
        {3, 0xBEEF, 0xBEEF},
        {4, 0xDEADBEEF, 0xDEADBEEF},
        {5, 0x0123456789ABCDEFull, 0x0123456789ABCDEFull},
        {6, 0xFF, 0xFF},                                  // zero-extended
        {7, 0xFFFF, 65535},                               // zero-extended
        {8, 0xFFFFFFFF, 0xFFFFFFFFFFFFFFFFull},           // the one sign-extended type
        {8, 0x7FFFFFFF, 0x7FFFFFFF},
        {9, 0xFEDCBA9876543210ull, 0xFEDCBA9876543210ull},
    };
    for (const ScalarCase& c : cases) {
        SCOPED_TRACE(c.type);
        // A neighbour after the record shows that a write stays inside it.
        Stream stream({TagScalar(7, c.type, c.stored), TagScalar(8, 4, 0x11111111)});
        QMMFP_TAGHEADER* record = stream.Find(7);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(GetMFPTagValue(record), c.expected);

        const int width = static_cast<int>(TagTypeWidth(c.type));
        PutMFPTagValue(record, 0xA5A5A5A5A5A5A5A5ull);
        EXPECT_EQ(stream.Bytes(record, 0, width), 0xA5A5A5A5A5A5A5A5ull >> (64 - 8 * width));
        EXPECT_EQ(GetMFPTagValue(stream.Find(8)), 0x11111111u);
    }
}

TEST(TagStreamTest, TextRationalAndRealRecordsAreNotScalars)
{
    for (uint32_t type : {1u, 10u, 11u, 12u, 0u, 13u, 104u, 304u}) {
        SCOPED_TRACE(type);
        Stream stream({TagBytes(3, type, std::vector<uint8_t>(8, 0x5A))});
        QMMFP_TAGHEADER* record = stream.Find(3);
        EXPECT_EQ(GetMFPTagValue(record), 0u);
        PutMFPTagValue(record, 0);
        EXPECT_EQ(stream.Bytes(record, 0, 8), 0x5A5A5A5A5A5A5A5Aull);
    }
    EXPECT_EQ(GetMFPTagValue(nullptr), 0u);
    PutMFPTagValue(nullptr, 1);
}

struct ArrayCase {
    uint32_t type;
    std::vector<uint64_t> values;
};

TEST(TagStreamTest, ArraysAreWalkedElementByElementAndWrittenInPlace)
{
    const ArrayCase cases[] = {
        {102, {1, 2, 255}},
        {103, {150, 300, 600}},
        {104, {0xFFFFFFFF, 7}},
        {105, {0x8000000000000001ull}},
        {106, {0x80, 0x7F}},
        {107, {0xFFFF, 0}},
        {108, {0xFFFFFFFF}},  // zero-extended, unlike a type-8 scalar
        {109, {1, 2, 3, 4}},
    };
    for (const ArrayCase& c : cases) {
        SCOPED_TRACE(c.type);
        Stream stream({TagArray(9, c.type, c.values), TagScalar(10, 2, 0x33)});
        QMMFP_TAGHEADER* record = stream.Find(9);
        ASSERT_NE(record, nullptr);
        std::vector<uint64_t> read;
        uint64_t value = 0;
        for (int index = 0; GetMFPArrayValueToQWORD(MFPTagData(record), c.type, index, record->dwDataSize, &value);
             ++index)
            read.push_back(value);
        EXPECT_EQ(read, c.values);
        EXPECT_EQ(value, c.values.back());  // the last element read stays in *out

        const int last = static_cast<int>(c.values.size()) - 1;
        EXPECT_EQ(PutMFPArrayValue(record, last, record->dwDataSize, 0x42), 1);
        ASSERT_TRUE(GetMFPArrayValueToQWORD(MFPTagData(record), c.type, last, record->dwDataSize, &value));
        EXPECT_EQ(value, 0x42u);
        EXPECT_EQ(PutMFPArrayValue(record, last + 1, record->dwDataSize, 0x42), 0);
        EXPECT_EQ(PutMFPArrayValue(record, -1, record->dwDataSize, 0x42), 0);
        EXPECT_EQ(GetMFPTagValue(stream.Find(10)), 0x33u);
    }
}

TEST(TagStreamTest, ArraysOfRealsAndRationals)
{
    // Single-precision elements fill only the low half of *out.
    Stream floats({TagArray(1, 111, {0x3F800000, 0x40000000})});
    QMMFP_TAGHEADER* record = floats.Find(1);
    uint64_t value = ~0ull;
    ASSERT_TRUE(GetMFPArrayValueToQWORD(MFPTagData(record), 111, 1, record->dwDataSize, &value));
    EXPECT_EQ(value, 0xFFFFFFFF40000000ull);
    EXPECT_FALSE(GetMFPArrayValueToQWORD(MFPTagData(record), 111, 2, record->dwDataSize, &value));

    double half = 0.5;
    uint64_t halfBits = 0;
    memcpy(&halfBits, &half, sizeof halfBits);
    Stream doubles({TagArray(1, 112, {halfBits})});
    record = doubles.Find(1);
    ASSERT_TRUE(GetMFPArrayValueToQWORD(MFPTagData(record), 112, 0, record->dwDataSize, &value));
    EXPECT_EQ(value, halfBits);
    // Writing an element of a real or rational array changes nothing and succeeds.
    EXPECT_EQ(PutMFPArrayValue(record, 0, record->dwDataSize, 7), 1);
    EXPECT_EQ(doubles.Bytes(record, 0, 8), halfBits);

    // A rational element is present without a value.
    Stream rationals({TagArray(1, 110, {0x0000000200000001ull})});
    record = rationals.Find(1);
    value = 99;
    EXPECT_TRUE(GetMFPArrayValueToQWORD(MFPTagData(record), 110, 0, record->dwDataSize, &value));
    EXPECT_EQ(value, 99u);
    EXPECT_FALSE(GetMFPArrayValueToQWORD(MFPTagData(record), 110, 1, record->dwDataSize, &value));
    EXPECT_EQ(PutMFPArrayValue(record, 0, record->dwDataSize, 7), 1);

    // Scalars and ranges are not arrays.
    EXPECT_FALSE(GetMFPArrayValueToQWORD(MFPTagData(record), 4, 0, record->dwDataSize, &value));
    EXPECT_FALSE(GetMFPArrayValueToQWORD(MFPTagData(record), 304, 0, record->dwDataSize, &value));
}

TEST(TagStreamTest, ASixByteArrayOfWordsHasThreeElements)
{
    Stream stream({TagArray(1, 103, {10, 20, 30})});
    QMMFP_TAGHEADER* record = stream.Find(1);
    ASSERT_EQ(uint32_t{record->dwDataSize}, 6u);
    uint64_t value = 0;
    for (int index : {0, 1, 2})
        EXPECT_TRUE(GetMFPArrayValueToQWORD(MFPTagData(record), 103, index, 6, &value)) << index;
    for (int index : {3, -1}) {
        value = 77;
        EXPECT_FALSE(GetMFPArrayValueToQWORD(MFPTagData(record), 103, index, 6, &value)) << index;
        EXPECT_EQ(value, 77u);
    }
}

struct RangeCase {
    uint32_t type;
    uint64_t minimum, maximum, step;
};

TEST(TagStreamTest, TheMaximumOfARangeIsItsSecondValueInItsOwnWidth)
{
    const RangeCase cases[] = {
        {302, 1, 200, 1},
        {303, 100, 600, 1},
        {304, 75, 0x12345678, 25},
        {305, 0, 0x0123456789ABCDEFull, 1},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.type);
        Stream stream({TagRange(5, c.type, c.minimum, c.maximum, c.step)});
        QMMFP_TAGHEADER* record = stream.Find(5);
        const uint32_t width = TagTypeWidth(c.type);
        uint8_t out[9];
        memset(out, 0xEE, sizeof out);
        ASSERT_EQ(GetMFPRangeMaxValue(MFPTagData(record), c.type, record->dwDataSize, out), 1);
        EXPECT_EQ(GetLittleEndian(out, static_cast<int>(width)), c.maximum);
        EXPECT_EQ(out[width], 0xEE);  // exactly the range's width is written
    }
    uint64_t out = 5;
    Stream array({TagArray(5, 103, {1, 2, 3})});
    EXPECT_EQ(GetMFPRangeMaxValue(MFPTagData(array.Find(5)), 103, 6, &out), 0);
    EXPECT_EQ(out, 5u);
}

// ---- Finding records ----

TEST(TagStreamTest, FindingRecordsWalksExactlyTheStream)
{
    Stream empty(std::vector<uint8_t>{});
    EXPECT_EQ(empty.Find(1), nullptr);
    EXPECT_EQ(GetMFPTagHeader(nullptr, 100, 1), nullptr);

    Stream stream({TagText(1, "PAGEMOOR"), TagScalar(2, 3, 600), TagScalar(1, 2, 9), TagText(0x10001, "SN")});
    QMMFP_TAGHEADER* first = stream.Find(1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(uint32_t{first->dwDataType}, 1u);  // the first of two records with tag 1
    QMMFP_TAGHEADER* last = stream.Find(0x10001);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(MFPTagData(last) + last->dwDataSize, stream.Data() + stream.Size());
    EXPECT_EQ(stream.Find(0x10002), nullptr);
    Stream high({TagScalar(0x10001, 2, 1)});
    EXPECT_EQ(high.Find(1), nullptr);  // all 32 bits of the tag count

    // The walker hands out the same records in order.
    MFPTagWalker walker(stream.Data(), stream.Size());
    std::vector<uint32_t> tags;
    while (QMMFP_TAGHEADER* record = walker.Next())
        tags.push_back(uint32_t{record->dwTagIndex});
    EXPECT_EQ(tags, (std::vector<uint32_t>{1, 2, 1, 0x10001}));
    EXPECT_EQ(walker.Offset(), stream.Size());
}

struct MalformedCase {
    const char* name;
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> found;  // tags the walk hands out (never the broken record 2)
};

TEST(TagStreamTest, TruncatedAndOversizedRecordsEndTheWalk)
{
    std::vector<uint8_t> good = BuildTagStream({TagScalar(1, 4, 5)});  // 16 bytes
    auto with = [&good](std::vector<TagRecord> more) {
        std::vector<uint8_t> bytes = good;
        std::vector<uint8_t> tail = BuildTagStream(more);
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        return bytes;
    };
    TagRecord oversized = TagScalar(2, 4, 7);
    oversized.declaredSize = 5;  // one byte more than it carries
    TagRecord wrapping = TagScalar(2, 4, 7);
    wrapping.declaredSize = 0xFFFFFFF8;  // 12 + size wraps to 4 in 32 bits
    std::vector<uint8_t> shortHeader = good;
    shortHeader.insert(shortHeader.end(), {2, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0});  // 11 bytes

    const MalformedCase cases[] = {
        {"well formed", good, {1}},
        {"header cut short", shortHeader, {1}},
        {"data reaching past the end", with({TagScalar(3, 4, 1), oversized}), {1, 3}},
        {"size that wraps in 32 bits", with({wrapping, TagScalar(3, 4, 1)}), {1}},
        {"header alone", std::vector<uint8_t>(good.begin(), good.begin() + 12), {}},
    };
    for (const MalformedCase& c : cases) {
        SCOPED_TRACE(c.name);
        Stream stream(c.bytes);
        MFPTagWalker walker(stream.Data(), stream.Size());
        std::vector<uint32_t> tags;
        while (QMMFP_TAGHEADER* record = walker.Next())
            tags.push_back(uint32_t{record->dwTagIndex});
        EXPECT_EQ(tags, c.found);
        EXPECT_EQ(stream.Find(2), nullptr);  // the broken record, and all after it
    }
}

struct ShortDataCase {
    uint32_t type;
    uint32_t carried;  // data bytes of a record at the stream's end
};

TEST(TagStreamTest, DataShorterThanItsTypeReadsZeroAndTakesNothing)
{
    const ShortDataCase cases[] = {{5, 1}, {5, 0}, {9, 7}, {4, 3}, {8, 2}, {3, 1}, {7, 0}, {2, 0}};
    for (const ShortDataCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << "/" << c.carried);
        Stream stream({TagBytes(1, c.type, std::vector<uint8_t>(c.carried, 0x7E))});
        QMMFP_TAGHEADER* record = stream.Find(1);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(GetMFPTagValue(record), 0u);
        PutMFPTagValue(record, 0);  // must not write past the stream
        for (uint32_t i = 0; i < c.carried; ++i)
            EXPECT_EQ(MFPTagData(record)[i], 0x7E);
    }

    // An array whose data is not a whole number of elements: the partial
    // element is not there, for reading or writing.
    Stream stream({TagBytes(1, 104, {1, 0, 0, 0, 2})});
    QMMFP_TAGHEADER* record = stream.Find(1);
    uint64_t value = 0;
    EXPECT_TRUE(GetMFPArrayValueToQWORD(MFPTagData(record), 104, 0, record->dwDataSize, &value));
    EXPECT_FALSE(GetMFPArrayValueToQWORD(MFPTagData(record), 104, 1, record->dwDataSize, &value));
    EXPECT_EQ(PutMFPArrayValue(record, 1, record->dwDataSize, 9), 0);
    // A bound larger than the record does not let a write out of it.
    EXPECT_EQ(PutMFPArrayValue(record, 1, 1000, 9), 0);

    // A range too short for its minimum and maximum.
    Stream range({TagBytes(1, 304, {1, 0, 0, 0, 2, 0, 0})});
    record = range.Find(1);
    uint32_t maximum = 3;
    EXPECT_EQ(GetMFPRangeMaxValue(MFPTagData(record), 304, record->dwDataSize, &maximum), 0);
    EXPECT_EQ(maximum, 3u);
}

// Random bytes through every function: nothing may reach past the stream.
TEST(TagStreamTest, RandomStreamsStayInsideTheirBuffers)
{
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> length(0, 96);
    const uint32_t types[] = {2, 5, 8, 9, 103, 108, 110, 111, 112, 303, 305};
    for (int round = 0; round < 10000; ++round) {
        std::vector<uint8_t> bytes(length(random));
        for (uint8_t& b : bytes)
            b = static_cast<uint8_t>(byte(random));
        // Small sizes and types make records that often fit.
        for (size_t at = 4; at + 8 < bytes.size(); at += 12) {
            bytes[at] = static_cast<uint8_t>(bytes[at] % 16);
            bytes[at + 1] = bytes[at + 2] = bytes[at + 3] = 0;
            PutLittleEndian(&bytes[at + 4], types[bytes[at + 4] % (sizeof types / sizeof types[0])], 4);
        }
        Stream stream(bytes);
        MFPTagWalker walker(stream.Data(), stream.Size());
        while (QMMFP_TAGHEADER* record = walker.Next()) {
            uint64_t value = GetMFPTagValue(record);
            PutMFPTagValue(record, value);
            for (int index = 0; GetMFPArrayValueToQWORD(MFPTagData(record), record->dwDataType, index,
                                                        record->dwDataSize, &value);
                 ++index)
                PutMFPArrayValue(record, index, record->dwDataSize, value);
            GetMFPRangeMaxValue(MFPTagData(record), record->dwDataType, record->dwDataSize, &value);
            EXPECT_LE(GetMFPTagHeader(stream.Data(), stream.Size(), record->dwTagIndex), record);
        }
        EXPECT_LE(walker.Offset(), stream.Size());
    }
}

}  // namespace
