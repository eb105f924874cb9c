// The simulated scanner's pages on the bulk pipes: what SCAN, READ of image
// data, MEDIA CHECK and RELEASE UNIT answer for the flatbed and the feeder,
// simplex and duplex, in every line format, from synthetic pages and from
// image files; the planned faults and the link's pacing.
#include "SimTestSupport.h"

#include "PageSource.h"

#include <leptonica/allheaders.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace qmsim;
using namespace simtest;

namespace page_sending_test {

// Scans synthetic pages and image files through the simulated scanner and compares the bytes
// received with the sides the device recorded as sent. WindowData encodes a Window, StartPage
// sends it and starts the scan, and ReadAll or ReadToTheEnd collects the READs. When a READ fails,
// ReadSense tells the reason and how much of its data is valid, so it has to be the next command.
// RELEASE ends a pass; further tests cover planned faults, YCbCr, and the timing and counting of
// transfers.
const std::vector<uint8_t> kScan = {0x1B, 0, 0, 0, 0, 0x80};
const std::vector<uint8_t> kRelease = {0x17, 0, 0, 0, 0, 0};
const std::vector<uint8_t> kRequestSense = {0x03, 0, 0, 0, 0x20, 0};
const std::vector<uint8_t> kMediaCheck = {0x08, 0, 0, 0, 1, 0};

// What a test scans: the window's fields the device reads.
struct Window {
    uint16_t resolution = 150;
    uint32_t pixels = 160;
    uint32_t lines = 120;     // of one side
    uint8_t bits = 8;         // 1, 8 or 24
    bool feeder = false;
    bool duplex = false;
    bool linesDoubled = true;  // the descriptor counts both sides' lines
    bool ycc = false;          // colour as YCbCr 4:2:0 (bits 24)
    bool continuous = false;   // sheet after sheet after one SCAN
    // With the default 160 pixels this gives 20 bytes at 1 bit, 160 at 8 and 480 at 24. The
    // division drops a remainder, so a 1-bit window needs a multiple of 8 pixels.
    uint32_t BytesPerLine() const { return bits == 24 ? pixels * 3 : pixels * bits / 8; }
};

// Writes the low bytes of the value, highest first: 0x1234 in two bytes becomes 0x12, 0x34. Higher
// bits are dropped, and the vector must already be long enough.
void PutBE(std::vector<uint8_t>& b, size_t at, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b[at + i] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
}

std::vector<uint8_t> WindowData(const Window& w)
{
    // An 8-byte header followed by a 71-byte descriptor; d below is where the descriptor starts.
    // The commands that carry this block announce the same 79 bytes.
    std::vector<uint8_t> data(8 + 71, 0);
    PutBE(data, 6, 71, 2);
    const size_t d = 8;
    PutBE(data, d + 2, w.resolution, 2);
    PutBE(data, d + 4, w.resolution, 2);
    // Width and length are given in 1/1200 inch: 160 pixels at 150 dpi are 1280 units. Multiplying
    // before dividing keeps the fraction from being lost early.
    PutBE(data, d + 14, w.pixels * 1200 / w.resolution, 4);
    PutBE(data, d + 18, w.lines * 1200 / w.resolution, 4);
    data[d + 25] = w.bits == 24 ? 5 : w.bits == 1 ? 0 : 2;
    // Colour is described by its 8 bits per channel, not by the 24 of the pixel.
    data[d + 26] = w.bits == 24 ? 8 : w.bits;
    data[d + 32] = w.ycc ? 1 : 0;  // compression type
    data[d + 42] = static_cast<uint8_t>(0x40 | (w.feeder ? 0x80 : 0));
    const uint32_t bpl = w.BytesPerLine();
    // For duplex the count is doubled by default, 120 lines becoming 240; three-pass tests turn
    // this off because each side is a pass of its own.
    const uint32_t lines = w.duplex && w.linesDoubled ? w.lines * 2 : w.lines;
    // Two bytes do not always suffice, so bits 16 to 23 go into a separate byte further on: 70000
    // is 0x11170, stored as 0x1170 here and 1 at offset 59. The line count is split the same way,
    // with offset 60.
    PutBE(data, d + 45, bpl & 0xFFFF, 2);
    data[d + 59] = static_cast<uint8_t>(bpl >> 16);
    PutBE(data, d + 47, lines & 0xFFFF, 2);
    data[d + 60] = static_cast<uint8_t>(lines >> 16);
    data[d + 57] = static_cast<uint8_t>((w.duplex ? 0x10 : 0) | (w.continuous ? 0x04 : 0));
    return data;
}

std::vector<uint8_t> ReadCdb(uint32_t length, uint8_t dataType = 0)
{
    // The length takes three bytes, highest first: 100000 is 0x0186A0 and goes out as 01 86 A0. A
    // length above 0xFFFFFF would lose its top byte.
    return {0x28, 0, dataType, 0, 0x0A, 0x0D, static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 8),
            static_cast<uint8_t>(length), 0};
}

