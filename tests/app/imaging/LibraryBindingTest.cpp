// The binding of the image-enhancement library and the parameter block each
// wrapper sends, over a recording stand-in of the library.
#include "FakeImgRefine.h"
#include "ImageReaders.h"
#include "PipelineFixture.h"

#include "appglobals.h"

#include <QDir>
#include <QFile>

#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <string>

namespace library_binding_test {

// Drives the imaging pipeline against a substitute library and checks both directions: the
// 241-byte parameter block that goes out, and what the pipeline does with the answer that comes
// back. The fixture opens the library for itself, clears the scanner abilities and only then lets
// the base fixture set up the pipeline. A test sets a job, hands over a page, calls a wrapper and
// reads the recorded block, the page description or the written file. The record lives in the one
// library instance that test and pipeline share, so tests reset it shortly before the step they
// look at.
const QString kFakeFolder = QStringLiteral(FAKE_IMGREFINE_DIR);

// The stand-in's record and script, reached through the library the
// pipeline loads (the same file, so the same instance). Opened with dlopen,
// which keeps it loaded while the pipeline unloads its own QLibrary.
struct Fake {
    void* handle = ::dlopen(FAKE_IMGREFINE_DIR "/ImgRefine.dylib", RTLD_NOW | RTLD_LOCAL);
    FakeImgRefineCallsFunction calls = nullptr;
    FakeImgRefineScriptFunction script = nullptr;
    FakeImgRefineResetFunction reset = nullptr;
    FakeImgRefineInitResultFunction initResult = nullptr;

    Fake()
    {
        // Without the library the function pointers stay null, which ready() reports; nothing else
        // may be called on the object then.
        if (handle == nullptr)
            return;
        calls = reinterpret_cast<FakeImgRefineCallsFunction>(::dlsym(handle, "FakeImgRefine_Calls"));
        script = reinterpret_cast<FakeImgRefineScriptFunction>(::dlsym(handle, "FakeImgRefine_Script"));
        reset = reinterpret_cast<FakeImgRefineResetFunction>(::dlsym(handle, "FakeImgRefine_Reset"));
        initResult = reinterpret_cast<FakeImgRefineInitResultFunction>(::dlsym(handle, "FakeImgRefine_SetInitResult"));
    }
    ~Fake()
    {
        // Gives back only this object's reference. A copy would close the same handle a second
        // time, hence the deleted copy operations below.
        if (handle != nullptr)
            ::dlclose(handle);
    }
    Fake(const Fake&) = delete;
    Fake& operator=(const Fake&) = delete;
    // Must hold before reset, script or recorded() is used, since they call through these pointers
    // unchecked.
    bool ready() const { return calls && script && reset && initResult; }

