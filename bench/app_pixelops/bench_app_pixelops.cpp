// Times each pixel operation and the resolution reduction on an A4 page at
// 300 dpi (2480 x 3508 pixels) and prints time and throughput. Each run
// starts from a fresh copy of the page; the copy is not timed.
#include "appglobals.h"
#include "imageprocessing.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

namespace {

constexpr uint32_t kWidth = 2480;
constexpr uint32_t kLines = 3508;
constexpr int kRuns = 5;

// The info describes only the image at the start of bytes; the vector is longer than the image for
// gray and 1-bit pages, so image size must come from height times lineBytes, not from
// bytes.size().
struct Page {
    IMAGEINFO info = {};
    std::vector<uint8_t> bytes;
};

// A page with smooth gradients and some noise: every operation has real work.
Page makePage(uint8_t type)
{
    Page page;
    const uint32_t pixelBytes = type == kImageTypeColor ? 3 : 1;
    page.info.type = type;
    page.info.bits = type == kImageTypeColor ? 24 : (type == kImageTypeGray ? 8 : 1);
    page.info.width = kWidth;
    page.info.height = kLines;
    page.info.xResolution = page.info.yResolution = 300;
    // Lines are packed without padding, and a 1-bit line rounds up to whole bytes: 2480 pixels
    // take 310 bytes in 1-bit, 2480 in gray and 7440 in colour.
    page.info.lineBytes = type == kImageTypeLineart ? (kWidth + 7) / 8 : kWidth * pixelBytes;
    page.bytes.resize(size_t{kWidth} * 3 * kLines);   // room for any later format
    // The fixed seed gives the same page on every run, so timings of different builds compare on
    // equal data.
    std::mt19937 random(1);
    for (uint32_t r = 0; r < kLines; ++r)
        for (uint32_t k = 0; k < page.info.lineBytes; ++k)
            page.bytes[size_t{r} * page.info.lineBytes + k] =
                type == kImageTypeLineart ? uint8_t(random())
                                          : uint8_t((k / pixelBytes + r) / 24 + random() % 16);
    return page;
}

// Each run gets a new CImageProcessing as well as fresh bytes, so no state passes from one run to
// the next. The operation also receives the raw buffer, for calls that take a data pointer.
void timeOperation(const char* name, const Page& source,
                   const std::function<void(CImageProcessing&, uint8_t*)>& operation)
{
    std::vector<uint8_t> work(source.bytes.size());
    double best = 1e9;
    for (int run = 0; run < kRuns; ++run) {
        std::copy(source.bytes.begin(), source.bytes.end(), work.begin());
        CImageProcessing processing;
        // The size passed is the whole buffer, 26,099,520 bytes for each type, not the bytes the
        // image fills. The call stays ahead of the clock so that it is not timed.
        processing.takePage(work.data(), static_cast<uint32_t>(work.size()), source.info);
        const auto start = std::chrono::steady_clock::now();
        operation(processing, work.data());
        const std::chrono::duration<double, std::milli> elapsed =
            std::chrono::steady_clock::now() - start;
        // The minimum is kept because other load on the machine can only lengthen a run.
        best = std::min(best, elapsed.count());
    }
    // Throughput counts source pixels, about 8.7 million, whatever the format or output size: a
    // best of 10 ms prints about 870 Mpixel/s.
    const double megapixels = double(kWidth) * kLines / 1e6;
    std::printf("%-34s %8.2f ms %9.1f Mpixel/s\n", name, best, megapixels / (best / 1000.0));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    gDebugLevel = 0;
    const Page gray = makePage(kImageTypeGray);
    const Page colour = makePage(kImageTypeColor);
    const Page lineart = makePage(kImageTypeLineart);
    // HalftoneNum has to match the number of patterns copied into HalftoneIndex.
    ScannerAbilityEx = {};
    ScannerAbilityEx.HalftoneNum = 4;
    const uint8_t patterns[] = {1, 2, 3, 4};
    std::copy(std::begin(patterns), std::end(patterns), ScannerAbilityEx.HalftoneIndex);

    std::printf("A4 at 300 dpi, %u x %u pixels, best of %d runs\n", kWidth, kLines, kRuns);
    // Building the table is part of the measured time. The loop runs over bytes, so a colour page
    // takes three lookups per pixel.
    auto applyTable = [](CImageProcessing& p, uint8_t* data) {
        uint8_t table[256];
        p.buildGammaTable(table, 20, 10, 255, 0, 220, 0);
        const size_t size = size_t{p.pageInfo().height} * p.pageInfo().lineBytes;
        for (size_t k = 0; k < size; ++k)
            data[k] = table[data[k]];
    };
    timeOperation("gamma table + lookup (colour)", colour, applyTable);
    timeOperation("gamma table + lookup (gray)", gray, applyTable);
    timeOperation("Color2Gray weighted", colour, [](CImageProcessing& p, uint8_t*) { p.Color2Gray(0); });
    timeOperation("Color2Gray channel", colour, [](CImageProcessing& p, uint8_t*) { p.Color2Gray(2); });
    timeOperation("Gray2Lineart", gray, [](CImageProcessing& p, uint8_t*) { p.Gray2Lineart(128); });
    timeOperation("Lineart2Gray", lineart, [](CImageProcessing& p, uint8_t* data) {
        // The copy gives the call two separate buffers; its 1,087,480 bytes are copied inside the
        // measured time.
        std::vector<uint8_t> copy(data, data + size_t{p.pageInfo().height} * p.pageInfo().lineBytes);
        p.Lineart2Gray(data, copy.data());
    });
    timeOperation("doHalftone ordered dither", gray, [](CImageProcessing& p, uint8_t* data) {
        p.doHalftone(data, kWidth, kLines, 2);
    });
    timeOperation("doHalftone error diffusion", gray, [](CImageProcessing& p, uint8_t* data) {
        p.doHalftone(data, kWidth, kLines, 7);
    });
    timeOperation("doInvert (colour)", colour, [](CImageProcessing& p, uint8_t*) { p.doInvert(); });
    for (const auto& [label, page] : {std::pair<const char*, const Page*>{"gray", &gray},
                                      {"colour", &colour}, {"1-bit", &lineart}}) {
        // The buffer can be reused because timeOperation prints the name before it returns.
        char name[64];
        std::snprintf(name, sizeof name, "rotateCW90Image (%s)", label);
        timeOperation(name, *page, [](CImageProcessing& p, uint8_t*) { p.rotateCW90Image(); });
        std::snprintf(name, sizeof name, "rotate180Image (%s)", label);
        timeOperation(name, *page, [](CImageProcessing& p, uint8_t*) { p.rotate180Image(); });
        std::snprintf(name, sizeof name, "DeleteXYPixel 300->200 (%s)", label);
        timeOperation(name, *page, [](CImageProcessing& p, uint8_t* data) {
            // Both pointers are the same buffer, so the reduction runs in place.
            p.DeleteXYPixel(data, data, 200);
        });
    }
    return 0;
}
