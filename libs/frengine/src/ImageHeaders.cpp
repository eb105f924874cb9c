#include "ImageHeaders.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace fre {
namespace {

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

bool readBytes(FILE* file, uint8_t* bytes, size_t count) { return std::fread(bytes, 1, count, file) == count; }

uint32_t little16(const uint8_t* p) { return p[0] | (p[1] << 8); }
uint32_t little32(const uint8_t* p) { return little16(p) | (little16(p + 2) << 16); }
uint32_t big16(const uint8_t* p) { return (p[0] << 8) | p[1]; }

bool skip(FILE* file, long bytes) { return std::fseek(file, bytes, SEEK_CUR) == 0; }

// Skips data sub-blocks up to and including the empty one that ends them.
bool skipSubBlocks(FILE* file) {
  for (;;) {
    const int size = std::fgetc(file);
    if (size == EOF) return false;
    if (size == 0) return true;
    if (!skip(file, size)) return false;
  }
}

// A colour table of 2^(n+1) entries follows when bit 7 of the flags is set.
bool skipColourTable(FILE* file, uint8_t flags) { return (flags & 0x80) == 0 || skip(file, 3L << ((flags & 7) + 1)); }

// The code of the next JPEG marker, EOF when there is none. Inside a scan's
// coded data a 0xFF followed by 0 (a stuffed byte) or by a restart marker
// belongs to the data; outside it the marker must come next.
int nextJpegMarker(FILE* file, bool inScanData) {
  for (;;) {
    int byte = getc_unlocked(file);
    if (byte == EOF) return EOF;
    if (byte != 0xFF) {
      if (inScanData) continue;
      return EOF;  // damage: left to the decoder
    }
    do byte = getc_unlocked(file);
    while (byte == 0xFF);  // fill bytes
    if (byte == EOF) return EOF;
    if (inScanData && (byte == 0x00 || (byte >= 0xD0 && byte <= 0xD7))) continue;
    return byte;
  }
}

bool isStandaloneJpegMarker(int marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8); }

// Start-of-frame markers: 0xC0 to 0xCF but for the table markers DHT
// (0xC4), JPG (0xC8) and DAC (0xCC). From 0xC9 on the frame is arithmetic-coded.
bool isFrameMarker(int marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}
bool isArithmeticFrame(int marker) { return marker >= 0xC9; }

}  // namespace

bool readGifSize(const std::string& path, ClaimedSize* size) {
  File file(std::fopen(path.c_str(), "rb"));
  uint8_t screen[13];
  if (!file || !readBytes(file.get(), screen, sizeof screen) ||
      (std::memcmp(screen, "GIF87a", 6) != 0 && std::memcmp(screen, "GIF89a", 6) != 0) ||
      !skipColourTable(file.get(), screen[10])) {
    return false;
  }
  *size = ClaimedSize{};
  size->bitsPerPixel = 8;  // the decoder gives a byte a pixel whatever the colour table
  bool first = true;
  for (;;) {
    const int block = std::fgetc(file.get());
    if (block == 0x21) {  // extension: its label, then sub-blocks
      if (std::fgetc(file.get()) == EOF || !skipSubBlocks(file.get())) break;
    } else if (block == 0x2C) {  // image: its descriptor, colour table, code size, data
      uint8_t image[9];
      if (!readBytes(file.get(), image, sizeof image)) break;
      const uint32_t width = little16(image + 4), height = little16(image + 6);
      if (first) size->width = static_cast<int>(width), size->height = static_cast<int>(height);
      first = false;
      size->totalPixels += uint64_t{width} * height;
      if (!skipColourTable(file.get(), image[8]) || std::fgetc(file.get()) == EOF || !skipSubBlocks(file.get())) {
        break;
      }
    } else {  // the trailer, the end of the file, or damage: nothing more to read
      break;
    }
  }
  return true;
}

bool readBmpSize(const std::string& path, ClaimedSize* size) {
  File file(std::fopen(path.c_str(), "rb"));
  uint8_t header[30];
  if (!file || !readBytes(file.get(), header, sizeof header) || header[0] != 'B' || header[1] != 'M') return false;
  const uint32_t infoSize = little32(header + 14);
  int64_t width, height;
  int bitsPerPixel;
  if (infoSize == 12) {  // the old OS/2 header: 16-bit sizes
    width = little16(header + 18);
    height = little16(header + 20);
    bitsPerPixel = static_cast<int>(little16(header + 24));
  } else {
    width = static_cast<int32_t>(little32(header + 18));
    height = static_cast<int32_t>(little32(header + 22));  // negative: rows from the top
    bitsPerPixel = static_cast<int>(little16(header + 28));
  }
  width = std::llabs(width);
  height = std::llabs(height);
  *size = ClaimedSize{};
  // Sizes beyond int are clamped; they are refused as too large anyway.
  size->width = static_cast<int>(std::min<int64_t>(width, INT32_MAX));
  size->height = static_cast<int>(std::min<int64_t>(height, INT32_MAX));
  size->totalPixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  size->bitsPerPixel = bitsPerPixel;
  return true;
}

JpegCoding readJpegCoding(const std::string& path, int limit) {
  JpegCoding coding;
  File file(std::fopen(path.c_str(), "rb"));
  if (!file || std::fgetc(file.get()) != 0xFF || std::fgetc(file.get()) != 0xD8) return coding;
  bool frameSeen = false;  // a decoder refuses a second frame
  bool inScanData = false;
  for (int marker = nextJpegMarker(file.get(), false); marker != EOF && marker != 0xD9 && coding.scans <= limit;
       marker = nextJpegMarker(file.get(), inScanData)) {
    if (isStandaloneJpegMarker(marker)) continue;
    uint8_t length[2];
    if (!readBytes(file.get(), length, sizeof length) || big16(length) < 2 || !skip(file.get(), big16(length) - 2)) {
      break;
    }
    if (isFrameMarker(marker) && !frameSeen) {
      frameSeen = true;
      coding.arithmetic = isArithmeticFrame(marker);
    }
    inScanData = marker == 0xDA;
    if (inScanData) ++coding.scans;
  }
  return coding;
}

}  // namespace fre
