#include "FlateImage.h"

#include <leptonica/allheaders.h>
#include <zlib.h>

#include <algorithm>

namespace fre {
namespace {

constexpr uint8_t kPngUp = 2;  // row filter: each byte less the byte above it

// Run-length matches only: as small as the full search on the long blank
// runs of a page and several times faster on noisy scans.
constexpr int kLevel = 1;
constexpr int kStrategy = Z_RLE;

// The samples of one row, in PDF order (R, G, B or gray).
void readRow(Pix* pix, int y, int colours, std::vector<uint8_t>* row) {
  const l_uint32* line = pixGetData(pix) + static_cast<size_t>(y) * pixGetWpl(pix);
  const int width = pixGetWidth(pix);
  uint8_t* out = row->data();
  if (colours == 3) {
    for (int x = 0; x < width; ++x, out += 3) {
      const l_uint32 pixel = line[x];
      out[0] = static_cast<uint8_t>(pixel >> L_RED_SHIFT);
      out[1] = static_cast<uint8_t>(pixel >> L_GREEN_SHIFT);
      out[2] = static_cast<uint8_t>(pixel >> L_BLUE_SHIFT);
    }
  } else {
    for (int x = 0; x < width; ++x) out[x] = static_cast<uint8_t>(GET_DATA_BYTE(line, x));
  }
}

class Deflater {
 public:
  explicit Deflater(std::vector<uint8_t>* out) : out_(out) {
    ok_ = deflateInit2(&stream_, kLevel, Z_DEFLATED, 15, 8, kStrategy) == Z_OK;
  }
  ~Deflater() {
    if (ok_) deflateEnd(&stream_);
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  bool add(const uint8_t* data, size_t size, bool last) {
    if (!ok_) return false;
    stream_.next_in = const_cast<Bytef*>(data);
    stream_.avail_in = static_cast<uInt>(size);
    const int flush = last ? Z_FINISH : Z_NO_FLUSH;
    for (;;) {
      if (out_->size() - used_ < 65536) out_->resize(out_->size() + std::max<size_t>(out_->size() / 2, 1 << 20));
      stream_.next_out = out_->data() + used_;
      stream_.avail_out = static_cast<uInt>(out_->size() - used_);
      const int result = deflate(&stream_, flush);
      used_ = out_->size() - stream_.avail_out;
      if (result == Z_STREAM_END) {
        out_->resize(used_);
        return true;
      }
      if (result != Z_OK && result != Z_BUF_ERROR) return false;
      if (stream_.avail_in == 0 && stream_.avail_out != 0 && !last) return true;
    }
  }

 private:
  std::vector<uint8_t>* out_;
  z_stream stream_{};
  size_t used_ = 0;
  bool ok_ = false;
};

}  // namespace

std::string FlateImage::dictionary() const {
  const std::string w = std::to_string(width);
  return "/Type /XObject /Subtype /Image /Width " + w + " /Height " + std::to_string(height) + " /ColorSpace " +
         (colours == 3 ? "/DeviceRGB" : "/DeviceGray") +
         " /BitsPerComponent 8 /Filter /FlateDecode /DecodeParms << /Predictor 12 /Colors " + std::to_string(colours) +
         " /BitsPerComponent 8 /Columns " + w + " >>";
}

bool encodeFlateImage(Pix* pix, FlateImage* image) {
  const int depth = pixGetDepth(pix);
  if ((depth != 8 && depth != 32) || pixGetHeight(pix) <= 0) return false;
  *image = FlateImage{};
  image->width = pixGetWidth(pix);
  image->height = pixGetHeight(pix);
  image->colours = depth == 32 ? 3 : 1;
  const size_t rowBytes = static_cast<size_t>(image->width) * image->colours;
  std::vector<uint8_t> above(rowBytes, 0), row(rowBytes), filtered(rowBytes + 1);
  filtered[0] = kPngUp;
  Deflater deflater(&image->data);
  for (int y = 0; y < image->height; ++y) {
    readRow(pix, y, image->colours, &row);
    for (size_t i = 0; i < rowBytes; ++i) filtered[i + 1] = static_cast<uint8_t>(row[i] - above[i]);
    if (!deflater.add(filtered.data(), filtered.size(), y + 1 == image->height)) return false;
    row.swap(above);
  }
  return true;
}

}  // namespace fre
