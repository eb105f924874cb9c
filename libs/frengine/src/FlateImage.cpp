#include "FlateImage.h"

#include <leptonica/allheaders.h>
#include <zlib.h>

#include <algorithm>
#include <vector>

namespace fre {
namespace {

constexpr uint8_t kPngUp = 2;  // row filter: each byte less the byte above it

// The fastest level, with the match search chosen band by band: where most
// predicted bytes are zero (text on a clean background) the full search
// finds the repeated letter shapes and halves the size; elsewhere (sensor
// noise, photographs) run-length matches alone give a smaller result in
// half the time.
constexpr int kLevel = 1;
constexpr int kBandRows = 32;
constexpr double kCleanShare = 0.8;
constexpr size_t kOutputChunk = 256 * 1024;

int coloursOf(Pix* pix) {
  switch (pixGetDepth(pix)) {
    case 8:
      return 1;
    case 32:
      return 3;
    default:
      return 0;
  }
}

// Row y, filtered against the row above (which it then replaces): the
// filter's tag byte, then the row's predicted bytes.
void filterRow(Pix* pix, int y, int colours, std::vector<uint8_t>* above, uint8_t* filtered) {
  const l_uint32* line = pixGetData(pix) + static_cast<size_t>(y) * pixGetWpl(pix);
  const int width = pixGetWidth(pix);
  uint8_t* up = above->data();
  filtered[0] = kPngUp;
  uint8_t* out = filtered + 1;
  const auto put = [&](size_t i, uint8_t sample) {
    out[i] = static_cast<uint8_t>(sample - up[i]);
    up[i] = sample;
  };
  if (colours == 3) {
    for (int x = 0; x < width; ++x) {
      const l_uint32 pixel = line[x];
      const size_t i = static_cast<size_t>(x) * 3;
      put(i, static_cast<uint8_t>(pixel >> L_RED_SHIFT));
      put(i + 1, static_cast<uint8_t>(pixel >> L_GREEN_SHIFT));
      put(i + 2, static_cast<uint8_t>(pixel >> L_BLUE_SHIFT));
    }
  } else {
    for (int x = 0; x < width; ++x) put(static_cast<size_t>(x), static_cast<uint8_t>(GET_DATA_BYTE(line, x)));
  }
}

class Deflater {
 public:
  explicit Deflater(const ByteSink& sink) : sink_(sink), chunk_(kOutputChunk) {
    ok_ = deflateInit2(&stream_, kLevel, Z_DEFLATED, 15, 8, strategy_) == Z_OK;
  }
  ~Deflater() {
    if (ok_) deflateEnd(&stream_);
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // Compresses the bytes; the last call ends the stream.
  bool add(const uint8_t* data, size_t size, bool last) {
    if (!ok_) return false;
    stream_.next_in = const_cast<Bytef*>(data);
    stream_.avail_in = static_cast<uInt>(size);
    for (;;) {
      stream_.next_out = chunk_.data();
      stream_.avail_out = static_cast<uInt>(chunk_.size());
      const int result = deflate(&stream_, last ? Z_FINISH : Z_NO_FLUSH);
      if (result == Z_STREAM_ERROR) return false;
      const size_t produced = chunk_.size() - stream_.avail_out;
      if (produced > 0) sink_(chunk_.data(), produced);
      if (result == Z_STREAM_END) return true;
      // Without a full output chunk, deflate has taken all the input it can.
      if (!last && stream_.avail_out != 0) return true;
    }
  }

  // Compresses what follows with the strategy; what came before is
  // completed with the old one.
  bool setStrategy(int strategy) {
    if (!ok_) return false;
    // Each round gives zlib a fresh output chunk for the completed data.
    for (int round = 0; round < 64 && strategy != strategy_; ++round) {
      stream_.next_out = chunk_.data();
      stream_.avail_out = static_cast<uInt>(chunk_.size());
      const int result = deflateParams(&stream_, kLevel, strategy);
      const size_t produced = chunk_.size() - stream_.avail_out;
      if (produced > 0) sink_(chunk_.data(), produced);
      if (result == Z_OK) strategy_ = strategy;
      if (result != Z_OK && result != Z_BUF_ERROR) return false;
    }
    return strategy == strategy_;
  }

 private:
  const ByteSink& sink_;
  std::vector<uint8_t> chunk_;
  z_stream stream_{};
  int strategy_ = Z_RLE;
  bool ok_ = false;
};

}  // namespace

std::string flateImageDictionary(Pix* pix) {
  const int colours = coloursOf(pix);
  if (colours == 0) return {};
  const std::string width = std::to_string(pixGetWidth(pix));
  return "/Type /XObject /Subtype /Image /Width " + width + " /Height " + std::to_string(pixGetHeight(pix)) +
         " /ColorSpace " + (colours == 3 ? "/DeviceRGB" : "/DeviceGray") +
         " /BitsPerComponent 8 /Filter /FlateDecode /DecodeParms << /Predictor 12 /Colors " + std::to_string(colours) +
         " /BitsPerComponent 8 /Columns " + width + " >>";
}

bool encodeFlateImage(Pix* pix, const ByteSink& sink) {
  const int colours = coloursOf(pix);
  const int height = pixGetHeight(pix);
  if (colours == 0 || height <= 0) return false;
  const size_t rowBytes = static_cast<size_t>(pixGetWidth(pix)) * colours;
  const size_t filteredBytes = rowBytes + 1;
  std::vector<uint8_t> above(rowBytes, 0), band(filteredBytes * kBandRows);
  Deflater deflater(sink);
  for (int first = 0; first < height; first += kBandRows) {
    const int rows = std::min(kBandRows, height - first);
    for (int r = 0; r < rows; ++r) filterRow(pix, first + r, colours, &above, band.data() + r * filteredBytes);
    const size_t size = static_cast<size_t>(rows) * filteredBytes;
    const auto zeros = static_cast<size_t>(std::count(band.begin(), band.begin() + size, uint8_t{0}));
    const bool clean = static_cast<double>(zeros) > kCleanShare * static_cast<double>(size);
    if (!deflater.setStrategy(clean ? Z_DEFAULT_STRATEGY : Z_RLE) ||
        !deflater.add(band.data(), size, first + rows == height)) {
      return false;
    }
  }
  return true;
}

}  // namespace fre
