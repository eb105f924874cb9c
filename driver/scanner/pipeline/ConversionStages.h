// The stages of a scan job and the procedure each one's worker runs.
//
//   THREADID_DATAIN     device reader (DeviceReader.cpp)
//   THREADID_YCC        YCbCr 4:2:0 from the device to RGB
//   THREADID_PACK       planar colour lines to interleaved pixels
//   THREADID_RESIZE     resolution and pixel count, colour drop-out, binarising
//   THREADID_RGB_2_YCC  RGB to YCbCr 4:2:0 for the caller
//   THREADID_APREAD     the caller's read (ApplicationRead.cpp), no worker
//
// A conversion stage has the shape of the reader: a thread procedure that
// waits on its source's output (ThreadDataCond of the source) and on its own
// state between pages, and hands on its own output list and counters.
//
// A job whose pages do not fit the memory budget runs the same stages: they
// hand on through rings smaller than a page, and the last of them (the
// reader, when nothing converts) appends to the spool files, from which the
// caller reads (DiskSpool.h). Only the spool holds a whole page.
#pragma once

#include "ScanPipeline.h"

#include <cstdint>

class CScanner;

namespace pipeline {

struct StageRow {
    uint16_t id;
    const char* name;    // "THREADID_DATAIN" and its siblings, for the log
    const char* indent;  // the blanks that begin the stage's log lines
    int32_t (CScanner::*procedure)();  // null: no thread (the caller's read)
};

// The row of stage `id` (0..5).
const StageRow& Stage(uint16_t id);

// Whether the job that `scanner`'s parameters describe runs stage `id`.
bool StageNeeded(const CScanner& scanner, uint16_t id);

// Makes the `n`-th memory reservation of the conversion steps from now on
// fail as when memory runs short (0: none fails), so that a test can choose
// the step that meets it.
void FailConversionReservationForTesting(uint32_t n);

}  // namespace pipeline
