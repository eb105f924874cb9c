// A driver in the test process whose answers a test scripts: the entries
// the gateway binds are plain functions that consult the one current
// FakeDriver. Pages carry a pattern of their page and line numbers so a test
// can tell which page landed where.
//
// The scan thread calls into the fake while the test thread reads it: every
// entry and every reader takes the fake's mutex.
#pragma once

#include "driverentries.h"
#include "qmusbdrv.h"

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace qmtest {

// One page of the paper stack as the fake's reads deliver it.
struct FakePage {
    // Lines the page really has; 0 takes the lines of the parameters.
    uint32_t lines = 0;
    // The first read of the page fails once with this code (0: none),
    // delivering `linesWithFailure` lines.
    uint32_t failCode = 0;
    uint32_t linesWithFailure = 0;
    // Every read reports this many lines more than were asked for.
    uint32_t extraLines = 0;
};

struct FakeAnswer {
    int32_t result = 1;
    uint32_t code = 0;  // the error code a failure leaves
};

class FakeDriver {
public:
    FakeDriver();
    ~FakeDriver();
    FakeDriver(const FakeDriver&) = delete;
    FakeDriver& operator=(const FakeDriver&) = delete;

    // Finds the fake's entries by name; names in `missing` are not found.
    DriverResolver resolver();

    // The byte a page pattern holds at `offset` of line `line` of page
    // `page` (from 0).
    static uint8_t patternByte(int page, uint32_t line, uint32_t offset);

    // --- Script (set before the calls; guarded by `mutex` once a scan
    // thread runs) ---
    std::set<std::string> missing;
    int32_t initializeDriverResult = 1;
    int32_t initializeScannerResult = 1;
    int32_t abilityResult = 1;
    SCANNERABILITYEX ability{};
    uint32_t errorCode = 0;
    std::deque<FakeAnswer> setScanParameterAnswers;  // then success
    std::deque<uint8_t> lightStatuses;               // then 1 (ready)
    std::deque<uint8_t> prepareStatuses;             // then 1
    std::map<uint16_t, uint16_t> tagValues;          // read answers by tag
    int32_t generalOperationResult = 1;
    std::vector<FakePage> pages;  // the paper; a flatbed has its one page
    int32_t startScanJobResult = 1;
    int32_t setGammaResult = 1;
    int32_t adfStatusResult = 1;
    // Paper status before the job's first page (the feeder check); during
    // the job the status follows the pages left.
    uint8_t adfStatusBeforeJob = 1;
    std::deque<READBUTTONINDEX> buttonReports;  // then all zero
    bool buttonStuck = false;                   // the last report repeats
    BUTTONINFO buttonInfo{};
    NVMDATA nvm{};
    int32_t setPowerSaveResult = 1;
    int32_t setNvramValueResult = 1;
    uint32_t powerSaveError = QM_ERR_BUSY;
    // The calibration entries of other drivers, found only when offered:
    // whether calibration data is stored, and the passes a new calibration
    // takes.
    bool offersCalibration = false;
    uint8_t calibrationStored = 1;
    uint16_t calibrationPasses = 1;

    // --- Record ---
    std::vector<std::string> calls;
    std::vector<SCANPARAMETER> sentParameters;
    std::vector<std::vector<uint8_t>> gammaTables;
    std::vector<uint8_t> gammaChannels;
    std::vector<uint16_t> tunedLines;
    std::vector<uint8_t> tunedPortions;
    std::vector<uint16_t> powerSaveTimes;
    std::vector<NVMDATA> writtenNvm;

    // The number of recorded calls of `name`.
    int count(const std::string& name) const;
    std::vector<std::string> callsSnapshot() const;

    mutable std::recursive_mutex mutex;

    // Page reading state (guarded by `mutex`).
    int pageIndex = -1;        // page being read
    uint32_t lineInPage = 0;   // lines delivered of it
    bool failedOnce = false;
    bool pageOpen = false;
    bool cancelled = false;
    bool inJob = false;

    static FakeDriver* current;
};

}  // namespace qmtest