std::vector<uint8_t> SendCdb(uint8_t dataType, uint16_t qualifier, uint32_t length)
{
    return {0x2A, 0, dataType, 0, static_cast<uint8_t>(qualifier >> 8), static_cast<uint8_t>(qualifier),
            static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), 0};
}

// Two sense bytes joined in one number, and the information field, which for a sheet that ended
// early counts the valid bytes of the failed READ.
struct Sense {
    uint16_t ascq = 0;
    uint32_t information = 0;
};

Sense ReadSense(qmusb::UsbDeviceHandle& handle)
{
    Answer a = Exchange(handle, kRequestSense, 32);
    Sense s;
    // A reply of another size leaves both fields 0, so a test that expects a sense code fails
    // instead of reading past the data.
    if (a.data.size() == 32) {
        s.ascq = static_cast<uint16_t>(a.data[12] << 8 | a.data[13]);
        s.information = uint32_t(a.data[3]) << 24 | uint32_t(a.data[4]) << 16 | uint32_t(a.data[5]) << 8 | a.data[6];
    }
    return s;
}

// A model of the catalogue with some inquiry bits changed.
ModelDescription Variant(const std::string& name, uint8_t abilityEx5, uint8_t abilityEx7)
{
    // Works on a copy, so the catalogue entry stays as it is for other tests. The name must exist
    // in the catalogue, since the pointer is used without a check.
    ModelDescription model = *FindModel(name);
    model.inquiry.abilityEx5 = abilityEx5;
    model.inquiry.abilityEx7 = abilityEx7;
    return model;
}

class PageSendingTest : public ::testing::Test {
protected:
    Opened Open(const ModelDescription& model)
    {
        Opened d;
        d.device = host.AttachModel(model);
        EXPECT_EQ(host.open(d.device->Key(), &d.handle), qmusb::USB_OK);
        EXPECT_EQ(d.handle->claimInterface(0), qmusb::USB_OK);
        d.scsi = d.device->FunctionAs<ScsiDevice>();
        // Switched on before the first SCAN, because the tests take SentSides as the reference for
        // the bytes that arrived.
        d.scsi->Pages().RecordSentSides(true);
        return d;
    }
    Opened Open(const std::string& name) { return Open(*FindModel(name)); }

    // Sends the window and then SCAN, so it expects both to succeed; tests of a refused window or
    // scan send the two commands themselves. Its assertions leave only this helper, not the
    // calling test.
    static void StartPage(Opened& d, const Window& w)
    {
        std::vector<uint8_t> cdb = {0x24, 0, 0, 0, 0, 0, 0, 0, 8 + 71, 0};
        ASSERT_EQ(Exchange(*d.handle, cdb, 0, WindowData(w)).status, 0);
        ASSERT_EQ(Exchange(*d.handle, kScan, 0).status, 0);
    }

    // Reads `total` bytes of one stream in READs of `block` bytes; the status
    // of the last READ and the bytes that came.
    static Answer ReadAll(Opened& d, uint32_t total, uint32_t block)
    {
        Answer all;
        all.status = 0;
        // Stops at the first READ that fails but keeps its data, since a sheet's last lines arrive
        // with status 2. The final READ is shortened to what remains: 19200 bytes in blocks of
        // 1123 take 17 full READs and one of 109.
        for (uint32_t done = 0; done < total && all.status == 0; done += block) {
            const uint32_t n = std::min(block, total - done);
            Answer a = Exchange(*d.handle, ReadCdb(n), n);
            all.data.insert(all.data.end(), a.data.begin(), a.data.end());
            all.status = a.status;
        }
        return all;
    }

    SimHost host;
};

TEST_F(PageSendingTest, FlatbedSendsTheWindowLineByLineInEveryFormat)
{
    for (uint8_t bits : {1, 8, 24}) {
        SCOPED_TRACE(int(bits));
        Opened d = Open("flatbed");
        Window w;
        w.bits = bits;
        StartPage(d, w);
        const uint32_t bytes = w.lines * w.BytesPerLine();
        // Seven lines and three bytes, so that READs end in the middle of a line and the device
        // must continue there.
        Answer page = ReadAll(d, bytes, 7 * w.BytesPerLine() + 3);
        ASSERT_EQ(page.status, 0);
        ASSERT_EQ(page.data.size(), bytes);

        std::vector<SentSide> sent = d.scsi->Pages().SentSides();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].lines, w.lines);
        EXPECT_EQ(page.data, sent[0].bytes);
        // The synthetic page of document 1 as the renderer draws it.
        SideFormat f;
        f.pixels = w.pixels;
        f.lines = w.lines;
        f.bytesPerLine = w.BytesPerLine();
        f.bitsPerPixel = bits;
        f.xResolution = f.yResolution = w.resolution;
        // The recorded bytes come from the device itself; rendering the side again gives a
        // reference that does not depend on its sending code.
        EXPECT_EQ(page.data, RenderSide(SideSource{1, 0, ""}, f, 0)->All());
        // Each line carries its number.
        const uint32_t line = 77;
        const uint8_t* at = page.data.data() + line * w.BytesPerLine();
        if (w.BytesPerLine() >= 4) {
            EXPECT_EQ(uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | at[3], line);
        }
        Exchange(*d.handle, kRelease, 0);
    }
}

