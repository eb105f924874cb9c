// The standard USB descriptors of a simulated device, as the kernel shows
// them in sysfs ("descriptors": the device descriptor and every configuration,
// little-endian) and as GET_DESCRIPTOR answers them.
#pragma once

#include "SimDevice.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qmtest {

// The string descriptor of the product name (the only string a device has).
inline constexpr uint8_t kProductString = 1;

std::vector<uint8_t> DeviceDescriptorBytes(const qmsim::DeviceDescriptor& device);
// One configuration: its interface 0 holds the endpoints; further interfaces
// (when the configuration counts more) have none.
std::vector<uint8_t> ConfigurationBytes(const qmusb::UsbConfiguration& configuration);
// The device descriptor followed by every configuration.
std::vector<uint8_t> SysfsDescriptors(const qmsim::DeviceDescriptor& device);
// String descriptor 0 (the language list: US English) or a text in UTF-16LE.
std::vector<uint8_t> LanguageDescriptor();
std::vector<uint8_t> StringDescriptor(const std::string& text);
// The sysfs "speed" text of a libusb speed number (1 low to 4 super).
const char* SysfsSpeed(int speed);

}  // namespace qmtest