    std::vector<FakeImgRefineCall> recorded() const
    {
        // The calls are copied out, so the result stays usable after a later reset or further
        // calls.
        const FakeImgRefineCall* list = nullptr;
        const int count = calls(&list);
        return {list, list + count};
    }
    // The block of the last call of `function`; empty when there was none.
    std::vector<uint8_t> lastBlock(const char* function) const
    {
        const auto all = recorded();
        // Searches from the newest call back, so earlier calls of the same function do not matter.
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (std::strcmp(it->function, function) == 0)
                return {it->block, it->block + sizeof it->block};
        return {};
    }
};

// A field of the block: offset, width in bytes, value (little-endian).
struct Field {
    // The bytes from offset to offset + width - 1 must lie within the 241 of the block; blockOf
    // does not check it.
    int offset;
    int width;
    uint32_t value;
};

std::vector<uint8_t> blockOf(const std::vector<Field>& fields)
{
    // Every byte that no field names is expected to be 0, so a stray value anywhere in a sent
    // block shows up as a difference.
    std::vector<uint8_t> block(241, 0);
    // Fields are written in list order, so a later one overwrites an earlier one at the same
    // offset. The lowest byte goes first: 558 (0x022E) at offset 73 puts 46 into byte 73 and 2
    // into byte 74.
    for (const Field& f : fields)
        for (int k = 0; k < f.width; ++k)
            block[static_cast<size_t>(f.offset + k)] = static_cast<uint8_t>(f.value >> (8 * k));
    return block;
}

// The page fields that every wrapper's block starts from.
std::vector<Field> pageFields(const ScannedPage& page, int scanMethod, int backing)
{
    const uint32_t bits = page.info.bits;
    // Offsets 29 and 31 follow from the bit depth: 1 bit gives 1 and 1, 8 bits give 2 and 1, 24
    // bits give 4 and 3.
    return {{28, 1, uint32_t(scanMethod)},
            {29, 1, bits == 1 ? 1u : (bits == 8 ? 2u : 4u)},
            {30, 1, bits},
            {31, 1, bits == 24 ? 3u : 1u},
            {36, 4, page.info.width},
            {40, 4, page.info.height},
            {48, 2, page.info.xResolution},
            {50, 2, page.info.yResolution},
            {52, 4, page.info.lineBytes},
            {57, 1, uint32_t(backing)}};
}

// Names each differing byte with its offset, which a failed comparison of whole vectors would not
// do. Only the common length is compared, so an empty block yields no difference; callers have to
// check the size themselves.
std::string differences(const std::vector<uint8_t>& actual, const std::vector<uint8_t>& expected)
{
    std::string out;
    for (size_t i = 0; i < expected.size() && i < actual.size(); ++i)
        if (actual[i] != expected[i])
            out += "offset " + std::to_string(i) + ": " + std::to_string(actual[i]) + " (expected " +
                   std::to_string(expected[i]) + ")\n";
    return out;
}

class LibraryBinding : public PipelineTest {
protected:
    void SetUp() override
    {
        ScannerAbilityEx = {};
        // A failure here leaves SetUp before the pipeline is set up and skips the test body, but
        // GoogleTest still runs TearDown.
        ASSERT_TRUE(fake.ready());
        fake.reset();
        // Has to be set before the base SetUp, after which the tests expect a pipeline bound to
        // this library.
        libraryFolder = kFakeFolder;
        PipelineTest::SetUp();
    }
    void TearDown() override
    {
        PipelineTest::TearDown();
        ScannerAbilityEx = {};
    }

