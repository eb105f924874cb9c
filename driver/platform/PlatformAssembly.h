// What the platform layer asks of the driver as it is put together: which USB
// host to talk through, and which attached devices are scanners the driver
// serves. Both are answered where the library is assembled
// (driver/DriverAssembly.cpp), which knows the simulated scanner and the
// supported-device table; the platform layer knows neither.
#pragma once

#include "UsbHost.h"

#include <cstdint>
#include <memory>

// The host the driver talks through (null when none can be made).
std::shared_ptr<qmusb::UsbHost> MakeDriverUsbHost();

// Whether an attached device with these ids is one the driver serves; the
// platform lists only those.
bool IsDriverUsbDevice(uint16_t vendorId, uint16_t productId);