TEST_F(PageSendingTest, AFeederSheetShorterThanTheWindowEndsWithItsValidCount)
{
    Opened d = Open("default");
    // The sheet length counts 1/300 inch, so 500 units at 150 dpi are 250 lines, fewer than the
    // window's 400.
    d.scsi->Pages().SetSheetLength(500);  // 5/3 inch: 250 lines at 150 dpi
    Window w;
    w.feeder = true;
    w.lines = 400;
    StartPage(d, w);
    const uint32_t block = 64 * w.BytesPerLine();
    Answer page = ReadAll(d, w.lines * w.BytesPerLine(), block);
    EXPECT_EQ(page.status, 2);
    // The READ in which the sheet ends brings its whole length.
    EXPECT_EQ(page.data.size(), 4u * block);
    Sense sense = ReadSense(*d.handle);
    EXPECT_EQ(sense.ascq, 0x8004);
    // Three full READs bring 192 lines and the fourth the last 58, so the information field says
    // 58 x 160 = 9280 bytes. The other 6 lines of that block are filler.
    EXPECT_EQ(sense.information, (250u - 192u) * w.BytesPerLine());
    std::vector<SentSide> sent = d.scsi->Pages().SentSides();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].lines, 250u);
    // Compares just the 250 recorded lines, because the received data is longer by the filler.
    EXPECT_TRUE(std::equal(sent[0].bytes.begin(), sent[0].bytes.end(), page.data.begin()));
}

TEST_F(PageSendingTest, OnePassDuplexAlternatesFrontAndRearReads)
{
    Opened d = Open("default");  // separate rear reads
    d.scsi->Pages().LoadFeeder(2);
    Window w;
    w.feeder = w.duplex = true;
    w.lines = 90;
    StartPage(d, w);
    const uint32_t block = 20 * w.BytesPerLine();
    std::vector<uint8_t> front, rear;
    int lastStatus = 0;
    for (uint32_t done = 0; done < w.lines * w.BytesPerLine() && lastStatus == 0; done += block) {
        const uint32_t n = std::min(block, w.lines * w.BytesPerLine() - done);
        // The first READ of a pair belongs to the front and the second to the rear, both of the
        // same length. The 90 lines go in four pairs of 20 lines and one of 10.
        Answer f = Exchange(*d.handle, ReadCdb(n), n);
        Answer r = Exchange(*d.handle, ReadCdb(n), n);
        front.insert(front.end(), f.data.begin(), f.data.end());
        rear.insert(rear.end(), r.data.begin(), r.data.end());
        lastStatus = f.status | r.status;
    }
    EXPECT_EQ(lastStatus, 0);
    std::vector<SentSide> sent = d.scsi->Pages().SentSides();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].side, 0);
    EXPECT_EQ(sent[1].side, 1);
    EXPECT_EQ(front, sent[0].bytes);
    EXPECT_EQ(rear, sent[1].bytes);
    // Two equal sides would let swapped READs pass unnoticed, so the pages themselves must differ.
    EXPECT_NE(front, rear);
    Exchange(*d.handle, kRelease, 0);
    // Two sheets were loaded and one was scanned, so the feeder still reports paper.
    EXPECT_EQ(Exchange(*d.handle, kMediaCheck, 1).data, std::vector<uint8_t>{1});
}

TEST_F(PageSendingTest, ThreePassDuplexSendsTheRearInItsOwnPassLastLineFirst)
{
    // These two inquiry values turn the default model into one that scans the rear in a separate
    // pass.
    Opened d = Open(Variant("default", 0x20, 0x20));
    d.scsi->Pages().LoadFeeder(1);
    Window w;
    w.feeder = w.duplex = true;
    w.linesDoubled = false;
    w.lines = 60;
    const uint32_t bytes = w.lines * w.BytesPerLine();
    StartPage(d, w);
    Answer front = ReadAll(d, bytes, bytes);
    Exchange(*d.handle, kRelease, 0);
    // The sheet is still in the device for its rear pass.
    EXPECT_EQ(Exchange(*d.handle, kMediaCheck, 1).data, std::vector<uint8_t>{1});
    StartPage(d, w);
    // The rear pass needs its own window and SCAN. It is read in three blocks, which shows that
    // the reversed order runs across READs and is not restarted in each.
    Answer rear = ReadAll(d, bytes, bytes / 3);
    Exchange(*d.handle, kRelease, 0);
    EXPECT_EQ(Exchange(*d.handle, kMediaCheck, 1).data, std::vector<uint8_t>{0});

    std::vector<SentSide> sent = d.scsi->Pages().SentSides();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(front.data, sent[0].bytes);
    EXPECT_TRUE(sent[1].lastLineFirst);
    const uint32_t bpl = w.BytesPerLine();
    for (uint32_t y = 0; y < w.lines; ++y)
        ASSERT_TRUE(std::equal(rear.data.begin() + y * bpl, rear.data.begin() + (y + 1) * bpl,
                               sent[1].bytes.begin() + (w.lines - 1 - y) * bpl))
            << "line " << y;
}

