// Image files built byte by byte for the engine's decode bounds.
#include "CraftedImages.h"

#include <QByteArray>

namespace fretest {
namespace {

// Only the low 16 bits of the value are written, so a larger value loses its upper half without
// notice: 0x12345 comes out as the bytes 45 23.
std::string little16(uint32_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }
std::string little32(uint32_t v) { return little16(v & 0xFFFF) + little16(v >> 16); }
std::string big32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 8) & 0xFF),
          static_cast<char>(v & 0xFF)};
}

// Bits written from the least significant one up, as WebP packs them.
class LowBitsFirst {
 public:
  // Bit i of the value lands in bit used_ % 8 of the last byte, and a zero byte is opened whenever
  // used_ reaches a multiple of 8. Fields run on across bytes: after an 8-bit field, a 14-bit one
  // fills the second byte and the low six bits of the third, and the next field starts at bit 6
  // there.
  void put(uint32_t value, int count) {
    for (int i = 0; i < count; ++i, ++used_) {
      if (used_ % 8 == 0) bytes_ += '\0';
      if ((value >> i) & 1) bytes_.back() = static_cast<char>(bytes_.back() | (1 << (used_ % 8)));
    }
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
  int used_ = 0;
};

}  // namespace

// The 24 bytes after the header make eight RGB pixels, so a claim of more than eight pixels
// exceeds what the file holds.
std::string claimingPnm(uint32_t width, uint32_t height) {
  return "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n" + std::string(24, '\x7f');
}

std::string claimingPng(uint32_t width, uint32_t height) {
  // The 13 given as the chunk's length counts the two sizes and the five bytes after them (4 + 4 +
  // 5), not the four letters of the type. Those five bytes need an explicit count because a plain
  // C string would end at the first zero.
  const std::string header = "IHDR" + big32(width) + big32(height) + std::string("\x08\x02\x00\x00\x00", 5);
  return std::string("\x89PNG\r\n\x1a\n", 8) + big32(13) + header + big32(0) + big32(0) + "IEND" + big32(0);
}

std::string oneColourWebp(uint32_t width, uint32_t height) {
  LowBitsFirst bits;
  bits.put(0x2f, 8);
  // WebP stores each side less one in 14 bits, so 1 to 16384 can be written. A side of 0 wraps
  // round to all ones and reads as 16384.
  bits.put(width - 1, 14);
  bits.put(height - 1, 14);
  bits.put(0, 1 + 3);      // no alpha, version 0
  bits.put(0, 1 + 1 + 1);  // no transform, colour cache or meta codes
  // Five simple codes of one symbol (0), written in one bit.
  for (int code = 0; code < 5; ++code) bits.put(0b0001, 4);
  // The fields add up to 8 + 14 + 14 + 4 + 3 + 5 * 4 = 63 bits, which take eight bytes whatever
  // the size of the picture.
  std::string data = bits.bytes();
  // The chunk states its length without the padding byte that RIFF wants after an odd length, so
  // the size is taken before padding. The outer size does count the padding, plus 12 bytes for the
  // two tags and the chunk's length field: 12 + 8 = 20 here.
  const uint32_t size = static_cast<uint32_t>(data.size());
  if (size % 2 != 0) data += '\0';
  return "RIFF" + little32(static_cast<uint32_t>(12 + data.size())) + "WEBPVP8L" + little32(size) + data;
}

std::string cutJpeg(uint32_t width, uint32_t height, int scans, EntropyCoding coding) {
  // A JPEG segment's length counts its own two bytes but not the marker: the quantisation table's
  // body of 65 bytes is written with length 67.
  const auto segment = [](uint8_t marker, const std::string& body) {
    return std::string{'\xff', static_cast<char>(marker), static_cast<char>((body.size() + 2) >> 8),
                       static_cast<char>((body.size() + 2) & 0xFF)} +
           body;
  };
  // A Huffman table opens with sixteen counts, one for each code length from 1 to 16. Here there
  // is a single code, one bit long, and its symbol is the zero byte added where the tables are
  // written.
  const std::string oneCodeOfOneBit = std::string(1, '\x01') + std::string(15, '\0');
  std::string jpeg = std::string("\xff\xd8", 2) + segment(0xDB, std::string(1, '\0') + std::string(64, '\x01'));
  // Baseline or progressive Huffman coding; extended sequential or
  // progressive arithmetic coding.
  const bool arithmetic = coding == EntropyCoding::Arithmetic;
  const uint8_t frame = scans > 1 ? (arithmetic ? 0xCA : 0xC2) : (arithmetic ? 0xC9 : 0xC0);
  // Height goes before width, each in 16 bits with the high byte first, so sides above 65535 are
  // cut to their low 16 bits.
  jpeg += segment(frame, std::string{8, static_cast<char>(height >> 8), static_cast<char>(height),
                                     static_cast<char>(width >> 8), static_cast<char>(width), 3} +
                             std::string("\x01\x11\x00\x02\x11\x00\x03\x11\x00", 9));
  jpeg += segment(0xC4, std::string(1, '\x00') + oneCodeOfOneBit + std::string(1, '\0'));
  jpeg += segment(0xC4, std::string(1, '\x10') + oneCodeOfOneBit + std::string(1, '\0'));
  const std::string allComponents("\x03\x01\x00\x02\x00\x03\x00", 7);
  // The last three bytes choose the coefficients: 0 to 0 (DC alone) when further scans follow, 0
  // to 63 when this scan is the only one.
  jpeg += segment(0xDA, allComponents + (scans > 1 ? std::string(3, '\0') : std::string("\x00\x3f\x00", 3)));
  // The first scan is already written, so the loop starts at 1: scans = 5 adds four AC scans, and
  // 1 or less adds none.
  for (int scan = 1; scan < scans; ++scan) jpeg += segment(0xDA, std::string("\x01\x01\x00\x01\x3f\x00", 6));
  return jpeg + std::string(8, '\0');
}

