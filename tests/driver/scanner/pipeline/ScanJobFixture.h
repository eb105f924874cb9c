// Fixture of the scan job tests: the driver's exports over the simulated
// scanner, a job described by a few fields, and the pages read the way the
// application reads them (StartScan, reads until the page ends, StopScan).
#pragma once

#include "../support/SimulatedScannerTest.h"

#include "MacPlatform.h"
#include "PageSender.h"
#include "UnixPlatform.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace qmtest {

// The name of a table row's test: its `name` with every other character than
// a letter or a digit made '_'.
struct RowName {
    template <typename Row>
    std::string operator()(const ::testing::TestParamInfo<Row>& info) const
    {
        std::string name = info.param.name;
        for (char& ch : name)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    }
};

// A scan as the caller asks for it. Sizes in 1/300 inch.
struct Job {
    uint8_t mode = 2;    // 0 lineart, 1 halftone, 2 gray, 4 colour
    uint8_t method = 0;  // 0 flatbed, 1 feeder, 4 duplex
    uint16_t resolution = 150;
    uint16_t width = 300;
    uint16_t length = 300;
    uint16_t extScanParam = 0;
    uint8_t pages = 0;

    uint8_t BitsPerPixel() const { return mode <= 1 ? 1 : mode >= 3 ? 24 : 8; }
    uint16_t Pixels() const { return static_cast<uint16_t>(uint32_t(width) * resolution / 300); }
    uint32_t Lines() const { return uint32_t(length) * resolution / 300; }
    uint32_t BytesPerLine() const { return uint32_t(Pixels()) * BitsPerPixel() / 8; }
    SCANPARAMETER Record() const
    {
        SCANPARAMETER p{};
        p.Width = width;
        p.Length = length;
        p.PixelNum = Pixels();
        p.LineNum = static_cast<uint16_t>(Lines());
        p.ScanMode = mode;
        p.ScanMethod = method;
        p.BitsPerPixel = BitsPerPixel();
        p.Xres = p.YRes = resolution;
        p.ExtScanParam = extScanParam;
        p.byTotalPages = pages;
        return p;
    }
};

// A gray feeder job at 300 dpi of `pages` sheets 4 inches wide and `length`
// long (1/300 inch): the device reader reads its pages in blocks of 210
// lines, a page of 600 lines (2 inches, the default) in three READs.
inline Job GrayFeederJob(uint16_t extScanParam = 0, uint8_t pages = 3, uint16_t length = 600)
{
    Job job;
    job.mode = 2;
    job.method = 1;
    job.resolution = 300;
    job.width = 1200;
    job.length = length;
    job.pages = pages;
    job.extScanParam = extScanParam;
    return job;
}

// One page as the caller received it.
struct ReadPage {
    std::vector<uint8_t> bytes;  // image bytes (padding not counted)
    std::vector<uint8_t> rear;   // the rear side, read with the front
    int reads = 0;
    int failedReads = 0;
    size_t failedAt = 0;  // the bytes delivered up to the end of the first failed read
    int32_t lastResult = 1;  // of the page's last read
    uint8_t lastStatus = 0;
    int32_t stopResult = -1;
    uint32_t code = 0;  // the driver's code after the page
};

class ScanJobTest : public SimulatedScannerTest {
protected:
    void SetUp() override
    {
        SimulatedScannerTest::SetUp();
        // No log: a line per read would slow reads of a few bytes down.
        CDebugOptions options = LogOptionsIn(m_folder, {{"DEBUGLEVEL", LogLevel()}});
        SetDriverLogOptionsForTesting(&options);
        // Temporary files (the spool) go to the test's folder.
        static_cast<CUnixPlatform*>(CPlatform::GetPlatform())->SetTempFolder(m_folder / "temp", true);
        CMacPlatform::SetBulkTimeoutMs(2000);
    }
    void TearDown() override
    {
        SimulatedScannerTest::TearDown();
        CMacPlatform::SetTotalMemoryOverride(0);
        CMacPlatform::SetBulkTimeoutMs(CMacPlatform::kDefaultBulkTimeoutMs);
    }

