// The turned window sampled from a page: every output pixel shows the page
// at the point the window's geometry gives it, interpolated between the
// four pixels around it, and the fill where that point lies off the page,
// for windows within the page and across each of its edges, turned either
// way, by little and by much. On a page of noise the gray sampler that takes
// eight pixels at once gives the bytes of the one that takes one at a time,
// and a quarter turn reads no byte past the page's last.
#include "RotateCrop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <random>
#include <string>
#include <vector>

using imgrefine::PageFormat;
using imgrefine::PixelKind;
using imgrefine::TurnedWindow;

namespace {

constexpr uint32_t kPageWidth = 203, kPageLines = 157;
// Away from the page's edge by less than this, a point may read the page
// or take the fill: the window's steps are rounded.
constexpr double kEdgeDoubt = 0.01;

// A page that changes by a few levels a pixel at the most, so that the
// weights' rounding to 256ths moves no pixel by a level; each channel of
// its own.
uint8_t pageTone(uint32_t x, uint32_t y, int channel)
{
    return uint8_t(128 + 100 * std::sin(x / (7.0 + channel)) * std::cos(y / (5.0 + 2 * channel)));
}

struct WindowCase {
    int channels;
    double degrees;
    double u0, v0; // the window's corner, from the page's centre
    uint32_t width, lines;
};

void PrintTo(const WindowCase& c, std::ostream* os)
{
    *os << (c.channels == 1 ? "gray" : "colour") << ", turned " << c.degrees << " degrees, " << c.width << "x"
        << c.lines << " from " << c.u0 << "," << c.v0;
}

std::string windowCaseName(const testing::TestParamInfo<WindowCase>& info)
{
    const WindowCase& c = info.param;
    return (c.channels == 1 ? "Gray" : "Colour") + std::to_string(info.index);
}

class RotateCropWindows : public testing::TestWithParam<WindowCase> {};

TEST_P(RotateCropWindows, ShowsThePageAtEachPointOrTheFill)
{
    const WindowCase& c = GetParam();
    PageFormat page;
    page.kind = c.channels == 1 ? PixelKind::Gray : PixelKind::Color;
    page.width = kPageWidth;
    page.lines = kPageLines;
    page.bytesPerLine = kPageWidth * c.channels;
    std::vector<uint8_t> image(page.bytesPerLine * kPageLines);
    for (uint32_t y = 0; y < kPageLines; ++y)
        for (uint32_t x = 0; x < kPageWidth; ++x)
            for (int ch = 0; ch < c.channels; ++ch)
                image[y * page.bytesPerLine + x * c.channels + ch] = pageTone(x, y, ch);
    TurnedWindow window;
    window.angle = c.degrees * std::acos(-1.0) / 180;
    window.originX = kPageWidth / 2.0;
    window.originY = kPageLines / 2.0;
    window.u0 = c.u0;
    window.v0 = c.v0;
    window.width = c.width;
    window.lines = c.lines;
    const uint8_t fill[3] = {1, 2, 3};
    std::vector<uint8_t> out(std::size_t(c.width) * c.lines * c.channels);
    imgrefine::rotateCrop(image.data(), page, window, fill, out.data());

    const double cs = std::cos(window.angle), sn = std::sin(window.angle);
    int wrong = 0;
    for (uint32_t j = 0; j < c.lines; ++j)
        for (uint32_t i = 0; i < c.width; ++i) {
            const double u = c.u0 + i + 0.5, v = c.v0 + j + 0.5;
            const double x = window.originX + u * cs - v * sn - 0.5, y = window.originY + u * sn + v * cs - 0.5;
            // How far the point lies off the page (below 0: on it).
            const double off = std::max({-0.5 - x, x - (kPageWidth - 0.5), -0.5 - y, y - (kPageLines - 0.5)});
            if (std::fabs(off) < kEdgeDoubt)
                continue;
            const double fx = std::clamp(x, 0.0, double(kPageWidth - 1));
            const double fy = std::clamp(y, 0.0, double(kPageLines - 1));
            const uint32_t x0 = uint32_t(fx), y0 = uint32_t(fy);
            const uint32_t x1 = std::min(x0 + 1, kPageWidth - 1), y1 = std::min(y0 + 1, kPageLines - 1);
            const double wx = fx - x0, wy = fy - y0;
            for (int ch = 0; ch < c.channels; ++ch) {
                const double expected =
                    off > 0 ? fill[ch]
                            : (pageTone(x0, y0, ch) * (1 - wx) + pageTone(x1, y0, ch) * wx) * (1 - wy) +
                                  (pageTone(x0, y1, ch) * (1 - wx) + pageTone(x1, y1, ch) * wx) * wy;
                const uint8_t got = out[(std::size_t(j) * c.width + i) * c.channels + ch];
                if (std::fabs(got - expected) > 1 && wrong++ < 5)
                    ADD_FAILURE() << "pixel " << i << "," << j << " channel " << ch << ": " << int(got)
                                  << ", the page shows " << expected << (off > 0 ? " (fill)" : "");
            }
        }
    EXPECT_EQ(wrong, 0);
}

// Windows given by their corner and size, from the page's centre.
const WindowCase kWindowCases[] = {
    // Within the page.
    {1, 4, -90, -60, 180, 120},
    {3, 4, -90, -60, 180, 120},
    {1, -4, -90, -60, 180, 120},
    {1, 0.3, -95, -70, 190, 140},
    {1, -0.3, -95, -70, 190, 140},
    // The whole page and past each of its edges.
    {1, 3, -130, -100, 260, 200},
    {3, 3, -130, -100, 260, 200},
    {1, -7.9, -130, -100, 260, 200},
    {3, -7.9, -130, -100, 260, 200},
    {1, 9.5, -130, -100, 260, 200},
    // Along one edge, a strip.
    {1, 2, 80, -100, 40, 200},
    {1, -2, -120, -100, 40, 200},
    {1, 1.5, -130, 60, 260, 30},
    {1, -1.5, -130, -90, 260, 30},
    // Turned by much: steps that are no small turn.
    {1, 30, -130, -100, 260, 200},
    {1, -60, -130, -100, 260, 200},
    {1, 90, -100, -130, 200, 260},
    {1, 180, -110, -90, 220, 180},
    {3, 135, -110, -90, 220, 180},
};

INSTANTIATE_TEST_SUITE_P(Turns, RotateCropWindows, testing::ValuesIn(kWindowCases), windowCaseName);

// A page whose neighbouring pixels have nothing to do with each other, its
// rows without padding: a sample that reads the wrong pixel, or rounds the
// wrong way, shows, and a byte read past the last row is past the buffer.
struct NoisePage {
    NoisePage(int channels, uint32_t width, uint32_t lines)
    {
        format.kind = channels == 1 ? PixelKind::Gray : PixelKind::Color;
        format.width = width;
        format.lines = lines;
        format.bytesPerLine = width * channels;
        bytes.resize(std::size_t(format.bytesPerLine) * lines);
        std::mt19937 random(7);
        for (uint8_t& byte : bytes)
            byte = uint8_t(random() & 0xFF);
    }
    PageFormat format;
    std::vector<uint8_t> bytes;
};

TurnedWindow windowAt(double degrees, double originX, double originY, double u0, double v0, uint32_t width,
                      uint32_t lines)
{
    TurnedWindow window;
    window.angle = degrees * std::acos(-1.0) / 180;
    window.originX = originX;
    window.originY = originY;
    window.u0 = u0;
    window.v0 = v0;
    window.width = width;
    window.lines = lines;
    return window;
}

const uint8_t kFill[3] = {1, 2, 3};

// How many bytes of `got` differ from `expected`, the first few of them reported.
int differingBytes(const std::vector<uint8_t>& got, const std::vector<uint8_t>& expected, uint32_t rowBytes)
{
    int differing = 0;
    for (std::size_t k = 0; k < got.size(); ++k) {
        if (got[k] != expected[k] && differing++ < 5)
            ADD_FAILURE() << "byte " << k % rowBytes << " of row " << k / rowBytes << ": " << int(got[k])
                          << " where it is " << int(expected[k]);
    }
    return differing;
}

class GraySamplers : public testing::TestWithParam<double> {};

// Small turns take the eight-pixel path inside the page (a column read twice
// now and then, more often the more it is turned); larger ones do not.
TEST_P(GraySamplers, GiveTheSameBytesOnAPageOfNoise)
{
    const NoisePage page(1, 203, 157);
    const TurnedWindow window = windowAt(GetParam(), 101.5, 78.5, -130, -100, 260, 200);
    std::vector<uint8_t> eightAtOnce(std::size_t(window.width) * window.lines);
    std::vector<uint8_t> oneAtATime(eightAtOnce.size());
    imgrefine::rotateCrop(page.bytes.data(), page.format, window, kFill, eightAtOnce.data());
    imgrefine::rotateCropScalar(page.bytes.data(), page.format, window, kFill, oneAtATime.data());
    EXPECT_EQ(differingBytes(eightAtOnce, oneAtATime, window.width), 0);
}

INSTANTIATE_TEST_SUITE_P(Turns, GraySamplers, testing::Values(0.3, 1.0, 3.0, -3.0, 5.0, -5.0, 8.0, -8.0, 10.0, 30.0),
                         [](const testing::TestParamInfo<double>& info) {
                             std::string name = std::to_string(std::fabs(info.param));
                             name = name.substr(0, name.find_last_not_of('0') + 1);
                             if (name.back() == '.')
                                 name.pop_back();
                             std::replace(name.begin(), name.end(), '.', '_');
                             return (info.param < 0 ? "Minus" : "Plus") + name;
                         });

struct QuarterTurn {
    int channels;
    double degrees;
};

class QuarterTurns : public testing::TestWithParam<QuarterTurn> {};

// Every sample lies on a page pixel, those of the last column and the last
// row among them: the output is the page turned, byte for byte.
TEST_P(QuarterTurns, TakeEachPixelAsItIs)
{
    const QuarterTurn& c = GetParam();
    const uint32_t width = 203, lines = 157;
    const NoisePage page(c.channels, width, lines);
    // Output pixel (i, j) shows page pixel (width - 1 - j, i) turned one
    // way, (j, lines - 1 - i) the other.
    const bool plus = c.degrees > 0;
    const TurnedWindow window = plus ? windowAt(c.degrees, width, 0, 0, 0, lines, width)
                                          : windowAt(c.degrees, 0, lines, 0, 0, lines, width);
    std::vector<uint8_t> turned(std::size_t(lines) * width * c.channels);
    imgrefine::rotateCrop(page.bytes.data(), page.format, window, kFill, turned.data());
    std::vector<uint8_t> expected(turned.size());
    for (uint32_t j = 0; j < width; ++j)
        for (uint32_t i = 0; i < lines; ++i) {
            const uint32_t x = plus ? width - 1 - j : j, y = plus ? i : lines - 1 - i;
            for (int ch = 0; ch < c.channels; ++ch)
                expected[(std::size_t(j) * lines + i) * c.channels + ch] =
                    page.bytes[std::size_t(y) * page.format.bytesPerLine + std::size_t(x) * c.channels + ch];
        }
    EXPECT_EQ(differingBytes(turned, expected, lines * c.channels), 0);
}

INSTANTIATE_TEST_SUITE_P(BothWays, QuarterTurns,
                         testing::Values(QuarterTurn{1, 90}, QuarterTurn{1, -90}, QuarterTurn{3, 90},
                                         QuarterTurn{3, -90}),
                         [](const testing::TestParamInfo<QuarterTurn>& info) {
                             return std::string(info.param.channels == 1 ? "Gray" : "Colour") +
                                    (info.param.degrees > 0 ? "Plus90" : "Minus90");
                         });

} // namespace
