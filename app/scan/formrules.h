// Small rules of the main window's controls, kept apart from the widgets:
// the image-count spin box that skips 0, the buttons below each tab, and the
// countdown of the wait for more paper.
#pragma once

#include <cstdint>

// --- Image count (-1 no limit, never 0) ---

struct ImageCountStep {
    int shown;               // value both image-count controls show
    int32_t imageCount;      // ImageCount stored
    int lastImageCount;      // marker after the step
};
// The spin box changed to `value`: stepping down past 1 gives -1, stepping
// up from -1 gives 1; any other value is taken as it is.
ImageCountStep spinImageCountStep(int value, int lastImageCount);
// The slider moved to `value`: 0 and below are "no limit".
ImageCountStep sliderImageCountStep(int value, int lastImageCount);

// --- The five buttons below the tabs ---

struct TabButtons {
    bool defaults;
    bool scan;
    bool exit;
    bool previewOpen;
    bool preview;
};
// Which of them a tab shows: the Profile tab (0) only Scan and Exit, the
// Information tab (5) none, every other tab all five.
TabButtons tabButtons(int tabIndex);

// --- Waiting for more paper ---

// The countdown of the paper wait: one step per second. With the feeder the
// wait ends true as soon as paper is seen; without it, a countdown that
// ends true at 0. It ends false when the time runs out with the feeder or
// when the user cancels either dialog.
class PaperWaitCountdown {
public:
    PaperWaitCountdown(int seconds, bool checkFeeder);

    // Before the second: true when the scan was cancelled (the wait is over
    // at once). `paperSeen` is the feeder poll's answer, ignored without the
    // feeder; paper seen ends the wait after this second.
    bool begin(bool scanCancelled, bool paperSeen);
    // After the second: counts down; true when the wait is over.
    bool afterSecond(bool waitCancelled);

    int remaining() const { return seconds; }
    bool result() const { return answer; }

private:
    int seconds;
    bool feeder;
    bool answer = false;
    bool paperFound = false;
};
