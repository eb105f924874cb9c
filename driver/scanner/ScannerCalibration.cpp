// Shading calibration of the SCSI-style devices: the device says how it
// wants to be calibrated, the driver reads dark and white lines, reduces
// every column to one value and sends back a dark-offset table and a
// white-gain table that the device applies to the following scan. At debug
// level 8 each read and each table is also dumped ("CALI" header, then the
// samples as the device sent them or the table as it goes back).
#include "CalibrationFormat.h"
#include "DebugUtil_Linux.h"
#include "DriverGlobals.h"
#include "InquiryFields.h"
#include "IoObject.h"
#include "PixelRoutines.h"
#include "ScannerObject.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <vector>

namespace {

constexpr uint16_t kFormatType = 0x60;
constexpr uint16_t kDarkType = 0x66;
constexpr uint16_t kGrayWhiteType = 0x61;
constexpr uint16_t kColourWhiteType = 0x62;
constexpr uint16_t kTableType = 0x82;
constexpr uint16_t kReadQualifier = 0x0A0D;

constexpr uint8_t kDarkCalibration = 0x04;
constexpr uint8_t kAlwaysColour = 0x08;
constexpr uint8_t kInterleavedTables = 0x10;
constexpr uint8_t kTablesPerChannel = 0x01;
constexpr uint8_t kPlanarData = 0x40;
constexpr uint8_t kEx3TrueGray = 0x80;

constexpr uint8_t kFlagNone = 3;
constexpr uint8_t kFlagAlways = 1;
constexpr uint32_t kMaxReadLength = 0xFFFFFF;  // the READ's 24-bit length field
constexpr uint32_t kUnity = 0x4000;            // gain 1.0

// What a calibration of the format works with.
struct Geometry {
    bool colour;
    uint32_t lines;    // rows of one read
    uint32_t columns;  // samples per row
    uint32_t pixels;
    uint32_t readBytes;  // as the device sends them
};

// A table of 16-bit values, least significant byte first as the device wants it.
std::vector<uint8_t> WireTable(const std::vector<uint16_t>& values)
{
    std::vector<uint8_t> wire(values.size() * 2);
    for (size_t i = 0; i < values.size(); ++i) {
        wire[2 * i] = static_cast<uint8_t>(values[i]);
        wire[2 * i + 1] = static_cast<uint8_t>(values[i] >> 8);
    }
    return wire;
}

// A gray calibration is dumped in the shape of a colour one: its samples
// three times over, one copy per channel.
int DumpCopies(const Geometry& g)
{
    return g.colour ? 1 : 3;
}

// The dark or white lines of one read, as the device sent them, in the dump
// named after the format's pixels and lines.
void DumpLines(bool white, const CALIFORMAT& f, const Geometry& g, const std::vector<uint8_t>& raw)
{
    if (!pDebug || !pDebug->IsLevelOn(kCalibrationDumpLevel))
        return;
    const int copies = DumpCopies(g);
    CalibrationDumpFields fields;
    fields.bits = f.bytesPerChannel == 2 ? 16 : 8;
    fields.lines = static_cast<uint16_t>(g.lines);
    fields.pixels = g.pixels;
    fields.values = g.columns * copies;
    fields.channelLineBytes = static_cast<uint16_t>(g.pixels * fields.bits / 8);
    fields.dataBytes = g.readBytes * copies;
    fields.flags = g.colour ? f.ability1 : 0;
    char name[64];
    if (white)
        snprintf(name, sizeof name, "CalibRaw_%dx%d.raw", f.pixelPerLine, f.LineCount);
    else
        snprintf(name, sizeof name, "DarkCalibRaw_%dx%d.raw", f.pixelPerLine, f.LineCount);
    DumpCalibrationData(name, fields, raw.data(), g.readBytes, copies);
}

// A dark or gain table as it goes to the device.
void DumpTable(const char* name, const Geometry& g, const std::vector<uint8_t>& wire)
{
    if (!pDebug || !pDebug->IsLevelOn(kCalibrationDumpLevel))
        return;
    CalibrationDumpFields fields;
    fields.bits = 16;
    fields.lines = 1;
    fields.pixels = g.pixels;
    fields.values = 6 * g.pixels;
    fields.channelLineBytes = static_cast<uint16_t>(2 * g.pixels);
    fields.dataBytes = 6 * g.pixels;
    fields.flags = g.colour ? 1 : 0;
    DumpCalibrationData(name, fields, wire.data(), static_cast<uint32_t>(wire.size()), DumpCopies(g));
}

}  // namespace

