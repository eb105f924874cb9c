// Records of the scan pipeline: the stages, their per-page counters and the
// buffer lists the stages hand data on through.
#pragma once

#include <cstdint>

class CScanner;

// One id per stage. The caller's read is the last stage and has no thread;
// the spool's own writer, which runs only in a spooled job that converts
// nothing, takes the id after it and comes before it in the data's way.
enum : uint16_t {
    THREADID_DATAIN = 0,      // device reader
    THREADID_YCC = 1,         // YCbCr to RGB
    THREADID_PACK = 2,        // planar colour lines to interleaved pixels
    THREADID_RESIZE = 3,      // resize, colour drop-out, binarisation
    THREADID_RGB_2_YCC = 4,   // RGB to YCbCr
    THREADID_APREAD = 5,      // the caller's read
    THREADID_SPOOL = 6,       // the disk spool's writer when nothing converts
};
constexpr int kStageCount = 7;  // ids 0..6

// The stages with a thread of their own, in the order the data passes them.
constexpr uint16_t kWorkerStages[] = {THREADID_DATAIN, THREADID_YCC, THREADID_PACK, THREADID_RESIZE,
                                      THREADID_RGB_2_YCC, THREADID_SPOOL};

// Values of a worker's state word.
enum : int32_t {
    THREADSTATE_EXIT = 0,   // finished, or to finish, the job
    THREADSTATE_AVAIL = 1,  // may work on the current page
    THREADSTATE_WAIT = 2,   // page done, waits for the next page start
};

// Pages of a job's ring of page records.
constexpr int kPageRecordCount = 64;

struct PAGESTRUCT {
    uint32_t dwPageSize;  // 0: shares another list's memory
    uint32_t dwByteLeft;  // written and not yet read
    uint8_t* pOffset;
    uint8_t* pEnd;
    uint8_t* pCurRead;
    uint8_t* pCurWrite;
    PAGESTRUCT* pNext;  // circular
};

// The output list of one stage: a front list and, for one-pass duplex, a
// rear list of the same length.
struct BUFFERSTRUCT {
    int32_t dwPageCount;
    PAGESTRUCT* pPageList;
    PAGESTRUCT* pCurReadPage;
    PAGESTRUCT* pCurWritePage;
    PAGESTRUCT* pRearPageList;
    PAGESTRUCT* pRearCurReadPage;
    PAGESTRUCT* pRearCurWritePage;
};

// Start argument of a worker, one per stage.
struct THREADPARAM {
    int32_t bEnabled;
    uint32_t reserved;
    uint16_t wID;     // 0xFF while not set up
    uint16_t wSrcID;  // stage whose output this stage consumes
    BUFFERSTRUCT* pInBuf;
    BUFFERSTRUCT* pOutBuf;
    CScanner* pScanner;
};

// One page of a job: what every stage produced and handed on, and the page's
// outcome. Arrays are indexed by stage id.
struct IMAGEHEADER {
    uint32_t dwEffective[kStageCount];
    uint32_t dwTotalOut[kStageCount];
    uint32_t dwB4Multifeed[kStageCount];
    uint32_t dwError;  // 0, 184 end of page, 187/189 multi-feed, else a failure
    uint8_t bMultifeed;
    uint8_t bMultifeedReported;
    uint8_t reserved1[2];
    uint32_t dwJPEGSize;
    uint32_t dwJPEGPixel;
    uint32_t dwJPEGLine;
    uint32_t dwCarryCount;
    uint8_t* pCarryBuffer;
    uint8_t bStatus[kStageCount];
    uint8_t reserved2[6];
};
