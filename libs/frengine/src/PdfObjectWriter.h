// Writes the objects of a PDF file, keeping the cross-reference offsets, to
// a new file beside the target that replaces the target only when complete.
#ifndef FRENGINE_PDFOBJECTWRITER_H
#define FRENGINE_PDFOBJECTWRITER_H

#include <cstdio>
#include <string>
#include <vector>

#include "FREngine.h"
#include "FileIo.h"

namespace fre {

// Appends a number in the form PDF wants ("12", "0.5", "-3.25"), whatever
// the process locale.
void appendNumber(std::string& out, double value);
std::string pdfNumber(double value);
// A PDF text string: literal for printable ASCII, else UTF-16 with a mark.
std::string pdfTextString(const std::string& utf8);
// Appends the low `digits` hexadecimal digits of value, upper case.
void appendHex(std::string& out, unsigned value, int digits);
// Appends a character as hexadecimal UTF-16 (a surrogate pair above U+FFFF).
void appendUtf16Hex(std::string& out, char32_t character);

class PdfObjectWriter {
 public:
  PdfObjectWriter() = default;
  ~PdfObjectWriter();  // removes an unfinished file
  PdfObjectWriter(const PdfObjectWriter&) = delete;
  PdfObjectWriter& operator=(const PdfObjectWriter&) = delete;

  HRESULT open(const std::string& path);
  int reserveObject();
  // Writes "n 0 obj <body> endobj".
  void writeObject(int number, const std::string& body);
  // Writes a stream object; dictionary is the entries without /Length.
  void writeStream(int number, const std::string& dictionary, const void* data, size_t size);
  // A stream written piece by piece, of a length known only at its end: the
  // length goes into an object of its own (reserved by the caller), which
  // endStream writes.
  void beginStream(int number, const std::string& dictionary, int lengthObject);
  void appendToStream(const void* data, size_t size) { write(data, size); }
  void endStream(int lengthObject);
  // Writes the cross-reference table and trailer and moves the file into
  // place. Every reserved object must have been written.
  HRESULT finish(int catalog, int info);

 private:
  void write(const void* data, size_t size);
  void write(const std::string& text) { write(text.data(), text.size()); }
  void beginObject(int number);
  void discard();

  AtomicFile target_;
  std::FILE* file_ = nullptr;  // over the new file's descriptor
  uint64_t offset_ = 0;
  uint64_t streamStart_ = 0;          // of the stream being written
  std::vector<uint64_t> offsets_{0};  // by object number; 0 = not written
};

}  // namespace fre

#endif  // FRENGINE_PDFOBJECTWRITER_H
