// The USB host over libusb-1.0, for real scanners.
#pragma once

#include "UsbHost.h"

#include <memory>

namespace qmusb {

// A host over a libusb context of its own; null when libusb cannot start.
std::shared_ptr<UsbHost> MakeLibusbHost();

}  // namespace qmusb
