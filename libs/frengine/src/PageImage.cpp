/*
 * Reads one page of an image file into memory and writes a page back out as a TIFF file. A read
 * goes from cheap checks to costly ones: file access and format, page count, the size the header
 * claims, the decode budget, and only then the pixels, which are measured again, normalised and
 * given a resolution. FileSummary carries the format, and the content of a very short file, from
 * the first checks to the decoder. The first failing step ends the call, so the caller's page is
 * filled only when all have passed. Leptonica's process-wide message level is guarded by a count
 * shared between threads.
 */
#include "PageImage.h"

#include <fcntl.h>
#include <leptonica/allheaders.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "DecodeBudget.h"
#include "ErrorInfo.h"
#include "FileIo.h"
#include "ImageHeaders.h"
#include "RgbTiffReader.h"

namespace fre {
namespace {

// Bounds on what a file may claim before any pixel is decoded. An A4 page
// scanned at 1200 dpi has 139 million pixels.
constexpr int kMaxSide = 100000;
// A double, like the product compared with it: two sides of kMaxSide make 10^10 pixels, more than
// a 32-bit int holds.
constexpr double kMaxPixels = 150e6;
constexpr int kMaxResolution = 10000;

// Leptonica tells a file's format from its first 12 bytes and refuses a
// shorter file, yet a PNM file of one pixel takes 8 ("P4\n1 1\n" and a
// byte). A file that short is read from memory.
constexpr size_t kFormatProbeBytes = 12;

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

// Zero, negative and absurdly high values all count as no resolution given.
bool validResolution(int dpi) { return dpi > 0 && dpi <= kMaxResolution; }

HRESULT checkReadableFile(const std::string& path, uint64_t* bytes) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    // errno is copied at once, since later library calls may overwrite it.
    const int error = errno;
    return failf(error == ENOENT || error == ENOTDIR ? FRE_E_FILE_NOT_FOUND : E_ACCESSDENIED,
                 "Cannot open the image file \"%s\": %s", path.c_str(), std::strerror(error));
  }
  // Checked before anything opens the file: opening a named pipe for reading would block until a
  // writer came.
  if (!S_ISREG(info.st_mode)) {
    return failf(FRE_E_BAD_IMAGE, "\"%s\" is not an image file (not a regular file)", path.c_str());
  }
  if (::access(path.c_str(), R_OK) != 0) {
    const int error = errno;
    return failf(E_ACCESSDENIED, "Cannot read the image file \"%s\": %s", path.c_str(), std::strerror(error));
  }
  *bytes = static_cast<uint64_t>(info.st_size);
  return S_OK;
}

// The format of a file too short for Leptonica to tell it; only PNM files
// can be that short.
HRESULT findShortFileFormat(const std::string& path, FileSummary* summary) {
  HRESULT hr = readSmallFile(path, kFormatProbeBytes - 1, "image file", &summary->shortContent);
  if (FAILED(hr)) return hr;
  // findFileFormatBuffer takes no length and looks at the first 12 bytes, so the content is padded
  // with zeros: 8 bytes of file are followed by 4 of padding.
  l_uint8 probe[kFormatProbeBytes] = {};
  std::copy(summary->shortContent.begin(), summary->shortContent.end(), probe);
  l_int32 format = IFF_UNKNOWN;
  QuietLeptonica quiet;
  // An empty file must fail here, because later steps take an empty shortContent to mean a file of
  // ordinary length. Other formats must fail too, since those steps hand short content to the PNM
  // readers alone.
  if (summary->shortContent.empty() || findFileFormatBuffer(probe, &format) != 0 || format != IFF_PNM) {
    return failf(FRE_E_BAD_IMAGE, "\"%s\" is not an image file of a known format", path.c_str());
  }
  summary->fileFormat = format;
  return S_OK;
}

const l_uint8* bytesOf(const std::string& content) { return reinterpret_cast<const l_uint8*>(content.data()); }

HRESULT countTiffPages(const std::string& path, int* pages) {
  std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return failf(FRE_E_BAD_IMAGE, "Cannot open the image file \"%s\"", path.c_str());
  l_int32 count = 0;
  QuietLeptonica quiet;
  if (tiffGetCount(file.get(), &count) != 0 || count <= 0) {
    return failf(FRE_E_BAD_IMAGE, "The TIFF file \"%s\" cannot be read", path.c_str());
  }
  *pages = count;
  return S_OK;
}

