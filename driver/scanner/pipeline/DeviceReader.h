// The device reader: the THREADID_DATAIN stage of a scan job.
//
//   thread procedure  CScanner::MultiThreadProc: holds the device for the job
//                     (access lock in CTRL_JOB) and reads one page per
//                     Start_Scan with ReadFromScanner
//   waits on          its state (ThreadStateCondVar[THREADID_DATAIN]) between
//                     pages; the device; room in its output when the caller
//                     lags (ThreadDataCond[THREADID_DATAIN])
//   hands on          the DATAIN lists (front, rear) and, per page record, the
//                     bytes read (`dwEffective`), the page's outcome
//                     (`dwError`, multi-feed, JPEG sizes) and the end of the
//                     page (busy byte cleared, `dwIOPage` advanced)
//
// A page: the set-up (DoDriverJob: strip, length tuning, window,
// calibration, gamma, ultrasonic areas, background), RESERVE UNIT, SCAN,
// READs of whole even line counts straight into the page buffer, RELEASE
// UNIT and, for the feeder, MEDIA CHECK. No lock is held over a device
// command; the DATAIN mutex guards only the counters and positions.
#pragma once

#include <cstdint>
#include <functional>

class CScanner;

namespace pipeline {

// READ sizes: binary modes and SCSI links, every other mode, and the
// "15M_DRIVER_BUFFER" models (cut to what a READ block can state).
constexpr uint32_t kBinaryBlockLimit = 0xFFFF;
constexpr uint32_t kBlockLimit = 0x40000;
constexpr uint32_t kLargeBlockLimit = 0xFFFFFF;

// The largest even number of whole lines of `bytesPerLine` within `limit`;
// one line when two do not fit (a line wider than the limit is read alone).
uint32_t BlockOfWholeLines(uint32_t limit, uint32_t bytesPerLine);

// After a page the reader ends for the job (`exit`) or waits for the next
// page; an end of the job asked for meanwhile stays. Wakes the state's
// waiters. `reader` names the reader in the log lines; `lockLines` also
// logs the state mutex's lock and unlock.
void SetReaderStateAfterPage(CScanner& s, bool exit, const char* reader = "ReadFromScanner", bool lockLines = false);

// Test seam: `starting` runs on each job's reader thread as it begins,
// before it takes the device (null: nothing runs).
void SetReaderStartForTesting(std::function<void()> starting);

}  // namespace pipeline
