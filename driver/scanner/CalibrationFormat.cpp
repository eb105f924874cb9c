/*
 * Turns a device's big-endian calibration block into host-order fields, and logs or dumps
 * calibration data for debugging. Parsing and header building work byte by byte, so neither host
 * byte order nor alignment matters. Both output functions check the debug level first and do
 * nothing when it is off.
 */
#include "CalibrationFormat.h"

#include "DebugUtil_Linux.h"

namespace {

uint16_t BigEndianWord(const uint8_t* at)
{
    return static_cast<uint16_t>(at[0] << 8 | at[1]);
}

// Lowest byte first; bits above the requested bytes are dropped.
void PutLittleEndian(uint8_t* at, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

// Reads bytes 0 to 25, so the block must hold at least these; the rest is ignored.
CALIFORMAT ParseCalibrationFormat(const uint8_t* b)
{
    CALIFORMAT f{};
    f.pixelPerLine = BigEndianWord(b + 0);
    f.bytesPerChannel = b[2];
    f.LineCount = b[3];
    f.flag = b[4];
    f.ability1 = b[5];
    f.rGain = b[6];
    f.gGain = b[7];
    f.bGain = b[8];
    // From here words start at odd offsets, while the struct pads after bGain. Copying the block
    // over the struct would therefore misplace these fields.
    f.RShading = BigEndianWord(b + 9);
    f.GShading = BigEndianWord(b + 11);
    f.BShading = BigEndianWord(b + 13);
    f.RDarkShading = BigEndianWord(b + 15);
    f.GDarkShading = BigEndianWord(b + 17);
    f.BDarkShading = BigEndianWord(b + 19);
    f.TrueGray_Gain = b[21];
    f.TrueGray_ShadingTarget = BigEndianWord(b + 22);
    f.TrueGray_DarkShading = BigEndianWord(b + 24);
    return f;
}

void LogCalibrationFormat(const CALIFORMAT& f)
{
    if (!pDebug || !pDebug->IsLevelOn(6))
        return;
    // Every value widens to int, so one %d serves both field sizes.
    const struct {
        const char* name;
        int value;
    } fields[] = {
        {"pixelPerLine", f.pixelPerLine},
        {"bytesPerChannel", f.bytesPerChannel},
        {"LineCount", f.LineCount},
        {"flag", f.flag},
        {"ability1", f.ability1},
        {"rGain", f.rGain},
        {"gGain", f.gGain},
        {"bGain", f.bGain},
        {"RShading", f.RShading},
        {"GShading", f.GShading},
        {"BShading", f.BShading},
        {"RDarkShading", f.RDarkShading},
        {"GDarkShading", f.GDarkShading},
        {"BDarkShading", f.BDarkShading},
        {"TrueGray_Gain", f.TrueGray_Gain},
        {"TrueGray_ShadingTarget", f.TrueGray_ShadingTarget},
        {"TrueGray_DarkShading", f.TrueGray_DarkShading},
    };
    // The width 22 fits the longest name, TrueGray_ShadingTarget, and keeps the values aligned.
    for (const auto& field : fields)
        QmDbg(6, "caliFormat.%-22s=%d", field.name, field.value);
}

std::array<uint8_t, kCalibrationDumpHeaderSize> CalibrationDumpHeader(const CalibrationDumpFields& f)
{
    // The remaining bytes start as zero, and those no field covers stay so.
    std::array<uint8_t, kCalibrationDumpHeaderSize> header{{'C', 'A', 'L', 'I'}};
    PutLittleEndian(&header[4], f.channels, 2);
    PutLittleEndian(&header[6], f.bits, 2);
    PutLittleEndian(&header[8], f.lines, 2);
    // 70000 pixels (0x11170) store 0x1170 here and 1 at offset 31.
    PutLittleEndian(&header[10], f.pixels & 0xFFFF, 2);
    PutLittleEndian(&header[12], f.values & 0xFFFF, 2);
    PutLittleEndian(&header[14], f.channelLineBytes, 2);
    PutLittleEndian(&header[16], f.dataBytes, 4);
    PutLittleEndian(&header[20], f.flags, 4);
    PutLittleEndian(&header[31], f.pixels >> 16, 2);
    PutLittleEndian(&header[33], f.values >> 16, 2);
    return header;
}

void DumpCalibrationData(const char* name, const CalibrationDumpFields& fields, const uint8_t* data, uint32_t size,
                         int copies)
{
    if (!pDebug || !pDebug->IsLevelOn(kCalibrationDumpLevel))
        return;
    const auto header = CalibrationDumpHeader(fields);
    pDebug->InitSaveFile(kCalibrationDumpLevel, name);
    pDebug->DebugSaveFileBin(kCalibrationDumpLevel, name, header.data(), static_cast<uint32_t>(header.size()));
    // The header's dataBytes comes from the caller, not from this loop: 2 copies of 1000 bytes
    // need 2000 there.
    for (int i = 0; i < copies; ++i)
        pDebug->DebugSaveFileBin(kCalibrationDumpLevel, name, data, size);
}
