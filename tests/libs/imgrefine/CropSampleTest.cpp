// The crop on frames drawn apart from the crop grid, over the whole space a
// sheet feeder scans (FrameSampler): the first seeds, drawn at 150 dpi at
// the most so that they stay quick, and the frames drawn by hand after what
// the crop has been seen to get wrong (NamedFrames), each judged by
// CropJudge. Each frame prints a verdict line ("crop frame ...") that names
// it (crop_sample --seed N --max-dpi 150, or --named, draws it again). A
// frame the judge finds wrong fails the test unless it is on the list of
// frames known to be wrong, each with what is wrong with it; a frame on the
// list that has come right says so, to be taken off it.
#include "CropTrial.h"
#include "FrameSampler.h"
#include "NamedFrames.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace imgrefine_test;

namespace crop_sample {

constexpr uint64_t kFirstSeed = 1;
constexpr uint64_t kSeeds = 12;
constexpr uint32_t kMostDpi = 150;

struct KnownWrong {
    const char* frame;
    const char* why;
};

// What the crop gets wrong on these frames today.
const KnownWrong kKnownWrong[] = {
    {"seed 3", "a flat dark photograph along the bottom, 12 levels above the black backing, is cut whole"},
    {"seed 4", "a receipt the window cuts below: no sheet found (status 1), its shadowed backing kept on three sides"},
    {"seed 6", "a turned receipt on a dark brown backing, cut by the window above: no sheet found (status 2), "
               "backing kept"},
    {"seed 9", "a receipt turned 9.6 degrees on a gray backing: 5 px of shadowed backing kept at its left"},
    {"seed 10", "a turned letter on near-white backing, a tinted band at its top: no sheet found (status 1), "
                "the backing above the band kept and the turned frame's corners cut"},
    {"seed 11", "a turned sheet flush right, cut by the window below: the straightened page loses a corner "
                "of the sheet the frame shows"},
    {"seed 12", "a band 13 levels darker than the black backing at the top of a legal sheet is cut, and the "
                "band along its right edge where the window cuts it"},
    {"white-250-under-252-300dpi", "no sheet found (status 1): the shadowed backing is kept on every side"},
    {"photo-bottom-black-gray", "the photograph is cut whole, 100 mm of the sheet"},
};

const KnownWrong* knownWrong(const std::string& frame)
{
    const auto it = std::find_if(std::begin(kKnownWrong), std::end(kKnownWrong),
                                 [&](const KnownWrong& k) { return frame == k.frame; });
    return it == std::end(kKnownWrong) ? nullptr : it;
}

void judgeAll(const std::vector<FrameSpec>& frames)
{
    int right = 0;
    for (const FrameSpec& spec : frames) {
        const CropTrial trial = runTrial(spec, libraryCutter(DeskewCrop));
        std::printf("crop frame %s\n", trialLine(trial).c_str());
        std::fflush(stdout);
        const KnownWrong* known = knownWrong(label(spec));
        right += trial.verdict.right;
        if (trial.verdict.right && known)
            std::printf("  %s is right now: take it off the list of frames known to be wrong\n", known->frame);
        if (!trial.verdict.right && !known)
            ADD_FAILURE() << label(spec) << " is wrong: " << trial.verdict.why << "\n  " << describe(spec);
    }
    std::printf("right %d of %zu\n", right, frames.size());
}

TEST(CropSample, FirstSeedsAreRightOrKnownToBeWrong)
{
    std::vector<FrameSpec> frames;
    for (uint64_t seed = kFirstSeed; seed < kFirstSeed + kSeeds; ++seed)
        frames.push_back(frameFromSeed(seed, kMostDpi));
    judgeAll(frames);
}

TEST(CropSample, NamedFramesAreRightOrKnownToBeWrong)
{
    judgeAll(namedFrames());
}

} // namespace crop_sample
