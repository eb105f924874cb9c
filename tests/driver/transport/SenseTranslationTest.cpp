// Sense data to driver error codes: every row of the table, the sense-key
// overrides and the end-of-page latches.
#include "PlatformTestSupport.h"
#include "RecordingTransport.h"

#include <gtest/gtest.h>

using namespace qmtest;

namespace {

// Builds sense data from a combined key: 0x8004 becomes ASC 0x80 and ASCQ 0x04. `byte2` is stored
// whole, upper bits included, so that tests can check which bits count. All other fields, among
// them the counts of an end of page, stay zero.
QM_SenseData Sense(uint16_t ascAscq, uint8_t byte2 = 0, uint8_t responseCode = 0x70)
{
    QM_SenseData sense {};
    sense.ResponseCode = responseCode;
    sense.SenseKey = byte2;
    sense.ASC = static_cast<uint8_t>(ascAscq >> 8);
    sense.ASCQ = static_cast<uint8_t>(ascAscq);
    return sense;
}

// `key` is ASC in the high byte and ASCQ in the low byte; `code` is the driver error expected when
// neither the sense key nor the response code overrides it.
struct SenseRow {
    uint16_t key;
    uint32_t code;
};

const std::vector<SenseRow>& TableRows()
{
    static const std::vector<SenseRow> rows = {
        {0x0000, 0},    {0x0006, 129},  {0x1501, 10},   {0x1502, 190},  {0x1503, 191},  {0x1504, 179},
        {0x1A00, 116},  {0x2000, 116},  {0x2400, 116},  {0x2600, 116},  {0x2601, 116},  {0x2602, 116},
        {0x2C02, 116},  {0x2500, 154},  {0x2900, 154},  {0x2F00, 154},  {0x3D00, 154},  {0x4300, 154},
        {0x4400, 154},  {0x4403, 154},  {0x4700, 154},  {0x4900, 154},  {0x8006, 154},  {0x8007, 154},
        {0x8008, 154},  {0xA001, 154},  {0x4401, 192},  {0x4402, 193},  {0x6000, 178},  {0x6001, 194},
        {0x6002, 195},  {0x6200, 176},  {0x8001, 103},  {0x8002, 104},  {0x8003, 105},  {0x8004, 184},
        {0x8005, 187},  {0x8009, 2025}, {0x800D, 3201}, {0x800E, 3202}, {0x800F, 3203}, {0x8010, 3204},
        {0x8011, 3205}, {0x8012, 3206}, {0x8013, 3207}, {0x8014, 3208}, {0x8015, 189},  {0x8100, 200},
        {0x8101, 201},  {0x8102, 202},  {0x8103, 203},  {0x8104, 204},  {0x8105, 205},  {0x8106, 206},
        {0x8107, 207},  {0x8108, 208},  {0x9000, 162},
        // Neighbours of listed keys and other keys fall to "other error".
        {0x0001, 123},  {0x0005, 123},  {0x1500, 123},  {0x1505, 123},  {0x2603, 123},  {0x800A, 123},
        {0x800C, 123},  {0x8016, 123},  {0x80FF, 123},  {0x8109, 123},  {0x9001, 123},  {0xA000, 123},
        {0xFFFF, 123},
    };
    return rows;
}

class SenseTranslationTest : public ::testing::Test {
protected:
    // The latches are static and outlive a test. An end of page with zero counts sets them all to
    // 0, so no case depends on what ran before it.
    SenseTranslationTest()
    {
        // Known latches before each case.
        QM_SenseData endOfPage = Sense(0x8004);
        CIoObject::TranslateSenseData(endOfPage);
    }

