// Where the driver library is put together: the one place that knows every
// layer, the simulated scanner and the family classes, and hands the lower
// layers what they ask for (platform/PlatformAssembly.h, scanner/FamilyMaker.h).
#pragma once

#include "UsbHost.h"

#include <memory>

namespace qmusb {

// The environment variable that chooses the simulated scanner: a model name,
// or several separated by commas.
inline constexpr const char* kSimulatedScannerVariable = "QM_SIMULATED_SCANNER";

// The host for `simulatedModels` (the variable's value): the simulated scanner
// with those models, or libusb when it is null or empty. Null when no host
// can be made.
std::shared_ptr<UsbHost> MakeUsbHost(const char* simulatedModels);

}  // namespace qmusb
