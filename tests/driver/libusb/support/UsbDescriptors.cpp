/*
 * Builds the binary USB descriptors of a simulated scanner from its description, along with the
 * speed text for sysfs. SysfsDescriptors joins the device descriptor and every configuration, each
 * with its interfaces and endpoints, into the block that the emulated bus stores as the
 * "descriptors" attribute. The functions share no state, and values of two bytes go low byte
 * first, as USB demands.
 */
#include "UsbDescriptors.h"

#include <algorithm>

namespace qmtest {

namespace {

// 0x3f2a becomes 2a 3f.
void Put16(std::vector<uint8_t>& bytes, uint16_t value)
{
    bytes.push_back(static_cast<uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<uint8_t>(value >> 8));
}

constexpr uint8_t kDeviceType = 1;
constexpr uint8_t kConfigurationType = 2;
constexpr uint8_t kStringType = 3;
constexpr uint8_t kInterfaceType = 4;
constexpr uint8_t kEndpointType = 5;
constexpr uint8_t kVendorSpecificClass = 0xFF;

void PutInterface(std::vector<uint8_t>& bytes, uint8_t number, const std::vector<qmusb::UsbEndpoint>& endpoints)
{
    // The leading 9 and the 7 below are the descriptors' own lengths, by which a parser steps to
    // the next one; they must match the bytes written. An endpoint has 4 bytes here, 2 of packet
    // size and 1 of interval.
    bytes.insert(bytes.end(), {9, kInterfaceType, number, 0, static_cast<uint8_t>(endpoints.size()),
                               kVendorSpecificClass, kVendorSpecificClass, kVendorSpecificClass, 0});
    for (const qmusb::UsbEndpoint& endpoint : endpoints) {
        bytes.insert(bytes.end(), {7, kEndpointType, endpoint.address, endpoint.type});
        Put16(bytes, endpoint.maxPacketSize);
        bytes.push_back(endpoint.interval);
    }
}

}  // namespace

std::vector<uint8_t> DeviceDescriptorBytes(const qmsim::DeviceDescriptor& device)
{
    std::vector<uint8_t> bytes = {18, kDeviceType};
    Put16(bytes, device.speed >= 4 ? 0x0300 : 0x0200);                                  // bcdUSB
    // From speed 4 on, the packet size is an exponent: 9 means 2^9 = 512 bytes. The sysfs
    // attribute bMaxPacketSize0 makes the same choice.
    bytes.insert(bytes.end(), {0, 0, 0, static_cast<uint8_t>(device.speed >= 4 ? 9 : 64)});  // class, packet size 0
    Put16(bytes, device.vendorId);
    Put16(bytes, device.productId);
    Put16(bytes, 0x0100);  // bcdDevice
    bytes.push_back(0);  // no manufacturer string
    bytes.push_back(device.name.empty() ? 0 : kProductString);
    bytes.push_back(0);  // no serial number string: the scanner's NVRAM holds it
    bytes.push_back(static_cast<uint8_t>(device.configurations.size()));
    return bytes;
}

std::vector<uint8_t> ConfigurationBytes(const qmusb::UsbConfiguration& configuration)
{
    // A negative count is taken as none. Only the first interface gets endpoints; the others are
    // written with zero.
    const int interfaces = std::max(configuration.interfaceCount, 0);
    std::vector<uint8_t> bytes = {9, kConfigurationType, 0, 0, static_cast<uint8_t>(interfaces), configuration.value,
                                  0, 0x80, 250};  // bus powered, 500 mA
    for (int i = 0; i < interfaces; ++i)
        PutInterface(bytes, static_cast<uint8_t>(i),
                     i == 0 ? configuration.firstInterfaceEndpoints : std::vector<qmusb::UsbEndpoint>());
    // The total covers the interfaces and endpoints too, so it is filled in once they are written.
    // One interface with three endpoints gives 9 + 9 + 21 = 39.
    bytes[2] = static_cast<uint8_t>(bytes.size() & 0xFF);  // wTotalLength
    bytes[3] = static_cast<uint8_t>(bytes.size() >> 8);
    return bytes;
}

std::vector<uint8_t> SysfsDescriptors(const qmsim::DeviceDescriptor& device)
{
    std::vector<uint8_t> bytes = DeviceDescriptorBytes(device);
    for (const qmusb::UsbConfiguration& configuration : device.configurations) {
        std::vector<uint8_t> one = ConfigurationBytes(configuration);
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    return bytes;
}

std::vector<uint8_t> LanguageDescriptor()
{
    // Language 0x0409, US English, low byte first.
    return {4, kStringType, 0x09, 0x04};
}

std::vector<uint8_t> StringDescriptor(const std::string& text)
{
    // Our texts are ASCII: one UTF-16 unit per character.
    const size_t count = std::min<size_t>(text.size(), 126);
    // The length must fit one byte: 126 characters give 254, while 127 would give 256 and wrap to
    // 0.
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(2 + 2 * count), kStringType};
    // The cast to unsigned keeps a character above 0x7F from being sign-extended into the high
    // byte.
    for (size_t i = 0; i < count; ++i)
        Put16(bytes, static_cast<uint8_t>(text[i]));
    return bytes;
}

const char* SysfsSpeed(int speed)
{
    // Megabits per second as text; high speed, code 3, takes the default.
    switch (speed) {
    case 1: return "1.5";
    case 2: return "12";
    case 4: return "5000";
    default: return "480";
    }
}

}  // namespace qmtest
