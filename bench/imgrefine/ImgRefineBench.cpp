// ImgRefine beside well-known tools, on synthetic A4 pages at 300 dpi.
//
// Our operations are timed in process, the call alone (median of several
// runs on fresh copies of the page), on the clock. The command-line peers
// are timed as whole runs on the clock, which include starting the program
// and reading and writing the page as PNM; ImageMagick's plain
// read-and-write of that page is shown as "IM I/O" so that the work itself
// can be told apart. Leptonica calls are timed in process on a page already
// in Leptonica's format.
//
// The deskew and crop is also set beside Leptonica's pixDeskew by the
// processor time of the call (all the process's threads), each in this
// process: a busy machine moves the clock, not that. Pin the run to one
// core (taskset -c N) to count the work a single core does.
//
//   imgrefine_bench            every row
//   imgrefine_bench deskew     the deskew's processor times alone
#include "ImagePix.h"
#include "ImgRefine.h"
#include "LeptBridge.h"
#include "PeerRunner.h"
#include "SyntheticPage.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace imgrefine_test;
using imgrefine_bench::findProgram;
using imgrefine_bench::timeProgram;

namespace {

// An odd count gives the median a true middle: with 7 runs it is the fourth smallest time, so up
// to three slow outliers leave it untouched.
constexpr int kOurRuns = 7;
// Each of these is a whole program run, so fewer are made than of the in-process calls.
constexpr int kPeerRuns = 3;

using Clock = double (*)();

// The steady clock never steps back when the system time is set. Its starting point is arbitrary,
// so only the difference of two readings means anything.
double wallMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Processor time of every thread of the process: the call's workers count.
double processorMs()
{
    // Seconds and nanoseconds both become milliseconds: 2 s and 500000000 ns give 2000 + 500 =
    // 2500.
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

// Takes the list by value, so sorting leaves the caller's order alone. The list must not be empty;
// for an even count this gives the upper of the two middle values, not their mean.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Time of one `call` on a fresh copy of `page`; `prepare` fills the block.
double timeOurCall(const std::vector<uint8_t>& page, const std::function<void(IRParamBlock&)>& prepare,
                   IRImageFunction call, Clock now)
{
    // The copy is made and the block filled before the clock starts, so neither is counted. The
    // copy is needed because operations may write over the page, as lThreshold does when main
    // takes its one-bit result from the same buffer.
    std::vector<uint8_t> work = page;
    IRParamBlock block{};
    prepare(block);
    uint8_t* result = nullptr;
    int status = 0;
    const double start = now();
    const int rc = call(work.data(), &result, reinterpret_cast<unsigned char*>(&block), 0, &status);
    const double time = now() - start;
    // DeskewCrop hands back its page in a new[] array that the caller owns, so it is freed here,
    // after the clock has stopped. The pointer starts as null, so a call that set nothing leaves a
    // harmless delete[].
    if (call == DeskewCrop)
        delete[] result;
    // One failed call ends the whole benchmark, so a failed operation's time cannot enter a
    // median.
    if (rc != 0) {
        std::fprintf(stderr, "operation failed: %d\n", rc);
        std::exit(1);
    }
    return time;
}

// Times everything inside `work`, so whatever the caller puts there counts, including the freeing
// of a result. Setup that should not count belongs outside it.
double timeCall(const std::function<void()>& work, Clock now)
{
    const double start = now();
    work();
    return now() - start;
}

// Median time of `call` on fresh copies of `page`.
double timeOurs(const std::vector<uint8_t>& page, const std::function<void(IRParamBlock&)>& prepare,
                IRImageFunction call, Clock now = wallMs)
{
    std::vector<double> times;
    for (int i = 0; i < kOurRuns; ++i)
        times.push_back(timeOurCall(page, prepare, call, now));
    return median(times);
}

// Repeats the same `work` without copying its input, unlike timeOurs, so `work` must leave the PIX
// it reads as it found it. The callers make a new result on each run and destroy it there.
double timeLeptonica(const std::function<void()>& work, Clock now = wallMs)
{
    std::vector<double> times;
    for (int i = 0; i < kOurRuns; ++i)
        times.push_back(timeCall(work, now));
    return median(times);
}

// Writes binary PNM: P5 for one channel, P6 for anything else, so other images must have three
// interleaved channels. The format has no row padding, so image.data must hold its rows packed;
// the 255 declares one byte a sample.
void writePnm(const std::string& path, const Image& image)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::fprintf(f, "P%d\n%u %u\n255\n", image.channels == 1 ? 5 : 6, image.width, image.lines);
    std::fwrite(image.data.data(), 1, image.data.size(), f);
    std::fclose(f);
}

// Writes binary PBM, whose rows are padded to whole bytes with the leftmost pixel in the top bit,
// the layout the one-bit rows already have. Only the polarity differs, so a byte 0xFE, seven white
// pixels and one black, is written as 0x01.
void writePbm(const std::string& path, const Bits& bits)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::fprintf(f, "P4\n%u %u\n", bits.width, bits.lines);
    // PBM has 1 for black; the application's rows have 1 for white.
    for (uint8_t byte : bits.data)
        std::fputc(uint8_t(~byte), f);
    std::fclose(f);
}

