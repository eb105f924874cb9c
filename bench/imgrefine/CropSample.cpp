// The crop judged on a sample of generated frames: frames drawn from seeds
// over the whole space a sheet feeder scans (FrameSampler), each cut by
// DeskewCrop and judged against the sheet it was drawn from (CropJudge).
// One verdict line per frame, then the count of right frames and its
// breakdown. The crop is the one linked in, or that of an ImgRefine.dylib
// of any commit loaded from a path, so that libraries can be counted side
// by side on the same frames.
//
//   crop_sample [--base N] [--count N] [--threads N] [--library PATH]
//               [--max-dpi D] [--save DIR]
//   crop_sample --seed S ...       one frame
//   crop_sample --named ...        the frames drawn by hand (NamedFrames)
//   crop_sample --grid ...         the crop grid's frames, judged by the
//                                  grid's verdict and by CropJudge
//   crop_sample --perfect ...      pages cut by hand exactly where the sheet
//                                  lies instead of the crop's: every one
//                                  must be judged right (the judge checked)
//
// With --threads 1 the crop's time counts its own worker threads; with
// more, only the calling thread's.
#include "CropGridCells.h"
#include "CropLibrary.h"
#include "CropTrial.h"
#include "FrameSampler.h"
#include "ImagePix.h"
#include "NamedFrames.h"
#include "SampleSummary.h"
#include "TestSupport.h"

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace imgrefine_test;
using imgrefine_bench::CropLibrary;
using imgrefine_bench::SampleSummary;

namespace {

struct Options {
    uint64_t base = 1000000;
    uint64_t count = 100;
    unsigned threads = 1;
    std::string library;
    uint32_t maxDpi = 600;
    std::string saveTo;
    bool named = false;
    bool grid = false;
    bool perfect = false;
};

[[noreturn]] void usage()
{
    std::fprintf(stderr, "usage: crop_sample [--base N] [--count N] [--seed S] [--named] [--grid] [--threads N]\n"
                         "                   [--library PATH | --perfect] [--max-dpi D] [--save DIR]\n");
    std::exit(2);
}

Options parse(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                usage();
            return argv[++i];
        };
        if (arg == "--base")
            o.base = std::strtoull(value().c_str(), nullptr, 0);
        else if (arg == "--count")
            o.count = std::strtoull(value().c_str(), nullptr, 0);
        else if (arg == "--seed") {
            o.base = std::strtoull(value().c_str(), nullptr, 0);
            o.count = 1;
        } else if (arg == "--threads")
            o.threads = unsigned(std::max(1, std::atoi(value().c_str())));
        else if (arg == "--library")
            o.library = value();
        else if (arg == "--max-dpi")
            o.maxDpi = uint32_t(std::atoi(value().c_str()));
        else if (arg == "--save")
            o.saveTo = value();
        else if (arg == "--named")
            o.named = true;
        else if (arg == "--grid")
            o.grid = true;
        else if (arg == "--perfect")
            o.perfect = true;
        else
            usage();
    }
    return o;
}

double processSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Runs `work(i)` for i in [0, count) on `threads` threads.
template <typename Work>
void onThreads(std::size_t count, unsigned threads, Work work)
{
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            for (std::size_t i = next++; i < count; i = next++)
                work(i);
        });
    for (auto& worker : workers)
        worker.join();
}

void save(const std::string& folder, const std::string& name, const Image& image)
{
    std::string file = name;
    for (char& c : file)
        if (c == ' ' || c == '/')
            c = '-';
    PIX* pix = pixOf(image);
    pixWrite((folder + "/" + file + ".png").c_str(), pix, IFF_PNG);
    pixDestroy(&pix);
}

int runFrames(const Options& o, const std::vector<FrameSpec>& specs, const PageCutter& cut)
{
    SampleSummary summary;
    std::mutex printing;
    const double start = processSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    PageKeeper keep;
    if (!o.saveTo.empty())
        keep = [&](const GeneratedFrame& g, const Image& page) {
            save(o.saveTo, label(g.spec) + " frame", g.frame);
            if (!page.data.empty())
                save(o.saveTo, label(g.spec) + " page", page);
        };
    onThreads(specs.size(), o.threads, [&](std::size_t i) {
        const CropTrial trial = runTrial(specs[i], cut, keep);
        const std::lock_guard<std::mutex> lock(printing);
        std::printf("frame %s\n", trialLine(trial).c_str());
        std::fflush(stdout);
        summary.add(trial);
    });
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    std::printf("\n");
    summary.print(stdout, o.threads == 1);
    std::printf("sample: %zu frames, %.0f s of processor time, %.0f s on the clock on %u threads\n", specs.size(),
                processSeconds() - start, wall, o.threads);
    return 0;
}

// The grid's cells judged twice: by the grid's own verdict and by CropJudge.
int runGrid(const Options& o, IRImageFunction crop)
{
    std::vector<std::pair<crop_grid::GridRun, crop_grid::GridCell>> cells;
    for (const crop_grid::GridRun& run : crop_grid::gridRuns())
        for (const crop_grid::GridCell& cell : crop_grid::cellsOf(run))
            cells.emplace_back(run, cell);
    std::atomic<int> agree{0}, gridRight{0}, judgeRight{0};
    std::mutex printing;
    onThreads(cells.size(), o.threads, [&](std::size_t i) {
        const auto& [run, cell] = cells[i];
        const Sheet sheet = makeSheet(cell.sheet);
        CallResult outcome;
        const Image frame = scan(sheet, cell.scan);
        const Image page = deskewCropPage(frame, cell.fill, &outcome, crop);
        const crop_grid::Verdict grid = crop_grid::judge(run, sheet, page);
        const CropVerdict judged =
            judgeCrop(truthOf(sheet, cell.scan, cell.fill, frame), page, outcome.returned, outcome.status);
        agree += grid.right == judged.right;
        gridRight += grid.right;
        judgeRight += judged.right;
        const std::lock_guard<std::mutex> lock(printing);
        std::printf("grid cell %-58s grid %-5s judge %s\n", cell.name.c_str(), grid.right ? "right" : "WRONG",
                    verdictLine(judged).c_str());
        std::fflush(stdout);
    });
    std::printf("\ngrid: %zu cells, right by the grid's verdict %d, by the judge %d, verdicts agree on %d\n",
                cells.size(), gridRight.load(), judgeRight.load(), agree.load());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const Options o = parse(argc, argv);
    try {
        const CropLibrary library(o.library);
        std::printf("crop: %s\n", o.perfect ? "by hand, exactly" : library.name().c_str());
        if (o.grid)
            return runGrid(o, library.deskewCrop());
        std::vector<FrameSpec> specs;
        if (o.named) {
            specs = namedFrames();
        } else {
            std::printf("seeds %" PRIu64 " to %" PRIu64 ", at most %u dpi\n", o.base, o.base + o.count - 1, o.maxDpi);
            for (uint64_t i = 0; i < o.count; ++i)
                specs.push_back(frameFromSeed(o.base + i, o.maxDpi));
        }
        return runFrames(o, specs, o.perfect ? perfectCutter() : libraryCutter(library.deskewCrop()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "crop_sample: %s\n", e.what());
        return 1;
    }
}
