// The command blocks and data phases of every builder, as DoIo receives them.
#include "PlatformTestSupport.h"
#include "RecordingTransport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace qmtest;

namespace {

// Both marks are negative so that a real offset, which starts at 0, can't be mistaken for one.
// With this one neither the data pointer nor the written bytes are compared, as the data phase
// need not lie in the caller's buffer.
constexpr long kDataAnywhere = -1;
// The command must reach the transport with a null data pointer.
constexpr long kNoData = -2;

// What one recorded command must look like. The block is compared as text in the form that Hex
// gives: two upper-case digits for a byte, with spaces between them.
struct ExpectedCommand {
    std::string cdb;
    uint32_t readLength;
    uint32_t writeLength;
    uint32_t byteAlign;
    long dataOffset;  // where the data phase starts in the caller's buffer
};

// One builder call and its outcome. `answers` is the script for the commands in their order; a
// case with an empty script still expects its command to succeed. `expected` must match the
// recorded commands in number as well as in content.
struct BlockCase {
    const char* name;
    std::function<int(RecordingTransport&, unsigned char*)> run;
    std::vector<ScriptedAnswer> answers;
    std::vector<ExpectedCommand> expected;
};

// The first five bytes of an INQUIRY answer. The byte at offset 4 counts what follows these five,
// so the second command asks for 5 plus that many: 155 gives 160 (A0), 91 gives 96 (60), and 156
// would give 161, which the buffer of 160 cuts back to A0.
std::vector<uint8_t> InquiryHeader(uint8_t additionalLength)
{
    return {0x06, 0x00, 0x02, 0x02, additionalLength};
}

// The table shows how arguments land in the blocks. Lengths of reads and sends take three bytes,
// high byte first: 74565 is 0x012345 and becomes 01 23 45. Gamma channels count from 1 but the
// block carries them from 0, and channel 0 means one command for each of the three, with the data
// taken one length further on each time.
const std::vector<BlockCase>& GoldenBlocks()
{
    // Built at the first call and kept, so the references that callers hold stay valid until the
    // program ends.
    static const std::vector<BlockCase> cases = {
        {"TestUnitReady", [](RecordingTransport& t, unsigned char*) { return t.TestUnitCmd(0); }, {},
         {{"00 00 00 00 00 00", 0, 0, 1, kNoData}}},
        {"TestUnitReadyControl1", [](RecordingTransport& t, unsigned char*) { return t.TestUnitCmd(1); }, {},
         {{"00 00 00 00 00 01", 0, 0, 1, kNoData}}},
        {"ReserveUnit", [](RecordingTransport& t, unsigned char*) { return t.ReserveCmd(0); }, {},
         {{"16 00 00 00 00 00", 0, 0, 1, kNoData}}},
        {"ReleaseUnitEndOfPage", [](RecordingTransport& t, unsigned char*) { return t.ReleaseCmd(0); }, {},
         {{"17 00 00 00 00 00", 0, 0, 1, kNoData}}},
        {"ReleaseUnitCancel", [](RecordingTransport& t, unsigned char*) { return t.ReleaseCmd(1); }, {},
         {{"17 00 00 00 00 01", 0, 0, 1, kNoData}}},
        {"ReleaseUnitAdditional", [](RecordingTransport& t, unsigned char*) { return t.ReleaseCmd(2); }, {},
         {{"17 00 00 00 00 02", 0, 0, 1, kNoData}}},
        {"ScanFlagClear", [](RecordingTransport& t, unsigned char*) { return t.ScanCmd(0); }, {},
         {{"1B 00 00 00 00 80", 0, 0, 1, kNoData}}},
        {"ScanFlagSet", [](RecordingTransport& t, unsigned char*) { return t.ScanCmd(0x4000); }, {},
         {{"1B 00 00 00 00 40", 0, 0, 1, kNoData}}},
        {"MediaCheckOneByte", [](RecordingTransport& t, unsigned char* b) { return t.MediaCheckCmd(b, 0, 1); }, {},
         {{"08 00 00 00 01 00", 1, 0, 1, 0}}},
        {"MediaCheckTwoBytes", [](RecordingTransport& t, unsigned char* b) { return t.MediaCheckCmd(b, 5, 2); }, {},
         {{"08 00 00 05 02 00", 2, 0, 1, 0}}},
        {"InquiryTwoSteps", [](RecordingTransport& t, unsigned char* b) { return t.InquiryCmd(b, 160, 0); },
         {{InquiryHeader(155)}, {}},
         {{"12 00 00 00 05 00", 5, 0, 1, kDataAnywhere}, {"12 00 00 00 A0 00", 160, 0, 1, 0}}},
        {"InquiryOneByteLongerThanTheBuffer",
         [](RecordingTransport& t, unsigned char* b) { return t.InquiryCmd(b, 160, 0); },
         {{InquiryHeader(156)}, {}},
         {{"12 00 00 00 05 00", 5, 0, 1, kDataAnywhere}, {"12 00 00 00 A0 00", 160, 0, 1, 0}}},
        {"InquiryByte1", [](RecordingTransport& t, unsigned char* b) { return t.InquiryCmd(b, 160, 1); },
         {{InquiryHeader(91)}, {}},
         {{"12 01 00 00 05 00", 5, 0, 1, kDataAnywhere}, {"12 01 00 00 60 00", 96, 0, 1, 0}}},
        {"SetWindow",
         [](RecordingTransport& t, unsigned char*) {
             // The other fields stay zero, but the mode has to be one that the driver accepts:
             // mode 5 is refused before a command is sent. The 79 bytes (4F) of the data phase are
             // the 8 of the header and the 71 of the descriptor.
             SCANPARAMETER p {};
             p.ScanMode = 2;
             return t.SetWindowCmd(&p, false);
         },
         {},
         {{"24 00 00 00 00 00 00 00 4F 00", 0, 79, 1, kDataAnywhere}}},
        {"ReadNvram",
         [](RecordingTransport& t, unsigned char* b) { return t.SetReadCmd(0x69, b, 128, 0, 0x0A0D, 0, 0, 1); },
         {},
         {{"28 00 69 00 0A 0D 00 00 80 00", 128, 0, 1, 0}}},
        {"ReadEveryField",
         [](RecordingTransport& t, unsigned char* b) {
             // Every argument has a different value, so two swapped fields would show. The block
             // takes 3 as its second byte, only the low byte 34 of the data type, then 07, the
             // pair BE EF high byte first, the length and the closing 80. The last argument, 4, is
             // not in the block: it reaches DoIo as the byte alignment.
             return t.SetReadCmd(0x1234, b, 0x00ABCD, 7, 0xBEEF, 0x80, 3, 4);
         },
         {},
         {{"28 03 34 07 BE EF 00 AB CD 80", 0xABCD, 0, 4, 0}}},
        {"SendLength74565",
         [](RecordingTransport& t, unsigned char* b) { return t.SetSendCmd(0x87, b, 74565, 0, 0, 0, 0, 1); }, {},
         {{"2A 00 87 00 00 00 01 23 45 00", 0, 74565, 1, 0}}},
        {"SendEveryField",
         [](RecordingTransport& t, unsigned char* b) { return t.SetSendCmd(0x0190, b, 16, 2, 0x0102, 1, 5, 8); },
         {},
         {{"2A 05 90 02 01 02 00 00 10 01", 0, 16, 8, 0}}},
        {"GammaChannel1", [](RecordingTransport& t, unsigned char* b) { return t.SendGamma(b, 256, 1); }, {},
         {{"2A 00 81 00 00 00 00 01 00 00", 0, 256, 1, 0}}},
        {"GammaChannel2", [](RecordingTransport& t, unsigned char* b) { return t.SendGamma(b, 256, 2); }, {},
         {{"2A 00 81 00 00 01 00 01 00 00", 0, 256, 1, 256}}},
        {"GammaChannel3", [](RecordingTransport& t, unsigned char* b) { return t.SendGamma(b, 4096, 3); }, {},
         {{"2A 00 81 00 00 02 00 10 00 00", 0, 4096, 1, 8192}}},
        {"GammaAllChannels", [](RecordingTransport& t, unsigned char* b) { return t.SendGamma(b, 1024, 0); }, {},
         {{"2A 00 81 00 00 00 00 04 00 00", 0, 1024, 1, 0},
          {"2A 00 81 00 00 01 00 04 00 00", 0, 1024, 1, 1024},
          {"2A 00 81 00 00 02 00 04 00 00", 0, 1024, 1, 2048}}},
    };
    return cases;
}

// gErrorCode is global and outlives a test, so the constructor clears it; otherwise an error that
// one test provokes would fail the next one that expects 0.
class CommandBlockTest : public ::testing::Test {
protected:
    // The size must cover the longest data phase of the table, 74565 bytes, because the recorded
    // bytes are compared with this buffer over their whole length.
    CommandBlockTest() : buffer(80000)
    {
        gErrorCode = 0;
        // 7 is odd, so the pattern runs through all 256 byte values before it repeats. A shift by
        // a multiple of 256, such as a wrong gamma channel, leaves the bytes equal and shows only
        // in the comparison of the data pointers.
        for (size_t i = 0; i < buffer.size(); ++i)
            buffer[i] = static_cast<unsigned char>(i * 7);
    }

