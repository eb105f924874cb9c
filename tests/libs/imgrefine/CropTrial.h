// One frame through the crop: drawn from its description, cut by a
// DeskewCrop (linked in, or of a library loaded apart) or by hand exactly
// as the sheet lies, and judged; with the processor time each part took.
#ifndef IMGREFINE_TEST_CROPTRIAL_H
#define IMGREFINE_TEST_CROPTRIAL_H

#include "CropJudge.h"
#include "FrameSpec.h"
#include "GeneratedFrame.h"

#include "ImgRefineParams.h"

#include <functional>
#include <string>

namespace imgrefine_test {

struct CropTrial {
    FrameSpec spec;
    CropVerdict verdict;
    double drawSeconds = 0; // processor time of the calling thread
    double cropSeconds = 0;
    double judgeSeconds = 0;
    double cropProcessSeconds = 0; // of the whole process: the crop's own threads too, when nothing else runs
};

struct CallResult;

// Cuts the page out of a drawn frame, telling how the call went.
using PageCutter = std::function<Image(const GeneratedFrame&, CallResult&)>;
PageCutter libraryCutter(IRImageFunction deskewCrop);
// The shown sheet's box less the crop's inset: what a perfect crop returns.
PageCutter perfectCutter();

using PageKeeper = std::function<void(const GeneratedFrame&, const Image& page)>;

CropTrial runTrial(const FrameSpec& spec, const PageCutter& cut, const PageKeeper& keep = nullptr);

// "seed 17 right status 0 ... | 200dpi colour ...".
std::string trialLine(const CropTrial& trial);

} // namespace imgrefine_test

#endif