    // Destroyed after TearDown but before the members of the base fixture. Closing the handle does
    // not unload a library that the pipeline still holds, because dlopen counts references.
    Fake fake;
};

TEST_F(LibraryBinding, EachWrapperSendsItsParameterBlock)
{
    using Settings = std::function<void(UISETTING&)>;
    using Call = std::function<bool(CImageProcessing&)>;
    struct Case {
        const char* name;
        const char* function;
        ScannedPage page;
        int scanMethod;
        Settings settings;
        Call call;
        // Appended after the page fields, so an entry can also replace one of them: the feeder
        // deskew expects 3 at offset 28 although its scan method is 2.
        std::vector<Field> fields;   // beyond the page fields
        // Expected at offset 57. With the abilities' background colour left at 0, scan method 0
        // gives 0 here and the other methods give 255.
        int backing;
    };
    const ScannedPage gray = ScannedPage::plain(kImageTypeGray, 100, 10, 200);
    // 70000 does not fit into the two bytes at offset 73. The expected value comes from the low 16
    // bits: 70000 & 0xFFFF is 4464, and 4464 >> 3 is 558.
    const ScannedPage wideGray = ScannedPage::plain(kImageTypeGray, 70000, 1, 200);
    const ScannedPage colour = ScannedPage::plain(kImageTypeColor, 30, 20, 300);
    const ScannedPage bits = ScannedPage::plain(kImageTypeLineart, 37, 9, 300);
    const auto none = [](UISETTING&) {};
    // The image type is asked for first and its result ignored: the call is there for the stream
    // it selects, which the drop-out then works on. The other drop-out cases keep the same order.
    const auto grayStream = [](CImageProcessing& p, bool front) {
        p.getCurrentImageType(1, front);
        return p.doColorDropOut(front);
    };
    // Offset 64 carries the kind of result: 1 for one bit, 2 for gray, 4 for colour. Offset 73
    // holds a width in bytes, but the two wrappers round differently: the dynamic threshold rounds
    // 100 pixels down to 12, while the drop-out to one bit rounds 30 pixels up to 4.
    const Case cases[] = {
        {"dynamic threshold, front", "lThreshold", gray, 1, [](UISETTING& s) { s.FDTSensitivity = 33; },
         [](CImageProcessing& p) { return p.doDynamicThresold(true); },
         {{64, 2, 1}, {69, 1, 1}, {71, 1, 0}, {73, 2, 12}, {76, 1, 128}, {77, 1, 33}}, 255},
        {"dynamic threshold, rear, width past 16 bits", "lThreshold", wideGray, 2,
         [](UISETTING& s) { s.RDTSensitivity = 44; }, [](CImageProcessing& p) { return p.doDynamicThresold(false); },
         {{64, 2, 1}, {69, 1, 1}, {73, 2, (70000 & 0xFFFF) >> 3}, {76, 1, 128}, {77, 1, 44}}, 255},
        {"despeckle, noise number capped", "DoDespeckle", bits, 0,
         [](UISETTING& s) {
             // The number goes into a single byte, so it has to be capped at 255; cut to its low
             // byte, 300 would arrive as 44.
             s.NoiseNumber = 300;
             s.NoiseRadius = 7;
         },
         [](CImageProcessing& p) { return p.doDespeckle(); }, {{193, 1, 1}, {194, 1, 7}, {195, 1, 255}}, 0},
        {"blank page", "BlankPageDetection", colour, 0, [](UISETTING& s) { s.BlankPageThreshold = 77; },
         [](CImageProcessing& p) {
             // Starts at a value that is neither answer, so the check for 0 proves that the call
             // wrote it.
             int blank = -1;
             return p.doBlankPageDetection(&blank) && blank == 0;
         },
         {{170, 1, 77}}, 0},
        {"drop-out to gray, green channel", "AdvColorDrop", colour, 1,
         [](UISETTING& s) {
             s.ImageType = FrontGray;
             // Channel 2 must pick the threshold and background level of G: 31 goes to offset 100
             // and 201 to offset 101.
             s.FGColorDropOut = 2;
             s.FGAdvanceProcess = 1;
             s.FGFilterThresholdG = 31;
             s.FGBackgroundLevelG = 201;
         },
         [&](CImageProcessing& p) { return grayStream(p, true); },
         {{64, 2, 2}, {97, 1, 2}, {98, 1, 1}, {99, 1, 2}, {100, 1, 31}, {101, 1, 201}, {102, 1, 255}}, 255},
        {"drop-out to gray, custom colour, rear", "AdvColorDrop", colour, 3,
         [](UISETTING& s) {
             s.ImageType = RearGray;
             s.RGColorDropOut = 4;
             s.RGAdvanceProcess = 1;
             // Four different values in a row show that red, green, blue and tolerance keep their
             // order at offsets 110 to 113. Offset 100 expects 20, the same value that binding
             // puts there.
             s.RGCustomR = 11;
             s.RGCustomG = 12;
             s.RGCustomB = 13;
             s.RGTolerance = 14;
             s.RGCustomBackgroundLevel = 15;
         },
         [&](CImageProcessing& p) { return grayStream(p, false); },
         {{64, 2, 2}, {97, 1, 0}, {98, 1, 1}, {99, 1, 4}, {100, 1, 20}, {101, 1, 15}, {102, 1, 255},
          {110, 1, 11}, {111, 1, 12}, {112, 1, 13}, {113, 1, 14}},
         255},
        {"drop-out to one bit, custom colour, rear", "AdvColorDrop", colour, 2,
         [](UISETTING& s) {
             s.ImageType = RearBW;
             s.RBColorDropOut = 4;
             s.RBAdvanceProcess = 1;
             // Asks for a one-bit result, which uses other offsets than gray: the custom colour
             // goes to 90 to 93 instead of 110 to 113, and the threshold 99 to offset 76.
             s.RBinaryProcess = 1;
             s.RBThreshold = 99;
             s.RBCustomR = 21;
             s.RBCustomG = 22;
             s.RBCustomB = 23;
             s.RBTolerance = 24;
         },
         [](CImageProcessing& p) {
             p.getCurrentImageType(1, false);   // B&W only: stream 1 is B&W
             return p.doColorDropOut(false);
         },
         {{64, 2, 1}, {69, 1, 0}, {70, 1, 1}, {71, 1, 4}, {72, 1, 20}, {73, 2, 4}, {75, 1, 255}, {76, 1, 99},
          {90, 1, 21}, {91, 1, 22}, {92, 1, 23}, {93, 1, 24}},
         255},
        {"drop-out for B&W with the dynamic threshold: gray result", "AdvColorDrop", colour, 1,
         [](UISETTING& s) {
             // The binary process is not set here, unlike in the case before, so the wrapper asks
             // for gray (2 at offset 64) and fills the gray fields from offset 97, although the
             // job wants black and white.
             s.ImageType = FrontBW;
             s.FBColorDropOut = 1;
             s.FBAdvanceProcess = 1;
             s.FBFilterThresholdR = 17;
         },
         [](CImageProcessing& p) {
             p.getCurrentImageType(1, true);
             return p.doColorDropOut(true);
         },
         {{64, 2, 2}, {97, 1, 2}, {98, 1, 1}, {99, 1, 1}, {100, 1, 17}, {101, 1, 247}, {102, 1, 255}}, 255},
        {"deskew, feeder rear, black backing setting", "DeskewCrop", colour, 2,
         [](UISETTING& s) {
             // The setting turns the fill bytes at 102 and 127 to 129 to 0, while the backing at
             // offset 57 stays 255: the two are independent.
             s.Background = 1;
             s.XPos = 150;
         },
         [](CImageProcessing& p) { return p.doDeskewCrop(false); },
         {{28, 1, 3}, {32, 2, 150}, {44, 2, 1}, {46, 2, 1000 * 300 / 300}, {64, 2, 4}, {102, 1, 0}, {127, 1, 0},
          {128, 1, 0}, {129, 1, 0}, {155, 1, 1}, {156, 1, 1}},
         255},
        {"deskew, flatbed", "DeskewCrop", gray, 0, none, [](CImageProcessing& p) { return p.doDeskewCrop(true); },
         {{64, 2, 2}, {102, 1, 255}, {127, 1, 255}, {128, 1, 255}, {129, 1, 255}, {155, 1, 1}, {156, 1, 1}}, 0},
        {"gray quality, photo, threshold 0", "GrayQuality", gray, 1,
         [](UISETTING& s) {
             s.FGrayQuality = 1;
             // A threshold of 0 is sent as 1, whereas 230 in the next case passes unchanged.
             s.FDocumentThresold = 0;
         },
         [](CImageProcessing& p) { return p.doGrayQuality(true); }, {{97, 1, 1}, {101, 1, 1}, {102, 1, 255}}, 255},
        {"gray quality, document, rear", "GrayQuality", gray, 3,
         [](UISETTING& s) {
             s.RGrayQuality = 0;
             s.RDocumentThresold = 230;
         },
         [](CImageProcessing& p) { return p.doGrayQuality(false); }, {{97, 1, 0}, {101, 1, 230}, {102, 1, 255}}, 255},
        {"edge clean-up, black fill", "EdgeCleanup", bits, 0,
         [](UISETTING& s) {
             // The edges are millimetres, turned into pixels at 300 dpi and truncated: 5 x 300 /
             // 25.4 is 59.06, sent as 59, and 1 gives 11.8, sent as 11. Four different lengths
             // show that left, top, right and bottom are not swapped.
             s.LeftEdge = 5;
             s.TopEdge = 1;
             s.RightEdge = 2;
             s.BottomEdge = 10;
             s.EdgeColor = 1;
         },
         [](CImageProcessing& p) { return p.doEdgeClean(); },
         {{64, 2, 1}, {75, 1, 0}, {102, 1, 0}, {127, 1, 0}, {128, 1, 0}, {129, 1, 0}, {177, 2, 59}, {179, 2, 11},
          {181, 2, 23}, {183, 2, 118}},
         0},
    };
    // Expected at offset 46 of the feeder deskew, scaled by its resolution: 1000 x 300 / 300.
    ScannerAbilityEx.ADFMaxWidth = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        newCase();
        // Comes after newCase, so that library calls made while renewing the pipeline are not in
        // the record.
        fake.reset();
        UISETTING s = plainJob();
        c.settings(s);
        processing->setJob(s, c.scanMethod);
        // A copy, because the cases are const and the pipeline takes a writable buffer. It has to
        // outlive the wrapper's call.
        ScannedPage page = c.page;
        processing->takePage(page.bytes.data(), static_cast<uint32_t>(page.bytes.size()), page.info);
        EXPECT_TRUE(c.call(*processing));
        std::vector<Field> fields = pageFields(c.page, c.scanMethod, c.backing);
        fields.insert(fields.end(), c.fields.begin(), c.fields.end());
        const std::vector<uint8_t> sent = fake.lastBlock(c.function);
        // Also catches a wrapper that never called its function: the block is empty then, and
        // differences() would find nothing wrong with it.
        ASSERT_EQ(sent.size(), 241u);
        EXPECT_EQ(differences(sent, blockOf(fields)), "");
    }
}

