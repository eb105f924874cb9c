// The caller's tone curves: the application store the driver-side gamma
// reads, the pad values of the margins, the curves some models get instead,
// and the device store in the device's own table format, which the device
// reader sends at page set-up.
#include "ScannerObject.h"

#include "DebugUtil_Linux.h"
#include "DriverGlobals.h"
#include "InquiryFields.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr size_t kLevels = 256;
constexpr size_t kFrontTables = 3;  // the device store holds the front red, green and blue

// Table types of Set_Gamma_Table.
constexpr uint8_t kAllFront = 0;
constexpr uint8_t kAllRear = 16;
constexpr uint8_t kFirstRear = 17;

// The byte of each table's curve that pads a margin.
constexpr size_t kPadLevel = 220;

// Chips whose tables are complemented for binary scans.
bool InvertsForBinary(uint8_t asic)
{
    switch (asic) {
    case 2:
    case 3:
    case 6:
    case 7:
    case 8:
    case 128:
    case 129:
        return true;
    default:
        return false;
    }
}

// Application store index of a table type.
size_t StoreIndexOf(uint8_t type)
{
    if (type >= 1 && type <= 3)
        return type - 1;
    if (type >= 17 && type <= 19)
        return type - 17 + kFrontTables;
    return 0;  // any other type is kept as front red
}

// A fixed curve some model groups use instead of the caller's, by colour filter.
struct SpecialCurve {
    int group;
    uint8_t colorFilter;
    double gamma;
    int offset, contrast, highlight, shadow;
    int8_t copyTo[2];  // front tables that also receive it (-1: none)
};

const SpecialCurve kSpecialCurves[] = {
    {HalftoneAsGrayGroup, 1, 1.0, 60, 0, 220, 0, {-1, -1}},
    {HalftoneAsGrayGroup, 2, 1.0, 5, 0, 60, 0, {-1, -1}},
    {HalftoneAsGrayGroup, 3, 1.0, 5, 0, 70, 0, {-1, -1}},
    {DropoutGrayGroup, 1, 1.1, 0, 5, 168, 0, {1, 2}},
    {DropoutGrayGroup, 2, 1.8, 5, 0, 56, 0, {0, 2}},
    {DropoutGrayGroup, 3, 1.1, 0, 0, 70, 0, {0, 1}},
};

}  // namespace

int32_t CScanner::Set_Gamma_Table(uint8_t* table, uint8_t color, uint16_t size)
{
    if (GammaTableIgnoredInJob())
        return 1;
    return StoreGammaTable(table, color, size);
}

bool CScanner::GammaTableIgnoredInJob() const
{
    if (!bInDriverJobState)
        return false;
    QmDbg(3, "Set_Gamma_Table.In Job state, -- just return");
    return true;
}

int32_t CScanner::StoreGammaTable(uint8_t* table, uint8_t color, uint16_t size)
{
    // A table shorter than its 256 levels would be read past its end.
    if (!table || size < kLevels) {
        gErrorCode = QM_ERR_ILLEGAL_PARAMETER;
        return 0;
    }
    if (!pAPGamma || !pAPparam || !pFWparam) {
        gErrorCode = QM_ERR_NOT_FOUND;
        return 0;
    }
    if (!bInAPJobState && !Start_Scan_Job()) {
        QmDbg(5, "Set_Gamma_Table.fail in Start_Scan_Job");
        return 0;
    }
    if (color == kAllFront || color == kAllRear) {
        for (int type = color + 1; type <= color + 3; ++type)
            if (!Set_Gamma_Table(table, static_cast<uint8_t>(type), size))
                return 0;
        return 1;
    }
    if (size != kLevels)
        QmDbg(3, "*** Set_Gamma_Table.Size != 256 ***");

    const size_t index = StoreIndexOf(color);
    const bool rear = color >= kFirstRear;
    uint8_t* stored = pAPGamma + index * kLevels;
    if (memcmp(stored, table, kLevels) != 0)
        bParamChanged = 1;
    memcpy(stored, table, kLevels);

    if (bParamChanged)
        SetPadValues(table, index, rear);
    if (InvertsForBinary(InquiryCopy[inq::kASICShadingTableType]) && pFWparam->ScanMode <= 1)
        for (size_t level = 0; level < kLevels; ++level)
            stored[level] = static_cast<uint8_t>(~stored[level]);
    ApplySpecialCurve(table, stored);
    if (!rear)
        memcpy(pAPGamma + (index + kFrontTables) * kLevels, stored, kLevels);
    if (index < kFrontTables)
        WriteDeviceGamma(index, stored);
    return 1;
}

