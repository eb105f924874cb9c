// Process-wide state of the driver interface and its local entry points.
// The exported functions themselves are declared in qmusbdrv.h.
#pragma once

#include "DebugUtil_Linux.h"
#include "qmusbdrv.h"

#include <cstdint>

class CPlatform;
class CScanner;

// The operating-system layer, stored by the start calls.
extern CPlatform* pPlatform;
// The scanner object every export forwards to; equals CScanner::m_pScanner or null.
extern CScanner* ScannerInst;
// Name of the selected device, zero-filled, at most 255 characters.
constexpr size_t kSelectedDeviceSize = 256;
extern char gSelectedDevice[kSelectedDeviceSize];

// Entry points of the same form as the exports that the library keeps to
// itself.
int32_t SetGamma16BitTable(uint16_t* table, uint8_t color, uint16_t size);
int32_t SendFaxBoardData(uint16_t type, uint32_t length, void* data);

// Test seam: the log that the start calls make uses `options` (null restores
// the driver's real configuration and folder).
void SetDriverLogOptionsForTesting(const CDebugOptions* options);
