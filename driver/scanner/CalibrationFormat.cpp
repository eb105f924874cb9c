#include "CalibrationFormat.h"

#include "DebugUtil_Linux.h"

namespace {

uint16_t BigEndianWord(const uint8_t* at)
{
    return static_cast<uint16_t>(at[0] << 8 | at[1]);
}

}  // namespace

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
    for (const auto& field : fields)
        QmDbg(6, "caliFormat.%-22s=%d", field.name, field.value);
}
