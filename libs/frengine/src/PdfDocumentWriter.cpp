/*
 * Writes page images and their recognised text as a PDF, each word stretched to span its box.
 * begin must come first, then addPage for each page in reading order, then finish. addPage writes
 * the image, a content stream that draws it and lays the text over it, and a page object that
 * names both. The fonts and the page tree are shared by the pages, so they are referred to by
 * reserved object numbers while pages are added, and their bodies are written in finish.
 */
#include "PdfDocumentWriter.h"

#include <leptonica/allheaders.h>

#include <cmath>
#include <ctime>
#include <memory>

#include "ErrorInfo.h"
#include "FlateImage.h"
#include "WideString.h"

namespace fre {
namespace {

struct CompressedDataDeleter {
  void operator()(L_COMP_DATA* cid) const { l_CIDataDestroy(&cid); }
};
using CompressedData = std::unique_ptr<L_COMP_DATA, CompressedDataDeleter>;

struct Point {
  double x;
  double y;
};

// Used only for pages encoded anew in the compact mode; a source file's own JPEG data keeps the
// quality it has.
constexpr int kCompactJpegQuality = 75;

// Pixels compressed by Leptonica: G4 for 1-bit pages; the source file's own
// JPEG data when the page is its unchanged first image; JPEG in the compact
// mode. Null for a gray or colour page stored losslessly (FlateImage).
CompressedData compressImage(const PageImage& image, bool compact) {
  L_COMP_DATA* cid = nullptr;
  QuietLeptonica quiet;
  // Tested first, so a 1-bit page gets G4 in the compact mode too.
  if (image.bitsPerPixel == 1) {
    pixGenerateCIData(image.pix.get(), L_G4_ENCODE, 0, 0, &cid);
    return CompressedData(cid);
  }
  if (image.unchanged && image.fileFormat == IFF_JFIF_JPEG && image.pageIndex == 0 &&
      l_generateCIData(image.sourcePath.c_str(), L_JPEG_ENCODE, 0, 0, &cid) == 0) {
    CompressedData raw(cid);
    // The file's data is taken only if it has the size of the page in memory and is gray or RGB,
    // the two colour spaces imageDictionary can name. A four-channel JPEG falls through to the
    // cases below.
    if (raw->w == image.width() && raw->h == image.height() && (raw->spp == 1 || raw->spp == 3)) return raw;
    // raw frees this data when the block ends; the pointer is cleared so that it cannot be owned a
    // second time.
    cid = nullptr;
  }
  if (!compact) return nullptr;
  pixGenerateCIData(image.pix.get(), L_JPEG_ENCODE, kCompactJpegQuality, 0, &cid);
  return CompressedData(cid);
}

std::string imageDictionary(const L_COMP_DATA& cid) {
  std::string d = "/Type /XObject /Subtype /Image /Width " + std::to_string(cid.w) + " /Height " +
                  std::to_string(cid.h) + " /ColorSpace " + (cid.spp == 3 ? "/DeviceRGB" : "/DeviceGray") +
                  " /BitsPerComponent " + std::to_string(cid.bps);
  // compressImage makes only G4 and JPEG data, so whatever is not G4 is JPEG. A CCITT decoder
  // cannot learn the coding or the row width from the data itself: /K -1 says Group 4, and
  // /Columns gives the width.
  if (cid.type == L_G4_ENCODE) {
    d += " /Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns " + std::to_string(cid.w) + " /Rows " +
         std::to_string(cid.h) + (cid.minisblack ? " /BlackIs1 true" : "") + " >>";
  } else {
    d += " /Filter /DCTDecode";
  }
  return d;
}

std::string hexBytes(const std::string& bytes) {
  std::string out = "<";
  for (const char c : bytes) appendHex(out, static_cast<unsigned char>(c), 2);
  return out + ">";
}

// Brackets and backslashes would end or change a PDF string, so they are escaped. Bytes outside
// printable ASCII become three octal digits, 0xE9 as \351; the fixed length keeps a digit that
// follows from being read as part of the code.
std::string literalBytes(const std::string& bytes) {
  std::string out = "(";
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '(' || c == ')' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20 || b > 0x7E) {
      char octal[8];
      std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned>(b));
      out += octal;
    } else {
      out += c;
    }
  }
  return out + ")";
}