void CScanner::SetPadValues(const uint8_t* table, size_t index, bool rear)
{
    if (HasQuirk(QUIRK_WHITE_BACKGROUND)) {
        memset(byPadValue, 0xFF, sizeof byPadValue);
    } else if (HasQuirk(QUIRK_BLACK_BACKGROUND)) {
        memset(byPadValue, 0, sizeof byPadValue);
    } else {
        byPadValue[index] = table[kPadLevel];
        if (!rear)
            byPadValue[index + kFrontTables] = table[kPadLevel];
    }
    if (pAPparam->ScanMode <= 1) {
        const uint8_t black = (table[0] & 0x80) ? 0xFF : 0;
        if (!rear)
            byPadValue[0] = black;
        byPadValue[3] = black;
        if (wStripColor == 1 || HasQuirk(QUIRK_BLACK_BACKGROUND))
            byPadValue[0] = byPadValue[3] = static_cast<uint8_t>(~byPadValue[0]);
    }
}

void CScanner::ApplySpecialCurve(const uint8_t* table, uint8_t* stored)
{
    const SCANPARAMETER& ap = *pAPparam;
    if (ap.ScanMode > 2 || ap.ColorFilter < 1 || ap.ColorFilter > 3)
        return;
    for (int group : {HalftoneAsGrayGroup, DropoutGrayGroup}) {
        if (!InModelGroup(group))
            continue;
        for (const SpecialCurve& curve : kSpecialCurves) {
            if (curve.group != group || curve.colorFilter != ap.ColorFilter)
                continue;
            MakeSpecialGamma(table, stored, curve.gamma, curve.offset, curve.contrast, curve.highlight,
                             curve.shadow);
            for (int8_t front : curve.copyTo)
                if (front >= 0)
                    memcpy(pAPGamma + size_t(front) * kLevels, stored, kLevels);
        }
        return;
    }
}

void CScanner::WriteDeviceGamma(size_t index, const uint8_t* stored)
{
    if (!pDefaultGamma || GammaTableSize == 0 || GammaEntryBytes == 0)
        return;  // a device of unknown table format gets no tables
    uint8_t curve[kLevels];
    if (HasQuirk(QUIRK_DRIVER_DO_GAMMA)) {
        for (size_t level = 0; level < kLevels; ++level)
            curve[level] = static_cast<uint8_t>(level);
    } else {
        memcpy(curve, stored, kLevels);
    }
    const auto tables = HoldDeviceGamma();
    uint8_t* device = pDefaultGamma + index * GammaTableSize;
    EncodeDeviceTable(curve, device);

    // The driver keeps the filtered channel of a colour scan: every other
    // colour table of the device gets the same curve.
    const SCANPARAMETER& ap = *pAPparam;
    if (ap.ScanMode <= 2 && ap.ColorFilter != 0 && pFWparam->ColorFilter == 0) {
        for (size_t colour = 1; colour <= kFrontTables; ++colour)
            if (colour != ap.ColorFilter && colour - 1 != index)
                memcpy(pDefaultGamma + (colour - 1) * GammaTableSize, device, GammaTableSize);
    }
}

std::vector<uint8_t> CScanner::DeviceGammaCopy() const
{
    const auto tables = HoldDeviceGamma();
    if (!pDefaultGamma)
        return {};
    return std::vector<uint8_t>(pDefaultGamma, pDefaultGamma + 3 * size_t(GammaTableSize));
}