// The READs of one page of a continuous scan, `block` bytes each, up to the
// one that ends it: the valid bytes of each and the ending sense.
struct ContinuousPage {
    std::vector<std::vector<uint8_t>> reads;
    Sense end;
};

// Reads until a READ fails, then trims that block to the count in its sense. The failing READ
// stays in the list, even when trimmed to nothing, so the list's size is the number of READs sent.
// The minimum keeps resize from growing the block, and the loop limit ends a scan that would never
// report an end.
ContinuousPage ReadToTheEnd(Opened& d, uint32_t block)
{
    ContinuousPage page;
    for (int i = 0; i < 10000; ++i) {
        Answer a = Exchange(*d.handle, ReadCdb(block), block);
        page.reads.push_back(a.data);
        if (a.status != 0) {
            page.end = ReadSense(*d.handle);
            page.reads.back().resize(std::min<size_t>(page.end.information, block));
            break;
        }
    }
    return page;
}

// A continuous scan knows no page length: it sends each sheet to its end,
// here twice the window's length, and a one-pass duplex sheet in blocks of
// its sides (one line of each a block, as the default model names no
// interlace); a READ after the last sheet finds no paper, and a fault
// planned for a READ of a sheet comes on it.
TEST_F(PageSendingTest, AContinuousScanSendsEachSheetToItsEndInBlocksOfItsSides)
{
    Opened d = Open("default");
    d.scsi->Pages().LoadFeeder(3);
    Window w;
    w.feeder = w.duplex = w.continuous = true;
    w.lines = 60;
    // 2 x 60 x 300 / 150 = 240 units, which is 120 lines, so a device that stopped at the window's
    // 60 lines would fail below.
    d.scsi->Pages().SetSheetLength(2 * w.lines * 300 / w.resolution);
    d.scsi->Pages().PlanFault({3, 5, PageFaultKind::Jam});
    StartPage(d, w);
    const uint32_t bpl = w.BytesPerLine();
    for (int sheet = 0; sheet < 2; ++sheet) {
        SCOPED_TRACE(sheet);
        // A block of two lines holds one front line and one rear line, which is why the loop below
        // cuts each READ in half.
        const ContinuousPage page = ReadToTheEnd(d, 2 * bpl);
        EXPECT_EQ(page.end.ascq, 0x8004);
        std::vector<uint8_t> front, rear;
        for (const std::vector<uint8_t>& read : page.reads) {
            const size_t half = read.size() / 2;
            front.insert(front.end(), read.begin(), read.begin() + half);
            rear.insert(rear.end(), read.begin() + half, read.end());
        }
        const std::vector<SentSide> sent = d.scsi->Pages().SentSides();
        // The record grows by two sides a sheet: entries 0 and 1 for the first sheet, 2 and 3 for
        // the second.
        ASSERT_EQ(sent.size(), size_t(2 * sheet + 2));
        EXPECT_EQ(sent[2 * sheet].lines, 2 * w.lines);
        EXPECT_EQ(front, sent[2 * sheet].bytes);
        EXPECT_EQ(rear, sent[2 * sheet + 1].bytes);
    }
    const ContinuousPage jammed = ReadToTheEnd(d, 2 * bpl);
    // The jam was planned for the fifth READ of sheet 3, and the failed READ counts as one of the
    // five.
    EXPECT_EQ(jammed.reads.size(), 5u);
    EXPECT_EQ(jammed.end.ascq, 0x8001);
    Exchange(*d.handle, kRelease, 0);
}

TEST_F(PageSendingTest, AContinuousThreePassScanSendsEachRearAfterItsFrontLastLineFirst)
{
    Opened d = Open(Variant("default", 0x20, 0x20));
    d.scsi->Pages().LoadFeeder(2);
    Window w;
    w.feeder = w.duplex = w.continuous = true;
    w.linesDoubled = false;
    w.lines = 60;
    const uint32_t bpl = w.BytesPerLine();
    StartPage(d, w);
    // Two sheets make four sides, even numbers front and odd ones rear. No SCAN is sent between
    // them, so the device must turn to the next side by itself after each end.
    for (int side = 0; side < 4; ++side) {
        SCOPED_TRACE(side);
        const ContinuousPage page = ReadToTheEnd(d, 16 * bpl);
        EXPECT_EQ(page.end.ascq, 0x8004);
        std::vector<uint8_t> bytes;
        for (const std::vector<uint8_t>& read : page.reads)
            bytes.insert(bytes.end(), read.begin(), read.end());
        const std::vector<SentSide> sent = d.scsi->Pages().SentSides();
        ASSERT_EQ(sent.size(), size_t(side + 1));
        ASSERT_EQ(bytes.size(), sent[side].bytes.size());
        EXPECT_EQ(sent[side].side, side % 2);
        EXPECT_EQ(sent[side].lastLineFirst, side % 2 == 1);
        for (uint32_t y = 0; y < w.lines; ++y) {
            const uint32_t from = side % 2 ? w.lines - 1 - y : y;
            ASSERT_TRUE(std::equal(bytes.begin() + y * bpl, bytes.begin() + (y + 1) * bpl,
                                   sent[side].bytes.begin() + from * bpl))
                << "line " << y;
        }
        // The sheet stays in the device for its rear pass.
        EXPECT_EQ(Exchange(*d.handle, kMediaCheck, 1).data, std::vector<uint8_t>{side < 3 ? uint8_t(1) : uint8_t(0)});
    }
    Exchange(*d.handle, ReadCdb(bpl), bpl);
    EXPECT_EQ(ReadSense(*d.handle).ascq, 0x8003);
    Exchange(*d.handle, kRelease, 0);
}