// Where the layout's lines and words lie on the PDF page (points, origin at
// the bottom left), scaled from the layout's page to the image's.
struct LineFrame {
  Point origin;   // a point of the baseline
  double dx, dy;  // unit direction of the baseline
  double size;    // text height in points
};

class PageGeometry {
 public:
  PageGeometry(const PageImage& image, const PageLayout& layout)
      : sx_(layout.width > 0 ? static_cast<double>(image.width()) / layout.width : 1.0),
        sy_(layout.height > 0 ? static_cast<double>(image.height()) / layout.height : 1.0),
        ptx_(72.0 / image.xres),
        pty_(72.0 / image.yres),
        height_(image.height()) {}

  // Scales layout pixels to image pixels, then to points, and flips y because PDF counts upwards.
  // On an image 3300 pixels high at 300 dpi, with a layout of the same size, (300, 300) becomes
  // (72, 720); with a layout half that size, (150, 150) lands on the same spot.
  Point toPdf(double x, double y) const { return Point{x * sx_ * ptx_, (height_ - y * sy_) * pty_}; }

  LineFrame lineFrame(const TextLine& line) const {
    LineFrame frame{toPdf(line.x1, line.y1), 1, 0, 1};
    const Point end = toPdf(line.x2, line.y2);
    const double length = std::hypot(end.x - frame.origin.x, end.y - frame.origin.y);
    // A baseline without length has no direction to divide out, so it keeps the horizontal one set
    // above.
    if (length >= 1e-6) {
      frame.dx = (end.x - frame.origin.x) / length;
      frame.dy = (end.y - frame.origin.y) / length;
    }
    // The line height measured across the baseline.
    frame.size = std::max(1.0, std::hypot(-frame.dy * line.height * sy_ * pty_, frame.dx * line.height * sx_ * ptx_));
    return frame;
  }

  // The word box's extent along the baseline: where it starts on the
  // baseline and how long it is. False for a box without extent.
  bool wordSpan(const LineFrame& frame, const WordBox& word, Point* start, double* extent) const {
    // All four corners are projected onto the baseline, as on a slanted or turned line any of them
    // may be the first or last. The start lies on the baseline itself, not on the box's edge.
    double low = 0, high = 0;
    bool first = true;
    for (const int x : {word.left, word.right}) {
      for (const int y : {word.top, word.bottom}) {
        const Point corner = toPdf(x, y);
        const double along = (corner.x - frame.origin.x) * frame.dx + (corner.y - frame.origin.y) * frame.dy;
        low = first ? along : std::min(low, along);
        high = first ? along : std::max(high, along);
        first = false;
      }
    }
    *start = Point{frame.origin.x + low * frame.dx, frame.origin.y + low * frame.dy};
    *extent = high - low;
    return *extent > 0;
  }

 private:
  double sx_, sy_, ptx_, pty_;
  double height_;
};

// The operators of one text object.
class TextObject {
 public:
  // Render mode 0 fills the glyphs, here in black; mode 3 draws nothing but leaves the text to be
  // selected and searched.
  explicit TextObject(bool visible) : out_(visible ? "BT\n0 Tr 0 g\n" : "BT\n3 Tr\n") {}

  // Puts the text position at start, along the frame's baseline, with the
  // horizontal scaling (per cent).
  void place(const LineFrame& frame, const Point& start, double scale) {
    // The matrix turns the text by the baseline's direction and moves it to start; a level line
    // gives 1 0 0 1 x y. Tm replaces the matrix before it, so words are placed independently of
    // each other.
    for (const double v : {frame.dx, frame.dy, -frame.dy, frame.dx, start.x, start.y}) {
      appendNumber(out_, v);
      out_ += ' ';
    }
    out_ += "Tm ";
    appendNumber(out_, std::min(scale, 100000.0));
    out_ += " Tz\n";
  }

  void showCourier(const std::u32string& characters, double size) {
    selectFont("/C0", size);
    std::string bytes;
    for (const char32_t c : characters) bytes += static_cast<char>(winAnsiByte(c));
    out_ += literalBytes(bytes) + " Tj\n";
  }

