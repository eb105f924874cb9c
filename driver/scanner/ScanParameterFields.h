// The split fields of a scan-parameter record read and written whole, and
// the scan methods by number.
#pragma once

#include "qmusbdrv.h"

#include <cstdint>

namespace scanfields {

enum ScanMethod : uint8_t { kFlatbed = 0, kFeederFront = 1, kTransparency = 2, kDuplex = 4, kFeederRear = 5 };

// Paper comes from the feeder: front, duplex or rear.
inline bool IsFeeder(uint8_t method)
{
    return method == kFeederFront || method == kDuplex || method == kFeederRear;
}

inline uint32_t Lines32(const SCANPARAMETER& p)
{
    return uint32_t(p.HiWordLineNum) << 16 | p.LineNum;
}

inline uint32_t Length32(const SCANPARAMETER& p)
{
    return uint32_t(p.HiWordLength) << 16 | p.Length;
}

}  // namespace scanfields