TEST_F(PageSendingTest, PlanarModelsSendEachColourLineAsThreeRuns)
{
    // Same model twice, once with an inquiry bit that makes it send planar lines, so the line
    // layout is the intended difference.
    Opened planar = Open(Variant("flatbed", 0x40, 0));
    Opened interleaved = Open("flatbed");
    Window w;
    w.bits = 24;
    StartPage(planar, w);
    StartPage(interleaved, w);
    const uint32_t bytes = w.lines * w.BytesPerLine();
    Answer p = ReadAll(planar, bytes, bytes);
    Answer i = ReadAll(interleaved, bytes, bytes);
    ASSERT_EQ(p.data.size(), bytes);
    ASSERT_EQ(i.data.size(), bytes);
    // Past the line's stamp (its first six bytes) the pixels are the same.
    const uint32_t bpl = w.BytesPerLine();
    // Channel c of pixel x sits at c x 160 + x in a planar line and at 3 x + c in an interleaved
    // one. The six stamp bytes cover pixels 0 to 5 of the first planar run but just pixels 0 and 1
    // when interleaved, so the comparison starts at pixel 6.
    for (uint32_t y = 0; y < w.lines; ++y)
        for (uint32_t x = 6; x < w.pixels; ++x)
            for (uint32_t c = 0; c < 3; ++c)
                ASSERT_EQ(p.data[y * bpl + c * w.pixels + x], i.data[y * bpl + 3 * x + c]) << y << "," << x;
}

TEST_F(PageSendingTest, NoPaperFailsTheScanAndAnEmptyFeederSaysSo)
{
    Opened d = Open("default");
    d.scsi->Pages().LoadFeeder(0);
    EXPECT_EQ(Exchange(*d.handle, kMediaCheck, 1).data, std::vector<uint8_t>{0});
    Window w;
    w.feeder = true;
    std::vector<uint8_t> cdb = {0x24, 0, 0, 0, 0, 0, 0, 0, 8 + 71, 0};
    // The window is accepted without paper; SCAN is the command that notices the empty feeder.
    ASSERT_EQ(Exchange(*d.handle, cdb, 0, WindowData(w)).status, 0);
    EXPECT_EQ(Exchange(*d.handle, kScan, 0).status, 2);
    EXPECT_EQ(ReadSense(*d.handle).ascq, 0x8003);
}

TEST_F(PageSendingTest, PlannedPageFaultsComeOnTheirReadWithTheirSense)
{
    struct Case {
        PageFaultKind kind;
        uint16_t ascq;
        bool dataKept;
    } cases[] = {
        {PageFaultKind::MultiFeed, 0x8005, true},
        {PageFaultKind::Jam, 0x8001, false},
        {PageFaultKind::CoverOpen, 0x8002, false},
        {PageFaultKind::Busy, 0x9000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ascq);
        Opened d = Open("default");
        // The fault is set for the third READ of page 2. Page 1 runs first without a failure,
        // which shows that the device counts pages as well as READs.
        d.scsi->Pages().PlanFault({2, 3, c.kind});
        Window w;
        w.feeder = true;
        const uint32_t block = 10 * w.BytesPerLine();
        for (int page = 1; page <= 2; ++page) {
            StartPage(d, w);
            for (int read = 1; read <= 3; ++read) {
                Answer a = Exchange(*d.handle, ReadCdb(block), block);
                const bool due = page == 2 && read == 3;
                ASSERT_EQ(a.status, due ? 2 : 0) << page << "/" << read;
                if (!due)
                    continue;
                EXPECT_EQ(ReadSense(*d.handle).ascq, c.ascq);
                const std::vector<SentSide> sent = d.scsi->Pages().SentSides();
                // Two blocks went before this READ, so its data is compared from 2 x block on. A
                // multi-feed still delivers the image, while the other faults must not bring the
                // right bytes.
                const bool same = std::equal(a.data.begin(), a.data.end(), sent.back().bytes.begin() + 2 * block);
                EXPECT_EQ(same, c.dataKept);
            }
            Exchange(*d.handle, kRelease, 0);
        }
    }
}

