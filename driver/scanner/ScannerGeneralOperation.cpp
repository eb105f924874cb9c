// The tagged properties of General_Operation: overscan and feeder limits and
// the internal name answered from the stored inquiry data, and the two JPEG
// quantisation tables the scanner object keeps. No device command is sent.
#include "ScannerObject.h"

#include "DebugUtil_Linux.h"
#include "InquiryFields.h"
#include "TaggedDataType.h"

#include <algorithm>
#include <cstring>

namespace {

// The luminance table of ITU-T T.81 Annex K (K.1), stored column by column.
const uint8_t LumaDefault[kQuantTableSize] = {
    16, 12, 14, 14, 18,  24,  49,  72,  //
    11, 12, 13, 17, 22,  35,  64,  92,  //
    10, 14, 16, 22, 37,  55,  78,  95,  //
    16, 19, 24, 29, 56,  64,  87,  98,  //
    24, 26, 40, 51, 68,  81,  103, 112, //
    40, 58, 57, 87, 109, 104, 121, 100, //
    51, 60, 69, 80, 103, 113, 120, 103, //
    61, 55, 56, 62, 77,  92,  101, 99,
};

// The chrominance table of ITU-T T.81 Annex K (K.2), row by row.
const uint8_t ChromaDefault[kQuantTableSize] = {
    17, 18, 24, 47, 99, 99, 99, 99, //
    18, 21, 26, 66, 99, 99, 99, 99, //
    24, 26, 56, 99, 99, 99, 99, 99, //
    47, 66, 99, 99, 99, 99, 99, 99, //
    99, 99, 99, 99, 99, 99, 99, 99, //
    99, 99, 99, 99, 99, 99, 99, 99, //
    99, 99, 99, 99, 99, 99, 99, 99, //
    99, 99, 99, 99, 99, 99, 99, 99,
};

}  // namespace

// Replaces both kept tables, including one a caller has sent through General_Operation. The copy
// lengths come from the members, so the constant arrays must be at least as long as these.
void CScanner::LoadDefaultQuantTables()
{
    memcpy(JPEGTables.Luma, LumaDefault, sizeof JPEGTables.Luma);
    memcpy(JPEGTables.Chroma, ChromaDefault, sizeof JPEGTables.Chroma);
}