// One line of the final table, with times in milliseconds. A negative peerMs means the peer could
// not be run and prints as n/a, ratio included; a negative peerIoMs means there is no
// read-and-write figure to show and prints as a dash.
struct Row {
    std::string operation;
    std::string page;
    double ours;
    std::string peer;
    double peerMs;
    double peerIoMs;
};

// Filled by addRow in the order of the measurements and read once by printTable, so the order of
// the blocks in main is the order of the table.
std::vector<Row> rows;

// Leaves peerIoMs at -1 for the Leptonica rows, which run in process and read no file while timed.
// The dot goes to stderr as a sign of progress, keeping the table on stdout clear of it.
void addRow(const std::string& operation, const std::string& page, double ours, const std::string& peer,
            double peerMs, double peerIoMs = -1)
{
    rows.push_back({operation, page, ours, peer, peerMs, peerIoMs});
    std::fprintf(stderr, ".");
}

// The ratio is our time over the peer's whole time, so below 1 means ours was quicker: 50 ms
// against 200 ms prints 0.250. The IM I/O figure is shown beside it but not subtracted. Numbers
// become text first so that n/a and a dash fit the same columns.
void printTable()
{
    std::printf("\n%-26s %-10s %9s  %-44s %9s %9s %10s\n", "operation", "page", "ours ms", "peer", "peer ms",
                "IM I/O", "ours/peer");
    for (const Row& r : rows) {
        char peerMs[32], io[32], ratio[32];
        if (r.peerMs < 0) {
            std::snprintf(peerMs, sizeof peerMs, "%s", "n/a");
            std::snprintf(ratio, sizeof ratio, "%s", "n/a");
        } else {
            std::snprintf(peerMs, sizeof peerMs, "%.1f", r.peerMs);
            std::snprintf(ratio, sizeof ratio, "%.3f", r.ours / r.peerMs);
        }
        if (r.peerIoMs < 0)
            std::snprintf(io, sizeof io, "%s", "-");
        else
            std::snprintf(io, sizeof io, "%.1f", r.peerIoMs);
        std::printf("%-26s %-10s %9.1f  %-44s %9s %9s %10s\n", r.operation.c_str(), r.page.c_str(), r.ours,
                    r.peer.c_str(), peerMs, io, ratio);
    }
}

IRParamBlock describe(const Image& image)
{
    return blockFor(image);
}

// The whole block is replaced first, so the mode and the two switches must be set after that; set
// earlier they would be lost. Taking the mode from the pixel type asks for output of the same kind
// as the input, gray for gray and colour for colour.
void deskewAndCrop(const Image& frame, IRParamBlock& block)
{
    block = describe(frame);
    block.operationMode = block.pixelType;
    block.deskewEnable = block.cropEnable = 1;
}

// Our deskew and crop beside pixDeskew by the processor time of the call.
// The frames: the gray and colour ones turned 4 degrees, and the gray text
// page turned 2 degrees.
void printDeskewProcessorTimes(const Image& grayFrame, const Image& colourFrame, const Image& grayTwoDegrees)
{
    std::printf("deskew + crop beside Leptonica pixDeskew: processor time of the call, every thread of the"
                " process, median of %d taking turns, in this process (skewed frames %ux%u)\n",
                kOurRuns, grayFrame.width, grayFrame.lines);
    std::printf("%-10s %12s %16s %16s\n", "page", "ours cpu ms", "pixDeskew cpu ms", "ours/pixDeskew");
    // Pointers keep the large frames from being copied into the table.
    const std::pair<const Image*, const char*> frames[] = {
        {&grayFrame, "gray"}, {&colourFrame, "colour"}, {&grayTwoDegrees, "gray 2 deg"}};
    for (const auto& [frame, label] : frames) {
        // The two calls take turns, so that both meet the machine alike.
        PIX* pix = pixOf(*frame);
        std::vector<double> ours, peer;
        for (int i = 0; i < kOurRuns; ++i) {
            // Each turn gives DeskewCrop a fresh copy of the frame, made off the clock, while
            // pixDeskew reads the same PIX every time and returns its result separately.
            ours.push_back(timeOurCall(frame->data, [&](IRParamBlock& b) { deskewAndCrop(*frame, b); }, DeskewCrop,
                                       processorMs));
            peer.push_back(timeCall([&] {
                PIX* d = pixDeskew(pix, 0);
                pixDestroy(&d);
            }, processorMs));
        }
        pixDestroy(&pix);
        // The ratio is taken between the two medians, not as a median of per-turn ratios.
        std::printf("%-10s %12.1f %16.1f %16.3f\n", label, median(ours), median(peer), median(ours) / median(peer));
    }
}

} // namespace