TEST_F(PageSendingTest, PlannedTransferFaultsFailTheDataPhaseOfTheirRead)
{
    struct Case {
        PageFaultKind kind;
        int status;
    } cases[] = {
        {PageFaultKind::Stall, qmusb::USB_ERROR_PIPE},
        {PageFaultKind::TransferError, qmusb::USB_ERROR_IO},
        {PageFaultKind::Disconnect, qmusb::USB_ERROR_NO_DEVICE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        Opened d = Open("default");
        d.scsi->Pages().PlanFault({1, 2, c.kind});
        Window w;
        w.feeder = true;
        StartPage(d, w);
        const uint32_t block = 10 * w.BytesPerLine();
        // The fault waits for the second READ, so this one has to pass.
        EXPECT_EQ(Exchange(*d.handle, ReadCdb(block), block).status, 0);
        std::vector<uint8_t> cdb = ReadCdb(block), data(block);
        size_t done = 0;
        ASSERT_EQ(d.handle->bulkWrite(kBulkOut, cdb.data(), cdb.size(), &done, kTimeoutMs), qmusb::USB_OK);
        // The bulk read is issued directly because the fault shows as the result of the transfer
        // itself, not as a status byte.
        EXPECT_EQ(d.handle->bulkRead(kBulkIn, data.data(), block, &done, kTimeoutMs), c.status);
        // A stall or transfer error leaves the device attached; a disconnect takes it off the
        // host.
        EXPECT_EQ(d.device->Attached(), c.kind != PageFaultKind::Disconnect);
    }
}

TEST_F(PageSendingTest, TheDeviceAppliesTheGammaTablesItWasSent)
{
    Opened d = Open("flatbed");  // two-byte big-endian table entries
    // Holds 256 two-byte entries whose high byte stays 0. Entry v has its low byte at 2v + 1, so
    // value 10 maps to the 245 stored at index 21.
    std::vector<uint8_t> inverse(512);
    for (int v = 0; v < 256; ++v)
        inverse[2 * v + 1] = static_cast<uint8_t>(255 - v);
    // Each colour channel has its own table, chosen by the qualifier; leaving one out would keep
    // that channel from being inverted.
    for (uint16_t channel = 0; channel < 3; ++channel)
        ASSERT_EQ(Exchange(*d.handle, SendCdb(0x81, channel, 512), 0, inverse).status, 0);
    Window w;
    w.bits = 24;
    StartPage(d, w);
    const uint32_t bytes = w.lines * w.BytesPerLine();
    Answer page = ReadAll(d, bytes, bytes);
    SideFormat f;
    f.pixels = w.pixels;
    f.lines = w.lines;
    f.bytesPerLine = w.BytesPerLine();
    f.bitsPerPixel = 24;
    f.xResolution = f.yResolution = w.resolution;
    std::vector<uint8_t> plain = RenderSide(SideSource{1, 0, ""}, f, 0)->All();
    ASSERT_EQ(page.data.size(), plain.size());
    // Checks from byte 0 on, so the line stamps are expected to pass through the tables like the
    // pixels.
    for (size_t i = 0; i < plain.size(); ++i)
        ASSERT_EQ(page.data[i], 255 - plain[i]) << i;
}

// ---- Colour as YCbCr 4:2:0 ----

// A colour matrix as the host sends it: rows Y, Cr, Cb of 1/1024 units,
// big-endian words with the sign in bit 12.
std::vector<uint8_t> MatrixData(const std::array<int, 9>& m)
{
    std::vector<uint8_t> data;
    for (int v : m) {
        // Sign and magnitude, not two's complement: -512 becomes 0x1200, sent as 12 00. The
        // magnitude must stay below 0x1000 or it would touch the sign bit.
        const uint16_t word = static_cast<uint16_t>((v < 0 ? 0x1000 : 0) | std::abs(v));
        data.push_back(static_cast<uint8_t>(word >> 8));
        data.push_back(static_cast<uint8_t>(word));
    }
    return data;
}

TEST_F(PageSendingTest, YCbCrComesInRowsOfGroupsMadeWithTheMatrixTheDeviceWasSent)
{
    Opened d = Open("ycbcr");
    // Y the blue of each pixel, Cr half the red and Cb minus half the green
    // of the four.
    const std::vector<uint8_t> matrix = MatrixData({0, 0, 1024, 512, 0, 0, 0, -512, 0});
    ASSERT_EQ(Exchange(*d.handle, SendCdb(0x83, 0x0A0D, 18), 0, matrix).status, 0);
    Window w;
    w.bits = 24;
    w.ycc = true;
    w.lines = 121;  // the last row of groups has the paper below the window
    StartPage(d, w);
    // A group takes 6 bytes for 2 x 2 pixels, so the 80 groups of a row need 480 bytes, as much as
    // one RGB line. One such row covers two lines.
    const uint32_t rowBytes = w.BytesPerLine();
    // Rounded up: 121 lines need 61 rows, and the lower half of the last one lies beyond the
    // window.
    const uint32_t rows = (w.lines + 1) / 2;
    Answer page = ReadAll(d, rows * rowBytes, 5 * rowBytes + 7);
    ASSERT_EQ(page.status, 0);
    ASSERT_EQ(page.data.size(), rows * rowBytes) << "half the bytes of the RGB lines";
    EXPECT_EQ(Exchange(*d.handle, ReadCdb(rowBytes), rowBytes).status, 2) << "nothing beyond the page";

    std::vector<SentSide> sent = d.scsi->Pages().SentSides();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].ycc420);
    ASSERT_EQ(sent[0].lines, w.lines);
    auto pixel = [&](uint32_t x, uint32_t y) {
        static const uint8_t paper[3] = {255, 255, 255};
        return y < sent[0].lines ? sent[0].bytes.data() + y * sent[0].bytesPerLine + 3 * x : paper;
    };
    for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t g = 0; g < w.pixels / 2; ++g) {
            const uint8_t* group = page.data.data() + r * rowBytes + 6 * g;
            // Top-left, bottom-left, top-right, bottom-right.
            const uint8_t* px[4] = {pixel(2 * g, 2 * r), pixel(2 * g, 2 * r + 1), pixel(2 * g + 1, 2 * r),
                                    pixel(2 * g + 1, 2 * r + 1)};
            int red = 0, green = 0;
            for (int i = 0; i < 4; ++i) {
                ASSERT_EQ(group[i], px[i][2]) << "row " << r << " group " << g << " pixel " << i;
                red += px[i][0];
                green += px[i][1];
            }
            // Half of the average of four reds is their sum divided by 8, placed on an offset of
            // 127: four reds of 255 sum to 1020 and give 254. The tolerance of 1 allows for
            // rounding in the device.
            EXPECT_NEAR(group[4], std::min(255, 127 + red / 8), 1) << "row " << r << " group " << g;
            EXPECT_NEAR(group[5], std::max(0, 127 - green / 8), 1) << "row " << r << " group " << g;
        }
    }
}

