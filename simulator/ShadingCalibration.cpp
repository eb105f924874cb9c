/*
 * Models a scanner sensor by pure formulas, so that dark and white levels can be recomputed for
 * each pixel instead of being stored. ShadingRead answers a calibration read, either with the
 * format block or with lines that ShadingLines fills from SensorDark and SensorWhite. In the other
 * direction, ShadingTableValue finds an entry in a table the driver sent, and CorrectedWhite
 * applies the dark and gain entries to the same white formula. No state is kept between calls, but
 * the layout flags must be the same in both directions.
 */
#include "ShadingCalibration.h"

namespace qmsim {

namespace {

// Format words go out high byte first, the opposite of TableValue: 230 becomes 0x00 0xE6.
void PutWord(uint8_t* at, uint16_t value)
{
    at[0] = static_cast<uint8_t>(value >> 8);
    at[1] = static_cast<uint8_t>(value);
}

uint32_t Channels(const ShadingSensor& s)
{
    return s.colour ? 3 : 1;
}

uint16_t TableValue(const std::vector<uint8_t>& table, size_t index)
{
    // `index` counts 16-bit values, and both bytes must be present: a 5-byte table has values 0
    // and 1, while index 2 gives 0.
    if (2 * index + 1 >= table.size())
        return 0;
    return static_cast<uint16_t>(table[2 * index] | table[2 * index + 1] << 8);
}

}  // namespace

uint8_t SensorDark(uint32_t channel, uint32_t pixel)
{
    // Stays within 8 to 16: channel 1, pixel 2 gives 17 % 9 = 8, so 16.
    return static_cast<uint8_t>(8 + (pixel * 7 + channel * 3) % 9);
}

uint8_t SensorWhite(uint32_t channel, uint32_t pixel)
{
    // Brighter in the middle of the sensor, darker at its ends.
    const uint32_t fall = (pixel % 32) * (31 - pixel % 32) / 4;
    // The rise is 0 at pixel 0, 60 at pixel 15 and 0 again at 31, then repeats every 32 pixels.
    // For channels 0 to 2 the sum is at most 16 + 100 + 60 + 10 = 186, so it fits a byte.
    return static_cast<uint8_t>(SensorDark(channel, pixel) + 100 + fall + channel * 5);
}

std::array<uint8_t, 32> ShadingFormatBlock(const ShadingSensor& s)
{
    std::array<uint8_t, 32> b{};
    PutWord(&b[0], s.pixelPerLine);
    b[2] = s.bytesPerChannel;
    b[3] = s.lineCount;
    b[4] = s.flag;
    b[5] = s.ability1;
    // Targets fill bytes 9 to 14 and dark offsets 15 to 20. Bytes that are not written here stay
    // zero.
    for (int c = 0; c < 3; ++c) {
        PutWord(&b[9 + 2 * c], s.targets[size_t(c)]);
        PutWord(&b[15 + 2 * c], s.darkOffsets[size_t(c)]);
    }
    PutWord(&b[22], s.trueGrayTarget);
    PutWord(&b[24], s.trueGrayDark);
    return b;
}

std::vector<uint8_t> ShadingLines(const ShadingSensor& s, bool white)
{
    const uint32_t channels = Channels(s);
    // Colour lines share the count: 24 lines make 8 rows of three channels. Lines left over by the
    // division stay zero.
    const uint32_t rows = s.lineCount / channels;
    const uint32_t pixels = s.pixelPerLine;
    const bool planar = s.colour && (s.ability1 & 0x40);
    std::vector<uint8_t> lines(size_t(s.bytesPerChannel) * pixels * s.lineCount, 0);
    for (uint32_t y = 0; y < rows; ++y)
        for (uint32_t ch = 0; ch < channels; ++ch)
            for (uint32_t x = 0; x < pixels; ++x) {
                int value = white ? SensorWhite(ch, x) : SensorDark(ch, x);
                // Outliers in the first and last rows: far off, both ways.
                if (y == 0)
                    value = white ? 255 : 0;
                else if (y + 1 == rows)
                    value = white ? 0 : 255;
                // With 64 pixels, channel 1 of pixel 2 is sample 66 of a planar row, or sample 7
                // of an interleaved one.
                const uint32_t column = planar ? ch * pixels + x : x * channels + ch;
                const size_t sample = size_t(y) * pixels * channels + column;
                // 16-bit samples: the value in the high byte, least significant byte first.
                if (s.bytesPerChannel == 2)
                    lines[2 * sample + 1] = static_cast<uint8_t>(value);
                else
                    lines[sample] = static_cast<uint8_t>(value);
            }
    return lines;
}

// Takes the sensor by value because the line reads overwrite `colour` to choose the layout; the
// caller's sensor is unchanged.
std::vector<uint8_t> ShadingRead(ShadingSensor s, uint8_t dataType, bool colourWindow)
{
    switch (dataType) {
    case kDataTypeShadingFormat: {
        const auto block = ShadingFormatBlock(s);
        return std::vector<uint8_t>(block.begin(), block.end());
    }
    case kDataTypeDarkLines:
        s.colour = colourWindow || (s.ability1 & 0x08);
        return ShadingLines(s, false);
    case kDataTypeGrayWhiteLines:
    case kDataTypeColourWhiteLines:
        // For white lines the data type alone decides; the window's colour mode counts only for
        // dark lines.
        s.colour = dataType == kDataTypeColourWhiteLines;
        return ShadingLines(s, true);
    default:
        return {};
    }
}

uint16_t ShadingTableValue(const ShadingSensor& s, const std::vector<uint8_t>& table, uint32_t channel,
                           uint32_t pixel)
{
    const bool interleaved = s.colour && (s.ability1 & 0x10);
    // With 64 pixels per line, channel 1 of pixel 5 is entry 16 when interleaved and entry 69 when
    // planar.
    return TableValue(table, interleaved ? size_t(pixel) * 3 + channel : size_t(channel) * s.pixelPerLine + pixel);
}

uint32_t CorrectedWhite(const ShadingSensor& s, const std::vector<uint8_t>& darkTable,
                        const std::vector<uint8_t>& gainTable, uint32_t channel, uint32_t pixel)
{
    const int32_t dark = ShadingTableValue(s, darkTable, channel, pixel);
    const int32_t white = SensorWhite(channel, pixel);
    // A dark entry above the white level gives 0 instead of a negative signal, which would turn
    // huge in the unsigned product.
    const int32_t signal = white > dark ? white - dark : 0;
    // A gain of 0x4000 is 1.0. Channel 0, pixel 0 has white 108; with dark 8 and gain 0x8000 the
    // result is 100 x 2 = 200. An entry beyond the gain table reads as 0 and so gives 0.
    return static_cast<uint32_t>(uint64_t(signal) * ShadingTableValue(s, gainTable, channel, pixel) / 0x4000);
}

}  // namespace qmsim