  // Shows the characters in runs that share an invisible font.
  void showInvisible(const std::u32string& characters, double size, InvisibleFontSet& fonts, PdfObjectWriter& writer,
                     std::set<int>* fontsUsed) {
    std::string run;
    int runFont = -1;
    // A string can use one font only, so a change of font closes the run: fonts 0, 0, 1 give a
    // string of two bytes and then one of a single byte. Tj moves the text position on, so the
    // next run follows without a new matrix. The characters must not be empty, as the last run is
    // written unconditionally.
    for (const char32_t c : characters) {
      const InvisibleFontSet::Code code = fonts.encode(c, writer);
      if (code.font != runFont && !run.empty()) {
        selectFont(InvisibleFontSet::resourceName(runFont), size);
        out_ += hexBytes(run) + " Tj\n";
        run.clear();
      }
      runFont = code.font;
      fontsUsed->insert(code.font);
      run += static_cast<char>(code.byte);
    }
    selectFont(InvisibleFontSet::resourceName(runFont), size);
    out_ += hexBytes(run) + " Tj\n";
  }

  std::string finish() { return out_ + "ET\n"; }

 private:
  void selectFont(const std::string& name, double size) {
    // The font outlasts Tm and Tj within a text object, so it is named again only when it or its
    // size changes.
    if (name == font_ && size == size_) return;
    out_ += name + " ";
    appendNumber(out_, size);
    out_ += " Tf\n";
    font_ = name;
    size_ = size;
  }

  std::string out_;
  std::string font_;
  double size_ = -1;
};

std::string pdfDate() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "D:%Y%m%d%H%M%SZ", &utc);
  return text;
}

}  // namespace

HRESULT PdfDocumentWriter::begin(const std::string& path) {
  pages_.clear();
  HRESULT hr = writer_.open(path);
  if (FAILED(hr)) return hr;
  // Reserved now because each page names its parent, while the page tree can be written only when
  // all pages are known.
  pagesObject_ = writer_.reserveObject();
  return S_OK;
}

HRESULT PdfDocumentWriter::writeImage(const PageImage& image, int object) {
  const CompressedData cid = compressImage(image, options_.mode == PDF_EXPORT_IMAGE_ON_TEXT_COMPACT);
  // No data means that the page is to be stored losslessly or that Leptonica failed; without any
  // cid, Flate is tried before giving up.
  if (cid && cid->datacomp != nullptr) {
    writer_.writeStream(object, imageDictionary(*cid), cid->datacomp, cid->nbytescomp);
    return S_OK;
  }
  const std::string dictionary = cid ? std::string() : flateImageDictionary(image.pix.get());
  if (!dictionary.empty()) {
    // The compressed size is known only after the pixels have been streamed out, so the length
    // gets an object of its own. The stream is closed even when encoding fails, and the error is
    // reported afterwards.
    const int length = writer_.reserveObject();
    writer_.beginStream(object, dictionary, length);
    const bool encoded = encodeFlateImage(
        image.pix.get(), [this](const uint8_t* data, size_t size) { writer_.appendToStream(data, size); });
    writer_.endStream(length);
    if (encoded) return S_OK;
  }
  return failf(FRE_E_WRITE, "Cannot compress the page image of \"%s\" for the PDF file", image.sourcePath.c_str());
}

std::string PdfDocumentWriter::textLayer(const PageImage& image, const PageLayout& layout, std::set<int>* fontsUsed) {
  const bool visible = options_.mode == PDF_EXPORT_TEXT_ONLY;
  // Widths are given in thousandths of the font size. At a glyph width of 0.6, five characters at
  // 12 points take 36 points; a box 54 points long then needs a scale of 150 per cent.
  const double glyphWidth = (visible ? kCourierGlyphWidth : kInvisibleGlyphWidth) / 1000.0;
  const PageGeometry geometry(image, layout);
  TextObject text(visible);
  for (const TextLine& line : layout.lines) {
    const LineFrame frame = geometry.lineFrame(line);
    for (size_t i = 0; i < line.words.size(); ++i) {
      std::u32string shown = toCodePoints(line.words[i].text);
      Point start{};
      double extent = 0;
      // The scale below divides by the number of characters, so an empty word must not get past
      // this line.
      if (shown.empty() || !geometry.wordSpan(frame, line.words[i], &start, &extent)) continue;
      // Stretched so that the word's own characters span its box.
      const double scale = 100.0 * extent / (static_cast<double>(shown.size()) * glyphWidth * frame.size);
      // Added after the scale is computed, so the space runs on beyond the box instead of
      // squeezing the word.
      if (i + 1 < line.words.size()) shown += U' ';  // keeps words apart for readers
      text.place(frame, start, scale);
      if (visible) {
        text.showCourier(shown, frame.size);
      } else {
        text.showInvisible(shown, frame.size, fonts_, writer_, fontsUsed);
      }
    }
  }
  return text.finish();
}

