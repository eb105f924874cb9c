// Driver error codes used by the platform layer.
//
// These two duplicate the codes of the driver interface header until the
// platform layer includes that header directly.
#pragma once

#include <cstdint>

constexpr uint32_t QM_ERR_BUSY = 150;    // a lock is held by someone else
constexpr uint32_t QM_ERR_SYSTEM = 250;  // any other operating-system failure
