// Small control rules: the image count that skips 0, the buttons below the
// tabs, and the countdown of the paper wait.
#include "formrules.h"

#include <gtest/gtest.h>

namespace {

TEST(FormRulesTest, ImageCountSkipsZero)
{
    struct Case {
        int value;
        int last;
        ImageCountStep step;
    };
    const Case spinCases[] = {
        {0, 1, {-1, -1, -1}},   // one step down from 1
        {0, -1, {1, 1, 1}},     // one step up from -1
        {0, 0, {0, 0, 0}},
        {5, -1, {5, 5, -1}},
        {-1, 3, {-1, -1, 3}},
    };
    for (const Case& c : spinCases) {
        const ImageCountStep step = spinImageCountStep(c.value, c.last);
        EXPECT_EQ(step.shown, c.step.shown) << c.value << " after " << c.last;
        EXPECT_EQ(step.imageCount, c.step.imageCount) << c.value << " after " << c.last;
        EXPECT_EQ(step.lastImageCount, c.step.lastImageCount) << c.value << " after " << c.last;
    }
    EXPECT_EQ(sliderImageCountStep(0, 4).imageCount, -1);
    EXPECT_EQ(sliderImageCountStep(-1, 4).shown, -1);
    EXPECT_EQ(sliderImageCountStep(7, 4).imageCount, 7);
}

TEST(FormRulesTest, ButtonsBelowEachTab)
{
    for (int tab = 0; tab < 8; ++tab) {
        const TabButtons b = tabButtons(tab);
        const bool all = (tab >= 1 && tab <= 4) || tab > 5;
        EXPECT_EQ(b.defaults, all) << tab;
        EXPECT_EQ(b.previewOpen, all) << tab;
        EXPECT_EQ(b.preview, all) << tab;
        EXPECT_EQ(b.scan, tab != 5) << tab;
        EXPECT_EQ(b.exit, tab != 5) << tab;
    }
}

// Runs a countdown second by second; `paperAt` is the poll (from 1) that
// sees paper, `cancelAt` the second after which the wait is cancelled
// (0: never). Returns the result and the seconds waited.
std::pair<bool, int> wait(int seconds, bool feeder, int paperAt, int cancelAt,
                          bool scanCancelled = false)
{
    PaperWaitCountdown countdown(seconds, feeder);
    int waited = 0;
    for (int poll = 1; poll < 100; ++poll) {
        if (countdown.begin(scanCancelled, poll == paperAt))
            break;
        ++waited;
        if (countdown.afterSecond(cancelAt != 0 && waited >= cancelAt))
            break;
    }
    return {countdown.result(), waited};
}

TEST(FormRulesTest, PaperWaitCountdown)
{
    struct Case {
        int seconds;
        bool feeder;
        int paperAt;
        int cancelAt;
        bool result;
        int waited;
    };
    const Case cases[] = {
        {10, true, 3, 0, true, 3},    // paper at the third poll
        {10, true, 0, 0, false, 10},  // no paper: time runs out
        {5, false, 0, 0, true, 5},    // without the feeder a countdown that goes on
        {0, false, 0, 0, false, 1},   // no time-out at all: over after one second
        {10, true, 3, 3, false, 3},   // cancelled in the second paper was seen
        {10, false, 0, 2, false, 2},
    };
    for (const Case& c : cases) {
        const auto [result, waited] = wait(c.seconds, c.feeder, c.paperAt, c.cancelAt);
        EXPECT_EQ(result, c.result) << c.seconds << "s feeder " << c.feeder;
        EXPECT_EQ(waited, c.waited) << c.seconds << "s feeder " << c.feeder;
    }
    const auto [result, waited] = wait(10, true, 1, 0, true);   // the scan was cancelled
    EXPECT_FALSE(result);
    EXPECT_EQ(waited, 0);
}

} // namespace
