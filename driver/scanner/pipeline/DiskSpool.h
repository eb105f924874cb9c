// The disk spool: where a job's pages go when its page buffers do not fit
// the memory budget.
//
//   writer      the stage whose output the caller reads appends each
//               page's bytes to the spool file of its side
//               ("KernDrvFront.raw", "KernDrvRear.raw") under the file's
//               mutex (HandOn): the last conversion stage, or when nothing
//               converts the spool's own stage (THREADID_SPOOL, SpoolProc),
//               which takes the reader's bytes as they are; the stages
//               before it hand on through rings in memory
//               (ConversionStages.h)
//   reader      the caller's read (APReadFromDisk) takes the bytes that
//               stage's page record counts, through a transfer buffer
//               refilled from the file (GetImageFromDisk)
//   between     Stop_Scan empties the files; a page's bytes start at offset 0
//
// The files live in a folder made with mkdtemp (mode 0700) inside the
// driver's private temporary folder, made for the first spooled job and
// removed when the driver ends; they are made without following links and
// are readable by their owner only.
#pragma once

#include <cstdint>

class CScanner;

namespace pipeline {

// Base names of the spool files.
inline constexpr char kSpoolFront[] = "KernDrvFront.raw";
inline constexpr char kSpoolRear[] = "KernDrvRear.raw";

// The bytes of one side's spool file from `offset` on, through transfer
// buffer `buffer` (0 front, 1 rear): a pointer to up to `want` of them, their
// count in `*run`. The buffer is refilled from the file when `offset` is not
// in it, forward or, with `backward`, ending at the wanted bytes (a page read
// last line first); `end` is how far the file holds the page. Null when the
// file cannot give the bytes.
const uint8_t* SpoolBytesAt(CScanner& scanner, int buffer, bool rear, uint32_t offset, uint32_t want, uint32_t end,
                            bool backward, uint32_t* run);

}  // namespace pipeline
