// Device services over the fake driver: button reports by layout, draining
// a stuck button, tagged properties in the log, and the power-saving time
// with and without the single-value NVRAM call.
#include "GatewayFixture.h"

#include "deviceservices.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace qmtest {
namespace {

// Fills the three bytes the decoder tests vary and leaves the others zero. The tests use 0x80 in
// byte 0 for a press.
READBUTTONINDEX Report(uint8_t byte0, uint8_t event, uint8_t function)
{
    READBUTTONINDEX r{};
    r.Report[0] = byte0;
    r.Report[1] = event;
    r.Report[6] = function;
    return r;
}

TEST(ButtonReportTest, EachLayoutDecodesEventAndFunction)
{
    // The button count selects the layout. With 9, only event 3 yields the function number; with
    // 6, events 2 and 3 do. With 18 and 1 the number is always given and the event is translated:
    // 18 turns 0, 2, 3 into 0, 1, 2, while 1 turns 1, 2, 3 into 1, 2, 0.
    const struct {
        int buttons;
        uint8_t event;
        uint8_t function;
        int number;
        int buttonEvent;
    } cases[] = {
        {9, 3, 4, 4, 0},  {9, 2, 4, 0, 0},  {9, 1, 4, 0, 0},
        {18, 0, 5, 5, 0}, {18, 2, 5, 5, 1}, {18, 3, 5, 5, 2},
        {1, 1, 1, 1, 1},  {1, 2, 1, 1, 2},  {1, 3, 1, 1, 0},
        {6, 2, 6, 6, 0},  {6, 3, 6, 6, 0},  {6, 1, 6, 0, 0},
    };
    for (const auto& c : cases) {
        const ButtonPress p = decodeButtonReport(Report(0x80, c.event, c.function), c.buttons);
        EXPECT_TRUE(p.pressed);
        EXPECT_EQ(p.functionNumber, c.number) << c.buttons << "/" << int(c.event);
        EXPECT_EQ(p.buttonEvent, c.buttonEvent) << c.buttons << "/" << int(c.event);
    }
    // 0x7F sets every bit but the top one and still is no press, though event 3 and function 4
    // would decode in this layout.
    EXPECT_FALSE(decodeButtonReport(Report(0x7F, 3, 4), 9).pressed);
}

TEST(TagTextTest, NamesAndValuesAsTheLogShowsThem)
{
    EXPECT_STREQ(tagName(1), "TAG_OVERSCAN_MAX_HEAD_ATTACH");
    EXPECT_STREQ(tagName(9), "Not Defined");
    EXPECT_STREQ(tagName(21), "TAG_ADF_PAPER_ALIGNMENT");
    EXPECT_STREQ(tagName(0x4001), "TAG_JPEG_QT_Y");
    EXPECT_STREQ(tagName(0x400B), "TAG_ENABLE_MICR");
    // Values just outside the two named ranges, 1 to 21 and 0x4001 to 0x400B, give a null pointer.
    // A gap inside a range, such as 9, gives a text instead, so callers must tell the two apart.
    for (uint16_t none : {0, 22, 0x4000, 0x400C, 0x8000})
        EXPECT_EQ(tagName(none), nullptr) << none;

    const std::string longText(200, 'a');
    // Has no terminator, so the renderer must stop at the count: 3 gives "abc" and leaves the "d"
    // unread.
    const char unterminated[4] = {'a', 'b', 'c', 'd'};
    const int16_t minus = -3;
    const uint32_t big = 4000000000u;
    const float half = 0.5f;
    const uint16_t margin = 120;
    // The type decides how the bytes are read: 2 as text, 3 as signed and 7 as unsigned 16 bits, 8
    // as unsigned 32 bits, 14 as float. A count of 0 or the type 5 gives an empty text. A null
    // expected text marks the long row, where 200 letters are cut to 127.
    const struct {
        uint32_t type;
        const void* data;
        uint16_t count;
        const char* text;
    } cases[] = {
        {2, longText.c_str(), 200, nullptr},
        {2, unterminated, 3, "abc"},
        {3, &minus, 1, "-3"},
        {8, &big, 1, "4000000000"},
        {14, &half, 1, "0.500000"},
        {7, &margin, 1, "120"},
        {7, &margin, 0, ""},
        {5, &margin, 1, ""},
    };
    for (const auto& c : cases) {
        const QString text = renderTagValue(c.type, c.data, c.count);
        if (c.text)
            EXPECT_EQ(text, QString::fromUtf8(c.text)) << c.type;
        else
            EXPECT_EQ(text, QString(127, 'a'));
    }
}

class DeviceServicesTest : public GatewayTest {
protected:
    void SetUp() override
    {
        GatewayTest::SetUp();
        // Tests that change fake.missing bind again afterwards, so that the gateway takes up the
        // changed set of entries.
        bind();
    }
};

TEST_F(DeviceServicesTest, APressIsLoggedAndDecodedAndThenReset)
{
    fake.buttonReports = {Report(0x80, 2, 7)};
    unsigned char function = 99;
    EXPECT_TRUE(scan->getButtonState(&function, 9));
    // Event 2 yields no function in the layout of 9 buttons, yet the log below still shows the raw
    // event 2 and function 7.
    EXPECT_EQ(function, 0);
    QStringList log = logLines();
    EXPECT_TRUE(log.contains("    1: Button Pressed : 2"));
    EXPECT_TRUE(log.contains("    1: Function Number : 7"));
    EXPECT_FALSE(log.join('\n').contains("Button Event"));
    EXPECT_EQ(fake.count("ResetPushButton"), 1);

    fake.buttonReports = {Report(0x80, 2, 7)};
    // The same report read with the layout of one button gives function 7 and keeps event 2 in
    // buttonEvent.
    EXPECT_TRUE(scan->getButtonState(&function, 1));
    EXPECT_EQ(function, 7);
    EXPECT_EQ(scan->buttonEvent, 2);
    EXPECT_TRUE(logLines().contains("    1: Button Event : 7"));

    // No press: nothing logged, the last event kept.
    const int lines = logLines().size();
    EXPECT_TRUE(scan->getButtonState(&function, 1));
    EXPECT_EQ(function, 0);
    EXPECT_EQ(scan->buttonEvent, 2);
    EXPECT_EQ(logLines().size(), lines);
}

TEST_F(DeviceServicesTest, WithoutButtonReadsThereAreNoPresses)
{
    fake.missing = {"ReadPushButton"};
    bind();
    unsigned char function = 5;
    EXPECT_FALSE(scan->getButtonState(&function, 9));
    // The output is set to 0 even when the call fails, so a caller never sees the old 5.
    EXPECT_EQ(function, 0);
    scan->resetButtonPressState();
    EXPECT_EQ(fake.count("ReadPushButton"), 0);
}

TEST_F(DeviceServicesTest, DrainingStopsAtTheFirstQuietReportOrAfter501Reads)
{
    fake.buttonReports = {Report(0x80, 3, 1), Report(0x80, 3, 1), Report(0, 0, 0)};
    scan->resetButtonPressState();
    // The quiet report that ends the draining is itself a read, hence 3 for two presses.
    EXPECT_EQ(fake.count("ReadPushButton"), 3);

    // Forgets the three reads above, so that the count below belongs to the stuck button alone.
    fake.calls.clear();
    fake.buttonReports = {Report(0x80, 3, 1)};
    fake.buttonStuck = true;
    // A pause before every read, shortened from 10 ms to 1.
    scan->buttonDrainStepMs = 1;
    const auto start = std::chrono::steady_clock::now();
    scan->resetButtonPressState();
    EXPECT_EQ(fake.count("ReadPushButton"), 501);
    // 501 reads with 1 ms before each take at least 501 ms; a pause left out of any round could
    // bring the time below that.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(501));
}

TEST_F(DeviceServicesTest, ButtonSetUpLogsTheRecordAndResets)
{
    fake.buttonInfo.Ability1 = 3;
    fake.buttonInfo.ButtonNum = 3;
    EXPECT_TRUE(scan->initializeScannerButton());
    EXPECT_EQ(uint16_t(scan->buttonInfo.ButtonNum), 3);
    const QStringList log = logLines();
    EXPECT_TRUE(log.contains("    1: Ability1 : 3"));
    EXPECT_TRUE(log.contains("    1: ButtonNum : 3"));
    EXPECT_TRUE(log.contains("    1: MapIndex : 0"));
    EXPECT_EQ(fake.callsSnapshot(), (std::vector<std::string>{"InitialButton", "ResetPushButton"}));
}

TEST_F(DeviceServicesTest, TaggedPropertiesAreLoggedWithNameAndValue)
{
    fake.tagValues[1] = 120;
    // Binding has already logged lines, so only those after this point are looked at.
    const int before = logLines().size();
    uint16_t value = 0;
    EXPECT_TRUE(scan->doGeneralOperation(1, 1, 7, 1, &value));
    EXPECT_EQ(value, 120);
    char text[8] = "ABC";
    // 0x4000 lies outside the named ranges, so no "Tag Name" line comes before the value. The
    // count covers all 8 bytes, but the text ends at its first zero and is logged as "ABC".
    EXPECT_TRUE(scan->doGeneralOperation(2, 0x4000, 2, sizeof text, text));
    const QStringList log = logLines().mid(before);
    const int at = log.indexOf("Out 1: GeneralOperation");
    // Fatal, because the lines after it are fetched by index from this position.
    ASSERT_GE(at, 0);
    EXPECT_EQ(log.at(at + 1), "    1: Tag Name : TAG_OVERSCAN_MAX_HEAD_ATTACH");
    EXPECT_EQ(log.at(at + 2), "    1: Read Tag : 120");
    EXPECT_EQ(log.last(), "    1: Write Tag : ABC");
    EXPECT_FALSE(log.at(log.size() - 2).contains("Tag Name"));

    fake.missing = {"GeneralOperation"};
    bind();
    EXPECT_FALSE(scan->doGeneralOperation(1, 1, 7, 1, &value));
}

TEST_F(DeviceServicesTest, PowerSavingTakesTheSingleValueCallOrRewritesTheRecord)
{
    // The record is rewritten when the single-value call is missing or fails, unless it already
    // holds the wanted 15. Each row therefore ends with 15 stored, and only the way there differs.
    const struct {
        const char* name;
        bool singleValue;
        int singleValueResult;
        uint16_t stored;
        bool wrote;
    } cases[] = {
        {"single value", true, 1, 20, false},
        {"single value failing", true, 0, 20, true},
        {"no single value, record differs", false, 1, 20, true},
        {"no single value, record already holds it", false, 1, 15, false},
    };
    for (const auto& c : cases) {
        // Undoes the previous row's missing entry; without this the later rows would inherit it.
        fake.missing.clear();
        if (!c.singleValue)
            fake.missing.insert("SetNVRAMValue");
        bind();
        fake.nvm.PowerSavingTime = c.stored;
        fake.setNvramValueResult = c.singleValueResult;
        fake.writtenNvm.clear();
        EXPECT_TRUE(scan->setPowerSaving(15, true)) << c.name;
        EXPECT_EQ(!fake.writtenNvm.empty(), c.wrote) << c.name;
        EXPECT_EQ(uint16_t(fake.nvm.PowerSavingTime), c.singleValueResult || c.wrote || !c.singleValue ? 15 : 20)
            << c.name;
        EXPECT_EQ(fake.powerSaveTimes.back(), 15) << c.name;
    }
    EXPECT_TRUE(logLines().contains("In  1: DrvSetNVRAMValue : 10"));
}

TEST_F(DeviceServicesTest, PowerSavingIsRefusedForThePseudoScannerAndReportsADriverFailure)
{
    scan->getTestSampleInfo();
    EXPECT_FALSE(scan->setPowerSaving(15, false));
    // The refusal comes before any driver call, so the list of calls stays empty.
    EXPECT_TRUE(fake.callsSnapshot().empty());

    // Gives the global ability record a real model name again, which ends the pseudo scanner. The
    // size includes the terminating zero, so nothing of a longer name stays visible.
    memcpy(ScannerAbilityEx.ModelName, "PM-6100D", sizeof "PM-6100D");
    fake.setPowerSaveResult = 0;
    EXPECT_FALSE(scan->setPowerSaving(15, true));
    EXPECT_EQ(scan->errorCode, static_cast<int32_t>(QM_ERR_BUSY));
    // A failed power-saving call ends the work there, and the NVRAM is left as it was.
    EXPECT_EQ(fake.count("SetNVRAMValue"), 0);
    EXPECT_TRUE(logLines().contains("In  1: SetPowerSaveTime : 15"));
}

TEST_F(DeviceServicesTest, FeederStatusAndNvramFailWithoutTheirEntries)
{
    unsigned char status = 7;
    EXPECT_TRUE(scan->getADFStatus(&status));
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(logLines().contains("Out 1: GetADFStatus : 1"));
    fake.missing = {"GetADFStatus", "ReadNVMData"};
    bind();
    status = 7;
    EXPECT_FALSE(scan->getADFStatus(&status));
    // Without its entry the call fails and leaves the caller's value alone, unlike getButtonState,
    // which writes 0. The record below keeps its 9 in the same way.
    EXPECT_EQ(status, 7);
    NVMDATA record{};
    record.PowerSavingTime = 9;
    EXPECT_FALSE(scan->readNVMData(&record));
    EXPECT_EQ(uint16_t(record.PowerSavingTime), 9);
}

}  // namespace
}  // namespace qmtest
