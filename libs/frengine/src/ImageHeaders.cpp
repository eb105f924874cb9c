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
  uint8_t header[26];
  if (!file || !readBytes(file.get(), header, sizeof header) || header[0] != 'B' || header[1] != 'M') return false;
  const uint32_t infoSize = little32(header + 14);
  int64_t width, height;
  if (infoSize == 12) {  // the old OS/2 header: 16-bit sizes
    width = little16(header + 18);
    height = little16(header + 20);
  } else {
    width = static_cast<int32_t>(little32(header + 18));
    height = static_cast<int32_t>(little32(header + 22));  // negative: rows from the top
  }
  width = std::llabs(width);
  height = std::llabs(height);
  *size = ClaimedSize{};
  // Sizes beyond int are clamped; they are refused as too large anyway.
  size->width = static_cast<int>(std::min<int64_t>(width, INT32_MAX));
  size->height = static_cast<int>(std::min<int64_t>(height, INT32_MAX));
  size->totalPixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  return true;
}

}  // namespace fre
