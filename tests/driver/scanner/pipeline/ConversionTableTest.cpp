// Jobs whose device format differs from the caller's, through the exports
// over the simulated scanner: the driver converts (planar to interleaved
// colour, resolution change, colour drop-out, lineart and halftone, gamma
// before binarising) and every page equals the same conversion worked out
// here, pixel by pixel, on what the device sent; a multi-feed ends such a
// job with its page unless the caller reads on. Every job runs with the page
// buffers in memory and with the pages spooled to disk (the stages then hand
// on through rings of a few lines), so both ways give the same pages.
#include "../support/ReferenceImages.h"
#include "ScanJobFixture.h"

#include "InquiryFields.h"
#include "ScannerObject.h"

namespace qmtest {
namespace conversion_table_test {

using qmsim::ModelDescription;
using qmsim::SentSide;
using Bytes = std::vector<uint8_t>;

enum class Expect { Packed, Resized, Dropped, Lineart, Halftone, GammaLineart };

struct Case {
    const char* name;
    const char* model;
    void (*tweak)(ModelDescription&);
    Job job;
    uint8_t colorFilter;
    uint8_t pattern;  // HTPatternNo
    uint16_t lowestResolution;
    ModelGroup group;  // kModelGroupCount: none
    Expect expect;
    int sheets = 1;
    uint32_t readSize = 5000;
    int multiFeedPage = 0;  // the page whose READ reports a multi-feed (0: none)
    bool readOn = false;    // the caller asked to read on after a multi-feed
};

void Planar(ModelDescription& m)
{
    m.inquiry.abilityEx5 |= 0x40;
}

void ThreePass(ModelDescription& m)
{
    m.inquiry.abilityEx7 |= 0x20;
}

void PlanarThreePass(ModelDescription& m)
{
    Planar(m);
    ThreePass(m);
}

void DriverGamma(ModelDescription& m)
{
    m.productId = 0x010a;  // a model that leaves gamma to the driver
}

Job MakeJob(uint8_t mode, uint8_t method, uint16_t resolution)
{
    Job job;
    job.mode = mode;
    job.method = method;
    job.resolution = resolution;
    job.width = 384;  // whole bytes of lineart and whole pixel bounds at 150, 200 and 300 dpi
    job.length = 300;
    return job;
}

constexpr ModelGroup kNoGroup = kModelGroupCount;
// The reader and the stages go by this bit alone; the valid bit only also
// tells the device.
constexpr uint16_t kReadOnAfterMultiFeed = 0x0400;

const Case kCases[] = {
    {"planar colour flatbed", "flatbed", Planar, MakeJob(4, 0, 150), 0, 0, 0, kNoGroup, Expect::Packed},
    {"planar colour duplex", "default", Planar, MakeJob(4, 4, 150), 0, 0, 0, kNoGroup, Expect::Packed, 2, 1000},
    {"gray 300 to 200", "flatbed", nullptr, MakeJob(2, 0, 200), 0, 0, 300, kNoGroup, Expect::Resized},
    {"colour 300 to 200", "flatbed", nullptr, MakeJob(4, 0, 200), 0, 0, 300, kNoGroup, Expect::Resized, 1, 333},
    {"planar colour 300 to 200", "flatbed", Planar, MakeJob(4, 0, 200), 0, 0, 300, kNoGroup, Expect::Resized},
    {"gray 300 to 200 duplex", "default", nullptr, MakeJob(2, 4, 200), 0, 0, 300, kNoGroup, Expect::Resized, 2},
    {"gray 300 to 200 three-pass", "default", ThreePass, MakeJob(2, 4, 200), 0, 0, 300, kNoGroup, Expect::Resized},
    {"planar colour three-pass", "default", PlanarThreePass, MakeJob(4, 4, 150), 0, 0, 0, kNoGroup, Expect::Packed},
    {"gray 300 to 200 feeder, a multi-feed ends the job", "default", nullptr, MakeJob(2, 1, 200), 0, 0, 300, kNoGroup,
     Expect::Resized, 3, 5000, 2, false},
    {"gray 300 to 200 feeder, reading on after a multi-feed", "default", nullptr, MakeJob(2, 1, 200), 0, 0, 300,
     kNoGroup, Expect::Resized, 3, 5000, 2, true},
    {"planar colour feeder, a multi-feed ends the job", "default", Planar, MakeJob(4, 1, 150), 0, 0, 0, kNoGroup,
     Expect::Packed, 3, 5000, 2, false},
    {"planar colour feeder, reading on after a multi-feed", "default", Planar, MakeJob(4, 1, 150), 0, 0, 0, kNoGroup,
     Expect::Packed, 3, 5000, 2, true},
    {"colour to gray red", "flatbed", nullptr, MakeJob(2, 0, 150), 1, 0, 0, DropoutGrayGroup, Expect::Dropped},
    {"colour to gray blue", "flatbed", nullptr, MakeJob(2, 0, 150), 3, 0, 0, DropoutGrayGroup, Expect::Dropped},
    {"gray to lineart", "flatbed", nullptr, MakeJob(0, 0, 150), 0, 0, 0, BinaryAsGrayGroup, Expect::Lineart},
    {"gray to lineart feeder", "default", nullptr, MakeJob(0, 1, 300), 0, 0, 0, BinaryAsGrayGroup, Expect::Lineart, 2},
    {"gray to halftone pattern 2", "flatbed", nullptr, MakeJob(1, 0, 150), 0, 2, 0, BinaryAsGrayGroup,
     Expect::Halftone},
    {"gray to halftone pattern 5", "flatbed", nullptr, MakeJob(1, 0, 300), 0, 5, 0, BinaryAsGrayGroup,
     Expect::Halftone},
    {"driver gamma before lineart", "flatbed", DriverGamma, MakeJob(0, 0, 150), 0, 0, 0, kNoGroup,
     Expect::GammaLineart},
};

enum class Buffers { Memory, Spool };

using Row = std::tuple<Case, Buffers>;

struct ConversionRowName {
    std::string operator()(const ::testing::TestParamInfo<Row>& info) const
    {
        Case c = std::get<0>(info.param);
        std::string name = std::string(c.name) + (std::get<1>(info.param) == Buffers::Spool ? " spooled" : "");
        c.name = name.c_str();
        return RowName()(::testing::TestParamInfo<Case>(c, info.index));
    }
};

class ConversionTable : public ScanJobTest, public ::testing::WithParamInterface<Row> {
protected:
    void TearDown() override
    {
        CScanner::MIN_RES = kLowestResolution;
        ScanJobTest::TearDown();
    }
    static constexpr uint16_t kLowestResolution = 75;

