// The per-model configuration: which behaviour switches (quirks) each
// supported model gets, the model series and the OEM model that have a family
// class of their own, and the models whose inquiry data the driver corrects.
#pragma once

#include "SupportedDevices.h"
#include "qmusbdrv.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The per-model switches; each value is also the index of its 32-bit flag in
// the scanner object's quirk block.
enum Quirk : int {
    QUIRK_DISABLE_SWITCH_STRIP,
    QUIRK_READ_BACKGROUND_MAX_SIZE,
    QUIRK_READ_BACKGROUND_LINE_PER_LINE,
    QUIRK_FORCE_NO_BATCH_SCAN,
    QUIRK_NO_READ_CALI_FORMAT_PERPAGE,
    QUIRK_BLACK_BACKGROUND,
    QUIRK_WHITE_BACKGROUND,
    QUIRK_ADF_OPTIONAL,
    QUIRK_DRIVER_DO_GAMMA,
    QUIRK_ALWAYS_PAGE_SCAN,
    QUIRK_U_SHAPE_ADF,
    QUIRK_FORCE_READ_ACCESSORIES,
    QUIRK_15M_DRIVER_BUFFER,
    QUIRK_MEDIACHECK_READ_2BYTES,
    QUIRK_DRIVER_NOT_DO_PIXELBOUND,
    QUIRK_ZENTRABOX,
    QUIRK_VNT,
    QUIRK_NO_READ_MODELNAME_FROM_NVRAM,
    QUIRK_CONT_SCAN_EOP_TO_NEXTPAGE,
    kQuirkCount
};

// The quirk's name as the log writes it when the flag is set.
const char* QuirkName(Quirk quirk);

// The model-name prefix of the model series that has a family class of its own.
inline constexpr char ModelSeriesPrefix[] = "QM480K Plus";
inline constexpr size_t kModelSeriesPrefixLength = sizeof ModelSeriesPrefix - 1;

// One row of the table: the devices it names (by id pair or by full model
// name) and the quirks they get, in the order they are set and logged.
struct ModelConfigRow {
    std::vector<USB_IDS> ids;
    std::vector<std::string> modelNames;
    std::vector<Quirk> quirks;
};

// Kinds of inquiry corrections for particular models (index 0 is kind 1).
enum InquiryCorrection : int {
    kCorrectErrorDiffusion,       // one diffusion method with a bound of 8
    kCorrectHalftoneBound,        // halftone bound = lineart bound
    kCorrectNoReadBackground,     // no background reading
    kCorrectNoAccessoriesNoButtons,
    kCorrectNoAccessories,
    kInquiryCorrectionCount
};

// Model groups whose scans the driver shapes itself: resolutions it scans
// at, modes it scans in and tone curves it applies (by USB ids).
enum ModelGroup : int {
    BinaryAsGrayGroup,    // binary modes are scanned as gray
    DropoutGrayGroup,     // colour drop-out is done by the driver
    HalftoneAsGrayGroup,  // filtered binary modes are scanned as gray
    Color150Group,        // colour from 151 to 200 dpi is scanned at 150
    FixedResGroup,        // a few fixed resolutions only
    ContinuousResGroup,   // continuous feeding at 200 or 300 dpi only
    kModelGroupCount
};

struct ModelConfiguration {
    std::vector<ModelConfigRow> rows;  // the first matching row counts
    // Devices that carry the bytes after an end of page over to the next page.
    std::vector<USB_IDS> contScanEopToNextPage;
    // The model series (besides its name prefix) and the OEM model.
    USB_IDS modelSeriesIds{};
    USB_IDS oemModelIds{};
    std::array<std::vector<USB_IDS>, kInquiryCorrectionCount> corrections;
    // The model groups; Color150Group also holds the model of this name
    // (compared without regard to case).
    std::array<std::vector<USB_IDS>, kModelGroupCount> groups;
    std::string color150ModelName;
    // USB product ids of the multi-function devices (chip type 4) whose NVRAM
    // image carries the preset bytes, and of those whose NVRAM byte 751 is
    // raised around edge and point-table writes (every preset id is in both).
    std::vector<uint16_t> nvramPresetSeries;
    std::vector<uint16_t> edgeFlagSeries;
    // Model-name rewrite of the extended ability record: a product name
    // beginning with the series word (7 characters) and a digit in its ninth
    // place is shown after the prefix word.
    std::string seriesWord;
    std::string prefixWord;
};

// The configuration the driver uses.
const ModelConfiguration& CurrentModelConfiguration();
// Test seam: `configuration` replaces the driver's own (null restores it).
// The caller keeps it alive while it is in use.
void SetModelConfigurationForTesting(const ModelConfiguration* configuration);

bool ListHasIds(const std::vector<USB_IDS>& list, uint16_t vendorId, uint16_t productId);

// Whether a device-list entry belongs to the model series: its model name
// begins with ModelSeriesPrefix (any case) or it carries the series' ids.
bool IsModelSeriesDevice(const ModelConfiguration& configuration, const DeviceInformation& device);
