// The scanner models this driver serves, one table row per model, and the
// model that a build treats as its default.
#pragma once

#include "qmusbdrv.h"

#include <cstddef>
#include <cstdint>

// Link types of table rows and device records.
constexpr int32_t QM_LINK_NONE = 0;  // the terminating row
constexpr int32_t QM_LINK_USB = 1;
constexpr int32_t QM_LINK_SCSI = 2;
constexpr int32_t QM_LINK_USBSCSI = 4;  // a model that exists with both connections
constexpr int32_t QM_LINK_DUALUSB = 257;

// Chip types: they choose the transport and the scanner family.
constexpr int32_t QM_ASIC_Q3 = 1;
constexpr int32_t QM_ASIC_RX61 = 2;
constexpr int32_t QM_ASIC_TZ4400 = 3;  // tagged transport
constexpr int32_t QM_ASIC_TZ2200 = 4;  // TZ2200 transport
constexpr int32_t QM_ASIC_Z8 = 5;

#pragma pack(push, 1)
struct SUPPORTED_DEVICE {
    int32_t LinkType;  // QM_LINK_NONE ends the table
    int32_t ASICtype;
    uint16_t wVendorID;
    uint16_t wProductID;
    char szVendor[16];
    char szModel[32];
    uint8_t Reserved[248];
};
#pragma pack(pop)
static_assert(sizeof(SUPPORTED_DEVICE) == 308, "table row size");
static_assert(offsetof(SUPPORTED_DEVICE, szVendor) == 12, "table row layout");
static_assert(offsetof(SUPPORTED_DEVICE, szModel) == 28, "table row layout");

struct USB_IDS {
    uint16_t wVendorID;
    uint16_t wProductID;
};

constexpr size_t kSupportedModelCount = 78;

// Every supported model in a fixed order, then the terminating row (link type
// 0, chip type 0, ids 0xFFFF). Searches stop at the terminating row.
extern const SUPPORTED_DEVICE AllDevices[kSupportedModelCount + 1];

// The model that the device list's default selection (flag 0) keeps.
extern const USB_IDS DefaultDeviceIds;

inline bool IsTerminatingRow(const SUPPORTED_DEVICE& row)
{
    return row.LinkType == QM_LINK_NONE;
}

// True when a row of the table has this vendor and product id pair; the
// platform's USB device listing keeps only such devices.
bool IsSupportedUsbDevice(uint16_t vendorId, uint16_t productId);

// The device-list entry of a model without an attached device: chip type,
// vendor, model and link type of `row`, and the device name of its link type.
// The vendor text is also kept in the 8-byte field before the model text (at
// offsets 512 and 520 for SCSI rows, 516 and 524 for USB-and-SCSI rows).
void MakePlaceholderEntry(const SUPPORTED_DEVICE& row, GetDeviceStruct* entry);

// Whether a device that a transport listed is of the model of `row`. With
// `defaultOnly` (device list flag 0) only the default model qualifies.
bool EntryBelongsToRow(const DeviceInformation& device, const SUPPORTED_DEVICE& row, bool defaultOnly);
