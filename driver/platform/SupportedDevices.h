// Which USB devices the driver serves, as the platform's device listing asks.
#pragma once

#include <cstdint>

// True when the vendor and product id pair names a supported model.
bool IsSupportedUsbDevice(uint16_t vendorId, uint16_t productId);
