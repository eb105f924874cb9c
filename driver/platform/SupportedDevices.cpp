#include "SupportedDevices.h"

// Stand-in until the supported-device table exists: the models of the
// simulated scanner (fictitious vendor id 0x3f2a, which the public USB id
// list does not assign).
namespace {

struct UsbIds {
    uint16_t vendorId;
    uint16_t productId;
};

constexpr UsbIds kSupportedIds[] = {
    {0x3f2a, 0x0101},  // default model: feeder with duplex, flatbed
    {0x3f2a, 0x0102},  // flatbed
    {0x3f2a, 0x0103},  // model with unusual abilities
};

}  // namespace

bool IsSupportedUsbDevice(uint16_t vendorId, uint16_t productId)
{
    for (const UsbIds& ids : kSupportedIds)
        if (ids.vendorId == vendorId && ids.productId == productId)
            return true;
    return false;
}