TEST_F(PageSendingTest, YCbCrNeedsAWellFormedMatrixAndAModelThatOffersIt)
{
    Window w;
    w.bits = 24;
    w.ycc = true;
    const std::vector<uint8_t> setWindow = {0x24, 0, 0, 0, 0, 0, 0, 0, 8 + 71, 0};
    {
        Opened d = Open("default");
        // A model without YCbCr refuses the window itself; the one that offers it takes the window
        // and fails at SCAN while no matrix has arrived.
        EXPECT_EQ(Exchange(*d.handle, setWindow, 0, WindowData(w)).status, 2) << "no YCbCr on this model";
        EXPECT_EQ(ReadSense(*d.handle).ascq, 0x2600);
    }
    Opened d = Open("ycbcr");
    ASSERT_EQ(Exchange(*d.handle, setWindow, 0, WindowData(w)).status, 0);
    EXPECT_EQ(Exchange(*d.handle, kScan, 0).status, 2) << "no matrix yet";
    EXPECT_EQ(ReadSense(*d.handle).ascq, 0x2C00);
    std::vector<uint8_t> matrix = MatrixData({306, 600, 117, 512, -428, -83, -172, -339, 512});
    std::vector<uint8_t> shortMatrix(matrix.begin(), matrix.end() - 2);
    EXPECT_EQ(Exchange(*d.handle, SendCdb(0x83, 0x0A0D, 16), 0, shortMatrix).status, 2);
    std::vector<uint8_t> unknownBit = matrix;
    // Byte 4 is the high byte of the third word, so 0x20 sets its bit 13, one above the sign.
    unknownBit[4] |= 0x20;  // bit 13 of the third word
    EXPECT_EQ(Exchange(*d.handle, SendCdb(0x83, 0x0A0D, 18), 0, unknownBit).status, 2);
    EXPECT_EQ(Exchange(*d.handle, kScan, 0).status, 2) << "neither was taken";
    // The refused SCANs must not count as pages.
    EXPECT_EQ(d.scsi->Pages().PagesStarted(), 0);
    ASSERT_EQ(Exchange(*d.handle, SendCdb(0x83, 0x0A0D, 18), 0, matrix).status, 0);
    // Works without a new SET WINDOW, so the window set before the refusals is still in force.
    EXPECT_EQ(Exchange(*d.handle, kScan, 0).status, 0);
    EXPECT_EQ(d.scsi->StoredData(0x83, 0x0A0D), matrix);
}

// ---- Pages from image files ----

class FolderPagesTest : public PageSendingTest {
protected:
    FolderPagesTest()
    {
        const char* base = getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/qmsim-pages-XXXXXX";
        // mkdtemp writes the final name over the six X characters, so it needs a writable buffer
        // that ends with a zero byte.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        EXPECT_TRUE(mkdtemp(name.data()));
        folder = name.data();
    }
    // Removes the folder with the images in it. Runs before the base class closes its host.
    ~FolderPagesTest() override { std::filesystem::remove_all(folder); }

    // A gray image of `w` x `h` whose pixel (x, y) is (x * 3 + y * 7) & 0xFF.
    void WriteGray(const std::string& name, uint32_t w, uint32_t h)
    {
        // The low byte is kept, so pixel (100, 20) is 440 & 0xFF = 184. The image is saved as PNG,
        // which is lossless, so a test can compare pixels exactly.
        PIX* pix = pixCreate(w, h, 8);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                pixSetPixel(pix, x, y, (x * 3 + y * 7) & 0xFF);
        pixWrite((folder + "/" + name).c_str(), pix, IFF_PNG);
        pixDestroy(&pix);
    }

    std::string folder;
};

