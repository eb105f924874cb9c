// Resolution reduction of the page, in place, in fixed point with 1000000
// standing for one source line or one source pixel.
#include "imageprocessing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int32_t kOne = 1000000;

int64_t reducedCount(uint32_t count, int32_t targetRes, uint32_t resolution)
{
    return int64_t{targetRes} * count / resolution;
}

// Step of the horizontal gray and colour pass, computed in single precision;
// 0 when no step in 1 .. kOne - 1 reduces the row.
int32_t horizontalStep(uint32_t width, int64_t newWidth)
{
    const float step = static_cast<float>(newWidth) * 1000000.0f / static_cast<float>(width);
    if (!(step >= 1.0f && step < static_cast<float>(kOne)))
        return 0;
    return static_cast<int32_t>(step);
}

// Where each output pixel of a gray or colour row comes from: the blend
// (source[left] x weight + source[right] x (kOne - weight)) / kOne. The same
// for every row.
struct BlendTable {
    std::vector<uint32_t> left;
    std::vector<uint32_t> right;
    std::vector<int32_t> weight;
};

BlendTable horizontalBlends(uint32_t width, uint32_t newWidth, int32_t step)
{
    BlendTable t;
    t.left.resize(newWidth);
    t.right.resize(newWidth);
    t.weight.resize(newWidth);
    t.left[0] = t.right[0] = 0;
    t.weight[0] = kOne;
    int32_t acc = step;
    uint32_t p = 1;
    for (uint32_t j = 1; j < newWidth; ++j) {
        while (acc < kOne) {
            acc += step;
            ++p;
        }
        acc -= kOne;
        // The truncated step lets p run up to the row's width: the pixel
        // beyond the row's end is never read, the last one stands in for it.
        t.left[j] = std::min(p - 1, width - 1);
        t.right[j] = std::min(p, width - 1);
        t.weight[j] = acc;
    }
    return t;
}

void blendRow(const uint8_t* src, uint8_t* dst, const BlendTable& t, size_t pixelBytes)
{
    const size_t count = t.weight.size();
    for (size_t j = 0; j < count; ++j) {
        const uint8_t* a = src + t.left[j] * pixelBytes;
        const uint8_t* b = src + t.right[j] * pixelBytes;
        const int32_t w = t.weight[j];
        for (size_t c = 0; c < pixelBytes; ++c)
            dst[j * pixelBytes + c] = static_cast<uint8_t>((a[c] * w + b[c] * (kOne - w)) / kOne);
    }
}

// Nearest source pixel of each output pixel of a 1-bit row.
std::vector<uint32_t> nearestPixels(uint32_t width, uint32_t newWidth)
{
    std::vector<uint32_t> index(newWidth);
    const double ratio = static_cast<double>(width) / newWidth;
    for (uint32_t j = 0; j < newWidth; ++j)
        index[j] = std::min(static_cast<uint32_t>(j * ratio), width - 1);
    return index;
}

void pickBits(const uint8_t* src, uint8_t* dst, const std::vector<uint32_t>& index)
{
    const size_t count = index.size();
    unsigned bits = 0;
    for (size_t j = 0; j < count; ++j) {
        const uint32_t x = index[j];
        bits = (bits << 1) | ((src[x >> 3] >> (7 - (x & 7))) & 1u);
        if ((j & 7) == 7) {
            dst[j >> 3] = static_cast<uint8_t>(bits);
            bits = 0;
        }
    }
    const size_t rest = count % 8;
    if (rest != 0)   // padding bits white
        dst[count / 8] = static_cast<uint8_t>((bits << (8 - rest)) | (0xFFu >> rest));
}

} // namespace

bool CImageProcessing::canReduceTo(int32_t targetRes) const
{
    if (!pageIsValid() || targetRes <= 0)
        return false;
    // Never enlarges: both passes rely on output lying before its source.
    if (static_cast<uint32_t>(targetRes) >= imageInfo.xResolution ||
        static_cast<uint32_t>(targetRes) > imageInfo.yResolution)
        return false;
    if (imageInfo.height < 2 || reducedCount(imageInfo.height, targetRes, imageInfo.yResolution) < 1)
        return false;
    const int64_t newWidth = reducedCount(imageInfo.width, targetRes, imageInfo.xResolution);
    if (newWidth < 1)
        return false;
    return imageInfo.type == kImageTypeLineart || horizontalStep(imageInfo.width, newWidth) != 0;
}