TEST_F(LibraryBinding, BindingSetsTheDefaultsAndTheBackingFromTheAbilities)
{
    // These five values belong to the block as binding leaves it. The blocks the wrappers send do
    // not carry them along unasked: gray quality, for one, expects 0 at offsets 76 and 100.
    const std::vector<uint8_t> defaults = blockOf({{72, 1, 20}, {76, 1, 128}, {100, 1, 20}, {101, 1, 247}, {170, 1, 50}});
    const uint8_t* block = processing->parameterBlock();
    EXPECT_EQ(differences({block, block + 241}, defaults), "");

    struct Case {
        uint8_t backgroundColor;
        int scanMethod;
        int backing;
    };
    // The first two rows use the same scan method with the two hex digits exchanged and expect
    // opposite results, so mixing up the half bytes would fail.
    const Case cases[] = {{0x12, 1, 0}, {0x21, 1, 255}, {0x02, 0, 0}, {0x00, 2, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.backgroundColor));
        // Set before the pipeline is renewed and given its job, so that the new value is in place
        // whenever it is read.
        ScannerAbilityEx.bBackgroundColor = c.backgroundColor;
        newCase();
        fake.reset();
        processing->setJob(plainJob(), c.scanMethod);
        ScannedPage page = ScannedPage::plain(kImageTypeGray, 16, 4, 200);
        processing->takePage(page.bytes.data(), static_cast<uint32_t>(page.bytes.size()), page.info);
        processing->doGrayQuality(true);
        // at() throws on an empty block, so a missing call fails the test instead of reading past
        // the end.
        EXPECT_EQ(fake.lastBlock("GrayQuality").at(57), c.backing);
    }
}

