// The scan-parameter record of one job, worked out from the job's settings
// and the scanner's abilities: which scan source and method, colour or gray,
// which resolution and area, the feeder's overscan margins, the page limit and
// the flag word. A pure function; the gateway sends the record and waits out
// a warming lamp.
#pragma once

#include "imageinfo.h"
#include "qmusbdrv.h"
#include "uisetting.h"

#include <cstdint>
#include <functional>

// Tagged device properties of the overscan margins (1/600 inch).
inline constexpr uint16_t kTagOverscanHead = 1;
inline constexpr uint16_t kTagOverscanTail = 3;
inline constexpr uint16_t kTagOverscanLeft = 5;
inline constexpr uint16_t kTagOverscanRight = 7;
inline constexpr uint16_t kTagOverscanHeadFirstPage = 19;

// Values of the job's scan source (CQmScan::scanSource).
inline constexpr int kSourceFlatbed = 0;
inline constexpr int kSourceFeederFront = 1;
inline constexpr int kSourceFeederDuplex = 2;
inline constexpr int kSourceFeederRear = 3;

// Values of SCANPARAMETER::ScanMethod.
inline constexpr uint8_t kMethodFlatbed = 0;
inline constexpr uint8_t kMethodFeederFront = 1;
inline constexpr uint8_t kMethodFeederDuplex = 4;
inline constexpr uint8_t kMethodFeederRear = 5;

// Stream mask bits of UISETTING::ImageType.
inline constexpr uint16_t kStreamsFront = 0x15;  // line-art, gray, colour of the front side
inline constexpr uint16_t kStreamsRear = 0x2A;
inline constexpr uint16_t kStreamsLineart = 0x03;
inline constexpr uint16_t kStreamsGray = 0x0C;
inline constexpr uint16_t kStreamsColor = 0x30;

struct OverscanMargins {
    uint16_t head = 0;
    uint16_t tail = 0;
    uint16_t left = 0;
    uint16_t right = 0;
    uint16_t headFirst = 0;
};

// Reads one overscan margin from the device by its tag; 0 when the read fails.
using OverscanReader = std::function<uint16_t(uint16_t tag)>;

struct ScanParameterRecord {
    SCANPARAMETER param{};
    // The job's scan source after the choice (a preview leaves it as it was).
    int scanSource = kSourceFlatbed;
    // The settings' stream mask as the job keeps it (0 and a flatbed job
    // without a front stream become 1).
    uint16_t imageType = 1;
    OverscanMargins overscan;
    int pixelBound = 1;     // the bound PixelNum was rounded to
    int bytesPerLine = 0;
    int linesPerPage = 0;
    // False when the settings leave no resolution to scan at: the record
    // must not be sent.
    bool usable = true;
};

// The record for the next job: a preview at 32 dpi in colour over the whole
// area of the source, or a scan of the settings' streams. `scanSource` is
// 0 for the flatbed and non-zero for the feeder; `readOverscan` is asked only
// for a feeder scan over the whole area.
ScanParameterRecord buildScanParameterRecord(const UISETTING& setting,
                                             const SCANNERABILITYEX& ability, int scanSource,
                                             bool preview, const OverscanReader& readOverscan);

// The page the record asks for: kind, bits, size, resolution and bytes per
// line (the reserved bytes are left as they are in `info`).
void describePage(const ScanParameterRecord& record, IMAGEINFO& info);