// What the page claims, from the file's header alone.
HRESULT readHeader(const std::string& path, const FileSummary& summary, int pageIndex, ClaimedSize* size) {
  const int format = summary.fileFormat;
  bool read = false;
  // Leptonica's pixReadHeader decodes a whole GIF or BMP file to learn its size, which would come
  // before the bounds are checked, so these two have readers of their own.
  if (format == IFF_GIF || format == IFF_BMP) {
    read = format == IFF_GIF ? readGifSize(path, size) : readBmpSize(path, size);
    size->format = format;
  } else {
    // fmt starts as the file's format because the PNM reader for memory does not report one.
    l_int32 w = 0, h = 0, bps = 0, spp = 0, res = 0, cmap = 0, fmt = format, depth = 0, type = 0;
    QuietLeptonica quiet;
    if (!summary.shortContent.empty()) {
      read = readHeaderMemPnm(bytesOf(summary.shortContent), summary.shortContent.size(), &w, &h, &depth, &type, &bps,
                              &spp) == 0;
    } else if (L_FORMAT_IS_TIFF(format)) {  // fmt: the page's compression
      read = readHeaderTiff(path.c_str(), pageIndex, &w, &h, &bps, &spp, &res, &cmap, &fmt) == 0;
    } else {
      read = pixReadHeader(path.c_str(), &fmt, &w, &h, &bps, &spp, &cmap) == 0;
    }
    *size = ClaimedSize{w, h, static_cast<uint64_t>(std::max(w, 0)) * static_cast<uint64_t>(std::max(h, 0))};
    // Set after the assignment above, which replaces the whole struct. Three samples of 8 bits
    // give 24.
    size->bitsPerPixel = bps * spp;
    size->format = fmt;
  }
  // size may already be written to when this fails, so it counts only after success.
  if (!read) return failf(FRE_E_BAD_IMAGE, "The image file \"%s\" cannot be read", path.c_str());
  if (format == IFF_JFIF_JPEG) {
    const JpegCoding coding = readJpegCoding(path, kMaxJpegScans);
    size->scans = coding.scans;
    size->arithmeticCoded = coding.arithmetic;
  }
  return S_OK;
}

// The page's pixels as the file holds them; null when they cannot be read.
PixPtr decode(const std::string& path, const FileSummary& summary, int pageIndex) {
  PixPtr pix;
  // A null result here is no failure yet: the page then goes to Leptonica's own TIFF reader.
  if (L_FORMAT_IS_TIFF(summary.fileFormat)) pix = readPlainRgbTiffPage(path, pageIndex);
  if (pix) return pix;
  QuietLeptonica quiet;
  if (!summary.shortContent.empty()) {
    pix.reset(pixReadMemPnm(bytesOf(summary.shortContent), summary.shortContent.size()));
  } else {
    pix.reset(L_FORMAT_IS_TIFF(summary.fileFormat) ? pixReadTiff(path.c_str(), pageIndex) : pixRead(path.c_str()));
  }
  return pix;
}

// allPixels is the total the header claims; the default 0 leaves that test out, as for an image
// already decoded.
HRESULT checkSize(const std::string& path, int width, int height, uint64_t allPixels = 0) {
  if (width <= 0 || height <= 0) {
    return failf(FRE_E_BAD_IMAGE, "The image in \"%s\" has no pixels (%d x %d)", path.c_str(), width, height);
  }
  // Both limits are needed: 100000 x 1600 has permitted sides but 160 million pixels, while 12000
  // x 12000 passes with 144 million.
  if (width > kMaxSide || height > kMaxSide || static_cast<double>(width) * height > kMaxPixels ||
      static_cast<double>(allPixels) > kMaxPixels) {
    return failf(FRE_E_IMAGE_TOO_LARGE, "The image in \"%s\" is too large (%d x %d pixels)", path.c_str(), width,
                 height);
  }
  return S_OK;
}