std::string sharedStripTiff(uint32_t width, uint32_t height, uint16_t compression, uint32_t stripRows,
                            const std::string& strip) {
  // Rounds up so that a shorter last strip counts too: 100 rows in strips of 30 give 129 / 30 = 4.
  // stripRows must not be 0.
  const uint32_t strips = (height + stripRows - 1) / stripRows;
  // The tables start after the 8-byte header and the directory: a 2-byte count, nine entries of 12
  // bytes and a 4-byte link, so at 122. With four strips the offsets stand at 122, the counts at
  // 138 and the strip's bytes at 154.
  const uint32_t entries = 9, tablesAt = 8 + 2 + entries * 12 + 4;
  const uint32_t offsetsAt = tablesAt, countsAt = tablesAt + 4 * strips, stripAt = tablesAt + 8 * strips;
  const auto entry = [](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    return little16(tag) + little16(type) + little32(count) + little32(value);
  };
  std::string tiff = "II" + little16(42) + little32(8) + little16(entries);
  // TIFF wants the entries in ascending order of tag. Adding or removing one means changing the
  // entry count above, since the offsets are worked out from it.
  tiff += entry(256, 4, 1, width) + entry(257, 4, 1, height) + entry(258, 3, 1, 8) + entry(259, 3, 1, compression) +
          entry(262, 3, 1, 1) + entry(273, 4, strips, strips == 1 ? stripAt : offsetsAt) + entry(277, 3, 1, 1) +
          entry(278, 4, 1, stripRows) +
          entry(279, 4, strips, strips == 1 ? static_cast<uint32_t>(strip.size()) : countsAt) + little32(0);
  if (strips > 1) {
    // The same offset is repeated for each strip, so the file grows by only eight bytes a strip
    // however many rows the strips stand for.
    for (uint32_t i = 0; i < strips; ++i) tiff += little32(stripAt);
    for (uint32_t i = 0; i < strips; ++i) tiff += little32(static_cast<uint32_t>(strip.size()));
  }
  return tiff + strip;
}

std::string deflated(const std::string& bytes) {
  const QByteArray packed = qCompress(QByteArray::fromStdString(bytes), 9);
  return packed.mid(4).toStdString();  // without Qt's length prefix
}

std::string claimingGif(const std::vector<std::pair<uint32_t, uint32_t>>& images) {
  std::string gif = "GIF89a" + little16(16) + little16(16) + std::string(3, '\0');
  // The sizes go in unchecked against the 16 by 16 screen, so an image may claim far more than the
  // screen. An empty list leaves just the header and the trailer.
  for (const auto& [width, height] : images) {
    gif += "," + little16(0) + little16(0) + little16(width) + little16(height) + std::string(1, '\0');
    gif += std::string("\x02\x02\x4c\x01\x00", 5);  // code size 2, one sub-block, end
  }
  return gif + ";";
}

// 54 is the 14-byte file header plus the 40-byte info header, given both as the file's size and as
// the start of the pixels. A negative height keeps its bit pattern through the cast, which BMP
// reads as rows stored from the top down.
std::string claimingBmp(int32_t width, int32_t height) {
  return "BM" + little32(54) + little32(0) + little32(54) + little32(40) + little32(static_cast<uint32_t>(width)) +
         little32(static_cast<uint32_t>(height)) + little16(1) + little16(24) + std::string(24, '\0');
}

}  // namespace fretest