namespace {

constexpr uint8_t kOperationRead = 1;
constexpr uint8_t kOperationSend = 2;

// Both tags lie in the range that General_Operation accepts for sending, so the two tables can be
// replaced as well as read.
constexpr uint16_t kTagLumaTable = 0x4001;
constexpr uint16_t kTagChromaTable = 0x4002;

// Serves the log lines only: the width of an element comes from TaggedElementSize, so a name
// missing here changes no answer.
const char* DataTypeName(uint32_t dataType)
{
    static const struct {
        uint32_t code;
        const char* name;
    } kNames[] = {{3, "QM_SHORT"},  {7, "QM_WORD"},     {11, "QM_SSHORT"},    {4, "QM_LONG"},
                  {8, "QM_DWORD"},  {12, "QM_SLONG"},   {14, "QM_FLOAT"},     {5, "QM_RATIONAL"},
                  {13, "QM_SRATIONAL"}, {15, "QM_DOUBLE"}};
    for (const auto& entry : kNames)
        if (entry.code == dataType)
            return entry.name;
    return "1 Byte type";
}

// How the driver answers a tag.
enum class Answer {
    Overscan,     // 16-bit inquiry limit with a default, when the ability allows overscan
    DeviceName,   // the inquiry product identification
    HardLength,   // 32-bit feeder hard limit
    Word,         // 16-bit inquiry field
    Byte,         // 8-bit inquiry field
    ZeroByte,
    ZeroDword,
    Silent,       // nothing, and no log line
    QuantTable,
    Other,
};

// One tag and where its answer comes from. The trailing members default to 0, so a row names only
// what its answer kind reads: Word and Byte need the offset alone, Overscan needs all of them.
struct TagRow {
    uint16_t tag;
    const char* name;
    Answer answer;
    size_t inquiryOffset = 0;
    uint16_t defaultValue = 0;     // an overscan limit of 0 in the inquiry
    size_t abilityByte = 0;        // the ability that allows overscan
    int abilityBit = 0;
};

// The attach and truncate tags of one edge read the same inquiry field, default and ability bit,
// so a change to one row of such a pair normally belongs in the other too.
const TagRow kTags[] = {
    {1, "TAG_OVERSCAN_MAX_HEAD_ATTACH", Answer::Overscan, inq::kMaximumTopAttachLength, 120, inq::kAbilityEx5, 2},
    {2, "TAG_OVERSCAN_MAX_HEAD_TRUNCATE", Answer::Overscan, inq::kMaximumTopAttachLength, 120, inq::kAbilityEx5, 2},
    {3, "TAG_OVERSCAN_MAX_TAIL_ATTACH", Answer::Overscan, inq::kMaximumBottomAttachLength, 120, inq::kAbilityEx5, 2},
    {4, "TAG_OVERSCAN_MAX_TAIL_TRUNCATE", Answer::Overscan, inq::kMaximumBottomAttachLength, 120, inq::kAbilityEx5,
     2},
    {5, "TAG_OVERSCAN_MAX_LEFT_ATTACH", Answer::Overscan, inq::kMaximumLeftAttachLength, 40, inq::kAbilityEx7, 4},
    {6, "TAG_OVERSCAN_MAX_LEFT_TRUNCATE", Answer::Overscan, inq::kMaximumLeftAttachLength, 40, inq::kAbilityEx7, 4},
    {7, "TAG_OVERSCAN_MAX_RIGHT_ATTACH", Answer::Overscan, inq::kMaximumRightAttachLength, 40, inq::kAbilityEx7, 4},
    {8, "TAG_OVERSCAN_MAX_RIGHT_TRUNCATE", Answer::Overscan, inq::kMaximumRightAttachLength, 40, inq::kAbilityEx7,
     4},
    {10, "TAG_DEVICE_INTERNEL_NAME", Answer::DeviceName},
    {11, "TAG_ADF_HARD_MAXIMUM_LENGTH", Answer::HardLength},
    {12, "TAG_MICR_STATUS", Answer::ZeroByte},
    {13, "TAG_ADF_EOP_TO_GAP_LENGTH", Answer::Word, inq::kEOPtoGapLength},
    {14, "TAG_ORIGINAL_SIZE_OPTIMIZATIION_STYLE", Answer::Byte, inq::kOriginalSizeOptimizationStyle},
    {15, "TAG_ENDORSER_STATUS", Answer::Silent},
    {16, "TAG_ENDORSER_NAME", Answer::Silent},
    {17, "TAG_ENDORSER_FIRMWARE_VERSION", Answer::Silent},
    {18, "TAG_IMPRINTER_STATUS", Answer::Silent},
    {19, "TAG_OVERSCAN_MAX_HEAD_ATTACH_1ST_PAGE", Answer::Word, inq::kMaximumTopAttachLength1stPage},
    {20, "TAG_AVAILABLE_ADF_TRAYS", Answer::ZeroDword},
    {21, "TAG_ADF_PAPER_ALIGNMENT", Answer::ZeroByte},
    {kTagLumaTable, "TAG_JPEG_QT_Y (LumaTable)", Answer::QuantTable},
    {kTagChromaTable, "TAG_JPEG_QT_C (ChromaTable)", Answer::QuantTable},
};

// RowOfTag hands out references, so the fallback row has to live as long as the table itself.
const TagRow kOtherTag{0, "other", Answer::Other};

const TagRow& RowOfTag(uint16_t tag)
{
    for (const TagRow& row : kTags)
        if (row.tag == tag)
            return row;
    return kOtherTag;
}

// Each element of the caller's buffer turned end for end, in place.
void ReverseElements(uint8_t* bytes, uint16_t count, uint32_t elementSize)
{
    // A single byte has no order to turn.
    if (elementSize < 2)
        return;
    // With four-byte elements, the bytes 01 02 03 04 become 04 03 02 01; the elements themselves
    // keep their places.
    for (uint16_t i = 0; i < count; ++i)
        std::reverse(bytes + size_t(i) * elementSize, bytes + size_t(i + 1) * elementSize);
}

// The answer in host order at the start of the buffer, as far as the caller's
// elements reach.
void PutAnswer(uint8_t* bytes, size_t capacity, const void* value, size_t width)
{
    // Takes the smaller of the two widths, so a short buffer receives only the first bytes of the
    // value. With a wider element the rest keeps the zeros General_Operation wrote: on a
    // little-endian host, a 16-bit 120 put into a four-byte element still reads as 120.
    memcpy(bytes, value, std::min(capacity, width));
}

void LogTable(const uint8_t* table)
{
    for (int row = 0; row < 8; ++row) {
        const uint8_t* t = table + 8 * row;
        QmDbg(2, "    0x%02x  0x%02x  0x%02x  0x%02x  0x%02x  0x%02x  0x%02x  0x%02x", t[0], t[1], t[2], t[3], t[4],
              t[5], t[6], t[7]);
    }
}

}  // namespace

