/*
 * Draws a frame from its description, passes it to a cutter and judges the page against the
 * frame's truth, reading processor clocks between the steps. Both cutters share one call shape, so
 * a trial runs a crop function and a cut by hand alike. The outcome the cutter fills in goes on to
 * the judge.
 */
#include "CropTrial.h"

#include "HandCut.h"
#include "TestSupport.h"

#include <ctime>

namespace imgrefine_test {

namespace {

double secondsOf(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    // 2 s and 500000000 ns give 2.5.
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

} // namespace

PageCutter libraryCutter(IRImageFunction deskewCrop)
{
    return [deskewCrop](const GeneratedFrame& g, CallResult& outcome) {
        return deskewCropPage(g.frame, g.spec.fill, &outcome, deskewCrop);
    };
}

PageCutter perfectCutter()
{
    return [](const GeneratedFrame& g, CallResult& outcome) {
        // The cut by hand reports no outcome, so the judge gets the default one.
        outcome = CallResult();
        const FrameTruth truth = g.truth();
        return cutByHand(truth, g.frame, perfectCut(truth));
    };
}

CropTrial runTrial(const FrameSpec& spec, const PageCutter& cut, const PageKeeper& keep)
{
    CropTrial trial;
    trial.spec = spec;
    const double start = secondsOf(CLOCK_THREAD_CPUTIME_ID);
    const GeneratedFrame generated = drawFrame(spec);
    const double drawn = secondsOf(CLOCK_THREAD_CPUTIME_ID), processBefore = secondsOf(CLOCK_PROCESS_CPUTIME_ID);
    CallResult outcome;
    const Image page = cut(generated, outcome);
    const double cropped = secondsOf(CLOCK_THREAD_CPUTIME_ID);
    trial.cropProcessSeconds = secondsOf(CLOCK_PROCESS_CPUTIME_ID) - processBefore;
    // Working out the truth here counts as judging time.
    trial.verdict = judgeCrop(generated.truth(), page, outcome.returned, outcome.status);
    trial.drawSeconds = drawn - start;
    trial.cropSeconds = cropped - drawn;
    trial.judgeSeconds = secondsOf(CLOCK_THREAD_CPUTIME_ID) - cropped;
    // Runs after the last clock reading, so keeping a page adds to none of the times; an empty
    // keeper is skipped.
    if (keep)
        keep(generated, page);
    return trial;
}

std::string trialLine(const CropTrial& trial)
{
    return label(trial.spec) + " " + verdictLine(trial.verdict) + " | " + describe(trial.spec);
}

} // namespace imgrefine_test