// Brings the decoded image to 1, 8 or 32 bits per pixel without colour map or
// alpha. Returns null when Leptonica cannot.
PixPtr normalise(PixPtr pix, bool* changed) {
  *changed = false;
  // The colour map goes first: its pixels are indices, which the depth conversions below would
  // take for tones. What comes out may still need one of those conversions.
  if (pixGetColormap(pix.get()) != nullptr) {
    pix.reset(pixRemoveColormap(pix.get(), REMOVE_CMAP_BASED_ON_SRC));
    *changed = true;
    if (!pix) return pix;
  }
  const int depth = pixGetDepth(pix.get());
  // The tones are spread over the full range: 2 of 0 to 3 becomes 170 of 0 to 255.
  if (depth == 2 || depth == 4) {
    pix.reset(pixConvertTo8(pix.get(), 0));
    *changed = true;
  } else if (depth == 16) {
    // Keeps the upper byte of each sample: 0x1234 becomes 0x12.
    pix.reset(pixConvert16To8(pix.get(), L_MS_BYTE));
    *changed = true;
  } else if (depth == 32 && pixGetSpp(pix.get()) == 4) {
    pix.reset(pixAlphaBlendUniform(pix.get(), 0xffffff00));  // on white paper
    *changed = true;
  }
  // Marks the fourth byte of each pixel as unused, so that it is not taken for alpha. The colours
  // stay as they are, so this does not count as a change. A failed conversion leaves pix null
  // here.
  if (pix && pixGetDepth(pix.get()) == 32) pixSetSpp(pix.get(), 3);
  return pix;
}

}  // namespace

// pixDestroy drops one reference and frees the pixels with the last; the pointer it clears is only
// this local copy.
void PixDeleter::operator()(Pix* pix) const { pixDestroy(&pix); }

void BoxaDeleter::operator()(Boxa* boxa) const { boxaDestroy(&boxa); }

int PageImage::width() const { return pix ? pixGetWidth(pix.get()) : 0; }
int PageImage::height() const { return pix ? pixGetHeight(pix.get()) : 0; }

namespace {

struct QuietScopes {
  std::mutex mutex;
  int open = 0;            // scopes alive in the process
  int savedSeverity = 0;   // the level before the first of them
};

// Made on first use, which C++ guards against threads racing, so a scope may open even while other
// statics are being set up.
QuietScopes& quietScopes() {
  static QuietScopes scopes;
  return scopes;
}

}  // namespace

QuietLeptonica::QuietLeptonica() {
  QuietScopes& scopes = quietScopes();
  std::lock_guard<std::mutex> lock(scopes.mutex);
  // Only the step from 0 to 1 saves the level. If A opens, B opens, A ends and B ends, the count
  // runs 1, 2, 1, 0 and the level returns at B's end; had B saved too, it would have put back
  // silence. The lock covers the count and the level together but is released before the Leptonica
  // call, so scopes may nest in one thread.
  if (scopes.open++ == 0) scopes.savedSeverity = setMsgSeverity(L_SEVERITY_NONE);
}

QuietLeptonica::~QuietLeptonica() {
  QuietScopes& scopes = quietScopes();
  std::lock_guard<std::mutex> lock(scopes.mutex);
  if (--scopes.open == 0) setMsgSeverity(scopes.savedSeverity);
}