void CScanner::EncodeDeviceTable(const uint8_t* curve, uint8_t* device) const
{
    if (GammaEntryBytes == 1) {
        const size_t repeat = GammaTableSize / kLevels;
        for (size_t level = 0; level < kLevels && repeat; ++level)
            memset(device + level * repeat, curve[level], repeat);
        return;
    }
    // Wider entries: one big-endian value per level, as far as the table holds.
    const size_t levels = std::min<size_t>(kLevels, GammaTableSize / GammaEntryBytes);
    for (size_t level = 0; level < levels; ++level) {
        uint8_t* entry = device + level * GammaEntryBytes;
        memset(entry, 0, GammaEntryBytes);
        entry[GammaEntryBytes - 1] = curve[level];
    }
}

int32_t CScanner::Set_Gamma_16Bit_Table(uint16_t* table, uint8_t color, uint16_t count)
{
    QmDbg(5, "CScanner::Set_Gamma_16Bit_Table, Color, Size");
    // The device store has three colour tables.
    if (!table || color > kFrontTables) {
        gErrorCode = QM_ERR_ILLEGAL_PARAMETER;
        return 0;
    }
    if (!bInAPJobState && !Start_Scan_Job()) {
        QmDbg(3, "Set_Gamma_16Bit_Table.fail in Start_Scan_Job");
        return 0;
    }
    if (color == 0) {
        for (uint8_t colour = 1; colour <= kFrontTables; ++colour)
            if (!Set_Gamma_16Bit_Table(table, colour, count))
                return 0;
        return 1;
    }
    if (pDefaultGamma) {
        const auto tables = HoldDeviceGamma();
        // The caller's count of entries bounds what is read from its table.
        const size_t bytes = std::min<size_t>(size_t(count) * 2, GammaTableSize);
        uint8_t* device = pDefaultGamma + size_t(color - 1) * GammaTableSize;
        for (size_t entry = 0; entry < bytes / 2; ++entry) {
            device[2 * entry] = static_cast<uint8_t>(table[entry] >> 8);
            device[2 * entry + 1] = static_cast<uint8_t>(table[entry]);
        }
    }
    QmDbg(5, "CScanner::Set_Gamma_16Bit_Table = %d", 1);
    return 1;
}

void CScanner::MakeSpecialGamma(const uint8_t* source, uint8_t* destination, double gamma, int offset, int contrast,
                                int highlight, int shadow)
{
    uint8_t curve[kLevels];
    for (size_t i = 0; i < kLevels; ++i)
        curve[i] = static_cast<uint8_t>(i);

    const int k = contrast;
    const int low = int(uint16_t(shadow)) * (255 - 2 * k) / 255 + k;
    const int high = int(uint16_t(255 - highlight)) * (255 - 2 * k) / 255 + k;
    const int span = 255 - low - high;
    if (span > 0) {
        for (int i = 0; i < int(kLevels); ++i) {
            int value = i;
            if (low >= 0 && i < low)
                value = 0;
            else if (high >= 0 && i >= 255 - high)
                value = 255;
            else if (low >= 0)
                value = (i - low) * 255 / span;
            else
                value = static_cast<uint8_t>(i * 255 / span - low);  // 8-bit arithmetic
            curve[i] = static_cast<uint8_t>(value);
        }
    }
    if (offset != 0)
        for (uint8_t& value : curve)
            value = static_cast<uint8_t>(std::min(255, std::max(0, value + offset)));

    const double exponent = 1.0 / gamma;
    for (uint8_t& value : curve) {
        const float ratio = value / 255.0f;
        const float scaled = 255.0f * static_cast<float>(std::pow(static_cast<double>(ratio), exponent));
        value = static_cast<uint8_t>(static_cast<int>(scaled + 0.5f));
    }
    uint8_t result[kLevels];
    for (size_t i = 0; i < kLevels; ++i)
        result[i] = source[curve[i]];
    memcpy(destination, result, kLevels);  // source and destination may be one table
}