// Returns 1 on every path, also for a request it ignores, so the result does not tell a caller
// whether a tag was known or a table was taken. A read first clears the buffer and then fills in
// the answer; a send reaches only the tags that the range check lets through.
int32_t CScanner::General_Operation(uint8_t op, uint16_t tag, uint32_t dataType, uint16_t count, void* buffer)
{
    // These two ranges are exactly the tags with bit 14 set. The inquiry tags 1 to 21 fall
    // outside, so a send cannot run into the cases that write an answer over the caller's data.
    const bool sendable = (tag >= 0x4000 && tag <= 0x7FFF) || tag >= 0xC000;
    // Comes before the buffer is touched. The device name case also relies on a count of at least
    // 1, because it subtracts 1 for the terminator.
    if (count == 0 || !buffer || (op == kOperationSend && !sendable))
        return 1;
    const uint32_t elementSize = TaggedElementSize(dataType);
    const char* typeName = DataTypeName(dataType);
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    const size_t capacity = size_t(count) * elementSize;
    // Matters for a send, whose elements are stored in the turned order; a read clears the buffer
    // straight afterwards.
    ReverseElements(bytes, count, elementSize);
    // The zero tags rely on this fill for their whole answer, and the other reads rely on it for
    // the bytes beyond their value.
    if (op == kOperationRead)
        memset(bytes, 0, capacity);
    else if (op != kOperationSend)
        return 1;

    const TagRow& row = RowOfTag(tag);
    const uint8_t* q = InquiryCopy;
    switch (row.answer) {
    case Answer::Overscan: {
        uint16_t value = 0;
        // Without the ability bit the answer stays 0, whatever the inquiry field holds. With the
        // bit set and a field of 0, tag 1 answers 120 and tag 5 answers 40.
        if (inq::Bit(q, row.abilityByte, row.abilityBit)) {
            value = inq::Word(q, row.inquiryOffset);
            if (value == 0)
                value = row.defaultValue;
        }
        PutAnswer(bytes, capacity, &value, sizeof value);
        if (tag <= 4)
            QmDbg(2, "CScanner::General_Operation, Tag=%s, Datatype=%s, return value = %d, out = %d", row.name,
                  typeName, value, 1);
        else
            QmDbg(2, "CScanner::General_Operation, Tag = %s, Datatype=%s, return value = %d, out = %d", row.name,
                  typeName, value, 1);
        break;
    }
    case Answer::DeviceName: {
        // At most 16 characters, and room for the terminator in the count.
        size_t length = std::min<size_t>({inq::kProductIdentSize, size_t(count) - 1, capacity - 1});
        const char* text = reinterpret_cast<const char*>(q + inq::kProductIdent);
        // Trims the trailing spaces after the cut to the caller's room. With a count of 10 in
        // one-byte elements, at most 9 characters are looked at, and spaces at the end of those 9
        // are dropped too.
        while (length > 0 && text[length - 1] == ' ')
            --length;
        memcpy(bytes, text, length);
        // The length was held to one below the capacity, so the terminator always has a place.
        bytes[length] = '\0';
        QmDbg(2, "CScanner::General_Operation, Tag = %s, Datatype=%s, return value = %s, out = %d", row.name,
              typeName, reinterpret_cast<const char*>(bytes), 1);
        break;
    }
    case Answer::HardLength: {
        const uint16_t adfMaxLength = inq::Word(q, inq::kADFMaxLength);
        // The limit is 24 bits wide, split over two inquiry fields: a high byte of 0x01 and a low
        // word of 0x86A0 give 100000.
        uint32_t value = uint32_t(q[inq::kADFHardMaxLengthHighByte]) << 16 | inq::Word(q, inq::kADFHardMaxLength);
        // A hard limit is reported only when it exceeds the ordinary feeder maximum: with a
        // maximum of 5000, a limit of 6000 is answered as it is and one of 5000 as 0.
        if (inq::Bit(q, inq::kAbilityEx7, 1) || adfMaxLength == 0xFFFF || value <= adfMaxLength)
            value = 0;
        PutAnswer(bytes, capacity, &value, sizeof value);
        QmDbg(2, "CScanner::General_Operation, Tag = %s, Datatype=%s, return value = %d, out = %d", row.name,
              typeName, static_cast<int>(value), 1);
        break;
    }
    case Answer::Word: {
        const uint16_t value = inq::Word(q, row.inquiryOffset);
        PutAnswer(bytes, capacity, &value, sizeof value);
        QmDbg(2, "CScanner::General_Operation, Tag = %s, Datatype=%s, return value = %d, out = %d", row.name,
              typeName, value, 1);
        break;
    }
    case Answer::Byte:
        // Only the first byte is written; the rest of the caller's elements stay 0 from the
        // clearing.
        bytes[0] = q[row.inquiryOffset];
        QmDbg(2, "CScanner::General_Operation, Tag = %s, Datatype=%s, return value = %d, out = %d", row.name,
              typeName, bytes[0], 1);
        break;
    case Answer::ZeroByte:
    case Answer::ZeroDword:
        QmDbg(2, "CScanner::General_Operation, Tag = %s, Datatype=%s, return value = %d, out = %d", row.name,
              typeName, 0, 1);
        break;
    case Answer::Silent:
        break;
    case Answer::QuantTable: {
        uint8_t* table = tag == kTagLumaTable ? JPEGTables.Luma : JPEGTables.Chroma;
        // A read may be partial and returns as many bytes as the buffer holds, whereas a send must
        // bring the full table.
        if (op == kOperationRead)
            memcpy(bytes, table, std::min<size_t>(capacity, kQuantTableSize));
        else if (capacity >= size_t(kQuantTableSize))
            memcpy(table, bytes, kQuantTableSize);  // a shorter table changes nothing
        QmDbg(2, "CScanner::General_Operation, Tag = %s, Datatype=%s, op=%s, out = %d", row.name, typeName,
              op == kOperationRead ? "READ" : "SEND", 1);
        // Logged after the copy, so a send that was too short shows the table still in force.
        LogTable(table);
        break;
    }
    case Answer::Other:
        QmDbg(2, "CScanner::General_Operation, Tag = %s, Datatype=%s, return value = %d, out = %d", row.name,
              typeName, bytes[0], 1);
        break;
    }
    return 1;
}