uint8_t CScanner::BubbleSort(uint8_t* samples, uint32_t n)
{
    if (n == 0)
        return 0;
    // A counting sort: the same order as any sort of bytes, in one pass.
    uint32_t counts[256] = {};
    for (uint32_t i = 0; i < n; ++i)
        counts[samples[i]]++;
    uint32_t at = 0;
    for (uint32_t value = 0; value < 256; ++value)
        for (uint32_t k = 0; k < counts[value]; ++k)
            samples[at++] = static_cast<uint8_t>(value);
    const uint32_t from = n / 8, to = n - n / 8;
    uint64_t sum = 0;
    for (uint32_t i = from; i < to; ++i)
        sum += samples[i];
    return static_cast<uint8_t>(sum / (to - from));
}

int32_t CScanner::Do_Calibration(uint8_t, uint8_t, uint8_t)
{
    QmDbg(5, "CScanner::Do_Calibration");
    uint8_t block[kCalibrationFormatSize] = {};
    if (!pIoObject->SetReadCmd(kFormatType, block, sizeof block, 0, kReadQualifier, 0, 0, 1)) {
        QmDbg(5, "Do_Calibration. Read calibration format error = %d", static_cast<int>(gErrorCode.load()));
        return 0;
    }
    const CALIFORMAT f = ParseCalibrationFormat(block);
    LogCalibrationFormat(f);
    if (f.flag == kFlagNone || (bExtScan4000 && f.flag != kFlagAlways))
        return 1;

    const SCANPARAMETER& fw = *pFWparam;
    Geometry g{};
    g.colour = fw.ScanMode > 2 || (f.ability1 & kAlwaysColour);
    g.lines = g.colour ? f.LineCount / 3u : f.LineCount;
    g.pixels = f.pixelPerLine;
    g.columns = g.colour ? 3 * g.pixels : g.pixels;
    const uint64_t readBytes = uint64_t(f.bytesPerChannel) * f.pixelPerLine * f.LineCount;
    if (g.lines == 0 || g.columns == 0) {
        // Nothing to measure: the device keeps its own shading.
        QmDbg(3, "Do_Calibration. the format holds no whole line, no calibration");
        return 1;
    }
    if (f.bytesPerChannel != 1 && f.bytesPerChannel != 2) {
        QmDbg(1, "Do_Calibration. bytesPerChannel = %d is not a sample width", f.bytesPerChannel);
        gErrorCode = QM_ERR_NOT_SUPPORTED;
        return 0;
    }
    if (readBytes > kMaxReadLength) {
        QmDbg(1, "Do_Calibration. a read of %lu bytes does not fit a READ", static_cast<unsigned long>(readBytes));
        gErrorCode = QM_ERR_NOT_SUPPORTED;
        return 0;
    }
    g.readBytes = static_cast<uint32_t>(readBytes);
    const bool dark = f.ability1 & kDarkCalibration;
    const bool planarData = g.colour && (f.ability1 & kPlanarData);
    const bool interleavedTables = f.ability1 & kInterleavedTables;
    const bool perChannel = (f.ability1 & kTablesPerChannel) || !interleavedTables;
    const bool trueGray = InquiryCopy[inq::kAbilityEx3] & kEx3TrueGray;

    std::vector<uint8_t> raw, samples, column;
    std::vector<uint16_t> darkValues, gains;
    try {
        raw.resize(g.readBytes);
        samples.resize(size_t(g.lines) * g.columns);
        column.resize(g.lines);
        darkValues.assign(g.columns, 0);
        gains.assign(g.columns, 0);
    } catch (const std::bad_alloc&) {
        gErrorCode = QM_ERR_NO_MEMORY;
        return 0;
    }
    // The channel of a column in the device's order.
    auto channelOf = [&](uint32_t c) { return planarData ? c / g.pixels : c % 3; };
    // Reads one block of lines, dumps it and reduces every column to its
    // trimmed mean.
    auto measure = [&](uint16_t type, bool white, std::vector<uint16_t>& values) {
        if (!pIoObject->SetReadCmd(type, raw.data(), g.readBytes, 0, kReadQualifier, 0, 0, g.columns))
            return false;
        DumpLines(white, f, g, raw);
        // Only the whole lines are measured: a colour read of a line count
        // that is no multiple of three holds a part of a line more.
        if (f.bytesPerChannel == 2)
            Discard_16bit_2_8bit(raw.data(), samples.data(), std::min<uint64_t>(raw.size(), 2 * samples.size()));
        else
            std::copy_n(raw.begin(), std::min(raw.size(), samples.size()), samples.begin());
        for (uint32_t c = 0; c < g.columns; ++c) {
            for (uint32_t y = 0; y < g.lines; ++y)
                column[y] = samples[size_t(y) * g.columns + c];
            values[c] = BubbleSort(column.data(), g.lines);
        }
        return true;
    };
    // Device order to sending order.
    auto toSendingOrder = [&](std::vector<uint16_t>& table) {
        if (!g.colour)
            return table;
        std::vector<uint16_t> sent(table.size());
        const uint8_t* in = reinterpret_cast<const uint8_t*>(table.data());
        uint8_t* out = reinterpret_cast<uint8_t*>(sent.data());
        const uint32_t bytes = static_cast<uint32_t>(table.size() * 2);
        if (planarData && interleavedTables)
            pixel::PackWORD(in, out, bytes, g.pixels);
        else if (!planarData && !interleavedTables)
            pixel::UnpackWORD(in, out, bytes, g.pixels);
        else
            sent = table;
        return sent;
    };

    std::vector<uint8_t> darkWire;
    if (dark) {
        if (!measure(kDarkType, false, darkValues))
            return 0;
        const uint16_t colourOffsets[3] = {f.RDarkShading, f.GDarkShading, f.BDarkShading};
        uint16_t grayOffset = fw.ColorFilter >= 1 && fw.ColorFilter <= 3 ? colourOffsets[fw.ColorFilter - 1]
                              : trueGray                                 ? f.TrueGray_DarkShading
                                                                         : f.GDarkShading;
        grayOffset = std::min<uint16_t>(grayOffset, 5);
        for (uint32_t c = 0; c < g.columns; ++c) {
            const uint16_t offset = g.colour ? colourOffsets[channelOf(c)] : grayOffset;
            darkValues[c] = darkValues[c] > offset ? static_cast<uint16_t>(darkValues[c] - offset) : 0;
        }
        darkWire = WireTable(toSendingOrder(darkValues));
        DumpTable(g.colour ? "DarkShading.raw" : "DarkGrayShading.raw", g, darkWire);
    }

    std::vector<uint16_t> white(g.columns);
    if (!measure(g.colour ? kColourWhiteType : kGrayWhiteType, true, white))
        return 0;
    const uint16_t colourTargets[3] = {f.RShading, f.GShading, f.BShading};
    uint32_t grayTarget;
    if (fw.ColorFilter >= 1 && fw.ColorFilter <= 3) {
        grayTarget = colourTargets[fw.ColorFilter - 1];
    } else {
        grayTarget = trueGray ? f.TrueGray_ShadingTarget : f.GShading;
        if (grayTarget > 255)
            grayTarget = 0xF0;
    }
    for (uint32_t c = 0; c < g.columns; ++c) {
        int32_t w = int32_t(white[c]) + 1;
        if (dark) {
            w -= int32_t(darkValues[c]);
            if (w <= 0)
                w = 1;
        }
        const uint32_t target = g.colour ? colourTargets[channelOf(c)] : grayTarget;
        const uint32_t gain = target * kUnity / uint32_t(w);
        gains[c] = static_cast<uint16_t>(std::min<uint32_t>(std::max(gain, kUnity), 0xFFFF));
    }
    std::vector<uint8_t> gainWire = WireTable(toSendingOrder(gains));
    DumpTable(g.colour ? "WhiteShading.raw" : "GrayShading.raw", g, gainWire);

    // Whole tables or one per channel, darks first.
    auto send = [&](std::vector<uint8_t>& wire, uint16_t whole, const uint16_t channels[3]) {
        if (!g.colour || !perChannel)
            return pIoObject->SetSendCmd(kTableType, wire.data(), static_cast<uint32_t>(wire.size()), 0, whole, 0, 0,
                                         static_cast<uint32_t>(wire.size() / 2)) != 0;
        for (uint32_t ch = 0; ch < 3; ++ch)
            if (!pIoObject->SetSendCmd(kTableType, wire.data() + 2 * ch * g.pixels, 2 * g.pixels, 0, channels[ch], 0,
                                       0, g.pixels))
                return false;
        return true;
    };
    const uint16_t darkChannels[3] = {3, 4, 5};
    const uint16_t gainChannels[3] = {0, 1, 2};
    bool sent = true;
    if (dark)
        sent = send(darkWire, 5, darkChannels);
    if (sent)
        sent = send(gainWire, g.colour ? 0x12 : (perChannel ? 2 : 0x11), gainChannels);
    const int32_t result = sent ? 1 : 0;
    QmDbg(5, "CScanner::Do_Calibration=%d", result);
    return result;
}
