// The hand-over of scanned pages from the scan thread to the GUI thread.
//
// `usedBuffer` owns the job's two page buffers (page k, from 0, lies in
// entry k mod 2); the scan thread allocates them with new[] for the first
// two pages, the page pipeline may replace one by a larger buffer (delete[]
// and new[], storing the new pointer and size in the same entry), and the
// main window frees them with freePageBuffers() after the job.
// `scanBuffer` is the ring of 8 entries through which page k is published in
// entry k mod 8: `lines` is 0 while the page is read and set when it is
// complete.
//
// Order that makes the sharing safe without a lock: the scan thread fills a
// ring entry before the page counter (an atomic of PageHandOver) counts the
// page, and the GUI thread touches only pages below that counter; the scan
// thread reuses a page buffer only after the GUI has taken over the page two
// before (the pages-transferred counter, also atomic), and a ring entry eight
// pages later.
#pragma once

#include "imageinfo.h"

#include <cstddef>
#include <cstdint>

struct PageSlot {
    uint8_t* data;   // page buffer
    uint32_t size;   // capacity of that buffer in bytes
    uint16_t lines;  // lines received for the page
};

inline constexpr int kPageRingSize = 8;
inline constexpr int kPageBufferCount = 2;

extern PageSlot usedBuffer[kPageRingSize];
extern PageSlot scanBuffer[kPageRingSize];

// Description of the job's pages; the GUI sets `height` per page from the
// ring entry's line count.
extern IMAGEINFO scanImageInfo;

// Clears both tables (before a job starts its scan thread).
void clearPageTables();
// Frees every page buffer of `usedBuffer` and clears both tables.
void freePageBuffers();
