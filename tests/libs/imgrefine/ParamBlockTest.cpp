// The 241-byte parameter block read at the application's offsets, and bad
// input answered with a clear result instead of a crash.
#include "TestSupport.h"

#include "PageFormat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace imgrefine_test;

namespace {

// One row of the offset table. The reader widens its field to 32 bits, so that fields of one, two
// and four bytes go through the same comparison.
struct Field {
    std::size_t offset;
    // In bytes.
    int width;
    std::function<uint32_t(const IRParamBlock&)> read;
};

// Writes known bytes at a raw offset and reads them back through the named field, so a member that
// has moved or changed its size fails under its own offset.
TEST(ParamBlock, FieldsSitAtTheApplicationsOffsets)
{
    const Field fields[] = {
        {28, 1, [](const IRParamBlock& b) { return b.scanMethod; }},
        {29, 1, [](const IRParamBlock& b) { return b.pixelType; }},
        {30, 1, [](const IRParamBlock& b) { return b.bitsPerPixel; }},
        {31, 1, [](const IRParamBlock& b) { return b.channels; }},
        {32, 2, [](const IRParamBlock& b) { return b.scanAreaLeft; }},
        {36, 4, [](const IRParamBlock& b) { return b.width; }},
        {40, 4, [](const IRParamBlock& b) { return b.lines; }},
        {44, 2, [](const IRParamBlock& b) { return b.pageNumber; }},
        {46, 2, [](const IRParamBlock& b) { return b.feederMaxWidth; }},
        {48, 2, [](const IRParamBlock& b) { return b.xResolution; }},
        {50, 2, [](const IRParamBlock& b) { return b.yResolution; }},
        {52, 4, [](const IRParamBlock& b) { return b.bytesPerLine; }},
        {57, 1, [](const IRParamBlock& b) { return b.backingValue; }},
        {64, 2, [](const IRParamBlock& b) { return b.operationMode; }},
        {69, 1, [](const IRParamBlock& b) { return b.binDynamic; }},
        {70, 1, [](const IRParamBlock& b) { return b.binDropOut; }},
        {71, 1, [](const IRParamBlock& b) { return b.binChannel; }},
        {72, 1, [](const IRParamBlock& b) { return b.binFilterThreshold; }},
        {73, 2, [](const IRParamBlock& b) { return b.binBytesPerLine; }},
        {75, 1, [](const IRParamBlock& b) { return b.binFillValue; }},
        {76, 1, [](const IRParamBlock& b) { return b.binThreshold; }},
        {77, 1, [](const IRParamBlock& b) { return b.binSensitivity; }},
        {90, 1, [](const IRParamBlock& b) { return b.binCustomR; }},
        {91, 1, [](const IRParamBlock& b) { return b.binCustomG; }},
        {92, 1, [](const IRParamBlock& b) { return b.binCustomB; }},
        {93, 1, [](const IRParamBlock& b) { return b.binTolerance; }},
        {97, 1, [](const IRParamBlock& b) { return b.grayQuality; }},
        {98, 1, [](const IRParamBlock& b) { return b.grayDropOut; }},
        {99, 1, [](const IRParamBlock& b) { return b.grayChannel; }},
        {100, 1, [](const IRParamBlock& b) { return b.grayFilterThreshold; }},
        {101, 1, [](const IRParamBlock& b) { return b.grayLevel; }},
        {102, 1, [](const IRParamBlock& b) { return b.grayFillValue; }},
        {110, 1, [](const IRParamBlock& b) { return b.grayCustomR; }},
        {111, 1, [](const IRParamBlock& b) { return b.grayCustomG; }},
        {112, 1, [](const IRParamBlock& b) { return b.grayCustomB; }},
        {113, 1, [](const IRParamBlock& b) { return b.grayTolerance; }},
        {127, 1, [](const IRParamBlock& b) { return b.fillRed; }},
        {128, 1, [](const IRParamBlock& b) { return b.fillGreen; }},
        {129, 1, [](const IRParamBlock& b) { return b.fillBlue; }},
        {155, 1, [](const IRParamBlock& b) { return b.deskewEnable; }},
        {156, 1, [](const IRParamBlock& b) { return b.cropEnable; }},
        {157, 4, [](const IRParamBlock& b) { return b.resultWidth; }},
        {161, 4, [](const IRParamBlock& b) { return b.resultLines; }},
        {170, 1, [](const IRParamBlock& b) { return b.blankThreshold; }},
        {177, 2, [](const IRParamBlock& b) { return b.edgeLeft; }},
        {179, 2, [](const IRParamBlock& b) { return b.edgeTop; }},
        {181, 2, [](const IRParamBlock& b) { return b.edgeRight; }},
        {183, 2, [](const IRParamBlock& b) { return b.edgeBottom; }},
        {193, 1, [](const IRParamBlock& b) { return b.despeckleEnable; }},
        {194, 1, [](const IRParamBlock& b) { return b.noiseRadius; }},
        {195, 1, [](const IRParamBlock& b) { return b.noiseNumber; }},
    };
    // This has to stop the test: the copies below take sizeof block bytes from a buffer of 241,
    // and a larger struct would read past its end.
    ASSERT_EQ(sizeof(IRParamBlock), 241u);
    for (const Field& f : fields) {
        // Little-endian bytes 0x11, 0x22, ... at the offset, and 0xEE on
        // both sides of the field.
        uint8_t raw[241];
        // Refilled for each field, so that no pattern from the field before is left behind.
        std::memset(raw, 0xEE, sizeof raw);
        uint32_t expected = 0;
        // Each byte differs, so swapped or missing bytes show: two bytes make 0x2211, four make
        // 0x44332211.
        for (int i = 0; i < f.width; ++i) {
            raw[f.offset + std::size_t(i)] = uint8_t(0x11 * (i + 1));
            expected |= uint32_t(0x11 * (i + 1)) << (8 * i);
        }
        IRParamBlock block;
        std::memcpy(&block, raw, sizeof block);
        EXPECT_EQ(f.read(block), expected) << "offset " << f.offset;
        // Only the field is cleared while its neighbours stay 0xEE, so a member that took in a
        // byte from either side would not read as 0.
        std::memset(raw + f.offset, 0, std::size_t(f.width));
        std::memcpy(&block, raw, sizeof block);
        EXPECT_EQ(f.read(block), 0u) << "offset " << f.offset << " reads only its own bytes";
    }
}

// Crops a bright sheet on a dark backing with the block at an odd address, then reads the size
// back from the raw bytes instead of through the struct's members.
TEST(ParamBlock, DeskewWritesItsResultSizeAtOffsets157And161OfAnUnalignedBlock)
{
    Image page;
    page.width = 300;
    page.lines = 200;
    page.dpi = 100;
    page.data.assign(std::size_t(page.width) * page.lines, 20);
    for (uint32_t y = 50; y < 150; ++y)
        for (uint32_t x = 60; x < 260; ++x)
            page.data[std::size_t(y) * page.width + x] = 230;
    IRParamBlock block = blockFor(page);
    block.operationMode = block.pixelType;
    block.deskewEnable = block.cropEnable = 1;
    // One byte past a 4-byte boundary, offsets 157 and 161 fall at 158 and 162 from the aligned
    // start, so neither 32-bit result is aligned.
    alignas(4) uint8_t storage[1 + 241];
    uint8_t* raw = storage + 1;
    std::memcpy(raw, &block, 241);
    uint8_t* result = nullptr;
    // A value other than success, so the check for 0 shows that the call wrote the status.
    int status = 99;
    ASSERT_EQ(DeskewCrop(page.data.data(), &result, raw, 0, &status), 0);
    // Taken over before the ASSERT_NE below, which leaves the test at once when it fails.
    ResultBuffer owner{result};
    EXPECT_EQ(status, 0);
    uint32_t width = 0, lines = 0;
    // Copied out byte by byte, because reading through a uint32_t pointer at this address would be
    // misaligned.
    std::memcpy(&width, raw + 157, 4);
    std::memcpy(&lines, raw + 161, 4);
    // 200 x 100 sheet less a pixel all round.
    EXPECT_EQ(width, 198u);
    EXPECT_EQ(lines, 98u);
    ASSERT_NE(result, nullptr);
    // The first pixel has the sheet's tone and not the backing's 20, so the cut begins inside the
    // sheet.
    EXPECT_EQ(result[0], 230);
}

// One way of spoiling a valid block; the name goes into the failure message, since all cases share
// the same checks.
struct BadPage {
    const char* name;
    std::function<void(IRParamBlock&)> spoil;
};

// Runs 12 bad descriptions through 7 operations, 84 calls, and expects the same error from each,
// with the image and the result pointer left alone.
TEST(ParamBlock, BadPageDescriptionsAreRefusedByEveryOperation)
{
    // Where a case raises the width it raises the bytes per line too, so that the two still agree
    // and the size itself is what is wrong. The gigabyte case asks for 50000 x 30000 =
    // 1,500,000,000 bytes.
    const BadPage cases[] = {
        {"bits disagree with the type", [](IRParamBlock& b) { b.bitsPerPixel = 24; }},
        {"channels disagree", [](IRParamBlock& b) { b.channels = 3; }},
        {"16 bits per pixel", [](IRParamBlock& b) { b.bitsPerPixel = 16; }},
        {"unknown type", [](IRParamBlock& b) { b.pixelType = 3; }},
        {"no width", [](IRParamBlock& b) { b.width = 0; }},
        {"no lines", [](IRParamBlock& b) { b.lines = 0; }},
        {"bytes per line under the width", [](IRParamBlock& b) { b.bytesPerLine = b.width - 1; }},
        {"absurd width", [](IRParamBlock& b) { b.width = 4000000000u; b.bytesPerLine = 4000000000u; }},
        {"absurd lines", [](IRParamBlock& b) { b.lines = 4000000000u; }},
        {"more than a gigabyte", [](IRParamBlock& b) { b.bytesPerLine = 50000; b.lines = 30000; b.width = 50000; }},
        {"no resolution", [](IRParamBlock& b) { b.xResolution = 0; }},
        {"absurd resolution", [](IRParamBlock& b) { b.yResolution = 60000; }},
    };
    const IRImageFunction operations[] = {lThreshold, DoDespeckle, AdvColorDrop, GrayQuality,
                                          EdgeCleanup, BlankPageDetection, DeskewCrop};
    Image page;
    page.width = 64;
    page.lines = 32;
    page.data.assign(64 * 32, 128);
    for (const BadPage& c : cases) {
        for (IRImageFunction operation : operations) {
            IRParamBlock block = blockFor(page);
            // Set before the block is spoiled, so the unknown type case changes pixelType and
            // leaves a known type in operationMode.
            block.operationMode = block.pixelType;
            c.spoil(block);
            // A fresh copy for each call: a write to the pixels shows against page.data and cannot
            // reach the next call.
            Image work = page;
            uint8_t* result = nullptr;
            const CallResult r = callImage(operation, work.data.data(), &result, block);
            EXPECT_EQ(r.returned, kIRErrPageFormat) << c.name;
            EXPECT_EQ(r.status, kIRErrPageFormat) << c.name;
            EXPECT_EQ(work.data, page.data) << c.name;
            EXPECT_EQ(result, nullptr) << c.name << ": no result on failure";
        }
    }
}

// Passes null for the image, the block and the status in turn, to each operation, and expects the
// argument error each time.
TEST(ParamBlock, NullPointersAreRefused)
{
    const IRImageFunction operations[] = {lThreshold, DoDespeckle, AdvColorDrop, GrayQuality,
                                          EdgeCleanup, BlankPageDetection, DeskewCrop};
    Image page;
    page.width = 8;
    page.lines = 8;
    page.data.assign(64, 128);
    IRParamBlock block = blockFor(page);
    for (IRImageFunction operation : operations) {
        // Starts at 0, so the check on it proves that the refusal was written to the status as
        // well as returned.
        int status = 0;
        uint8_t* result = nullptr;
        EXPECT_EQ(operation(nullptr, &result, reinterpret_cast<unsigned char*>(&block), 0, &status), kIRErrArgument);
        EXPECT_EQ(status, kIRErrArgument);
        EXPECT_EQ(operation(page.data.data(), &result, nullptr, 0, &status), kIRErrArgument);
        // A missing status pointer is no reason to crash.
        EXPECT_EQ(operation(page.data.data(), &result, nullptr, 0, nullptr), kIRErrArgument);
    }
    // DeskewCrop hands its page back through the result pointer, so a null one is refused even
    // when image, block and status are all given.
    int status = 0;
    EXPECT_EQ(DeskewCrop(page.data.data(), nullptr, reinterpret_cast<unsigned char*>(&block), 0, &status),
              kIRErrArgument);
}

// The pages here are described consistently, so the answer is the unsupported error and not the
// page format one that spoiled blocks get.
TEST(ParamBlock, OperationsRefuseThePixelTypesTheyDoNotTake)
{
    Image colour;
    colour.width = 16;
    colour.lines = 4;
    colour.channels = 3;
    colour.data.assign(16 * 4 * 3, 200);
    IRParamBlock block = blockFor(colour);
    block.operationMode = kIRModeOneBit;
    // 16 pixels at one bit each take 2 bytes a line.
    block.binBytesPerLine = 2;
    EXPECT_EQ(callImage(lThreshold, colour.data.data(), nullptr, block).returned, kIRErrUnsupported);
    EXPECT_EQ(callImage(GrayQuality, colour.data.data(), nullptr, block).returned, kIRErrUnsupported);
    Bits bits;
    bits.width = 16;
    bits.lines = 4;
    // Two bytes a line for 4 lines.
    bits.data.assign(8, 0xFF);
    IRParamBlock bitsBlock = blockForBits(bits, 300);
    bitsBlock.operationMode = kIRTypeLineArt;
    uint8_t* result = nullptr;
    EXPECT_EQ(callImage(DeskewCrop, bits.data.data(), &result, bitsBlock).returned, kIRErrUnsupported);
    // A refused call leaves the caller's pointer null, so there is nothing to release.
    EXPECT_EQ(result, nullptr);
}

// Initializing is accepted with a null path and with a folder path. Any value from 0 up counts as
// success there, while terminating has to return exactly 0.
TEST(ParamBlock, InitializeAndTerminateNeedNoKey)
{
    EXPECT_GE(InitializeLib(nullptr), 0);
    EXPECT_GE(InitializeLib("/any/resources/folder"), 0);
    EXPECT_EQ(TerminateLib(), 0);
}

} // namespace
