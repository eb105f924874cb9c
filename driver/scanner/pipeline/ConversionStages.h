// The stages of a scan job and the procedure each one's worker runs.
//
//   THREADID_DATAIN     device reader (DeviceReader.cpp)
//   THREADID_YCC        YCbCr 4:2:0 from the device to RGB
//   THREADID_PACK       planar colour lines to interleaved pixels
//   THREADID_RESIZE     resolution and pixel count, colour drop-out, binarising
//   THREADID_RGB_2_YCC  RGB to YCbCr 4:2:0 for the caller
//   THREADID_APREAD     the caller's read (ApplicationRead.cpp), no worker
//   THREADID_SPOOL      the spool's writer of a job that converts nothing
//                       (DiskSpool.cpp); on the data's way it comes after
//                       the reader and before the caller's read
//
// A conversion stage has the shape of the reader: a thread procedure that
// waits on its source's output (ThreadDataCond of the source) and on its own
// state between pages, and hands on its own output list and counters.
//
// A job whose pages do not fit the memory budget runs the same stages: they
// hand on through rings smaller than a page, and the last of them appends to
// the spool files, from which the caller reads (DiskSpool.h). When nothing
// converts, that is a stage of its own, so that the reader never waits for
// a file. Only the spool holds a whole page.
#pragma once

#include "ScanPipeline.h"

#include <cstdint>
#include <vector>

class CScanner;

namespace pipeline {

struct StageRow {
    uint16_t id;
    const char* name;    // "THREADID_DATAIN" and its siblings, for the log
    const char* indent;  // the blanks that begin the stage's log lines
    int32_t (CScanner::*procedure)();  // null: no thread (the caller's read)
};

// The row of stage `id` (0..6).
const StageRow& Stage(uint16_t id);

// Whether the job that `scanner`'s parameters describe runs stage `id`.
bool StageNeeded(const CScanner& scanner, uint16_t id);

// The work of one stage after the reader on one side's bytes. Source bytes
// come in whole units (lines), except a page's last part.
class Conversion {
public:
    virtual ~Conversion() = default;
    virtual uint32_t Unit() const = 0;
    // Converts `n` source bytes of a side into `out` (replaced). False when
    // the work cannot be done (memory).
    virtual bool Convert(const uint8_t* src, uint32_t n, bool rear, std::vector<uint8_t>& out) = 0;
    // The stage hands on its source's bytes as they are (Convert is not
    // called).
    virtual bool PassesOn() const { return false; }
    // The page is done with this side: nothing more is wanted of it (the
    // caller's lines are all there); the rest of the source is only taken.
    virtual bool SideFull(bool) const { return false; }
    virtual void NewPage() {}
    // Lines of the side's page made so far (for the log).
    virtual uint32_t LinesMade(bool) const { return 0; }
};

// Runs the worker of stage `id` over the pages of a job: takes its source's
// bytes as they come, has `work` convert them and hands them on, page after
// page, until the job ends. Every wait ends on a cancel or an end of the job.
void RunStage(CScanner& scanner, uint16_t id, const char* name, Conversion& work);

// Makes the `n`-th memory reservation of the conversion steps from now on
// fail as when memory runs short (0: none fails), so that a test can choose
// the step that meets it.
void FailConversionReservationForTesting(uint32_t n);

}  // namespace pipeline
