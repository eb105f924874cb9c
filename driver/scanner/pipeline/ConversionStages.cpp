#include "ConversionStages.h"

#include "DebugUtil_Linux.h"
#include "InquiryFields.h"
#include "ScannerObject.h"

namespace pipeline {

namespace {

const StageRow kStages[kStageCount] = {
    {THREADID_DATAIN, "THREADID_DATAIN", "            ", &CScanner::MultiThreadProc},
    {THREADID_YCC, "THREADID_YCC", "          ", nullptr},
    {THREADID_PACK, "THREADID_PACK", "        ", nullptr},
    {THREADID_RESIZE, "THREADID_RESIZE", "      ", nullptr},
    {THREADID_RGB_2_YCC, "THREADID_RGB_2_YCC", "    ", nullptr},
    {THREADID_APREAD, "THREADID_APREAD", "", nullptr},
};

constexpr uint8_t kPlanarColour = 0x40;  // AbilityEx5: colour lines come as three planes
constexpr uint8_t kYCbCrOutput = 6;      // the caller's scan mode for YCbCr 4:2:0

}  // namespace

const StageRow& Stage(uint16_t id)
{
    return kStages[id < kStageCount ? id : uint16_t(THREADID_APREAD)];
}

const char* MissingWork(const CScanner& s)
{
    const bool planar = s.InquiryCopy[inq::kAbilityEx5] & kPlanarColour;
    const uint8_t fwMode = s.pFWparam->ScanMode;
    // The stages of the memory path, and what the spool's read would do in
    // their place.
    struct Need {
        bool needed;
        uint16_t stage;
        const char* what;
    } needs[] = {
        {s.bYCC && !s.bYCCOutput, THREADID_YCC, "YCbCr to RGB"},
        {planar && !s.bYCC && (fwMode == 3 || fwMode == 4 || s.pAPparam->ScanMode > 2), THREADID_PACK,
         "planar colour packing"},
        {s.bScaleImage != 0, THREADID_RESIZE, "resizing and driver binarisation"},
        {!s.bYCC && s.bYCCOutput, THREADID_RGB_2_YCC, "RGB to YCbCr"},
    };
    for (const Need& need : needs)
        if (need.needed && !Stage(need.stage).procedure)
            return need.what;
    // YCbCr output pads a short page with converted pixel groups.
    if (s.pAPparam->ScanMode == kYCbCrOutput && !Stage(THREADID_RGB_2_YCC).procedure)
        return "YCbCr padding";
    return nullptr;
}

}  // namespace pipeline

// ---- Per-page set-up that joins later ----

int32_t CScanner::CalibrateForPage()
{
    // Calibration joins here (Do_Calibration); until then the page is read
    // with the device's own shading.
    QmDbg(3, "DoDriverJob.DoCalibration: calibration not available, page read uncalibrated");
    return 1;
}

int32_t CScanner::ReadBackgroundForPage()
{
    // The background raster joins here (GetBackgroundImage).
    QmDbg(3, "DoDriverJob.ReadBG: background raster not available");
    return 1;
}