    static Bytes LastLineFirst(const Bytes& page, uint32_t lineBytes)
    {
        Bytes flipped;
        for (size_t at = page.size() / lineBytes * lineBytes; at >= lineBytes; at -= lineBytes)
            flipped.insert(flipped.end(), page.begin() + at - lineBytes, page.begin() + at);
        return flipped;
    }

    // What the caller should get of a side the device sent: the conversion
    // runs on the lines in the order they came (a three-pass rear bottom up),
    // and the caller gets them top down.
    Bytes Converted(const Case& c, const SentSide& side, const Job& job) const
    {
        if (!side.lastLineFirst)
            return ConvertedAsSent(c, side.bytes, side.lines, job);
        const Bytes sent = LastLineFirst(side.bytes, side.bytesPerLine);
        return LastLineFirst(ConvertedAsSent(c, sent, side.lines, job), job.BytesPerLine());
    }

    Bytes ConvertedAsSent(const Case& c, Bytes page, uint32_t lines, const Job& job) const
    {
        const CScanner& s = *ScannerInst;
        const uint32_t fwPixels = s.pFWparam->PixelNum;
        const bool planar = c.tweak == Planar || c.tweak == PlanarThreePass;
        if (planar)
            page = ReferencePack(page, fwPixels);
        switch (c.expect) {
        case Expect::Packed:
            return page;
        case Expect::Resized:
            return ReferenceResize(s.scaleVar, page, lines);
        case Expect::Dropped: {
            Bytes gray;
            for (size_t i = 0; i + 3 <= page.size(); i += 3)
                gray.push_back(page[i + c.colorFilter - 1]);
            return gray;
        }
        case Expect::Lineart:
            return ReferenceBinary(job.Pixels(), lines,
                                   [&](uint32_t x, uint32_t y) { return page[size_t(y) * fwPixels + x] < 128; });
        case Expect::Halftone: {
            const uint8_t number = s.InquiryCopy[inq::kHalftoneIndex + c.pattern - 1] & 0x0F;
            return ReferenceBinary(job.Pixels(), lines, [&](uint32_t x, uint32_t y) {
                return page[size_t(y) * fwPixels + x] < pixel::gHalftoneTbl[(number - 1) * 64 + (y % 8) * 8 + x % 8];
            });
        }
        case Expect::GammaLineart: {
            // The caller's gray table (by the colour filter) before the threshold.
            const uint8_t* table = s.pAPGamma;
            return ReferenceBinary(job.Pixels(), lines, [&](uint32_t x, uint32_t y) {
                return table[page[size_t(y) * fwPixels + x]] < 128;
            });
        }
        }
        return {};
    }
};

TEST_P(ConversionTable, EveryPageEqualsTheConversionOfWhatTheDeviceSent)
{
    const Case& c = std::get<0>(GetParam());
    const bool spool = std::get<1>(GetParam()) == Buffers::Spool;
    ASSERT_TRUE(OpenForScans(c.model, c.tweak));
    // After the open: a family's constructor sets its own lowest resolution.
    if (c.lowestResolution)
        CScanner::MIN_RES = c.lowestResolution;
    if (c.group != kNoGroup)
        PutDeviceInGroup(c.group, qmsim::kSimVendorId, device->Model().productId);
    const bool duplex = c.job.method == 4;
    const int sides = duplex ? 2 * c.sheets : c.sheets;
    device->Pages().LoadFeeder(c.sheets);
    if (spool)
        CMacPlatform::SetTotalMemoryOverride(1000);  // a budget of 200 bytes
    if (c.multiFeedPage)
        device->Pages().PlanFault({c.multiFeedPage, 1, qmsim::PageFaultKind::MultiFeed});
    // A multi-feed ends the job with its page unless the caller reads on.
    const int scanned = c.multiFeedPage && !c.readOn ? c.multiFeedPage : sides;

    Job job = c.job;
    job.pages = job.method == 0 ? 0 : static_cast<uint8_t>(sides);
    if (c.readOn)
        job.extScanParam = kReadOnAfterMultiFeed;
    SCANPARAMETER p = job.Record();
    p.ColorFilter = c.colorFilter;
    p.HTPatternNo = c.pattern;
    ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
    if (c.expect == Expect::GammaLineart) {
        // A curve that moves the threshold: dark grays become white.
        std::vector<uint8_t> curve(256);
        for (size_t i = 0; i < curve.size(); ++i)
            curve[i] = static_cast<uint8_t>(std::min<size_t>(255, i * 2));
        ASSERT_EQ(SetGammaTable(curve.data(), 0, 256), 1);
    }
    std::vector<ReadPage> pages;
    for (int i = 0; i < scanned; ++i) {
        pages.push_back(ScanPage(c.readSize));
        if (i + 1 == c.multiFeedPage) {
            // The multi-feed reaches the caller through a read of its page.
            EXPECT_EQ(pages.back().code, QM_ERR_MULTI_FEED) << "page " << i;
            EXPECT_GE(pages.back().failedReads, 1) << "page " << i;
            if (c.readOn) {
                ASSERT_EQ(pages.back().stopResult, 1) << "page " << i;
            }
            continue;
        }
        ASSERT_EQ(pages.back().stopResult, 1) << "page " << i << ", code " << pages.back().code;
        ASSERT_EQ(pages.back().failedReads, 0) << "page " << i;
    }
    // A one-pass duplex sheet is one scan, a three-pass one a scan a side.
    const bool onePass = duplex && !ScannerInst->b3passDuplex;
    EXPECT_EQ(device->Pages().PagesStarted(), onePass ? c.sheets : scanned) << "sheets fed";
    const std::vector<SentSide> sent = device->Pages().SentSides();
    ASSERT_EQ(sent.size(), size_t(scanned));
    for (int i = 0; i < scanned; ++i) {
        const Bytes expected = Converted(c, sent[size_t(i)], job);
        const Bytes& got = pages[size_t(i)].bytes;
        ASSERT_EQ(got.size(), size_t(job.BytesPerLine()) * job.Lines()) << "side " << i;
        ASSERT_EQ(expected.size(), got.size()) << "side " << i;
        size_t first = 0;
        while (first < got.size() && got[first] == expected[first])
            ++first;
        EXPECT_EQ(first, got.size()) << "side " << i << " differs first at byte " << first << " of line "
                                     << first / job.BytesPerLine();
    }
    EXPECT_EQ(ScannerInst->bUseDisk, spool ? 1 : 0);
    EXPECT_EQ(EndScanJob(), 1);
}

INSTANTIATE_TEST_SUITE_P(Jobs, ConversionTable,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(Buffers::Memory, Buffers::Spool)),
                         ConversionRowName());

}  // namespace conversion_table_test
}  // namespace qmtest
