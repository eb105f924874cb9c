/*
 * Writes a PDF front to back through a buffered stream, counting bytes itself so that the
 * cross-reference table can be built without seeking. The calls run open, then reserveObject and
 * the object writers in whatever order suits the caller, then finish. Numbers are handed out apart
 * from writing, which lets objects refer to ones that come later. Write errors are not reported as
 * they happen but gathered in finish, and a file that fails there is discarded.
 */
#include "PdfObjectWriter.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

#include "ErrorInfo.h"
#include "WideString.h"

namespace fre {

// Goes from the highest digit down: 0x1F with two digits gives 1 at shift 4, then F at shift 0.
// Higher digits are dropped.
void appendHex(std::string& out, unsigned value, int digits) {
  static const char hex[] = "0123456789ABCDEF";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += hex[(value >> shift) & 0xF];
}

void appendUtf16Hex(std::string& out, char32_t character) {
  if (character >= 0x10000) {
    // U+1F600 leaves 0xF600, whose top bits 0x3D give D83D and low ten bits 0x200 give DE00.
    character -= 0x10000;
    appendHex(out, 0xD800 + (character >> 10), 4);
    appendHex(out, 0xDC00 + (character & 0x3FF), 4);
  } else {
    appendHex(out, character, 4);
  }
}

void appendNumber(std::string& out, double value) {
  // PDF has no notation for infinity or NaN.
  if (!std::isfinite(value)) value = 0;
  if (std::fabs(value) < 0.00005) value = 0;  // no "-0"
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 4);
  char* end = result.ptr;
  // 12.5 arrives as "12.5000" and ends as "12.5"; 100 arrives as "100.0000", and the trimming
  // stops at the point, so its own zeros stay.
  if (std::memchr(text, '.', static_cast<size_t>(end - text)) != nullptr) {
    while (end[-1] == '0') --end;
    if (end[-1] == '.') --end;
  }
  out.append(text, end);
}

std::string pdfNumber(double value) {
  std::string out;
  appendNumber(out, value);
  return out;
}

std::string pdfTextString(const std::string& utf8) {
  bool plain = true;
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7E) plain = false;
  }
  if (plain) {
    std::string out = "(";
    for (const char c : utf8) {
      // Unescaped, these would end or nest the literal, or start an escape.
      if (c == '(' || c == ')' || c == '\\') out += '\\';
      out += c;
    }
    return out + ")";
  }
  // FEFF is the byte order mark that tells readers the string is UTF-16, so "é" becomes
  // <FEFF00E9>.
  std::string out = "<FEFF";
  for (const char32_t c : toCodePoints(utf8)) appendUtf16Hex(out, c);
  return out + ">";
}

PdfObjectWriter::~PdfObjectWriter() { discard(); }

void PdfObjectWriter::discard() {
  // fclose also closes the descriptor under the stream; the null keeps a second call, as from the
  // destructor, from closing it again.
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  target_.discard();
}

HRESULT PdfObjectWriter::open(const std::string& path) {
  discard();
  // Under the user's umask, like any document the user saves.
  HRESULT hr = target_.create(path, 0666, "PDF file");
  if (FAILED(hr)) return hr;
  // From here the descriptor is this class's to close: directly if fdopen fails, otherwise through
  // fclose.
  const int fd = target_.takeDescriptor();
  file_ = ::fdopen(fd, "wb");
  if (file_ == nullptr) {
    ::close(fd);
    discard();
    return failf(FRE_E_WRITE, "Cannot create the PDF file \"%s\"", path.c_str());
  }
  // The buffer has to be set before the first output on the stream.
  std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
  offset_ = 0;
  // Slot 0 is the table's free entry, so the first reserved object is number 1.
  offsets_.assign(1, 0);
  // The bytes above 0x7F mark the file as binary. The header also moves offset_ past 0, which is
  // what lets 0 mean "not written" in offsets_.
  write("%PDF-1.5\n%\xE2\xE3\xCF\xD3\n");
  return S_OK;
}

int PdfObjectWriter::reserveObject() {
  offsets_.push_back(0);
  return static_cast<int>(offsets_.size() - 1);
}

void PdfObjectWriter::write(const void* data, size_t size) {
  if (file_ == nullptr || size == 0) return;
  // A failed write leaves the stream's error flag set, and finish tests it.
  std::fwrite(data, 1, size, file_);
  offset_ += size;
}

void PdfObjectWriter::beginObject(int number) {
  // Taken before the "n 0 obj" line, since the table must point at that line.
  offsets_[static_cast<size_t>(number)] = offset_;
  write(std::to_string(number) + " 0 obj\n");
}

void PdfObjectWriter::writeObject(int number, const std::string& body) {
  beginObject(number);
  write(body);
  write("\nendobj\n");
}

void PdfObjectWriter::writeStream(int number, const std::string& dictionary, const void* data, size_t size) {
  beginObject(number);
  write("<< " + dictionary + " /Length " + std::to_string(size) + " >>\nstream\n");
  write(data, size);
  write("\nendstream\nendobj\n");
}

void PdfObjectWriter::beginStream(int number, const std::string& dictionary, int lengthObject) {
  beginObject(number);
  write("<< " + dictionary + " /Length " + std::to_string(lengthObject) + " 0 R >>\nstream\n");
  // There is one start position, so streams cannot overlap, and another object written before
  // endStream would land inside this one's data.
  streamStart_ = offset_;
}

void PdfObjectWriter::endStream(int lengthObject) {
  // Measured before the closing newline, which is not part of the data. The length object follows
  // only once the stream object is closed, as objects cannot nest.
  const uint64_t length = offset_ - streamStart_;
  write("\nendstream\nendobj\n");
  writeObject(lengthObject, std::to_string(length));
}

HRESULT PdfObjectWriter::finish(int catalog, int info) {
  if (file_ == nullptr) return fail(E_FAIL, "The PDF file is not open");
  for (size_t number = 1; number < offsets_.size(); ++number) {
    if (offsets_[number] == 0) {
      discard();
      return failf(E_FAIL, "Internal error: PDF object %zu was never written", number);
    }
  }
  const uint64_t xref = offset_;
  // The count includes entry 0: three objects give "0 4".
  std::string table = "xref\n0 " + std::to_string(offsets_.size()) + "\n0000000000 65535 f \n";
  char entry[32];
  for (size_t number = 1; number < offsets_.size(); ++number) {
    // Each entry must take exactly 20 bytes, hence the blank before the newline; readers find an
    // entry by multiplying its number.
    std::snprintf(entry, sizeof entry, "%010llu 00000 n \n", static_cast<unsigned long long>(offsets_[number]));
    table += entry;
  }
  const std::string id = randomHex(16);
  table += "trailer\n<< /Size " + std::to_string(offsets_.size()) + " /Root " + std::to_string(catalog) +
           " 0 R /Info " + std::to_string(info) + " 0 R /ID [<" + id + "> <" + id + ">] >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
  write(table);

  // The buffer must reach the system before fsync can put it on disk, and all of it comes before
  // commit, so an incomplete file does not replace the target.
  const bool written = std::fflush(file_) == 0 && !std::ferror(file_) && ::fsync(::fileno(file_)) == 0;
  // Kept now because fclose may change errno.
  const int error = errno;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!written || !closed) {
    discard();
    return failf(FRE_E_WRITE, "Cannot write the PDF file \"%s\": %s", target_.path().c_str(), std::strerror(error));
  }
  return target_.commit();
}

}  // namespace fre