TEST_F(LibraryBinding, ALibraryThatCannotBeBoundIsRefused)
{
    QTemporaryDir other;
    ASSERT_TRUE(other.isValid());
    // No library at all; a library without InitializeLib.
    EXPECT_FALSE(processing->initialize(other.path()));
    EXPECT_FALSE(processing->initialize(QStringLiteral(NO_ENTRY_LIBRARY_DIR)));
    // SetUp had bound the library, so this also shows that a refused attempt does not leave the
    // earlier binding in force.
    EXPECT_FALSE(processing->isLibraryBound());
    // Its initialisation reports failure.
    fake.initResult(-1);
    EXPECT_FALSE(processing->initialize(kFakeFolder));
    // The open handle keeps the same instance alive through the failed attempt, and its scripted
    // result with it, so it is put back before the attempt that must succeed.
    fake.initResult(0);
    EXPECT_TRUE(processing->initialize(kFakeFolder));

    // An unbound wrapper calls nothing.
    CImageProcessing unbound;
    // The wrapper gets a valid page, so that its refusal comes from the absent library and not
    // from an absent page.
    ScannedPage page = ScannedPage::plain(kImageTypeGray, 16, 4, 200);
    unbound.takePage(page.bytes.data(), static_cast<uint32_t>(page.bytes.size()), page.info);
    fake.reset();
    EXPECT_FALSE(unbound.doDespeckle());
    EXPECT_FALSE(unbound.doDeskewCrop(true));
    EXPECT_TRUE(fake.recorded().empty());
}

TEST_F(LibraryBinding, TheLibraryIsTerminatedWhenThePipelineGoes)
{
    fake.reset();
    // Destroys the pipeline, while the line above only empties the record. Reading the record
    // afterwards works because the fixture's own handle keeps the library loaded.
    processing.reset();
    const auto calls = fake.recorded();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_STREQ(calls[0].function, "TerminateLib");
}

