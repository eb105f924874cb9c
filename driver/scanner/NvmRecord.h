// The 128-byte NVRAM record between the device's big-endian order and host
// order, and the date that factory initialisation stamps into it.
#pragma once

#include "qmusbdrv.h"

#include <functional>

// Swaps the multi-byte fields the device keeps big-endian (the counters, the
// edge offsets, dates and magnifications, the power-saving time); the same
// call converts either way. PowerOffTime and the texts are left alone.
void SwapNvmFields(NVMDATA* record);

// Writes the record's fields at level 6 between `header` and `footer`.
void LogNvmRecord(const NVMDATA& record, const char* header, const char* footer);

// Whether a FormalName field holds the device's "unset" value (16 x 0xFF).
bool FormalNameIsUnset(const NVMDATA& record);

struct NvmDate {
    uint16_t month;  // 1-12
    uint16_t day;
    uint16_t year;  // four digits
};

// Today's local date.
NvmDate TodayForNvm();
// Test seam: `today` answers in place of the clock (null restores it).
void SetNvmDateForTesting(std::function<NvmDate()> today);