int32_t CImageProcessing::DeleteXYPixel(uint8_t* out, uint8_t* in, int32_t targetRes)
{
    if (out == nullptr || in == nullptr || OpenScale(targetRes) != 0)
        return -1;
    const int64_t wanted = reducedCount(imageInfo.height, targetRes, imageInfo.yResolution);
    int32_t produced = DeleteYLines(in, out);
    // On tall pages the truncated step can leave the pass one line short of
    // the count the caller will describe; the last line stands in for it.
    const size_t n = imageInfo.lineBytes;
    for (; produced >= 1 && produced < wanted; ++produced)
        std::memcpy(out + produced * n, out + (produced - 1) * n, n);
    // The horizontal pass works on the vertical pass's result.
    DeleteXPoints(out, out, targetRes, produced);
    CloseScale();
    return produced;
}

int32_t CImageProcessing::OpenScale(int32_t targetRes)
{
    CloseScale();
    if (!canReduceTo(targetRes))
        return -1;
    const uint32_t lines = imageInfo.height;
    const int64_t wanted = reducedCount(lines, targetRes, imageInfo.yResolution);
    lineBuffer.assign(imageInfo.lineBytes, 0);
    prevLineBuffer.assign(imageInfo.lineBytes, 0);

    const auto step = static_cast<int32_t>(std::trunc((wanted - 1) * 1000000.0 / (lines - 1)));
    scaleTable.assign(size_t{lines} + 10, kOne);
    for (uint32_t i = 1; i + 1 < lines; ++i) {
        const int32_t previous = scaleTable[i - 1];
        int32_t entry = previous + step;
        // Less the whole lines that the previous entry produces.
        if (entry > kOne)
            entry -= kOne * (previous / kOne);
        scaleTable[i] = entry;
    }
    scaleCursor = 0;
    return 0;
}

int32_t CImageProcessing::DeleteYLines(uint8_t* in, uint8_t* out)
{
    if (scaleTable.empty() || in == nullptr || out == nullptr)
        return 0;
    const size_t n = imageInfo.lineBytes;
    const uint32_t lines = imageInfo.height;
    const bool lineart = imageInfo.type == kImageTypeLineart;
    std::memcpy(lineBuffer.data(), in, n);
    uint32_t i = 0;
    int32_t j = 0;
    while (i < lines) {
        int32_t& w = scaleTable[scaleCursor];
        if (w < kOne) {
            lineBuffer.swap(prevLineBuffer);
            if (++i < lines)
                std::memcpy(lineBuffer.data(), in + i * n, n);
            ++scaleCursor;
            continue;
        }
        w -= kOne;
        // Output line j lies at or before source line i, already read.
        uint8_t* dst = out + j * n;
        if (lineart || w == 0) {
            std::memcpy(dst, lineBuffer.data(), n);
        } else {
            const uint8_t* line = lineBuffer.data();
            const uint8_t* prev = prevLineBuffer.data();
            const int32_t lineWeight = kOne - w;
            for (size_t k = 0; k < n; ++k)
                dst[k] = static_cast<uint8_t>((line[k] * lineWeight + prev[k] * w) / kOne);
        }
        ++j;
    }
    return j;
}

bool CImageProcessing::DeleteXPoints(uint8_t* in, uint8_t* out, int32_t targetRes, int32_t lines)
{
    if (in == nullptr || out == nullptr || lines < 0 ||
        static_cast<uint32_t>(lines) > imageInfo.height || !pageIsValid() || targetRes <= 0 ||
        static_cast<uint32_t>(targetRes) >= imageInfo.xResolution)
        return false;
    const uint32_t width = imageInfo.width;
    const int64_t newWidth = reducedCount(width, targetRes, imageInfo.xResolution);
    if (newWidth < 1)
        return false;
    const size_t inStride = imageInfo.lineBytes;
    const size_t outStride = packedRowBytes(imageInfo.type, static_cast<uint32_t>(newWidth));
    // Output row r lies at or before source row r, and within a row each
    // output pixel lies before the source pixels still to be read.
    if (imageInfo.type == kImageTypeLineart) {
        const auto index = nearestPixels(width, static_cast<uint32_t>(newWidth));
        for (int32_t r = 0; r < lines; ++r)
            pickBits(in + r * inStride, out + r * outStride, index);
        return true;
    }
    const int32_t step = horizontalStep(width, newWidth);
    if (step == 0)
        return false;
    const size_t pixelBytes = imageInfo.type == kImageTypeColor ? 3 : 1;
    const BlendTable blends = horizontalBlends(width, static_cast<uint32_t>(newWidth), step);
    for (int32_t r = 0; r < lines; ++r)
        blendRow(in + r * inStride, out + r * outStride, blends, pixelBytes);
    return true;
}

void CImageProcessing::CloseScale()
{
    lineBuffer = {};
    prevLineBuffer = {};
    scaleTable = {};
    scaleCursor = 0;
}
