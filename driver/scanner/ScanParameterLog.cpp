/*
 * Writes a scan-parameter record to the debug log, one line per field, by walking a constant
 * table. Each table entry pairs the name to print with small functions that read the value from
 * the record. The copy argument picks the caller's or the firmware's names, readers and line
 * prefix. No state is kept between calls.
 */
#include "ScanParameterLog.h"

#include "DebugUtil_Linux.h"

namespace {

struct Field {
    const char* name;
    const char* firmwareName;  // null: the same name
    int (*application)(const SCANPARAMETER&);
    int (*firmware)(const SCANPARAMETER&);  // null: as the caller's copy
    bool applicationSpaced = false;  // the caller's copy logs the name and two blanks
};

// The stringised member name is also the logged name, so renaming a record field changes the log
// text.
#define QM_FIELD(name) {#name, nullptr, [](const SCANPARAMETER& p) { return int(p.name); }, nullptr}
// The byte is reinterpreted for the firmware log: a stored 0xF6 prints as 246 in the caller's copy
// and as -10 in the firmware's.
#define QM_SIGNED_FIELD(name)                                                   \
    {#name, nullptr, [](const SCANPARAMETER& p) { return int(p.name); },        \
     [](const SCANPARAMETER& p) { return int(static_cast<int8_t>(p.name)); }}

// Table order is log order.
const Field kFields[] = {
    QM_FIELD(Left),
    QM_FIELD(Top),
    QM_FIELD(Width),
    QM_FIELD(Length),
    QM_FIELD(PixelNum),
    QM_FIELD(LineNum),
    QM_FIELD(ScanMode),
    QM_FIELD(ScanMethod),
    QM_FIELD(BitsPerPixel),
    QM_FIELD(ScanSpeed),
    QM_SIGNED_FIELD(Contrast),
    QM_SIGNED_FIELD(Brightness),
    QM_FIELD(HTPatternNo),
    QM_FIELD(Highlight),
    QM_FIELD(Shadow),
    QM_FIELD(ColorFilter),
    QM_FIELD(Invert),
    {"IntelligentMultiFeedStyle", "IntelMultifeedStyle",
     [](const SCANPARAMETER& p) { return int(p.IntelligentMultiFeedStyle); }, nullptr},
    QM_FIELD(ExtScanParam),
    QM_FIELD(RExp),
    QM_FIELD(GExp),
    QM_FIELD(BExp),
    QM_FIELD(Xres),
    QM_FIELD(YRes),
    QM_FIELD(RGain),
    QM_FIELD(GGain),
    QM_FIELD(BGain),
    QM_FIELD(lensPosition),
    QM_FIELD(BGline),
    QM_FIELD(byTotalPages),
    QM_FIELD(CompressionArg),
    QM_FIELD(HiWordLength),
    QM_FIELD(HiWordLineNum),
    {"UltraSonicIntension", nullptr, [](const SCANPARAMETER& p) { return int(p.UltraSonicIntension); },
     [](const SCANPARAMETER& p) { return int(static_cast<int8_t>(p.UltraSonicIntension)); }, true},
    QM_FIELD(EnableBatchScan),
    QM_FIELD(wPaperLength),
    QM_FIELD(ExtIndex),
    QM_FIELD(ExtSize),
};

#undef QM_FIELD
#undef QM_SIGNED_FIELD

}  // namespace

void LogScanParameterFields(uint32_t level, const SCANPARAMETER& p, ParameterCopy copy)
{
    const bool firmware = copy == ParameterCopy::Firmware;
    QmDbg(level, firmware ? "===========FW.ScanParameter===========" : "===========AP.ScanParameter===========");
    for (const Field& field : kFields) {
        // A null firmware name or reader falls back to the caller's, so an entry needs to state
        // just the differences.
        const char* name = firmware && field.firmwareName ? field.firmwareName : field.name;
        const int value = firmware && field.firmware ? field.firmware(p) : field.application(p);
        // The padded form widens names to 15 characters and does not cut longer ones.
        if (!firmware && field.applicationSpaced)
            QmDbg(level, "AP.ScanParam.%s  =%d", name, value);
        else
            QmDbg(level, firmware ? "FW.ScanParam.%-15s=%d" : "AP.ScanParam.%-15s=%d", name, value);
    }
}
