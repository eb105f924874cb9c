// Which USB host the driver talks through: the simulated scanner when
// QM_SIMULATED_SCANNER names models, libusb otherwise.
#pragma once

#include "UsbHost.h"

#include <memory>

namespace qmusb {

// The environment variable that chooses the simulated scanner: a model name,
// or several separated by commas.
inline constexpr const char* kSimulatedScannerVariable = "QM_SIMULATED_SCANNER";

// The host for `simulatedModels` (the variable's value; null or empty: libusb).
// Null when no host can be made.
std::shared_ptr<UsbHost> MakeUsbHost(const char* simulatedModels);

// The host that the environment asks for.
std::shared_ptr<UsbHost> MakeUsbHostFromEnvironment();

}  // namespace qmusb
