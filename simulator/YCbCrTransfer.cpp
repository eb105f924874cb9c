/*
 * Converts a side's RGB lines to YCbCr 4:2:0 at the moment they are read, storing no converted
 * image. DecodeColourMatrix turns the host's words into coefficients, which MakeYcc420Side hands
 * to a Ycc420 object. Its Read works out which rows a byte range touches and composes each from
 * two scan lines, after the device's own line processing has run on them.
 */
#include "YCbCrTransfer.h"

#include "DeviceImages.h"

#include <algorithm>
#include <cstring>

namespace qmsim {

namespace {

constexpr uint8_t kAbilityEx7YCbCr = 0x40;
constexpr uint8_t kCompositionColour = 5;
constexpr uint8_t kCompressionYCbCr = 1;
constexpr uint16_t kSign = 0x1000;
constexpr uint16_t kUnknownBits = 0xE000;
constexpr int32_t kNoDifference = 127;

uint8_t Clip(int32_t value)
{
    return static_cast<uint8_t>(std::clamp(value, 0, 255));
}

class Ycc420 : public SideImage {
public:
    Ycc420(std::shared_ptr<const SideImage> rgb, const SideFormat& rgbFormat, const SideFormat& wire, uint32_t lines,
           const ColourMatrix& matrix, std::function<void(uint8_t*, size_t)> scanned, bool bottomUp)
        : SideImage(wire),
          m_rgb(std::move(rgb)),
          m_rgbLine(rgbFormat.bytesPerLine),
          m_pixels(rgbFormat.bytesPerLine / 3),
          m_lines(lines),
          m_m(matrix.coefficients),
          m_scanned(std::move(scanned)),
          m_bottomUp(bottomUp)
    {
    }

    // Counts rows of groups, not scan lines: 7 lines make 4 rows.
    uint32_t Lines() const override { return (m_lines + 1) / 2; }

    void Read(uint64_t offset, uint8_t* out, size_t length) const override
    {
        const uint32_t rowBytes = m_format.bytesPerLine;
        // The range may start and end inside a row, but each row touched is composed whole. The
        // row length is a divisor below and must not be zero.
        std::vector<uint8_t> row(rowBytes), pair(2 * size_t(m_rgbLine));
        while (length > 0) {
            const uint32_t r = static_cast<uint32_t>(offset / rowBytes);
            const uint32_t within = static_cast<uint32_t>(offset % rowBytes);
            const size_t take = std::min<size_t>(length, rowBytes - within);
            ComposeRow(r, pair.data(), row.data());
            memcpy(out, row.data() + within, take);
            out += take;
            offset += take;
            length -= take;
        }
    }

private:
    // Line `y` in the order the device takes them, as scanned.
    void ScanLine(uint32_t y, uint8_t* line) const
    {
        const uint32_t source = m_bottomUp && y < m_lines ? m_lines - 1 - y : y;
        if (source < m_rgb->Lines())
            m_rgb->Read(uint64_t(source) * m_rgbLine, line, m_rgbLine);
        else
            memset(line, 0xFF, m_rgbLine);  // the paper below the image
        // White filler lines pass through here as well, so they change as scanned paper would.
        if (m_scanned)
            m_scanned(line, m_rgbLine);
    }

    int32_t Row(int row, const uint8_t* p) const
    {
        // The result is still scaled by 1024; the callers round and shift it.
        return m_m[size_t(3 * row)] * p[0] + m_m[size_t(3 * row + 1)] * p[1] + m_m[size_t(3 * row + 2)] * p[2];
    }

    void ComposeRow(uint32_t r, uint8_t* pair, uint8_t* row) const
    {
        ScanLine(2 * r, pair);
        ScanLine(2 * r + 1, pair + m_rgbLine);
        // Bytes after the last group stay zero, and an odd last pixel is dropped. The row must
        // hold 6 bytes for each pair of pixels.
        memset(row, 0, m_format.bytesPerLine);
        uint8_t* out = row;
        for (uint32_t x = 0; x + 1 < m_pixels; x += 2) {
            const uint8_t* top = pair + 3 * size_t(x);
            const uint8_t* bottom = top + m_rgbLine;
            // The order the host's YCbCr reader takes them in.
            const uint8_t* px[4] = {top, bottom, top + 3, bottom + 3};
            // Summed over four pixels, so the shift is 12 (1024 times 4) with 2048 for rounding. A
            // sum of 40 960 gives 10, stored as 137.
            int32_t cr = 0, cb = 0;
            for (const uint8_t* p : px) {
                *out++ = Clip((Row(0, p) + 512) >> 10);
                cr += Row(1, p);
                cb += Row(2, p);
            }
            *out++ = Clip(kNoDifference + ((cr + 2048) >> 12));
            *out++ = Clip(kNoDifference + ((cb + 2048) >> 12));
        }
    }

    std::shared_ptr<const SideImage> m_rgb;
    uint32_t m_rgbLine;
    uint32_t m_pixels;
    uint32_t m_lines;
    std::array<int32_t, 9> m_m;
    std::function<void(uint8_t*, size_t)> m_scanned;
    bool m_bottomUp;
};

}  // namespace

bool OffersYCbCr(const InquiryFields& inquiry)
{
    return (inquiry.abilityEx7 & kAbilityEx7YCbCr) && inquiry.yCbCrCapability != 0;
}

bool AsksForYCbCr(uint8_t imageComposition, uint8_t compressionType)
{
    return imageComposition == kCompositionColour && compressionType == kCompressionYCbCr;
}

bool DecodeColourMatrix(const std::vector<uint8_t>& data, ColourMatrix* matrix)
{
    if (data.size() != 2 * matrix->coefficients.size())
        return false;
    // Decoded into a local first, so a refused word leaves the caller's matrix unchanged.
    ColourMatrix decoded;
    for (size_t i = 0; i < decoded.coefficients.size(); ++i) {
        const uint16_t word = static_cast<uint16_t>(data[2 * i] << 8 | data[2 * i + 1]);
        if (word & kUnknownBits)
            return false;
        const int32_t magnitude = word & 0x0FFF;  // whole part and fraction, in 1/1024
        // Sign and magnitude, not two's complement: 0x0400 is 1024, or 1.0, and 0x1200 is -512, or
        // -0.5.
        decoded.coefficients[i] = (word & kSign) ? -magnitude : magnitude;
    }
    *matrix = decoded;
    return true;
}

std::unique_ptr<SideImage> MakeYcc420Side(std::shared_ptr<const SideImage> rgb, const SideFormat& rgbFormat,
                                          const SideFormat& wire, uint32_t lines, const ColourMatrix& matrix,
                                          std::function<void(uint8_t*, size_t)> scanned, bool bottomUp)
{
    return std::make_unique<Ycc420>(std::move(rgb), rgbFormat, wire, lines, matrix, std::move(scanned), bottomUp);
}

}  // namespace qmsim
