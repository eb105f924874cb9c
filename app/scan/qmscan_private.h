// Names and helpers shared by the source files of the gateway.
#pragma once

#include "logmarks.h"

#include <QString>

#include <cstdint>

// The application log every line of the gateway goes to.
using logmarks::kLogFile;

// The application reads the low 8 bits of a driver result: non-zero is
// success. Returns 1 or 0, the number the log shows.
inline int driverOk(int32_t result)
{
    return (result & 0xFF) != 0 ? 1 : 0;
}