    static void ExpectLatches(uint32_t effective, uint32_t size, uint32_t pixels, uint32_t lines)
    {
        EXPECT_EQ(CIoObject::GetEffectiveByte(), effective);
        // Started at 1, so an expected 0 must really have been written by the getter.
        uint32_t gotSize = 1, gotPixels = 1, gotLines = 1;
        CIoObject::GetJPEGinfo(&gotSize, &gotPixels, &gotLines);
        EXPECT_EQ(gotSize, size);
        EXPECT_EQ(gotPixels, pixels);
        EXPECT_EQ(gotLines, lines);
    }
};

TEST_F(SenseTranslationTest, EveryRowOfTheTable)
{
    for (const SenseRow& row : TableRows()) {
        SCOPED_TRACE(testing::Message() << std::hex << "ASC/ASCQ 0x" << row.key);
        EXPECT_EQ(CIoObject::TranslateSenseData(Sense(row.key)), row.code);
        // The key byte's upper bits and the other sense keys change nothing.
        EXPECT_EQ(CIoObject::TranslateSenseData(Sense(row.key, 0x06)), row.code);
        // 0xF3 is sense key 3 with all upper bits set. Neither part may alter the table's result,
        // unlike keys 2, 5 and 0x0B in the override cases below.
        EXPECT_EQ(CIoObject::TranslateSenseData(Sense(row.key, 0xF3)), row.code);
    }
}

// One combination of table key, sense key byte and response code. `byte2` is the full byte, since
// its upper bits decide some of the cases.
struct OverrideCase {
    const char* name;
    uint16_t key;
    uint8_t byte2;
    uint8_t responseCode;
    uint32_t code;
};

TEST_F(SenseTranslationTest, SenseKeyAndResponseCodeOverrides)
{
    // The sense key is the low four bits: 0x82 counts as key 2 and gives 101 whatever the table
    // says. Key 5 gives 159, except that the full byte 0x45 gives 158, while 0x25 has the same key
    // and stays 159. The response code is taken without its top bit, so 0xF0 passes as 0x70 and
    // 0xFF as 0x7F. Any other response code tried here gives 0, even with key 2 or a listed
    // ASC/ASCQ.
    const OverrideCase cases[] = {
        {"NotReadyOverNoPaper", 0x8003, 0x02, 0x70, 101},
        {"NotReadyOverNoSense", 0x0000, 0x02, 0x70, 101},
        {"NotReadyWithUpperBits", 0x8001, 0x82, 0x70, 101},
        {"IllegalRequestStops", 0x2400, 0x05, 0x70, 159},
        {"AbortedStops", 0x8005, 0x0B, 0x70, 159},
        {"AbortedOverOtherError", 0x7777, 0x0B, 0x70, 159},
        {"EndOfImageByte", 0x8004, 0x45, 0x70, 158},
        {"EndOfImageOverOtherKey", 0x0000, 0x45, 0x70, 158},
        {"Key5WithOtherUpperBitsIsNotEndOfImage", 0x8004, 0x25, 0x70, 159},
        {"ResponseCode7F", 0x8001, 0x00, 0x7F, 103},
        {"ResponseCodeWithValidBit", 0x8001, 0x00, 0xF0, 103},
        {"ResponseCodeFF", 0x8002, 0x00, 0xFF, 104},
        {"ResponseCode71IsNoSense", 0x8001, 0x02, 0x71, 0},
        {"ResponseCodeF1IsNoSense", 0x8003, 0x00, 0xF1, 0},
        {"ResponseCodeZeroIsNoSense", 0x9000, 0x00, 0x00, 0},
    };
    for (const OverrideCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CIoObject::TranslateSenseData(Sense(c.key, c.byte2, c.responseCode)), c.code);
    }
}

