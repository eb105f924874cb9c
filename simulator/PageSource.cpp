/*
 * Turns one side of a sheet into the bytes a scan window delivers and serves them by byte offset.
 * RenderSide picks the path: a file is decoded, converted, scaled and packed in one go and kept
 * whole in memory, while a synthetic page keeps a small set of ready-packed line templates and
 * composes lines when Read asks for them. Both paths take the line width from PixelsOf, so a line
 * fills the same bytes whichever source it came from. The side objects hold no read position, so
 * ranges may be read in whatever order the caller likes.
 */
#include "PageSource.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace qmsim {

std::vector<uint8_t> SideImage::All() const
{
    std::vector<uint8_t> bytes(Bytes());
    Read(0, bytes.data(), bytes.size());
    return bytes;
}

namespace {

struct Rgb {
    uint8_t r, g, b;
};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kInk{20, 20, 24};

uint8_t Luminance(Rgb c)
{
    // The weights add up to 1000 and the 500 rounds to nearest, so white gives 255500 / 1000 = 255
    // and the result fits a byte.
    return static_cast<uint8_t>((c.r * 299 + c.g * 587 + c.b * 114 + 500) / 1000);
}

// Pixels a line of the format holds, from its bytes: the window's byte count
// decides, so a line always fills exactly the bytes the driver asked for.
uint32_t PixelsOf(const SideFormat& f)
{
    switch (f.bitsPerPixel) {
    case 1:
        return f.bytesPerLine * 8;
    case 4:
        return f.bytesPerLine * 2;
    case 24:
        return f.bytesPerLine / 3;
    default:
        return f.bytesPerLine;
    }
}

// One line of RGB pixels in the device's format.
std::vector<uint8_t> ToDevice(const std::vector<Rgb>& pixels, const SideFormat& f)
{
    // The 1-bit and 4-bit cases OR pixels into place, so the line has to begin as zeros. Bytes
    // past the last whole pixel stay 0.
    std::vector<uint8_t> line(f.bytesPerLine, 0);
    const size_t count = std::min<size_t>(pixels.size(), PixelsOf(f));
    for (size_t x = 0; x < count; ++x) {
        const Rgb c = pixels[x];
        switch (f.bitsPerPixel) {
        case 1:
            if (Luminance(c) < 128)
                line[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
            break;
        case 4:
            // The upper four bits of the luminance are kept, the even pixel in the high half of
            // the byte; a white pixel followed by an ink pixel gives 0xF1.
            line[x / 2] |= static_cast<uint8_t>((Luminance(c) >> 4) << (x % 2 == 0 ? 4 : 0));
            break;
        case 24:
            if (f.planar) {
                const size_t run = f.bytesPerLine / 3;
                line[x] = c.r;
                line[run + x] = c.g;
                line[2 * run + x] = c.b;
            } else {
                line[3 * x] = c.r;
                line[3 * x + 1] = c.g;
                line[3 * x + 2] = c.b;
            }
            break;
        default:
            line[x] = Luminance(c);
            break;
        }
    }
    return line;
}

// The bytes of a white line in the format.
uint8_t WhiteByte(const SideFormat& f)
{
    return f.bitsPerPixel == 1 ? 0x00 : 0xFF;
}

// ---- Synthetic document pages ----
//
// A page of text on white paper, laid out in 1/300 inch so that it looks the
// same at every resolution: a top margin, a coloured heading bar with a white
// title, then rows of words (word widths differ by row, page and side). The
// first six bytes of every line carry its number, the page's number and its
// side, so that a line out of order or out of place shows.

constexpr uint32_t kTopMargin = 150;
constexpr uint32_t kHeadingEnd = 230;
constexpr uint32_t kTextStart = 260;
constexpr uint32_t kRowPitch = 50;
constexpr uint32_t kInkStart = 12, kInkEnd = 38;
constexpr int kWordPatterns = 16;
constexpr size_t kStampBytes = 6;

class SyntheticSide : public SideImage {
public:
    SyntheticSide(const SideSource& source, const SideFormat& format, uint32_t lines)
        : SideImage(format), m_document(source.document), m_side(source.side), m_lines(lines)
    {
        const uint32_t width = PixelsOf(format);
        m_white = ToDevice(std::vector<Rgb>(width, kWhite), format);
        m_heading = ToDevice(HeadingLine(width), format);
        for (int pattern = 0; pattern < kWordPatterns; ++pattern)
            m_words.push_back(ToDevice(WordLine(width, pattern), format));
    }

    uint32_t Lines() const override { return m_lines; }

    void Read(uint64_t offset, uint8_t* out, size_t length) const override
    {
        const uint32_t bpl = m_format.bytesPerLine;
        std::vector<uint8_t> partial;
        while (length > 0) {
            const uint32_t y = static_cast<uint32_t>(offset / bpl);
            const uint32_t within = static_cast<uint32_t>(offset % bpl);
            const size_t take = std::min<size_t>(length, bpl - within);
            if (within == 0 && take == bpl) {
                ComposeLine(y, out);
            } else {
                partial.resize(bpl);
                ComposeLine(y, partial.data());
                memcpy(out, partial.data() + within, take);
            }
            out += take;
            offset += take;
            length -= take;
        }
    }

private:
    std::array<uint8_t, kStampBytes> Stamp(uint32_t y) const
    {
        return {static_cast<uint8_t>(0xA5 ^ m_document), static_cast<uint8_t>(y >> 16), static_cast<uint8_t>(y >> 8),
                static_cast<uint8_t>(y), static_cast<uint8_t>(m_document), static_cast<uint8_t>(m_side)};
    }

    // Row to 1/300 inch; the floor of 1 keeps a zero resolution from dividing by zero. Row 300 at
    // 600 dpi is 150 units, the first row of the heading.
    uint32_t Units(uint32_t pixels, uint16_t resolution) const { return pixels * 300 / std::max<uint16_t>(resolution, 1); }
    uint32_t Pixels(uint32_t units) const { return units * m_format.xResolution / 300; }

    std::vector<Rgb> HeadingLine(uint32_t width) const
    {
        std::vector<Rgb> line(width, kWhite);
        const Rgb bar = m_side == 0 ? Rgb{40, 70, static_cast<uint8_t>(150 + m_document % 100)}
                                    : Rgb{40, static_cast<uint8_t>(120 + m_document % 100), 70};
        const uint32_t left = width / 12, right = width - width / 12;
        for (uint32_t x = left; x < right; ++x)
            line[x] = bar;
        // The title: white letters as boxes.
        uint32_t x = left + Pixels(30);
        for (int letter = 0; letter < 10 + m_document % 7 && x < right; ++letter) {
            const uint32_t letterEnd = std::min(right, x + Pixels(22));
            for (uint32_t p = x; p < letterEnd; ++p)
                line[p] = kWhite;
            x = letterEnd + Pixels(8);
        }
        return line;
    }

    std::vector<Rgb> WordLine(uint32_t width, int pattern) const
    {
        std::vector<Rgb> line(width, kWhite);
        // The seed depends on pattern, document and side alone, so the words differ between pages
        // but the same page comes out identical when it is rendered again.
        uint32_t seed = static_cast<uint32_t>(pattern * 2654435761u) ^ static_cast<uint32_t>(m_document * 40503 + m_side * 977);
        const uint32_t left = width / 12, right = width - width / 12;
        uint32_t x = left;
        while (x < right) {
            // A linear congruential step; the word width is taken from the upper bits because the
            // low bits of such a generator repeat with short periods.
            seed = seed * 1103515245u + 12345u;
            const uint32_t word = Pixels(20 + (seed >> 16) % 70);
            // At least one pixel per word and one per gap, so x advances and the loop ends even
            // when Pixels rounds down to 0.
            const uint32_t end = std::min(right, x + std::max<uint32_t>(word, 1));
            for (uint32_t p = x; p < end; ++p)
                line[p] = kInk;
            x = end + std::max<uint32_t>(Pixels(12), 1);
        }
        return line;
    }

    const std::vector<uint8_t>& TemplateOf(uint32_t y) const
    {
        const uint32_t pos = Units(y, m_format.yResolution);
        if (pos < kTopMargin)
            return m_white;
        if (pos < kHeadingEnd)
            return m_heading;
        if (pos < kTextStart)
            return m_white;
        // Position 330 is 70 units into the text: row 1, 20 units down, inside the ink band.
        // Position 320 is also in row 1 but 10 units down, so it is white.
        const uint32_t row = (pos - kTextStart) / kRowPitch;
        const uint32_t inRow = (pos - kTextStart) % kRowPitch;
        if (inRow < kInkStart || inRow >= kInkEnd)
            return m_white;
        // 7 has no common factor with 16, so sixteen rows in succession use sixteen different
        // patterns; on document 1, row 1 takes pattern 10.
        return m_words[(row * 7 + static_cast<uint32_t>(m_document) * 3) % kWordPatterns];
    }

    void ComposeLine(uint32_t y, uint8_t* out) const
    {
        const std::vector<uint8_t>& line = TemplateOf(y);
        memcpy(out, line.data(), line.size());
        const std::array<uint8_t, kStampBytes> stamp = Stamp(y);
        memcpy(out, stamp.data(), std::min<size_t>(kStampBytes, line.size()));
    }

    int m_document;
    int m_side;
    uint32_t m_lines;
    std::vector<uint8_t> m_white;
    std::vector<uint8_t> m_heading;
    std::vector<std::vector<uint8_t>> m_words;
};

// ---- Image files ----

class StoredSide : public SideImage {
public:
    StoredSide(const SideFormat& format, uint32_t lines, std::vector<uint8_t> bytes)
        : SideImage(format), m_lines(lines), m_bytes(std::move(bytes))
    {
    }
    uint32_t Lines() const override { return m_lines; }
    void Read(uint64_t offset, uint8_t* out, size_t length) const override
    {
        // The caller must keep offset plus length within Bytes(); the copy does no clipping.
        memcpy(out, m_bytes.data() + offset, length);
    }

private:
    uint32_t m_lines;
    std::vector<uint8_t> m_bytes;
};

struct PixDeleter {
    void operator()(PIX* pix) const
    {
        if (pix)
            pixDestroy(&pix);
    }
};
using PixPtr = std::unique_ptr<PIX, PixDeleter>;

// The image at the depth the format needs: 1 (1 = black), 8 or 32 bits.
PixPtr AtFormatDepth(PIX* pix, const SideFormat& f)
{
    // A 1-bit image is shared through a clone rather than copied; others are cut at 128, the same
    // threshold as in ToDevice.
    if (f.bitsPerPixel == 1)
        return PixPtr(pixGetDepth(pix) == 1 ? pixClone(pix) : pixConvertTo1(pix, 128));
    if (f.bitsPerPixel == 24)
        return PixPtr(pixConvertTo32(pix));
    return PixPtr(pixConvertTo8(pix, 0));
}

// The image scaled to fit `width` x `lines` with its proportions kept; an
// image of exactly that size is kept as it is.
PixPtr FitToWindow(PIX* pix, uint32_t width, uint32_t lines)
{
    const uint32_t w = pixGetWidth(pix), h = pixGetHeight(pix);
    if (w == width && h == lines)
        return PixPtr(pixClone(pix));
    // The smaller ratio makes both dimensions fit: 1000 x 2000 into 2000 x 3000 has ratios 2 and
    // 1.5, giving 1500 x 3000.
    const float scale = std::min(static_cast<float>(width) / w, static_cast<float>(lines) / h);
    return PixPtr(pixScale(pix, scale, scale));
}

std::vector<Rgb> PixLine(PIX* pix, uint32_t y, uint32_t width)
{
    std::vector<Rgb> line(width, kWhite);
    const l_uint32* data = pixGetData(pix) + static_cast<size_t>(y) * pixGetWpl(pix);
    const uint32_t w = std::min<uint32_t>(pixGetWidth(pix), width);
    const int depth = pixGetDepth(pix);
    for (uint32_t x = 0; x < w; ++x) {
        if (depth == 1) {
            line[x] = GET_DATA_BIT(data, x) ? Rgb{0, 0, 0} : kWhite;
        } else if (depth == 8) {
            const uint8_t v = static_cast<uint8_t>(GET_DATA_BYTE(data, x));
            line[x] = Rgb{v, v, v};
        } else {
            l_int32 r, g, b;
            extractRGBValues(data[x], &r, &g, &b);
            line[x] = Rgb{static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
        }
    }
    return line;
}

// Device bytes of the pixels exactly: gray and 1-bit images take their own
// values, not a round trip through colour.
void PutExactLine(PIX* pix, uint32_t y, const SideFormat& f, uint8_t* out)
{
    const l_uint32* data = pixGetData(pix) + static_cast<size_t>(y) * pixGetWpl(pix);
    const uint32_t w = std::min<uint32_t>(pixGetWidth(pix), PixelsOf(f));
    // The two direct cases write just the pixels the image has, and the 1-bit case can only add
    // black, so `out` must already hold a white line.
    if (f.bitsPerPixel == 1 && pixGetDepth(pix) == 1) {
        for (uint32_t x = 0; x < w; ++x)
            if (GET_DATA_BIT(data, x))
                out[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        return;
    }
    if (f.bitsPerPixel == 8 && pixGetDepth(pix) == 8) {
        for (uint32_t x = 0; x < w; ++x)
            out[x] = static_cast<uint8_t>(GET_DATA_BYTE(data, x));
        return;
    }
    std::vector<uint8_t> line = ToDevice(PixLine(pix, y, PixelsOf(f)), f);
    memcpy(out, line.data(), line.size());
}

std::unique_ptr<SideImage> BlankSide(const SideFormat& f)
{
    return std::make_unique<StoredSide>(f, f.lines,
                                        std::vector<uint8_t>(uint64_t(f.lines) * f.bytesPerLine, WhiteByte(f)));
}

std::unique_ptr<SideImage> FileSide(const std::string& path, const SideFormat& f, std::string* error)
{
    PixPtr read(pixRead(path.c_str()));
    if (!read) {
        if (error)
            *error = "cannot read " + path;
        return BlankSide(f);
    }
    PixPtr atDepth = AtFormatDepth(read.get(), f);
    // A null from the depth conversion skips the scaling and ends in the blank side below, as does
    // a failed scaling.
    PixPtr fitted = atDepth ? FitToWindow(atDepth.get(), PixelsOf(f), f.lines) : nullptr;
    if (!fitted) {
        if (error)
            *error = "cannot convert " + path;
        return BlankSide(f);
    }
    // Rounding in the scaling may give a line too many, so the height is clipped to the window.
    const uint32_t lines = std::min<uint32_t>(pixGetHeight(fitted.get()), f.lines);
    // Lines start white: the paper beside an image narrower than the window.
    std::vector<uint8_t> bytes(uint64_t(lines) * f.bytesPerLine, WhiteByte(f));
    for (uint32_t y = 0; y < lines; ++y)
        PutExactLine(fitted.get(), y, f, bytes.data() + uint64_t(y) * f.bytesPerLine);
    return std::make_unique<StoredSide>(f, lines, std::move(bytes));
}

bool HasImageExtension(const std::string& name)
{
    static const char* const kExtensions[] = {".png", ".tif", ".tiff", ".jpg", ".jpeg",
                                              ".pnm", ".pbm", ".pgm", ".ppm", ".bmp"};
    std::string lower = name;
    // The unsigned char parameter matters: tolower on a negative char value is undefined.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char* extension : kExtensions) {
        const size_t n = strlen(extension);
        // The name has to be longer than the extension, so a file called just ".png" is not taken.
        if (lower.size() > n && lower.compare(lower.size() - n, n, extension) == 0)
            return true;
    }
    return false;
}

}  // namespace

std::unique_ptr<SideImage> RenderSide(const SideSource& source, const SideFormat& format, uint32_t sheetLength,
                                      std::string* error)
{
    // A file takes precedence over the document number, and sheetLength has no effect on it.
    if (!source.file.empty())
        return FileSide(source.file, format, error);
    uint32_t lines = format.lines;
    // A length of 3300 units at 200 dpi is 2200 lines, clipped to the window. The product is taken
    // in 64 bits so that a long sheet does not wrap.
    if (sheetLength != 0)
        lines = std::min<uint32_t>(lines, static_cast<uint32_t>(uint64_t(sheetLength) * format.yResolution / 300));
    return std::make_unique<SyntheticSide>(source, format, lines);
}

std::vector<std::string> ImageFilesIn(const std::string& folder)
{
    std::vector<std::string> files;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return files;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (!HasImageExtension(name))
            continue;
        const std::string path = folder + "/" + name;
        struct stat st {};
        // stat follows links, so a link to a regular file counts, while a directory named like an
        // image is dropped.
        if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            files.push_back(path);
    }
    closedir(dir);
    // readdir gives no fixed order. The sort compares character by character, so page10.png comes
    // before page2.png.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace qmsim
