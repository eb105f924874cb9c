/*
 * Pure functions turn a control's new value or a tab index into the values to show, and hold no
 * state. The countdown does hold state: for each second the caller runs begin() and, unless it
 * returns true, afterSecond(), then reads result() once either has returned true.
 */
#include "formrules.h"

ImageCountStep spinImageCountStep(int value, int lastImageCount)
{
    if (value == 0 && lastImageCount > 0)
        return {-1, -1, -1};
    // From a marker of -1, a value of 0 gives 1 in all three fields, so the marker turns positive
    // and the next 0 gives -1.
    if (value == 0 && lastImageCount < 0)
        return {1, 1, 1};
    return {value, value, lastImageCount};
}

ImageCountStep sliderImageCountStep(int value, int lastImageCount)
{
    if (value <= 0)
        return {-1, -1, lastImageCount};
    return {value, value, lastImageCount};
}

TabButtons tabButtons(int tabIndex)
{
    if (tabIndex == 0)
        return {false, true, true, false, false};
    if (tabIndex == 5)
        return {false, false, false, false, false};
    return {true, true, true, true, true};
}

PaperWaitCountdown::PaperWaitCountdown(int seconds, bool checkFeeder)
    : seconds(seconds), feeder(checkFeeder)
{
}

bool PaperWaitCountdown::begin(bool scanCancelled, bool paperSeen)
{
    if (scanCancelled)
        return true;
    // This only records the paper; the wait goes on until afterSecond() returns paperFound.
    if (feeder && paperSeen)
        paperFound = answer = true;
    return false;
}

bool PaperWaitCountdown::afterSecond(bool waitCancelled)
{
    --seconds;
    if (seconds <= 0 || waitCancelled) {
        // Without the feeder, a count of 1 drops to 0 here and the answer becomes true, unless the
        // cancel below overrides it.
        if (!feeder && seconds == 0)
            answer = true;
        if (waitCancelled)
            answer = false;   // also after paper was seen in this second
        return true;
    }
    return paperFound;
}
