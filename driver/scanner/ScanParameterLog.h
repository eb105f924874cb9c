// The log lines of a SCANPARAMETER record: one line per field in the
// record's order, for the caller's copy as the export logs it and for the
// firmware copy as the first page's set-up logs it.
#pragma once

#include "qmusbdrv.h"

#include <cstdint>

enum class ParameterCopy {
    Application,  // "AP.ScanParam.", values as unsigned fields
    Firmware,     // "FW.ScanParam.", signed fields signed, the multi-feed style as "IntelMultifeedStyle"
};

void LogScanParameterFields(uint32_t level, const SCANPARAMETER& p, ParameterCopy copy);