TEST_F(LibraryBinding, ResultsUpdateThePageDescriptionOnlyOnSuccess)
{
    struct Case {
        const char* name;
        const char* function;
        // The second value is the status, the third and fourth are the width and lines the library
        // reports, and the last is the pixel value it writes. A reported width of 0 leaves the
        // page's width as it is, as the drop-out cases show.
        FakeImgRefineAnswer answer;
        uint8_t pageType;
        std::function<bool(CImageProcessing&)> call;
        bool result;
        uint8_t type;
        uint32_t width;
        uint32_t lineBytes;
    };
    const auto dropOut = [](uint8_t binaryProcess) {
        // Captured by value, since the returned function outlives this call. It sets a job of its
        // own, which replaces the plain one the loop sets before.
        return [binaryProcess](CImageProcessing& p) {
            UISETTING s = plainJob();
            s.ImageType = FrontBW;
            s.FBColorDropOut = 1;
            s.FBAdvanceProcess = 1;
            s.FBinaryProcess = binaryProcess;
            p.setJob(s, 1);
            p.getCurrentImageType(1, true);
            return p.doColorDropOut(true);
        };
    };
    const auto threshold = [](CImageProcessing& p) { return p.doDynamicThresold(true); };
    // Line bytes follow from the new type and width: 96 one-bit pixels take 12 bytes, 100 take 13
    // after rounding up, and 60 gray pixels take 60. The refused results are far too wide for a
    // page of 100 x 10, whose diagonal is about 100.5; the page must then keep its old description
    // even though the library reported success.
    const Case cases[] = {
        {"threshold", "lThreshold", {0, 0, 96, 0, 0}, kImageTypeGray, threshold, true, kImageTypeLineart, 96, 12},
        {"threshold fails", "lThreshold", {kIRErrParameter, kIRErrParameter, 0, 0, 0}, kImageTypeGray, threshold,
         false, kImageTypeGray, 100, 100},
        {"threshold wider than the page", "lThreshold", {0, 0, 4000, 0, 0}, kImageTypeGray, threshold, false,
         kImageTypeGray, 100, 100},
        {"drop-out to gray", "AdvColorDrop", {0, 0, 0, 0, 0}, kImageTypeColor, dropOut(0), true, kImageTypeGray, 100,
         100},
        {"drop-out to one bit", "AdvColorDrop", {0, 0, 0, 0, 0}, kImageTypeColor, dropOut(1), true,
         kImageTypeLineart, 100, 13},
        {"drop-out fails", "AdvColorDrop", {kIRErrInternal, 0, 0, 0, 0}, kImageTypeColor, dropOut(1), false,
         kImageTypeColor, 100, 300},
        {"deskew to a smaller page", "DeskewCrop", {0, 0, 60, 5, 0}, kImageTypeGray,
         [](CImageProcessing& p) { return p.doDeskewCrop(true); }, true, kImageTypeGray, 60, 60},
        {"deskew fails", "DeskewCrop", {kIRErrPageFormat, 0, 0, 0, 0}, kImageTypeGray,
         [](CImageProcessing& p) { return p.doDeskewCrop(true); }, false, kImageTypeGray, 100, 100},
        {"deskew claims a page past the diagonal", "DeskewCrop", {0, 0, 5000, 2, 0}, kImageTypeGray,
         [](CImageProcessing& p) { return p.doDeskewCrop(true); }, false, kImageTypeGray, 100, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        newCase();
        fake.reset();
        fake.script(c.function, c.answer);
        processing->setJob(plainJob(), 1);
        ScannedPage page = ScannedPage::plain(c.pageType, 100, 10, 200);
        processing->takePage(page.bytes.data(), static_cast<uint32_t>(page.bytes.size()), page.info);
        EXPECT_EQ(c.call(*processing), c.result);
        EXPECT_EQ(processing->pageInfo().type, c.type);
        EXPECT_EQ(processing->pageInfo().width, c.width);
        EXPECT_EQ(processing->pageInfo().lineBytes, c.lineBytes);
    }
}

TEST_F(LibraryBinding, BlankStatusMarksTheBlankPage)
{
    // Status 5 stands for other non-zero answers: the call still succeeds, but the page does not
    // count as blank. The pipeline is not renewed between rounds, so the 0 after the first round
    // also shows that a blank result is not carried over.
    for (const int status : {int(kIRStatusBlankPage), 0, 5}) {
        SCOPED_TRACE(status);
        fake.script("BlankPageDetection", {0, status, 0, 0, 0});
        ScannedPage page = ScannedPage::plain(kImageTypeGray, 16, 4, 200);
        processing->takePage(page.bytes.data(), static_cast<uint32_t>(page.bytes.size()), page.info);
        int blank = -1;
        EXPECT_TRUE(processing->doBlankPageDetection(&blank));
        EXPECT_EQ(blank, status == kIRStatusBlankPage ? 1 : 0);
    }
}

// An entry of the scan job's page table.
struct Slot {
    // Allocated with new[] and released with delete[] at the end of a case, whichever buffer the
    // slot holds by then; a replacement must therefore come from new[] as well.
    unsigned char* data;
    uint32_t size;
    uint16_t lines;
};

TEST_F(LibraryBinding, ALargerDeskewedPageTakesItsBuffersPlaceInThePageTable)
{
    struct Case {
        const char* name;
        bool withTable;
        uint32_t width;
        uint32_t lines;
        int result;
        int writtenWidth;   // of the file written
        int writtenLines;
    };
    // The page is 64 x 48, so 3072 bytes with a diagonal of 80. A 40 x 30 result needs 1200 bytes
    // and fits, while 90 x 80 needs 7200 and does not. A width of 90 is still accepted, 400 is
    // not. A refused result makes the call return 0, yet the page is written to the file as it
    // came.
    const Case cases[] = {
        {"smaller result, copied into the page", true, 40, 30, 1, 40, 30},
        {"larger result, into the table", true, 90, 80, 1, 90, 80},
        {"larger result, no table", false, 90, 80, 1, 90, 80},
        {"result past the diagonal", true, 400, 80, 0, 64, 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        newCase();
        fake.reset();
        // The result is filled with 77 and the page with 9, so a single pixel tells which of the
        // two ended up in a buffer or file.
        fake.script("DeskewCrop", {0, 0, c.width, c.lines, 77});
        Slot table[8] = {};
        const ScannedPage page = ScannedPage::plain(kImageTypeGray, 64, 48, 200, 9);
        table[0].data = new unsigned char[page.bytes.size()];
        table[0].size = static_cast<uint32_t>(page.bytes.size());
        std::memcpy(table[0].data, page.bytes.data(), page.bytes.size());
        // Kept for its address only; nothing is read through it after the call, when the slot may
        // hold another buffer.
        unsigned char* const original = table[0].data;
        if (c.withTable)
            processing->setPageBufferSwap(pageTableSwap(table, 8));

        UISETTING s = plainJob();
        s.PaperSize = 0;
        startJob(s);
        // Passed in and out: it starts as the size of the page and must match the new buffer if
        // the slot was exchanged. Being separate from the slot's own size, it is checked on its
        // own.
        unsigned long size = table[0].size;
        IMAGEINFO info = page.info;
        int filesWritten = 0;
        EXPECT_EQ(processing->doImageProcessing(table[0].data, &size, 1, &info, &filesWritten), c.result);

        // The refused result would also be larger (32000 bytes), so the return value has to be
        // part of the condition. The product is formed in 64 bits to rule out overflow.
        const bool grew = c.result == 1 && uint64_t{c.width} * c.lines > page.bytes.size();
        if (grew && c.withTable) {
            EXPECT_NE(table[0].data, original);
            EXPECT_EQ(table[0].size, c.width * c.lines);
            EXPECT_EQ(size, c.width * c.lines);
        } else {
            EXPECT_EQ(table[0].data, original);
            EXPECT_EQ(size, page.bytes.size());
        }
        if (grew && !c.withTable) {
            // The caller's buffer still holds the page as it came, and its
            // description says so.
            EXPECT_EQ(info.width, 64u);
            EXPECT_EQ(table[0].data[0], 9);
        } else if (c.result == 1) {
            EXPECT_EQ(info.width, c.width);
            EXPECT_EQ(info.height, c.lines);
        }
        std::string errors;
        // Without a table, the file is the only place where the larger result can be seen, as the
        // caller's buffer could not take it.
        const std::vector<DecodedImage> written = readTiffPages(outputPath("Image-001.tif"), &errors);
        ASSERT_EQ(written.size(), 1u) << errors;
        EXPECT_EQ(written[0].width, c.writtenWidth);
        EXPECT_EQ(written[0].height, c.writtenLines);
        EXPECT_EQ(written[0].at(0, 0)[0], c.result == 1 ? 77 : 9);
        delete[] table[0].data;
    }
}

} // namespace library_binding_test
