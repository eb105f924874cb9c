// Job and page control: the caller's frame around the stages.
//
//   Start_Scan_Job / End_Scan_Job   open and close the caller's job; the end
//                                   cancels and wakes every worker, then joins
//   Start_Scan                      opens a page: the first starts the workers
//                                   (CreateThreadAndEvent), later ones wake
//                                   them; a three-pass rear page waits until
//                                   the reader has it whole. The caller's
//                                   StartScan while its page is open is
//                                   refused as busy (StartPageForCaller)
//   Stop_Scan                       closes the page: waits for the reader to
//                                   finish it, decides whether the job goes
//                                   on, and empties the buffers or spool
//   Do_Cancel                       asks every stage to stop; waits notice it
//                                   within a slice (PageBuffers.h)
//
// The caller may make these calls from any thread: the exports hold the
// job lock (HoldJob) around each, so that a job is started, read and ended
// by one call at a time and ended once. Do_Cancel alone does not wait for
// them; a cancel ends the job: the page being read is reported as cancelled
// (kCancelledPage) and the next Start_Scan is refused, which uses the cancel
// up; a cancel made with no job of the caller's under way is cleared when
// the next job opens. A job's
// workers, sync objects, page lists and records are made by the first
// Start_Scan and freed by ReleaseJobResources when the job's resources are
// cleared.
#pragma once

#include <cstdint>

namespace pipeline {

// Stage sizes of a job: a whole page (the window and five inches more) per
// stage, and the budget that decides between memory and the disk spool.
constexpr uint64_t kMaxPipelineMemory = 0x8000000;  // 128 MiB
constexpr uint32_t kAllowanceInches = 5;

// The share of the platform's memory figure the pipeline may use.
uint64_t PipelineBudget(uint64_t totalMemory);

// A job over the budget spools its pages; its stages before the spool's
// writer hand on through rings of at least this many lines.
constexpr uint32_t kRingLines = 8;

// Makes every job's budget `bytes` (0: the budget above again), so that a
// benchmark can run a large job both ways and compare the pages.
void SetPipelineBudgetOverride(uint64_t bytes);

}  // namespace pipeline
