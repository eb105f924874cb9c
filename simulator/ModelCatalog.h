// The simulated scanner models, described as data: USB ids and endpoints,
// what the scanner can do, and the inquiry and NVRAM records it answers with.
#pragma once

#include "DeviceImages.h"
#include "MaintenanceData.h"
#include "ShadingCalibration.h"
#include "TagStream.h"
#include "UsbHost.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qmsim {

class SimDevice;

// The vendor id of every simulated model: one that the public USB id list
// does not assign, so no real device is taken for a simulated one.
inline constexpr uint16_t kSimVendorId = 0x3f2a;
inline constexpr uint16_t kDefaultModelProductId = 0x0101;
inline constexpr uint16_t kFlatbedModelProductId = 0x0102;
inline constexpr uint16_t kQuirkyModelProductId = 0x0103;
inline constexpr uint16_t kUShapeModelProductId = 0x0104;
inline constexpr uint16_t kSheetfedModelProductId = 0x0105;
inline constexpr uint16_t kYcbcrModelProductId = 0x0106;
inline constexpr uint16_t kCrx61ModelProductId = 0x0107;
inline constexpr uint16_t kCz8ModelProductId = 0x010a;
inline constexpr uint16_t kSeriesModelProductId = 0x0140;
inline constexpr uint16_t kOemModelProductId = 0x0146;
inline constexpr uint16_t kTaggedModelProductId = 0x0120;
inline constexpr uint16_t kTz2200ModelProductId = 0x0130;

// What a model speaks on its bulk pipes.
enum class DeviceProtocol {
    Scsi,    // the SCSI-style command set
    Tz2200,  // the same with a 96-byte inquiry, 32-bit image READ lengths and 22-byte sense
    Tagged,  // the tagged protocol of 64-byte command blocks
};

// How a tagged model describes itself: its device-information records, its
// capability bytes and its NVRAM records (each device adds its serial number).
struct TaggedStreams {
    std::vector<TagRecord> deviceInformation;
    std::vector<uint8_t> capability;
    std::vector<TagRecord> nvram;
};

// What a model can do; the inquiry fields say the same to the driver.
struct ModelAbilities {
    bool flatbed = false;
    bool feeder = false;
    bool duplex = false;
    bool nvram = false;
    int buttons = 0;
};

struct ModelDescription {
    std::string name;  // the name QM_SIMULATED_SCANNER uses
    uint16_t vendorId = kSimVendorId;
    uint16_t productId = 0;
    int speed = 3;
    std::vector<qmusb::UsbEndpoint> endpoints;  // of interface 0
    ModelAbilities abilities;
    DeviceProtocol protocol = DeviceProtocol::Scsi;
    InquiryFields inquiry;      // of the SCSI-style protocols
    NvramFields nvram;          // used when abilities.nvram
    TaggedStreams tagged;       // of the tagged protocol
    size_t bulkInTransferLimit = 0;  // bytes a bulk-in transfer delivers at most (0: no limit)
    AccessoryImage accessories{};  // what is attached: feeder, transparency unit
    std::string serialPrefix;   // device n of the model gets prefix + n as its serial number
    std::chrono::milliseconds lampWarmUp{3000};  // after the lamp is switched on
    MaintenanceShape maintenance;                // raw data, flash RAM
    // The sensor of a model that calibrates before each page (inquiry
    // AbilityEx1 0x10): its calibration format and its dark and white lines
    // answer the driver's calibration reads. None: those reads answer what
    // a test stored, or zeros.
    std::optional<ShadingSensor> shadingSensor;
    // A one-pass duplex sheet travels in blocks of InterlaceLineNumber lines
    // per side, front then rear (inquiry AbilityEx5 not 0), or as the whole
    // front followed by the whole rear (AbilityEx5 0); without this, rear
    // READs alternate with front READs (AbilityEx5 not 0) or no rear is sent,
    // except in a continuous scan, where an AbilityEx5 not 0 sends the
    // blocks.
    bool sidesInBlocks = false;
    // Background READs (data type 0x9B) that a test stored no lines for get
    // the lines of the feeder's background plate, front side then rear side.
    bool backgroundPlate = false;
    // The sheet turns round a U-shaped feeder before its front side is
    // read: the plate's front lines start at their right end, so pixels the
    // host adds to reach the pixel bound show at their left.
    bool uShapeFeeder = false;
};

// Every model, the build's default model first.
const std::vector<ModelDescription>& Models();
// The model of that name, or null.
const ModelDescription* FindModel(const std::string& name);

// A device of `model`; `instance` (from 1) numbers the devices of one model
// and makes their serial numbers differ.
std::shared_ptr<SimDevice> MakeModelDevice(const ModelDescription& model, int instance);

}  // namespace qmsim