TEST_F(SenseTranslationTest, EndOfPageLatchesItsCounts)
{
    QM_SenseData sense = Sense(0x8004);
    // The counts are big-endian: 00 01 86 A0 is 0x186A0, or 100000, and the three-byte 00 09 F6 is
    // 0x9F6, or 2550. The bytes within each count differ, so a wrong byte order would show.
    const uint8_t information[] = {0x00, 0x01, 0x86, 0xA0};  // 100000
    const uint8_t pixels[] = {0x00, 0x09, 0xF6};             // 2550
    const uint8_t lines[] = {0x01, 0x02, 0x03};              // 66051
    const uint8_t size[] = {0x12, 0x34, 0x56, 0x78};
    memcpy(sense.Information, information, 4);
    memcpy(sense.JPEGPixel, pixels, 3);
    memcpy(sense.JPEGLine, lines, 3);
    memcpy(sense.JPEGSize, size, 4);
    EXPECT_EQ(CIoObject::TranslateSenseData(sense), QM_ERR_END_OF_PAGE);
    // The arguments run effective bytes, size, pixels, lines, which is not the order in which the
    // fields were filled above.
    ExpectLatches(100000, 0x12345678, 2550, 66051);

    // Other conditions leave the numbers of the last end of page.
    EXPECT_EQ(CIoObject::TranslateSenseData(Sense(0x8001)), QM_ERR_PAPER_JAM);
    // This code also reports an end of page, with a multi-feed, yet it must not latch: its counts
    // are all zero and would wipe the numbers checked next.
    EXPECT_EQ(CIoObject::TranslateSenseData(Sense(0x8015)), QM_ERR_END_OF_PAGE_MULTI_FEED);
    ExpectLatches(100000, 0x12345678, 2550, 66051);
}

TEST_F(SenseTranslationTest, OverriddenEndOfPageStillLatches)
{
    // These bytes turn the result into 158, 101 and 159 in place of the end-of-page code, so
    // latching has to depend on the ASC/ASCQ and not on the code returned.
    for (uint8_t byte2 : {0x45, 0x02, 0x05}) {
        SCOPED_TRACE(static_cast<int>(byte2));
        QM_SenseData sense = Sense(0x8004, byte2);
        // The last byte differs in each pass, giving 0x1045, 0x1002 and 0x1005, so a value left
        // over from the pass before cannot satisfy the check.
        const uint8_t information[] = {0x00, 0x00, 0x10, byte2};
        memcpy(sense.Information, information, 4);
        CIoObject::TranslateSenseData(sense);
        ExpectLatches(0x1000u + byte2, 0, 0, 0);
    }
}

TEST_F(SenseTranslationTest, NoSenseDataLatchesNothing)
{
    // A valid end of page latches 5 first. The second one carries 9 but has response code 0x71, so
    // it counts as no sense data: the result is 0 and the 5 must survive.
    QM_SenseData valid = Sense(0x8004);
    valid.Information[3] = 5;
    CIoObject::TranslateSenseData(valid);
    QM_SenseData sense = Sense(0x8004, 0, 0x71);
    sense.Information[3] = 9;
    sense.JPEGSize[3] = 9;
    EXPECT_EQ(CIoObject::TranslateSenseData(sense), 0u);
    ExpectLatches(5, 0, 0, 0);
}

TEST_F(SenseTranslationTest, LogLines)
{
    TempFolder folder;
    // Opened in the test body, after the fixture's own translation has already run.
    ScopedDriverLog log(folder, "13");
    CIoObject::TranslateSenseData(Sense(0x8004, 0x45));
    CIoObject::TranslateSenseData(Sense(0x2C02, 0x00));
    std::vector<std::string> messages = log.Messages();
    // The logged sense key is the masked one, 5 for the byte 0x45, and the error code is the final
    // one after overrides, 158 and not the table's 184. The key is printed in lower-case hex.
    std::vector<std::string> expected = {
        "=>IoObject::TranslateSenseData() ",
        "Sense data -- ASC&ASCQ=0x8004, SenseKey=5, Errorcode=158",
        "<=IoObject::TranslateSenseData()",
        "=>IoObject::TranslateSenseData() ",
        "Sense data -- ASC&ASCQ=0x2c02, SenseKey=0, Errorcode=116",
        "<=IoObject::TranslateSenseData()",
    };
    ASSERT_GE(messages.size(), expected.size());
    // Only the last six messages are compared, so lines logged earlier do not matter. The size
    // check above keeps the iterator from moving before the start.
    EXPECT_EQ(std::vector<std::string>(messages.end() - expected.size(), messages.end()), expected);
}

}  // namespace
