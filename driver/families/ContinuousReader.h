// The continuous multi-page reader of the families that scan continuously:
// after one SCAN the device sends page after page, each ending with its own
// end-of-page condition, and each call reads one page (one sheet of a
// one-pass duplex scan) into the page buffers. A one-pass duplex sheet
// reaches the caller as two pages, front and rear, whichever way the device
// sends its sides: a block-interlaced sheet is split into front and rear as
// it arrives, and a sheet sent as the whole front and then the whole rear
// is read side after side, each to its own end. The families differ only
// in what ContinuousStyle says.
#pragma once

#include <cstdint>

class CScanner;
struct IMAGEHEADER;

namespace families {

// How a family's reader names itself in the lines that end a page; the
// families' readers differ in them. Each name stands before the line's
// own text ("<pageError>. pImageHeader[%d].dwError=%d").
struct ReaderEndTexts {
    const char* pageError;     // ". pImageHeader[%d].dwError=%d"
    const char* pageCount;     // ". dwIOPage=%d, dwIOPageIndex=%d"
    const char* exitDecision;  // ".bExitIO = %d"
    const char* state;         // ".MySignalCond ThreadStateCondVar ..."
    bool stateLockLines;       // also the state mutex's lock and unlock
    const char* lockLine;      // the whole line of taking the data-in mutex
    const char* unlockLine;    // and of releasing it
    uint32_t mutexLevel;
    const char* out;           // " out, ThreadState ..."
};

struct ContinuousStyle {
    // Bytes of the block after a page's end belong to the next page (the
    // "CONT_SCAN_EOP_TO_NEXTPAGE" models of the default family).
    bool carryPastPageEnd;
    // The reader's name in its set-up, media check and failure lines.
    const char* reader;
    // In the set-up's lines of taking and releasing the data-in mutex.
    const char* setUpLock;
    const char* setUpUnlock;
    // In the lines of a block: its size, and the data-in mutex around it.
    const char* transfer;
    const char* blockMutex;
    uint32_t failureLevel;
    ReaderEndTexts end;
};

// The default family's and the CZ8's continuous readers.
extern const ContinuousStyle kQ3Continuous;
extern const ContinuousStyle kZ8Continuous;

// Reads one page; always 1. The page's outcome is in its records, in
// bCancel and in the data-in thread's state.
int32_t ReadContinuousPage(CScanner& s, const ContinuousStyle& style);

// Both sides of an interlaced block were stored, `half` bytes each: their
// records count them (and, before a multi-feed, as read before it). Takes
// the data-in mutex.
void CountInterlacedHalves(CScanner& s, IMAGEHEADER& front, IMAGEHEADER& rear, uint32_t half);

// Bytes of one side in one block of a block-interlaced transfer: the
// device's lines per block (1 when it says 0) times the line's bytes; 0 when
// the block of both sides would not fit one READ.
uint32_t InterlaceSideBlock(uint16_t interlaceLines, uint32_t bytesPerLine);

// The end of a page as the family readers end it: the page counters
// advance past the page (two records for a one-pass duplex sheet), the
// reading goes on or the job's reading ends (`goOn`, the page count, the
// ExtScan4000 rules), the data-in thread's state says so and both records
// are done.
struct PageEnd {
    int32_t frontIndex;
    int32_t rearIndex;
    bool onePassDuplex;
    bool goOn;
    const ReaderEndTexts& texts;
};
// Takes the data-in mutex itself.
void EndReaderPage(CScanner& s, const PageEnd& end);

}  // namespace families
