// The crop on frames drawn apart from the crop grid, over the whole space a
// sheet feeder scans (FrameSampler): the first seeds and a few seen wrong,
// drawn at 150 dpi at the most so that they stay quick, and the frames drawn
// by hand after what the crop has been seen to get wrong (NamedFrames), each
// judged by CropJudge. Each frame prints a verdict line ("crop frame ...") that names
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
// Frames of other seeds the crop has been seen to get wrong: a letter on
// black with a band along its left and a photograph where the window cuts
// it below; an A5 sheet flush left on gray 227, its paper of 201. And a
// sheet flush left on near-white 248 whose paper's tone, taken from the
// ground beside its marks, is what tells the backing from it.
constexpr uint64_t kSeenSeeds[] = {30627097, 30627077, 54000206};

struct KnownWrong {
    const char* frame;
    const char* why;
};

// What the crop gets wrong on these frames today.
const KnownWrong kKnownWrong[] = {
    {"seed 10", "a letter turned 4 degrees on near-white backing, a tinted band at its top: no sheet found (status 1), "
                "the backing above the band kept and the turned frame's corners cut"},
    {"seed 11", "a sheet turned 5 degrees on near-white backing, flush right and cut by the window below: no sheet "
                "found (status 1), the frame turned by its text's skew loses a corner of the sheet"},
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
    for (uint64_t seed : kSeenSeeds)
        frames.push_back(frameFromSeed(seed, kMostDpi));
    judgeAll(frames);
}

TEST(CropSample, NamedFramesAreRightOrKnownToBeWrong)
{
    judgeAll(namedFrames());
}

} // namespace crop_sample
