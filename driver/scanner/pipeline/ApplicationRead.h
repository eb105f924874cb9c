// The caller's read: THREADID_APREAD, the last stage, on the caller's thread.
//
//   procedure   Read_Scan_Ex / Read_Scan_Ex2 (no thread of its own)
//   waits on    the output stage's bytes or the end of its page
//               (ThreadDataCond of that stage), or a cancel
//   hands on    the caller's buffers: image bytes, then the pad colour; the
//               status byte (bit 1 page ended, bit 0 more to come) and the
//               consumed counts that free room for the stage
//
// The bytes come from the stage's page buffers (APReadFromMemory), from the
// same last line first for a three-pass rear page (APFlipReadFromMemory), or
// from the spool files (APReadFromDisk). Each caller byte is found from its
// place in the stage's page: the stage's lines may be wider than the caller's
// (pixels the device had to scan in excess are cropped), and a flipped page
// counts its lines from the bottom. So a read of any size, whole lines or
// not, writes only into the caller's buffer.
#pragma once

#include "qmusbdrv.h"

#include <cstdint>

class CScanner;

namespace pipeline {

// Where the page's bytes are, and whether its last line comes first.
struct ReadFrom {
    bool disk = false;
    bool lastLineFirst = false;
};

// The caller's lines against the stage's: a stage line of `stageLine` bytes
// holds the caller's `callerLine` bytes after `skip` bytes.
struct LineCrop {
    uint32_t stageLine;
    uint32_t callerLine;
    uint32_t skip;
};

// How the open page's lines are cut for the caller.
LineCrop CropOf(const CScanner& scanner);

// Whether the caller's side of a feeder scan comes with the pixels added to
// reach the device's pixel bound at the left of its lines instead of the
// right: the front sides of a U-shaped feeder.
bool UShapeFront(const CScanner& scanner, bool rearSide);

// One read of the open page: st.dwBufferSize bytes per side.
int32_t ReadOpenPage(CScanner& scanner, IO_STATUS2* st, ReadFrom from);

}  // namespace pipeline