    virtual const char* LogLevel() const { return "0"; }

    std::shared_ptr<qmsim::ScsiDevice> OpenForScans(const std::string& model,
                                                  const std::function<void(qmsim::ModelDescription&)>& tweak = nullptr)
    {
        std::shared_ptr<qmsim::ScsiDevice> d = Open(model, tweak);
        if (d)
            d->Pages().RecordSentSides(true);
        return d;
    }

    // One ReadScanEx2 of up to `size` bytes of the open page's front side:
    // its result, with its status byte in `*status` when asked for.
    static int32_t ReadOnce(uint32_t size, uint8_t* status = nullptr)
    {
        std::vector<uint8_t> buffer(size);
        IO_STATUS2 io{};
        io.dwStructSize = sizeof io;
        io.pFrontBuffer = buffer.data();
        io.dwBufferSize = size;
        const int32_t result = ReadScanEx2(&io);
        if (status)
            *status = io.byStatus[0];
        return result;
    }

    // Reads the open page in reads of `readSize` bytes until it ends (or a
    // read fails or gives up), with ReadScanEx2; `rearToo` reads both sides
    // of a duplex sheet at once.
    ReadPage ReadOpenPage(uint32_t readSize, bool rearToo = false, int maxReads = 100000)
    {
        ReadPage page;
        std::vector<uint8_t> front(readSize), rear(readSize);
        for (int i = 0; i < maxReads; ++i) {
            IO_STATUS2 io{};
            io.dwStructSize = sizeof io;
            io.pFrontBuffer = front.data();
            io.pRearBuffer = rearToo ? rear.data() : nullptr;
            io.dwBufferSize = readSize;
            const int32_t result = ReadScanEx2(&io);
            if (afterEachRead)
                afterEachRead(result);
            page.reads++;
            page.lastResult = result;
            if (!result)
                page.failedReads++;
            page.bytes.insert(page.bytes.end(), front.begin(), front.begin() + io.dwEffective);
            if (rearToo)
                page.rear.insert(page.rear.end(), rear.begin(), rear.begin() + io.dwEffective);
            if (!result && page.failedReads == 1)
                page.failedAt = page.bytes.size();
            page.lastStatus = io.byStatus[0];
            if ((io.byStatus[0] & 0x02) || !(io.byStatus[0] & 0x01))
                break;
            if (!result && page.failedReads > 3)
                break;
        }
        uint32_t code = 0;
        GetScannerStatusEx(nullptr, nullptr, nullptr, &code);
        page.code = code;
        return page;
    }

    // Curves that leave the device's bytes as they are, for a model that
    // applies the curves it was sent.
    static void SetIdentityGamma()
    {
        uint8_t identity[256];
        for (int i = 0; i < 256; ++i)
            identity[i] = static_cast<uint8_t>(i);
        ASSERT_EQ(SetGammaTable(identity, 0, 256), 1);
        ASSERT_EQ(SetGammaTable(identity, 16, 256), 1);
    }

    // Told of each read's result as ReadOpenPage makes it.
    std::function<void(int32_t result)> afterEachRead;

    // StartScan, the reads, StopScan.
    ReadPage ScanPage(uint32_t readSize, bool rearToo = false)
    {
        ReadPage page;
        if (StartScan() != 1) {
            page.stopResult = -2;
            GetScannerStatusEx(nullptr, nullptr, nullptr, &page.code);
            return page;
        }
        page = ReadOpenPage(readSize, rearToo);
        page.stopResult = StopScan();
        return page;
    }

    // What the caller should get of a side the device sent: its page lines,
    // cut to the caller's pixels.
    static std::vector<uint8_t> Expected(const qmsim::SentSide& side, uint32_t callerLine, uint32_t skip = 0)
    {
        std::vector<uint8_t> out;
        for (uint32_t y = 0; y < side.lines; ++y) {
            const uint8_t* line = side.bytes.data() + uint64_t(y) * side.bytesPerLine + skip;
            out.insert(out.end(), line, line + callerLine);
        }
        return out;
    }
};

}  // namespace qmtest
