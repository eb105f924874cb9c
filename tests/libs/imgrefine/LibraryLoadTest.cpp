// The built library loaded from the bundle the way the application loads
// it: by path, binding the entry points by name, one page through every
// operation in the application's order.
#include "SyntheticPage.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

using namespace imgrefine_test;

namespace {

// Opens the library before each test and closes it after. The entries are looked up by name at run
// time, so a missing or renamed export shows up as a null pointer.
class LoadedLibrary : public testing::Test {
protected:
    void SetUp() override
    {
        // RTLD_NOW makes a function that can't be resolved fail here rather than at its first
        // call; RTLD_LOCAL keeps the library's symbols out of lookups by libraries loaded later.
        handle_ = dlopen(IMGREFINE_BUNDLE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
    }
    void TearDown() override
    {
        // Runs even when SetUp() failed, and then there is no handle to close.
        if (handle_)
            dlclose(handle_);
    }
    void* find(const char* name) const { return dlsym(handle_, name); }
    IRImageFunction image(const char* name) const
    {
        void* entry = find(name);
        // ASSERT can't be used in a function that returns a value, so a missing entry is reported
        // by name with EXPECT.
        EXPECT_NE(entry, nullptr) << name;
        return reinterpret_cast<IRImageFunction>(entry);
    }

    void* handle_ = nullptr;
};

TEST_F(LoadedLibrary, ExportsTheCalledEntriesAndNoStubs)
{
    for (const char* name : {"InitializeLib", "TerminateLib", "GrayQuality", "DeskewCrop", "AdvColorDrop",
                             "EdgeCleanup", "BlankPageDetection", "DoDespeckle", "lThreshold"})
        EXPECT_NE(find(name), nullptr) << name;
    for (const char* name : {"AutoColorDetection", "AutoOrientation", "PunchHoleRemoval", "BackgroundProcess",
                             "SwitchBackground", "Merge2Side", "DoFilter", "MultiStream", "GetMultipleImage",
                             "DeskewCropCont", "GetDeskewCropContImage", "JpegEncoder", "JpegDecoder"})
        EXPECT_EQ(find(name), nullptr) << name << " is never called and must not pretend to work";
}

TEST_F(LoadedLibrary, OnePageThroughEveryOperation)
{
    auto initialize = reinterpret_cast<IRInitializeFunction>(find("InitializeLib"));
    auto terminate = reinterpret_cast<IRTerminateFunction>(find("TerminateLib"));
    ASSERT_NE(initialize, nullptr);
    ASSERT_NE(terminate, nullptr);
    // Comes before the operations; zero and above count as success.
    ASSERT_GE(initialize(IMGREFINE_RESOURCES_DIR), 0);

    SheetOptions sheetOptions;
    sheetOptions.dpi = 150;
    ScanOptions scanOptions;
    scanOptions.skewDegrees = 3;
    Image frame = scan(makeSheet(sheetOptions), scanOptions);

    // Deskew and crop: a new buffer, released with delete[].
    IRParamBlock block = blockFor(frame, 1);
    block.operationMode = block.pixelType;
    block.grayFillValue = block.fillRed = block.fillGreen = block.fillBlue = 0;
    block.deskewEnable = block.cropEnable = 1;
    int status = 0;
    unsigned char* cropped = nullptr;
    ASSERT_EQ(image("DeskewCrop")(frame.data.data(), &cropped, reinterpret_cast<unsigned char*>(&block), 0, &status),
              0);
    ASSERT_NE(cropped, nullptr);
    Image page;
    page.width = block.resultWidth;
    page.lines = block.resultLines;
    page.channels = 3;
    page.dpi = 150;
    // The result's size is read from the block, where the call has written it, and the pixels are
    // copied before the buffer is released.
    page.data.assign(cropped, cropped + page.bytesPerLine() * page.lines);
    delete[] cropped;
    // 210 mm at 150 dpi is 1240 pixels; after the crop, 1235 to 1241 pass.
    EXPECT_NEAR(double(page.width), 1240 - 2, 3);

    // Blank-page detection: the page holds content.
    block = blockFor(page);
    block.blankThreshold = 50;
    // Cleared because the answer comes back in it, apart from the return value: zero stands for a
    // page with content.
    status = 0;
    ASSERT_EQ(image("BlankPageDetection")(page.data.data(), nullptr, reinterpret_cast<unsigned char*>(&block), 0,
                                         &status),
              0);
    EXPECT_EQ(status, 0);

    // Red drop-out to gray, in place.
    block = blockFor(page);
    block.operationMode = kIRModeGray;
    block.grayQuality = 2;
    block.grayDropOut = 1;
    block.grayChannel = 1;
    block.grayFilterThreshold = 20;
    block.grayLevel = 247;
    block.grayFillValue = 255;
    // The output slot already holds the input buffer, and the check after the call makes sure it
    // still does, so the work was done in place.
    unsigned char* pageData = page.data.data();
    ASSERT_EQ(image("AdvColorDrop")(pageData, &pageData, reinterpret_cast<unsigned char*>(&block), 0, &status), 0);
    EXPECT_EQ(pageData, page.data.data());
    // From here on the buffer is read as one byte a pixel, though its size stays that of the
    // colour page.
    page.channels = 1;

    // Gray quality (document), then the dynamic threshold to one bit.
    block = blockFor(page);
    block.grayQuality = 0;
    block.grayLevel = 230;
    block.grayFillValue = 255;
    ASSERT_EQ(image("GrayQuality")(pageData, &pageData, reinterpret_cast<unsigned char*>(&block), 0, &status), 0);
    block = blockFor(page);
    block.operationMode = kIRModeOneBit;
    block.binDynamic = 1;
    // Whole bytes only: a page 1238 wide gets 154 bytes a line, so 1232 pixels, the width expected
    // below.
    block.binBytesPerLine = uint16_t((page.width & 0xFFFF) >> 3);
    block.binSensitivity = 20;
    block.binThreshold = 128;
    ASSERT_EQ(image("lThreshold")(pageData, &pageData, reinterpret_cast<unsigned char*>(&block), 0, &status), 0);
    // Carries only the size; the bits themselves stay in the page's buffer.
    Bits bits;
    bits.width = block.resultWidth;
    bits.lines = page.lines;
    EXPECT_EQ(bits.width, page.width / 8 * 8);

    // Despeckle and edge clean-up on the one-bit page.
    block = blockForBits(bits, 150);
    block.despeckleEnable = 1;
    block.noiseRadius = 2;
    block.noiseNumber = 6;
    ASSERT_EQ(image("DoDespeckle")(pageData, &pageData, reinterpret_cast<unsigned char*>(&block), 0, &status), 0);
    block = blockForBits(bits, 150);
    block.operationMode = kIRTypeLineArt;
    block.edgeLeft = block.edgeTop = block.edgeRight = block.edgeBottom = 30;
    block.binFillValue = block.grayFillValue = block.fillRed = block.fillGreen = block.fillBlue = 255;
    ASSERT_EQ(image("EdgeCleanup")(pageData, &pageData, reinterpret_cast<unsigned char*>(&block), 0, &status), 0);
    EXPECT_EQ(pageData[0], 0xFF);

    // Called while the library is still open: TearDown() closes it, and the pointers bound above
    // must not be used after that.
    terminate();
}

} // namespace