HRESULT PdfDocumentWriter::addPage(const PageImage& image, const PageLayout* layout) {
  if (!image.pix) return fail(E_INVALIDARG, "PDF export: the page has no image");
  const double width = image.width() * 72.0 / image.xres;
  const double height = image.height() * 72.0 / image.yres;
  const bool drawImage = options_.mode != PDF_EXPORT_TEXT_ONLY;
  // Without a layout, a text-only page comes out blank but is still added, which keeps the page
  // count.
  const bool drawText = options_.mode != PDF_EXPORT_IMAGE_ONLY && layout != nullptr;

  std::string content;
  std::string resources;
  if (drawImage) {
    const int imageObject = writer_.reserveObject();
    HRESULT hr = writeImage(image, imageObject);
    if (FAILED(hr)) return hr;
    // An image fills the unit square in PDF, so the matrix enlarges it to the page; q and Q keep
    // that matrix from reaching the text.
    content += "q " + pdfNumber(width) + " 0 0 " + pdfNumber(height) + " 0 0 cm /Im0 Do Q\n";
    resources += "/XObject << /Im0 " + std::to_string(imageObject) + " 0 R >> ";
  }
  if (drawText) {
    std::set<int> fontsUsed;
    content += textLayer(image, *layout, &fontsUsed);
    std::string fonts;
    for (const int font : fontsUsed) {
      fonts += InvisibleFontSet::resourceName(font) + " " + std::to_string(fonts_.objectNumber(font)) + " 0 R ";
    }
    if (options_.mode == PDF_EXPORT_TEXT_ONLY) {
      // One Courier object serves all pages; the number is reserved at the first page that needs
      // it.
      if (courierObject_ == 0) courierObject_ = writer_.reserveObject();
      fonts += "/C0 " + std::to_string(courierObject_) + " 0 R ";
    }
    resources += "/Font << " + fonts + ">> ";
  }

  size_t packedSize = 0;
  l_uint8* packed = zlibCompress(reinterpret_cast<const l_uint8*>(content.data()), content.size(), &packedSize);
  const int contentObject = writer_.reserveObject();
  // Compression only saves space: if it fails, the content is stored as it is, without a filter.
  if (packed != nullptr) {
    writer_.writeStream(contentObject, "/Filter /FlateDecode", packed, packedSize);
    lept_free(packed);
  } else {
    writer_.writeStream(contentObject, "", content.data(), content.size());
  }
  const int pageObject = writer_.reserveObject();
  writer_.writeObject(pageObject, "<< /Type /Page /Parent " + std::to_string(pagesObject_) + " 0 R /MediaBox [0 0 " +
                                      pdfNumber(width) + " " + pdfNumber(height) + "] /Resources << " + resources +
                                      ">> /Contents " + std::to_string(contentObject) + " 0 R >>");
  // Only a page that got this far enters the page tree, so one whose image failed is not listed.
  pages_.push_back(pageObject);
  return S_OK;
}

HRESULT PdfDocumentWriter::finish() {
  if (pages_.empty()) return fail(FRE_E_NOTHING_TO_EXPORT, "PDF export: there is no page to write");
  // Written after the last page, because text on any page may have called for further invisible
  // characters.
  fonts_.writeAll(writer_);
  if (courierObject_ != 0) {
    writer_.writeObject(courierObject_,
                        "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>");
  }
  std::string kids;
  // The order of the addPage calls becomes the order of the pages.
  for (const int page : pages_) kids += std::to_string(page) + " 0 R ";
  writer_.writeObject(pagesObject_,
                      "<< /Type /Pages /Kids [ " + kids + "] /Count " + std::to_string(pages_.size()) + " >>");
  const int catalog = writer_.reserveObject();
  writer_.writeObject(catalog, "<< /Type /Catalog /Pages " + std::to_string(pagesObject_) + " 0 R >>");
  const int info = writer_.reserveObject();
  std::string infoBody = "<< ";
  // An empty producer leaves the entry out altogether.
  if (!options_.producer.empty()) infoBody += "/Producer " + pdfTextString(options_.producer) + " ";
  infoBody += "/CreationDate (" + pdfDate() + ") >>";
  writer_.writeObject(info, infoBody);
  return writer_.finish(catalog, info);
}

}  // namespace fre
