#include "ModelConfiguration.h"

#include <cstring>
#include <strings.h>

namespace {

constexpr const char* kQuirkNames[kQuirkCount] = {
    "Disable SwitchStrip",
    "ReadBackground Max Size",
    "Read Background Line Per Line",
    "Force No BatchScan",
    "NO_READ_CALI_FORMAT_PERPAGE",
    "Device use black background",
    "Device use white background",
    "ADF is optional",
    "DRIVER_DO_GAMMA",
    "ALWAYS_PAGE_SCAN",
    "U-Shape ADF scanner",
    "Force read accessories",
    "15M_DRIVER_BUFFER",
    "MEDIACHECK_READ_2BYTES",
    "DRIVER_NOT_DO_PIXELBOUND",
    "ZENTRABOX",
    "VNT",
    "No_READ_MODELNAME_FROM_NVRAM",
    "CONT_SCAN_EOP_TO_NEXTPAGE",
};

constexpr uint16_t kPagemoor = 0x3f2a;
constexpr uint16_t kZentrabox = 0x3f2b;
constexpr uint16_t kKorvane = 0x3f2c;
constexpr uint16_t kTelmara = 0x3f2d;

// The models of the supported-device table that need switches. Every other
// model runs with none (besides the batch-scan switch every device gets).
ModelConfiguration DriverConfiguration()
{
    ModelConfiguration c;
    c.rows = {
        // The default model: white backing, a large read budget.
        {{{kPagemoor, 0x0101}}, {}, {QUIRK_WHITE_BACKGROUND, QUIRK_15M_DRIVER_BUFFER}},
        // The partner brand's sheet-fed model with the optional feeder.
        {{{kPagemoor, 0x0103}},
         {"ZX-9000 Q"},
         {QUIRK_ZENTRABOX, QUIRK_ADF_OPTIONAL, QUIRK_MEDIACHECK_READ_2BYTES, QUIRK_DRIVER_DO_GAMMA,
          QUIRK_BLACK_BACKGROUND}},
        // U-shaped feeders whose strip cannot be switched and whose accessory
        // bit is not announced.
        {{{kPagemoor, 0x0104}, {kPagemoor, 0x0105}},
         {},
         {QUIRK_DISABLE_SWITCH_STRIP, QUIRK_FORCE_READ_ACCESSORIES, QUIRK_U_SHAPE_ADF, QUIRK_DRIVER_NOT_DO_PIXELBOUND,
          QUIRK_NO_READ_MODELNAME_FROM_NVRAM}},
        // The model series: page by page, background over the full width, line by line.
        {{{kPagemoor, 0x0140}, {kPagemoor, 0x0141}},
         {},
         {QUIRK_ALWAYS_PAGE_SCAN, QUIRK_READ_BACKGROUND_MAX_SIZE, QUIRK_READ_BACKGROUND_LINE_PER_LINE,
          QUIRK_NO_READ_CALI_FORMAT_PERPAGE}},
        // The partner brand's own models.
        {{{kZentrabox, 0x2001},
          {kZentrabox, 0x2002},
          {kZentrabox, 0x2003},
          {kZentrabox, 0x2008},
          {kZentrabox, 0x2021},
          {kZentrabox, 0x2022}},
         {},
         {QUIRK_ZENTRABOX, QUIRK_FORCE_NO_BATCH_SCAN}},
        // The model built for the OEM firm.
        {{{kPagemoor, 0x0146}}, {}, {QUIRK_VNT}},
        // Models with a SCSI connection, known there by name only.
        {{}, {"PM-9100X", "PM-9200X", "ZX-9100"}, {QUIRK_NO_READ_MODELNAME_FROM_NVRAM, QUIRK_ADF_OPTIONAL}},
        // Chip type 5 models that leave gamma to the driver.
        {{{kPagemoor, 0x010a}, {kPagemoor, 0x010b}, {kPagemoor, 0x010c}},
         {},
         {QUIRK_15M_DRIVER_BUFFER, QUIRK_DRIVER_DO_GAMMA}},
    };
    c.contScanEopToNextPage = {{kPagemoor, 0x0140}, {kPagemoor, 0x0141}, {kPagemoor, 0x0147}};
    c.modelSeriesIds = {kPagemoor, 0x0140};
    c.oemModelIds = {kPagemoor, 0x0146};
    c.corrections[kCorrectErrorDiffusion] = {{kPagemoor, 0x0140}};
    c.corrections[kCorrectHalftoneBound] = {{kPagemoor, 0x0103}, {kZentrabox, 0x2001}};
    c.corrections[kCorrectNoReadBackground] = {{kPagemoor, 0x0105}};
    c.corrections[kCorrectNoAccessoriesNoButtons] = {{kPagemoor, 0x0146}, {kKorvane, 0x0a0b}};
    c.corrections[kCorrectNoAccessories] = {{kPagemoor, 0x0104}, {kPagemoor, 0x0105}};
    c.groups[BinaryAsGrayGroup] = {{kPagemoor, 0x0106}};
    c.groups[DropoutGrayGroup] = {{kPagemoor, 0x0147}, {kPagemoor, 0x0148}};
    c.groups[HalftoneAsGrayGroup] = {{kZentrabox, 0x2021}, {kZentrabox, 0x2022}};
    c.groups[Color150Group] = {{kKorvane, 0x0a01}};
    c.color150ModelName = "KV-S620";
    c.groups[FixedResGroup] = {{kKorvane, 0x0a0b}};
    c.groups[ContinuousResGroup] = {{kTelmara, 0x5101}, {kTelmara, 0x5102}};
    c.nvramPresetSeries = {0x0131};
    c.edgeFlagSeries = {0x0130, 0x0131};
    c.seriesWord = "PM-5100";
    c.prefixWord = "Pagemoor";
    return c;
}

const ModelConfiguration*& TestConfiguration()
{
    static const ModelConfiguration* configuration = nullptr;
    return configuration;
}

}  // namespace

const char* QuirkName(Quirk quirk)
{
    return quirk >= 0 && quirk < kQuirkCount ? kQuirkNames[quirk] : "";
}

const ModelConfiguration& CurrentModelConfiguration()
{
    static const ModelConfiguration configuration = DriverConfiguration();
    return TestConfiguration() ? *TestConfiguration() : configuration;
}

void SetModelConfigurationForTesting(const ModelConfiguration* configuration)
{
    TestConfiguration() = configuration;
}

bool ListHasIds(const std::vector<USB_IDS>& list, uint16_t vendorId, uint16_t productId)
{
    for (const USB_IDS& ids : list)
        if (ids.wVendorID == vendorId && ids.wProductID == productId)
            return true;
    return false;
}

bool IsModelSeriesDevice(const ModelConfiguration& configuration, const DeviceInformation& device)
{
    if (strncasecmp(device.szModelName, ModelSeriesPrefix, kModelSeriesPrefixLength) == 0)
        return true;
    return device.wVendorID == configuration.modelSeriesIds.wVendorID &&
           device.wProductID == configuration.modelSeriesIds.wProductID;
}