// Draws the pages, then either prints the deskew's processor times and stops, or writes the pages
// to a temporary folder for the command-line tools, times each operation beside its peers and
// prints the table. A tool that findProgram does not find gives n/a rows instead of ending the
// run.
int main(int argc, char** argv)
{
    const bool deskewOnly = argc > 1 && std::strcmp(argv[1], "deskew") == 0;
    const std::string convert = findProgram({"/usr/bin/convert-im6.q16", "/usr/bin/convert"});
    const std::string unpaper = findProgram({"/usr/bin/unpaper"});
    // mkdtemp replaces the six X characters in place, so this must be a writable array and not a
    // pointer to a literal. The folder's unique name keeps runs at the same time from overwriting
    // each other's pages.
    char folderTemplate[] = "/tmp/imgrefine-bench-XXXXXX";
    const char* folderPath = mkdtemp(folderTemplate);
    if (!folderPath) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string folder = folderPath;

    std::fprintf(stderr, "making pages");
    SheetOptions sheetOptions;
    sheetOptions.dpi = 300;
    const Sheet sheet = makeSheet(sheetOptions);
    // One options object serves both upright scans: the colour page is taken first, then gray is
    // switched on and everything else stays. Both pages thus share the same sheet, noise, light
    // and blur settings.
    ScanOptions upright;
    upright.marginMm = 0;
    upright.noiseSigma = 4;
    upright.lightFalloff = 0.3;
    upright.blur = true;
    const Image colourPage = scan(sheet, upright);
    upright.gray = true;
    const Image grayPage = scan(sheet, upright);
    // These options are also changed between scans, so the order matters: colour at 4 degrees,
    // gray at 4 degrees, then gray at 2 degrees, since gray is still on when the angle changes.
    ScanOptions skewed;
    skewed.skewDegrees = 4;
    skewed.noiseSigma = 4;
    skewed.dustSpecks = 300;
    const Image colourFrame = scan(sheet, skewed);
    skewed.gray = true;
    const Image grayFrame = scan(sheet, skewed);
    skewed.skewDegrees = 2;
    const Image grayTwoDegrees = scan(sheet, skewed);
    if (deskewOnly) {
        std::fprintf(stderr, "\n");
        printDeskewProcessorTimes(grayFrame, colourFrame, grayTwoDegrees);
        return 0;
    }

    // The one-bit page: our threshold of the gray page, with dust.
    Bits bits;
    {
        // The threshold works in place, with no result pointer, so it gets a copy and the gray
        // page stays intact for the later rows. The row length is rounded up to whole bytes: a
        // width of 2481 needs (2481 + 7) / 8 = 311.
        std::vector<uint8_t> work = grayPage.data;
        IRParamBlock block = describe(grayPage);
        block.operationMode = kIRModeOneBit;
        block.binDynamic = 1;
        block.binSensitivity = 20;
        block.binBytesPerLine = uint16_t((grayPage.width + 7) / 8);
        int status = 0;
        lThreshold(work.data(), nullptr, reinterpret_cast<unsigned char*>(&block), 0, &status);
        bits.width = grayPage.width;
        bits.lines = grayPage.lines;
        // The one-bit rows lie at the start of the much larger gray buffer, so only that first
        // part is kept. The width and lines are set beforehand because the length comes from them.
        bits.data.assign(work.begin(), work.begin() + long(bits.bytesPerLine() * bits.lines));
        // A fixed starting state makes the same specks on every run, so timings of different runs
        // are taken on the same page.
        uint64_t state = 12345;
        for (int i = 0; i < 3000; ++i) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            const uint32_t x = uint32_t(state >> 33) % bits.width, y = uint32_t(state >> 13) % bits.lines;
            // Clearing a bit makes a pixel black, as 1 is white here. For x = 10 the byte is 10 /
            // 8 = 1 and the mask 0x80 >> 2 = 0x20, so the AND with 0xDF clears the third pixel of
            // that byte. A spot hit twice simply stays black.
            bits.data[y * bits.bytesPerLine() + x / 8] &= uint8_t(~(0x80u >> (x % 8)));
        }
    }
    const std::string grayFramePath = folder + "/frame.pgm", colourFramePath = folder + "/frame.ppm";
    const std::string grayPath = folder + "/page.pgm", colourPath = folder + "/page.ppm";
    const std::string bitsPath = folder + "/page.pbm";
    // The command-line tools can only read files, so every page goes to disk once, before any
    // timing. Most Leptonica rows read these same files back, which gives all peers the pixels
    // that our calls get from memory.
    writePnm(grayFramePath, grayFrame);
    writePnm(colourFramePath, colourFrame);
    writePnm(grayPath, grayPage);
    writePnm(colourPath, colourPage);
    writePbm(bitsPath, bits);
    const std::string outGray = folder + "/out.pgm", outColour = folder + "/out.ppm", outBits = folder + "/out.pbm";
    std::fprintf(stderr, " timing");

    // Reading and writing alone is the baseline for the ImageMagick rows. Without convert it gives
    // -1, which the table shows as a dash.
    auto io = [&](const std::string& in, const std::string& out) {
        return convert.empty() ? -1.0 : timeProgram({convert, in, out}, kPeerRuns);
    };
    // The arguments come by value, so putting the program in front changes only this lambda's
    // copy. The -1 for a missing program becomes n/a in the table.
    auto im = [&](std::vector<std::string> args) {
        if (convert.empty())
            return -1.0;
        args.insert(args.begin(), convert);
        return timeProgram(args, kPeerRuns);
    };
    auto up = [&](std::vector<std::string> args) {
        if (unpaper.empty())
            return -1.0;
        args.insert(args.begin(), unpaper);
        // The program is already at the front, so begin() + 1 places the option straight after it
        // and before the caller's arguments. It is needed because each repeat writes to an output
        // file that an earlier run has left behind.
        args.insert(args.begin() + 1, "--overwrite");
        return timeProgram(args, kPeerRuns);
    };
    const double ioGrayFrame = io(grayFramePath, outGray), ioColourFrame = io(colourFramePath, outColour);
    const double ioGray = io(grayPath, outGray), ioColour = io(colourPath, outColour), ioBits = io(bitsPath, outBits);

    // Deskew and crop.
    for (const Image* frame : {&grayFrame, &colourFrame}) {
        const bool gray = frame->channels == 1;
        const std::string in = gray ? grayFramePath : colourFramePath, out = gray ? outGray : outColour;
        const std::string label = gray ? "gray" : "colour";
        // Measured once per frame and reused in the three rows below, so all the peers are
        // compared with the same figure.
        const double ours = timeOurs(frame->data, [&](IRParamBlock& b) { deskewAndCrop(*frame, b); }, DeskewCrop);
        addRow("deskew + crop", label, ours, "convert -deskew 40% -fuzz 25% -trim",
               im({in, "-deskew", "40%", "-fuzz", "25%", "-trim", "+repage", out}), gray ? ioGrayFrame : ioColourFrame);
        addRow("deskew + crop", label, ours, "unpaper (mask scan, deskew)",
               up({"--no-blackfilter", "--no-noisefilter", "--no-blurfilter", "--no-grayfilter", in, out}),
               gray ? ioGrayFrame : ioColourFrame);
        // Read before the timing starts and shared by all the runs, so the Leptonica time has no
        // file access in it.
        PIX* pix = pixRead(in.c_str());
        addRow("deskew + crop", label, ours, "Leptonica pixDeskew (in process)", timeLeptonica([&] {
                   PIX* d = pixDeskew(pix, 0);
                   pixDestroy(&d);
               }));
        pixDestroy(&pix);
    }

    // Dynamic threshold.
    {
        const double ours = timeOurs(grayPage.data, [&](IRParamBlock& b) {
            b = describe(grayPage);
            b.operationMode = kIRModeOneBit;
            b.binDynamic = 1;
            b.binSensitivity = 20;
            b.binBytesPerLine = uint16_t(grayPage.width >> 3);
        }, lThreshold);
        addRow("dynamic threshold", "gray", ours, "convert -lat 25x25-5%", im({grayPath, "-lat", "25x25-5%", outGray}),
               ioGray);
        PIX* pix = pixRead(grayPath.c_str());
        addRow("dynamic threshold", "gray", ours, "Leptonica Sauvola, tiled (in process)", timeLeptonica([&] {
                   PIX* d = nullptr;
                   // The 12 is a half-width, so the window is 2 * 12 + 1 = 25 pixels across,
                   // matching the 25x25 given to convert above. The 2, 2 splits the page into four
                   // tiles.
                   pixSauvolaBinarizeTiled(pix, 12, 0.35f, 2, 2, nullptr, &d);
                   pixDestroy(&d);
               }));
        // This peer evens out the background before it picks its thresholds, so it does more than
        // a plain Otsu threshold would.
        addRow("dynamic threshold", "gray", ours, "Leptonica Otsu on bg norm (in process)", timeLeptonica([&] {
                   PIX* d = pixOtsuThreshOnBackgroundNorm(pix, nullptr, 10, 15, 100, 50, 255, 2, 2, 0.1f, nullptr);
                   pixDestroy(&d);
               }));
        pixDestroy(&pix);
    }

    // Despeckle.
    {
        const double ours = timeOurs(bits.data, [&](IRParamBlock& b) {
            b = blockForBits(bits, 300);
            b.despeckleEnable = 1;
            b.noiseNumber = 8;
            b.noiseRadius = 3;
        }, DoDespeckle);
        // Unpaper's other filters and its layout steps are switched off, so that its time is for
        // the noise filter and not for deskewing, masking or borders.
        addRow("despeckle (8 px, r 3)", "1-bit", ours, "unpaper (noise filter only)",
               up({"--no-blackfilter", "--no-blurfilter", "--no-grayfilter", "--no-mask-scan", "--no-mask-center",
                   "--no-deskew", "--no-wipe", "--no-border", "--no-border-scan", "--no-border-align", bitsPath,
                   outBits}),
               ioBits);
        addRow("despeckle (8 px, r 3)", "1-bit", ours, "convert -morphology Close Square:1",
               im({bitsPath, "-morphology", "Close", "Square:1", outBits}), ioBits);
        PIX* pix = pixRead(bitsPath.c_str());
        addRow("despeckle (8 px, r 3)", "1-bit", ours, "Leptonica pixSelectBySize (in process)", timeLeptonica([&] {
                   // Keeps a connected component if its width or its height is over 3 pixels: a
                   // 4x1 line stays and a 3x3 dot goes. Diagonal neighbours count as connected,
                   // because of the 8.
                   PIX* d = pixSelectBySize(pix, 3, 3, 8, L_SELECT_IF_EITHER, L_SELECT_IF_GT, nullptr);
                   pixDestroy(&d);
               }));
        pixDestroy(&pix);
    }

    // Blank-page detection.
    for (const Image* page : {&grayPage, &colourPage}) {
        const bool gray = page->channels == 1;
        const double ours = timeOurs(page->data, [&](IRParamBlock& b) {
            b = describe(*page);
            b.blankThreshold = 50;
        }, BlankPageDetection);
        // The info: target prints the mean instead of writing an image, so this command needs no
        // output path.
        addRow("blank-page detection", gray ? "gray" : "colour", ours, "convert -threshold 50% fx:mean",
               im({gray ? grayPath : colourPath, "-threshold", "50%", "-format", "%[fx:mean]", "info:"}),
               gray ? ioGray : ioColour);
    }

    // Colour drop-out.
    {
        const double red = timeOurs(colourPage.data, [&](IRParamBlock& b) {
            b = describe(colourPage);
            b.operationMode = kIRModeGray;
            b.grayDropOut = 1;
            b.grayChannel = 1;
            b.grayFilterThreshold = 20;
            b.grayLevel = 247;
            b.grayFillValue = 255;
        }, AdvColorDrop);
        addRow("drop-out red -> gray", "colour", red, "convert -channel R -separate",
               im({colourPath, "-channel", "R", "-separate", outGray}), ioColour);
        const double custom = timeOurs(colourPage.data, [&](IRParamBlock& b) {
            b = describe(colourPage);
            b.operationMode = kIRModeOneBit;
            b.binBytesPerLine = uint16_t((colourPage.width + 7) / 8);
            b.binDropOut = 1;
            b.binChannel = 4;
            // The same colour as the #243BB8 given to convert below: 0x24 = 36, 0x3B = 59, 0xB8 =
            // 184. Change both together, or the two sides drop different colours.
            b.binCustomR = 36;
            b.binCustomG = 59;
            b.binCustomB = 184;
            b.binTolerance = 10;
            b.binThreshold = 128;
            b.binFillValue = 255;
        }, AdvColorDrop);
        addRow("drop-out custom -> 1-bit", "colour", custom, "convert -fuzz 10% -opaque -threshold",
               im({colourPath, "-fuzz", "10%", "-fill", "white", "-opaque", "#243BB8", "-threshold", "50%", outBits}),
               ioColour);
    }

    // Gray quality.
    {
        // The document and photo modes are timed apart, as each has its own peers: level
        // stretching and background cleaning for the one, sharpening for the other.
        const double document = timeOurs(grayPage.data, [&](IRParamBlock& b) {
            b = describe(grayPage);
            b.grayQuality = 0;
            b.grayLevel = 230;
            b.grayFillValue = 255;
        }, GrayQuality);
        addRow("gray quality, document", "gray", document, "convert -level 10%,90%",
               im({grayPath, "-level", "10%,90%", outGray}), ioGray);
        PIX* pix = pixRead(grayPath.c_str());
        addRow("gray quality, document", "gray", document, "Leptonica clean background (in process)",
               timeLeptonica([&] {
                   // With a gamma of 1.0 the tone curve is straight between its ends: after the
                   // background is evened out, values up to 70 go to black and those from 180 to
                   // white.
                   PIX* d = pixCleanBackgroundToWhite(pix, nullptr, nullptr, 1.0f, 70, 180);
                   pixDestroy(&d);
               }));
        const double photo = timeOurs(grayPage.data, [&](IRParamBlock& b) {
            b = describe(grayPage);
            b.grayQuality = 1;
            b.grayLevel = 1;
        }, GrayQuality);
        addRow("gray quality, photo", "gray", photo, "convert -unsharp 0x2+0.3+0",
               im({grayPath, "-unsharp", "0x2+0.3+0", outGray}), ioGray);
        pixDestroy(&pix);
    }

    // Edge clean-up, 10 mm all round.
    for (const Image* page : {&grayPage, &colourPage}) {
        const bool gray = page->channels == 1;
        const double ours = timeOurs(page->data, [&](IRParamBlock& b) {
            b = describe(*page);
            b.operationMode = b.pixelType;
            // 10 mm at 300 dpi is 10 / 25.4 * 300 = 118.1, so 118 pixels. The peer's -shave and
            // -border below use the same number, and the border restores the size that the shave
            // took off.
            b.edgeLeft = b.edgeTop = b.edgeRight = b.edgeBottom = 118;
            // Sets the gray fill and the three colour fills together, so that one lambda serves
            // both the gray and the colour page with white edges.
            b.grayFillValue = b.fillRed = b.fillGreen = b.fillBlue = 255;
        }, EdgeCleanup);
        addRow("edge clean-up 10 mm", gray ? "gray" : "colour", ours, "convert -shave -border",
               im({gray ? grayPath : colourPath, "-shave", "118x118", "-bordercolor", "white", "-border", "118x118",
                   gray ? outGray : outColour}),
               gray ? ioGray : ioColour);
    }

    std::printf("ImgRefine beside peers: A4 at 300 dpi (gray %ux%u, colour %ux%u x 3; skewed frames %ux%u),"
                " %u cores\n",
                grayPage.width, grayPage.lines, colourPage.width, colourPage.lines, grayFrame.width, grayFrame.lines,
                unsigned(sysconf(_SC_NPROCESSORS_ONLN)));
    std::printf("ours ms and peer ms on the clock; peer ms: whole run of the tool (start, read, work, write);"
                " IM I/O: ImageMagick only reading and writing the same page\n");
    printTable();
    std::printf("\n");
    printDeskewProcessorTimes(grayFrame, colourFrame, grayTwoDegrees);
    // rmdir removes only an empty folder, so each file that may be in it is unlinked first. An
    // output that was never made, because its tool is not installed, just makes unlink fail, which
    // is ignored. A new page or output file must be added to this list, or the folder stays
    // behind.
    for (const char* name : {"frame.pgm", "frame.ppm", "page.pgm", "page.ppm", "page.pbm", "out.pgm", "out.ppm",
                             "out.pbm"})
        unlink((folder + "/" + name).c_str());
    rmdir(folder.c_str());
    return 0;
}
