/*
 * Defines the shared error word, set to 0 before any dynamic initialiser runs.
 */
#include "DriverGlobals.h"

std::atomic<uint32_t> gErrorCode{0};
