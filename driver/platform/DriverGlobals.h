// Process-wide words of the driver shared by every thread.
#pragma once

#include <atomic>
#include <cstdint>

// The driver error code: set by a failing step, left alone by a successful one.
extern std::atomic<uint32_t> gErrorCode;

// Why the device access lock is held (see CAccessCtrl); one word per process.
extern std::atomic<int32_t> gCtrlState;