TEST_F(FolderPagesTest, AnImageOfTheWindowsSizeIsSentPixelForPixelInFileOrder)
{
    Window w;
    w.feeder = true;
    // Written before the file that sorts ahead of it, so sending in order of creation would fail
    // the test.
    WriteGray("b-second.png", w.pixels, w.lines);
    WriteGray("a-first.png", w.pixels, w.lines / 2);  // scaled to fit: 80 x 60 on white
    Opened d = Open("default");
    d.scsi->Pages().SetPageFolder(folder);
    const uint32_t bpl = w.BytesPerLine();

    StartPage(d, w);
    Answer first = ReadAll(d, w.lines * bpl, w.lines * bpl);
    Exchange(*d.handle, kRelease, 0);
    StartPage(d, w);
    Answer second = ReadAll(d, w.lines * bpl, w.lines * bpl);
    Exchange(*d.handle, kRelease, 0);
    // Each file served as one sheet; after two pages the folder is used up and the feeder reports
    // empty.
    EXPECT_EQ(Exchange(*d.handle, kMediaCheck, 1).data, std::vector<uint8_t>{0});

    // The first file (by name) is half as tall as the window: fitted to the
    // window's width it fills it and ends the sheet early.
    std::vector<SentSide> sent = d.scsi->Pages().SentSides();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].source.file, folder + "/a-first.png");
    EXPECT_EQ(sent[0].lines, w.lines / 2);
    // The sheet ended after 60 of the 120 lines asked for in one READ, so that READ reports status
    // 2.
    EXPECT_EQ(first.status, 2);
    EXPECT_EQ(sent[1].lines, w.lines);
    EXPECT_EQ(second.status, 0);
    for (uint32_t y = 0; y < w.lines; ++y)
        for (uint32_t x = 0; x < w.pixels; ++x)
            ASSERT_EQ(second.data[y * bpl + x], (x * 3 + y * 7) & 0xFF) << x << "," << y;
}

TEST_F(FolderPagesTest, ALargerImageIsScaledIntoTheWindowOnWhitePaper)
{
    Window w;
    // 640 x 120 fitted to a width of 160 becomes 160 x 30.
    WriteGray("wide.png", w.pixels * 4, w.lines);  // a quarter of the window's height once fitted
    Opened d = Open("flatbed");
    d.scsi->Pages().SetPageFolder(folder);
    StartPage(d, w);
    const uint32_t bpl = w.BytesPerLine();
    Answer page = ReadAll(d, w.lines * bpl, w.lines * bpl);
    // Unlike a feeder sheet, the short image does not end the page early on the flatbed: the full
    // window arrives with status 0.
    EXPECT_EQ(page.status, 0);
    ASSERT_EQ(page.data.size(), w.lines * bpl);
    // Below the fitted image the flatbed shows white paper.
    for (uint32_t y = w.lines / 4 + 1; y < w.lines; ++y)
        for (uint32_t x = 0; x < w.pixels; ++x)
            ASSERT_EQ(page.data[y * bpl + x], 0xFF) << x << "," << y;
}

// ---- The link ----

TEST(LinkPacingTest, PacedTransfersTakeTheLinksTimeAndAreCounted)
{
    SimHost host;
    Opened d = OpenModel(host, "flatbed");
    LinkPacing pacing = LinkPacing::Usb2();
    pacing.bytesPerSecond = 10e6;  // 100 kB in 10 ms
    d.device->SetPacing(pacing);
    // Opening the device may already have used the link, so the counters start over here and cover
    // the three commands below.
    d.device->ResetLinkStatistics();
    Window w;
    // 1000 gray pixels by 100 lines make the 100000 bytes read below.
    w.pixels = 1000;
    w.lines = 100;
    std::vector<uint8_t> cdb = {0x24, 0, 0, 0, 0, 0, 0, 0, 8 + 71, 0};
    Exchange(*d.handle, cdb, 0, WindowData(w));
    Exchange(*d.handle, kScan, 0);
    const auto start = std::chrono::steady_clock::now();
    Answer a = Exchange(*d.handle, ReadCdb(100000), 100000);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(a.status, 0);
    // The READ takes three transfers of 125 microseconds each on top of 10 ms for the image data.
    // Just a lower bound is checked, since a busy machine can make it longer.
    EXPECT_GE(elapsed, std::chrono::microseconds(10000 + 3 * 125));

    LinkStatistics stats = d.device->LinkStatisticsNow();
    // SET WINDOW, SCAN and READ: each a block, its data and a status byte.
    EXPECT_EQ(stats.bytes, (10u + 79 + 1) + (10u + 1) + (10u + 100000 + 1));
    EXPECT_EQ(stats.transfers, 8u);
    // At 10 MB per second a byte takes 100 ns, so 8 transfers and 100112 bytes come to 1 ms +
    // 10.0112 ms. This figure is the calculated link time, not a measured one, and so can be held
    // to within 1000 ns.
    const auto expected = std::chrono::nanoseconds(8 * 125000) + std::chrono::nanoseconds(int64_t(stats.bytes * 100));
    EXPECT_NEAR(double(stats.linkTime.count()), double(expected.count()), 1000.0);
}

}  // namespace page_sending_test