    RecordingTransport transport;
    std::vector<unsigned char> buffer;
};

// Runs the table through the one path that the builders share, so a new builder needs just a row
// in GoldenBlocks.
TEST_F(CommandBlockTest, EveryBuilderSendsItsGoldenBlocks)
{
    for (const BlockCase& c : GoldenBlocks()) {
        SCOPED_TRACE(c.name);
        // A recorder of its own for each case, so that commands and unused answers of one case
        // can't leak into the next.
        RecordingTransport t;
        t.answers.assign(c.answers.begin(), c.answers.end());
        // The INQUIRY and read cases may write into the buffer they are given. A copy keeps
        // `buffer` as it was, and the sent bytes are compared with that untouched pattern below.
        std::vector<unsigned char> data = buffer;
        EXPECT_EQ(c.run(t, data.data()), 1);
        // The loop below indexes both lists together, so a different number of commands has to end
        // the test here and not run past the end of one of them.
        ASSERT_EQ(t.commands.size(), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i) {
            const RecordedCommand& got = t.commands[i];
            const ExpectedCommand& want = c.expected[i];
            EXPECT_EQ(Hex(got.cdb), want.cdb) << "command " << i;
            EXPECT_EQ(got.readLength, want.readLength) << "command " << i;
            EXPECT_EQ(got.writeLength, want.writeLength) << "command " << i;
            EXPECT_EQ(got.byteAlign, want.byteAlign) << "command " << i;
            if (want.dataOffset == kNoData) {
                EXPECT_EQ(got.data, nullptr) << "command " << i;
            } else if (want.dataOffset != kDataAnywhere) {
                EXPECT_EQ(got.data, data.data() + want.dataOffset) << "command " << i;
            }
            // Only data that must come from the caller's buffer has known content. The window
            // data, marked kDataAnywhere, is compared in SetWindowSendsHeaderAndDescriptor.
            if (want.writeLength && want.dataOffset >= 0) {
                EXPECT_EQ(0, memcmp(got.written.data(), buffer.data() + want.dataOffset, want.writeLength));
            }
        }
        // The code is not cleared between the cases, so an error that one of them leaves behind
        // also fails those after it; the first trace is the one to look at.
        EXPECT_EQ(gErrorCode, 0u);
    }
}

TEST_F(CommandBlockTest, SetWindowSendsHeaderAndDescriptor)
{
    SCANPARAMETER p {};
    p.ScanMode = 2;
    p.Xres = p.YRes = 300;
    ASSERT_EQ(transport.SetWindowCmd(&p, false), 1);
    ASSERT_EQ(transport.commands.size(), 1u);
    const std::vector<uint8_t>& data = transport.commands[0].written;
    ASSERT_EQ(data.size(), kWindowDataSize);
    // The last two header bytes give the length of what follows the header: 0x47 is 71, the 79
    // bytes of the whole less these 8.
    EXPECT_EQ(Hex(data.data(), 8), "00 00 00 00 00 00 00 47");

    unsigned char descriptor[kWindowDescriptorSize];
    // The descriptor is built a second time from the same parameters and compared with the sent
    // bytes from offset 8 on. This checks that the command passes it on unchanged, not that its
    // fields are right.
    ASSERT_EQ(transport.ParamToWindowDescription(&p, descriptor, false), 1);
    EXPECT_EQ(Hex(data.data() + 8, kWindowDescriptorSize), Hex(descriptor, sizeof descriptor));
}

TEST_F(CommandBlockTest, SetWindowWithABadScanModeSendsNothing)
{
    SCANPARAMETER p {};
    p.ScanMode = 5;
    // The mode is checked while the window data is made, so the refusal must come before anything
    // is recorded by the transport.
    EXPECT_EQ(transport.SetWindowCmd(&p, false), 0);
    EXPECT_TRUE(transport.commands.empty());
    EXPECT_EQ(gErrorCode, QM_ERR_ILLEGAL_IMAGE_MODE);
}

TEST_F(CommandBlockTest, AFailedCommandKeepsTheTransportsErrorAndIsNotRetried)
{
    // An answer is the data, the result and the error code. Here the command gets no data, the
    // result 0 and an error that the builder must leave in gErrorCode as it is.
    transport.answers.push_back({{}, 0, QM_ERR_NOT_FOUND});
    EXPECT_EQ(transport.ReserveCmd(0), 0);
    EXPECT_EQ(transport.commands.size(), 1u);
    EXPECT_EQ(gErrorCode, QM_ERR_NOT_FOUND);
}

TEST_F(CommandBlockTest, GammaForAllChannelsStopsAtTheFirstFailure)
{
    // The third answer would succeed, so a builder that carried on after the jam would show as a
    // third command. The block of the failed one carries 1, which is channel 2.
    transport.answers = {{}, {{}, 0, QM_ERR_PAPER_JAM}, {}};
    EXPECT_EQ(transport.SendGamma(buffer.data(), 256, 0), 0);
    ASSERT_EQ(transport.commands.size(), 2u);
    EXPECT_EQ(transport.commands[1].cdb[5], 1);
    EXPECT_EQ(gErrorCode, QM_ERR_PAPER_JAM);
}

TEST_F(CommandBlockTest, GammaChannelAboveThreeIsRefused)
{
    for (uint16_t channel : {4, 5, 0xFFFF}) {
        // Cleared in each round, so that every refused channel has to set the code itself and
        // can't pass on the error of the one before.
        gErrorCode = 0;
        EXPECT_EQ(transport.SendGamma(buffer.data(), 256, channel), 0);
        EXPECT_EQ(gErrorCode, QM_ERR_ILLEGAL_PARAMETER);
    }
    EXPECT_TRUE(transport.commands.empty());
}

TEST_F(CommandBlockTest, ALengthBeyondTheBlocksTwentyFourBitsIsRefused)
{
    // 0x1000000 is the first length that three bytes can't hold; cut to them it would become 0.
    // The buffer is far shorter than either length, so the refusal must come before the data is
    // touched.
    EXPECT_EQ(transport.SetReadCmd(0, buffer.data(), 0x1000000, 0, 0, 0, 0, 1), 0);
    EXPECT_EQ(gErrorCode, QM_ERR_ILLEGAL_PARAMETER);
    gErrorCode = 0;
    EXPECT_EQ(transport.SetSendCmd(0, buffer.data(), 0xFFFFFFFF, 0, 0, 0, 0, 1), 0);
    EXPECT_EQ(gErrorCode, QM_ERR_ILLEGAL_PARAMETER);
    EXPECT_TRUE(transport.commands.empty());
}

TEST_F(CommandBlockTest, ReadAndSendWriteTheirLogLines)
{
    // The folder is declared before the log, so it is destroyed after it and still exists while
    // the log is closed.
    TempFolder folder;
    ScopedDriverLog log(folder, "13");
    unsigned char* data = buffer.data();
    transport.SetReadCmd(0x69, data, 128, 0, 0x0A0D, 0, 0, 1);
    transport.SetSendCmd(0x81, data, 256, 1, 2, 3, 4, 5);
    char expectedRead[200];
    char expectedSend[200];
    // The address of the buffer differs from run to run, so the expected text is formatted here
    // with the same pointer. The data type appears in decimal (0x69 as 105) but dtq in hexadecimal
    // (0x0A0D as 0xa0d).
    snprintf(expectedRead, sizeof expectedRead,
             "SetReadCmd in, dataType=105, pBuffer=%p, dataLen=128,Reserved=0,dtq=0xa0d, CtrlLink=0, Lun=0, ByteAlign=1",
             static_cast<void*>(data));
    snprintf(expectedSend, sizeof expectedSend,
             "SetSendCmd in, dataType=129, pBuffer=%p, dataLen=256,Reserved=1,dtq=0x2, CtrlLink=3, Lun=4, ByteAlign=5",
             static_cast<void*>(data));
    std::vector<std::string> messages = log.Messages();
    EXPECT_TRUE(HasMessage(messages, expectedRead));
    EXPECT_TRUE(HasMessage(messages, expectedSend));
}

// ---- INQUIRY ----

constexpr size_t kWordOffsets[] = {40, 42, 44, 46, 48, 75, 77, 79, 81, 83, 85,
                                   87, 89, 131, 134, 136, 138, 140, 142, 144, 151};

// Tells whether a 16-bit field begins at the offset; the second byte of a field gives false.
bool IsWordStart(size_t offset)
{
    for (size_t word : kWordOffsets)
        if (word == offset)
            return true;
    return false;
}

// A full answer: each 16-bit field holds 0x1234 + its offset, big-endian;
// every other byte its offset.
std::vector<uint8_t> InquiryAnswer(uint8_t additionalLength, size_t size = kInquiryDataSize)
{
    std::vector<uint8_t> answer(size);
    for (size_t i = 0; i < size; ++i)
        answer[i] = static_cast<uint8_t>(i);
    for (size_t word : kWordOffsets) {
        answer[word] = 0x12;
        // The highest field starts at 151, and 0x34 + 151 is 203, so the sum fits the low byte and
        // never carries into the 0x12. Each field thus has a value of its own, and a field taken
        // from a wrong offset shows.
        answer[word + 1] = static_cast<uint8_t>(0x34 + word);
    }
    // Set after the fill, which would otherwise leave the offset 4 here as the length.
    answer[4] = additionalLength;
    return answer;
}

// The answer as InquiryCmd must hand it out when `valid` bytes came: the rest zero and the two
// bytes of each field exchanged. The argument is taken by value, so the caller's raw answer stays
// as it was.
std::vector<uint8_t> Converted(std::vector<uint8_t> answer, size_t valid)
{
    // The swaps below run for all fields, up to offset 152, whatever came. The vector therefore
    // needs the full size even for an answer of 36 bytes, where they only exchange zeros.
    answer.resize(std::max<size_t>(valid, kInquiryDataSize), 0);
    std::fill(answer.begin() + valid, answer.end(), 0);
    for (size_t word : kWordOffsets)
        std::swap(answer[word], answer[word + 1]);
    return answer;
}

TEST_F(CommandBlockTest, InquiryConvertsTheWordsAndKeepsACopy)
{
    std::vector<uint8_t> answer = InquiryAnswer(155);
    // One answer for the five-byte command and one for the full one.
    transport.answers = {{answer}, {answer}};
    unsigned char out[kInquiryDataSize];
    ASSERT_EQ(transport.InquiryCmd(out, kInquiryDataSize, 0), 1);

    std::vector<uint8_t> expected = Converted(answer, kInquiryDataSize);
    EXPECT_EQ(Hex(out, sizeof out), Hex(expected));
    EXPECT_EQ(Hex(transport.GetInquiryData(), kInquiryDataSize), Hex(expected));
    // Spot checks of the swap itself.
    EXPECT_EQ(out[40], 0x34 + 40);
    // The field at 40 came as 12 5C and must leave as 5C 12, which a little-endian machine reads
    // as 0x125C.
    EXPECT_EQ(out[41], 0x12);
    EXPECT_EQ(out[151], static_cast<uint8_t>(0x34 + 151));
    EXPECT_EQ(out[152], 0x12);
    // Offset 50 follows the field at 48 and belongs to none, so its byte must keep its place; this
    // guards the next check against a change of the offsets.
    EXPECT_FALSE(IsWordStart(50));
    EXPECT_EQ(out[50], 50);
}

TEST_F(CommandBlockTest, InquiryAdditionalLength200IsLimitedTo160)
{
    std::vector<uint8_t> answer = InquiryAnswer(200);
    transport.answers = {{answer}, {answer}};
    unsigned char out[kInquiryDataSize];
    ASSERT_EQ(transport.InquiryCmd(out, kInquiryDataSize, 0), 1);
    ASSERT_EQ(transport.commands.size(), 2u);
    // 5 + 200 would be 205 bytes. The smaller buffer decides, both in the block and in the length
    // of the data phase.
    EXPECT_EQ(transport.commands[1].cdb[4], 160);
    EXPECT_EQ(transport.commands[1].readLength, 160u);
}

TEST_F(CommandBlockTest, AShortInquiryKeepsOnlyWhatCame)
{
    // 5 + 31 = 36 bytes: the fields from offset 40 on stay zero.
    std::vector<uint8_t> answer = InquiryAnswer(31);
    transport.answers = {{answer}, {answer}};
    unsigned char out[kInquiryDataSize];
    // A fill that is neither zero nor part of the expected tail, so that the zeros found after
    // byte 35 must have been written by InquiryCmd.
    memset(out, 0xEE, sizeof out);
    ASSERT_EQ(transport.InquiryCmd(out, kInquiryDataSize, 0), 1);
    EXPECT_EQ(transport.commands[1].readLength, 36u);
    std::vector<uint8_t> expected = Converted(answer, 36);
    EXPECT_EQ(Hex(out, sizeof out), Hex(expected));
    EXPECT_EQ(Hex(transport.GetInquiryData(), 36), Hex(expected.data(), 36));
    EXPECT_EQ(transport.GetInquiryData()[40], 0);
}

TEST_F(CommandBlockTest, AFailedSecondInquiryLeavesTheConvertedPartialAnswer)
{
    std::vector<uint8_t> answer = InquiryAnswer(155);
    // The second command delivers its data and still reports failure. The call returns 0, yet the
    // caller's buffer and the kept copy both hold the converted bytes.
    transport.answers = {{answer}, {answer, 0, QM_ERR_NOT_FOUND}};
    unsigned char out[kInquiryDataSize];
    EXPECT_EQ(transport.InquiryCmd(out, kInquiryDataSize, 0), 0);
    std::vector<uint8_t> expected = Converted(answer, kInquiryDataSize);
    EXPECT_EQ(Hex(out, sizeof out), Hex(expected));
    EXPECT_EQ(Hex(transport.GetInquiryData(), kInquiryDataSize), Hex(expected));
    EXPECT_EQ(gErrorCode, QM_ERR_NOT_FOUND);
}

TEST_F(CommandBlockTest, AFailedFirstInquiryStopsWithAZeroedBuffer)
{
    // The failing answer carries data as well, and none of it may reach the caller or the kept
    // copy. Without a valid length there is nothing to ask for, so no second command follows.
    transport.answers = {{InquiryAnswer(155), 0, QM_ERR_NOT_FOUND}};
    unsigned char out[kInquiryDataSize];
    memset(out, 0xEE, sizeof out);
    EXPECT_EQ(transport.InquiryCmd(out, kInquiryDataSize, 0), 0);
    EXPECT_EQ(transport.commands.size(), 1u);
    EXPECT_EQ(Hex(out, sizeof out), Hex(std::vector<uint8_t>(kInquiryDataSize, 0)));
    EXPECT_EQ(Hex(transport.GetInquiryData(), kInquiryDataSize), Hex(std::vector<uint8_t>(kInquiryDataSize, 0)));
}

TEST_F(CommandBlockTest, InquiryIntoALargerBufferKeepsA160ByteCopy)
{
    // 5 + 250 is 255, the longest answer that the one-byte buffer length allows. The caller gets
    // all of it, the kept copy only its first 160 bytes.
    std::vector<uint8_t> answer = InquiryAnswer(250, 255);
    transport.answers = {{answer}, {answer}};
    auto out = std::make_unique<unsigned char[]>(255);
    ASSERT_EQ(transport.InquiryCmd(out.get(), 255, 0), 1);
    EXPECT_EQ(transport.commands[1].readLength, 255u);
    std::vector<uint8_t> expected = Converted(answer, 255);
    EXPECT_EQ(Hex(out.get(), 255), Hex(expected));
    EXPECT_EQ(Hex(transport.GetInquiryData(), kInquiryDataSize), Hex(expected.data(), kInquiryDataSize));
}

TEST_F(CommandBlockTest, InquiryIntoATinyBufferStaysInsideIt)
{
    // With at most five bytes of room the first command already brings all that fits, so no second
    // one is sent. No field starts that early, so the bytes are compared unswapped; for length 0
    // only the result and the number of commands count.
    for (unsigned char length : {0, 3, 5}) {
        SCOPED_TRACE(static_cast<int>(length));
        RecordingTransport t;
        t.answers = {{InquiryAnswer(155)}};
        auto out = std::make_unique<unsigned char[]>(length ? length : 1);
        ASSERT_EQ(t.InquiryCmd(out.get(), length, 0), 1);
        EXPECT_EQ(t.commands.size(), 1u);
        std::vector<uint8_t> expected = InquiryAnswer(155);
        EXPECT_EQ(Hex(out.get(), length), Hex(expected.data(), length));
        EXPECT_EQ(Hex(t.GetInquiryData(), length), Hex(expected.data(), length));
    }
}

// ---- Byte order and the base slots ----

TEST(IoObjectBase, SwapsReverseTheByteOrder)
{
    EXPECT_EQ(CIoObject::SwapWORD(0x1234), 0x3412);
    EXPECT_EQ(CIoObject::SwapWORD(0x00FF), 0xFF00);
    EXPECT_EQ(CIoObject::SwapDWORD(0x12345678u), 0x78563412u);
    // The top bit is set here, so a shift that carried the sign along would fill the result with
    // wrong bits.
    EXPECT_EQ(CIoObject::SwapDWORD(0xFF000001u), 0x010000FFu);
    EXPECT_EQ(CIoObject::SwapDWORD(CIoObject::SwapDWORD(0xDEADBEEFu)), 0xDEADBEEFu);
}

TEST(IoObjectBase, ANewTransportHasAZeroInquiryCopyAndButtonsReady)
{
    RecordingTransport transport;
    EXPECT_EQ(Hex(transport.GetInquiryData(), kInquiryDataSize), Hex(std::vector<uint8_t>(kInquiryDataSize, 0)));
    EXPECT_EQ(transport.InitButtonStuff(), 1);
}

TEST(IoObjectBase, DestroyDeletesTheOpenedTransport)
{
    // The object must come from new and the test doesn't free it: DestroyIOobject takes that over
    // and leaves the shared pointer null.
    CIoObject::m_pIO = new RecordingTransport;
    CIoObject::m_pIO->DestroyIOobject();
    EXPECT_EQ(CIoObject::m_pIO, nullptr);
}

}  // namespace
