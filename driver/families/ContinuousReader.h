// The continuous multi-page reader of the families that scan continuously:
// after one SCAN the device sends page after page, each ending with its own
// end-of-page condition, and each call reads one page (one sheet of a
// one-pass duplex scan) into the page buffers. The families differ only in
// what ContinuousStyle says.
#pragma once

#include <cstdint>

class CScanner;

namespace families {

struct ContinuousStyle {
    // Bytes of the block after a page's end belong to the next page (the
    // "CONT_SCAN_EOP_TO_NEXTPAGE" models of the default family).
    bool carryPastPageEnd;
    // A block-interlaced duplex sheet is split into front and rear as it
    // arrives; otherwise every byte goes to the front stream.
    bool splitInterlaced;
    // Family name in the log lines ("CQ3", "CZ8").
    const char* family;
};

// Reads one page; always 1. The page's outcome is in its records, in
// bCancel and in the data-in thread's state.
int32_t ReadContinuousPage(CScanner& s, const ContinuousStyle& style);

// Bytes of one side in one block of a block-interlaced transfer: the
// device's lines per block (1 when it says 0) times the line's bytes; 0 when
// the block of both sides would not fit one READ.
uint32_t InterlaceSideBlock(uint16_t interlaceLines, uint32_t bytesPerLine);

// The end of a page as the family readers end it, with the data-in mutex
// held: the page counters advance past the page (two records for a one-pass
// duplex sheet), the reading goes on or the job's reading ends (`goOn`, the
// page count, the ExtScan4000 rules), the data-in thread's state says so and
// both records are done.
struct PageEnd {
    int32_t frontIndex;
    int32_t rearIndex;
    bool onePassDuplex;
    bool goOn;
    const char* reader;  // the reader's name in the log lines
};
void EndReaderPage(CScanner& s, const PageEnd& end);

}  // namespace families