HRESULT inspectImageFile(const std::string& path, FileSummary* summary) {
  *summary = FileSummary{};
  HRESULT hr = checkReadableFile(path, &summary->fileBytes);
  if (FAILED(hr)) return hr;
  if (summary->fileBytes < kFormatProbeBytes) {
    hr = findShortFileFormat(path, summary);
    if (FAILED(hr)) return hr;
  } else {
    QuietLeptonica quiet;
    l_int32 format = IFF_UNKNOWN;
    if (findFileFormat(path.c_str(), &format) != 0 || format == IFF_UNKNOWN) {
      return failf(FRE_E_BAD_IMAGE, "\"%s\" is not an image file of a known format", path.c_str());
    }
    summary->fileFormat = format;
  }
  const int format = summary->fileFormat;
  if (format == IFF_PS || format == IFF_LPDF || format == IFF_SPIX) {
    return failf(FRE_E_BAD_IMAGE, "\"%s\" is not a page image (PostScript, PDF or internal format)", path.c_str());
  }
  // Files other than TIFF count as one page, even a GIF of several frames.
  summary->pageCount = 1;
  if (L_FORMAT_IS_TIFF(format)) {
    hr = countTiffPages(path, &summary->pageCount);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT readPageImage(const std::string& path, int pageIndex, int fallbackXres, int fallbackYres, PageImage* page) {
  FileSummary summary;
  HRESULT hr = inspectImageFile(path, &summary);
  if (FAILED(hr)) return hr;
  // Pages count from 0 here but from 1 in the message: index 3 in a file of three gives "has no
  // page 4 (it has 3)".
  if (pageIndex < 0 || pageIndex >= summary.pageCount) {
    return failf(E_INVALIDARG, "\"%s\" has no page %d (it has %d)", path.c_str(), pageIndex + 1, summary.pageCount);
  }
  ClaimedSize claimed;
  hr = readHeader(path, summary, pageIndex, &claimed);
  if (FAILED(hr)) return hr;
  hr = checkSize(path, claimed.width, claimed.height, claimed.totalPixels);
  if (FAILED(hr)) return hr;
  hr = checkDecodeBudget(path, claimed, summary.fileBytes);
  if (FAILED(hr)) return hr;

  PixPtr pix = decode(path, summary, pageIndex);
  if (!pix) return failf(FRE_E_BAD_IMAGE, "The image in \"%s\" cannot be decoded", path.c_str());
  // The header was only a claim, so the size that the decoder really produced is held to the same
  // limits.
  hr = checkSize(path, pixGetWidth(pix.get()), pixGetHeight(pix.get()));
  if (FAILED(hr)) return hr;

  // Taken before normalising, which may replace the image, so the result does not hang on each
  // conversion carrying the resolution over.
  int xres = pixGetXRes(pix.get());
  int yres = pixGetYRes(pix.get());
  bool changed = false;
  {
    QuietLeptonica quiet;
    pix = normalise(std::move(pix), &changed);
  }
  if (!pix) return failf(FRE_E_BAD_IMAGE, "The image in \"%s\" has a pixel format that cannot be used", path.c_str());

  // One usable value serves both directions: 0 x 200 becomes 200 x 200. After these two lines xres
  // is 0 only if neither was usable, and then the fallbacks apply; with both fallbacks 0 the page
  // gets 300 x 300.
  if (!validResolution(xres)) xres = validResolution(yres) ? yres : 0;
  if (!validResolution(yres)) yres = xres;
  if (xres == 0) {
    xres = validResolution(fallbackXres) ? fallbackXres : kDefaultResolution;
    yres = validResolution(fallbackYres) ? fallbackYres : xres;
  }
  pixSetResolution(pix.get(), xres, yres);

  page->pix = std::move(pix);
  page->xres = xres;
  page->yres = yres;
  // Colour takes 32 bits per pixel in memory but holds three samples of 8 bits.
  page->bitsPerPixel = pixGetDepth(page->pix.get()) == 32 ? 24 : pixGetDepth(page->pix.get());
  page->sourcePath = path;
  page->pageIndex = pageIndex;
  page->fileFormat = summary.fileFormat;
  page->unchanged = !changed;
  return S_OK;
}

HRESULT writePreparedPage(const PageImage& page, const std::string& folder, std::string* writtenPath) {
  if (!page.pix) return fail(E_INVALIDARG, "No page image to write");
  std::string pattern = folder + "/page-XXXXXX.tif";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // Fills in the X's in place, hence the writable, null-terminated copy; 4 is the length of
  // ".tif". The file is created under a name not yet in use and comes back open.
  const int fd = ::mkstemps(name.data(), 4);
  if (fd < 0) {
    const int error = errno;
    return failf(FRE_E_WRITE, "Cannot make a file in the folder \"%s\": %s", folder.c_str(), std::strerror(error));
  }
  const std::string path(name.data());

  l_uint8* data = nullptr;
  size_t size = 0;
  // G4 codes 1-bit images only; LZW keeps gray and colour without loss. The choice relies on
  // bitsPerPixel agreeing with pix.
  const int compression = page.bitsPerPixel == 1 ? IFF_TIFF_G4 : IFF_TIFF_LZW;
  int encoded;
  {
    QuietLeptonica quiet;
    encoded = pixWriteMemTiff(&data, &size, page.pix.get(), compression);
  }
  HRESULT hr = encoded == 0 ? writeAllBytes(fd, data, size, path)
                            : failf(FRE_E_WRITE, "Cannot encode the page image for \"%s\"", path.c_str());
  lept_free(data);
  // close may be the first to report a failed write. It runs in any case, but its error counts
  // only if nothing failed before, so the first description stands.
  if (::close(fd) != 0 && SUCCEEDED(hr)) {
    const int error = errno;
    hr = failf(FRE_E_WRITE, "Cannot write \"%s\": %s", path.c_str(), std::strerror(error));
  }
  // No partial file is left behind, and writtenPath is set only on success; from then on removing
  // the file is up to the caller.
  if (FAILED(hr)) {
    ::unlink(path.c_str());
    return hr;
  }
  *writtenPath = path;
  return S_OK;
}

}  // namespace fre
