// Fonts of the PDF text layer.
//
// The invisible layer uses Type 3 fonts whose glyphs draw nothing: every
// character of the document gets a one-byte code in one of them, and each
// font's ToUnicode map gives the text back to readers. The visible text of
// the text-only mode uses the standard Courier font (no embedding needed).
#ifndef FRENGINE_PDFFONTS_H
#define FRENGINE_PDFFONTS_H

#include <string>
#include <unordered_map>
#include <vector>

namespace fre {

class PdfObjectWriter;

// Glyph geometry shared by the invisible fonts, in 1/1000 of the font size.
constexpr double kInvisibleGlyphWidth = 500;
// Courier's glyphs are all 600 units wide.
constexpr double kCourierGlyphWidth = 600;

class InvisibleFontSet {
 public:
  struct Code {
    int font;            // index into the set
    unsigned char byte;  // code within that font
  };

  // The code of a character, adding a font when the current ones are full.
  Code encode(char32_t character, PdfObjectWriter& writer);
  int objectNumber(int font) const { return fonts_[static_cast<size_t>(font)].object; }
  static std::string resourceName(int font);  // "/T<n>"
  // Writes every font of the document and its glyph and ToUnicode objects.
  void writeAll(PdfObjectWriter& writer) const;

 private:
  struct Font {
    int object = 0;
    std::vector<char32_t> characters;  // code 1 + index
  };
  std::vector<Font> fonts_;
  std::unordered_map<char32_t, Code> codes_;
};

// The WinAnsi byte for a character, '?' for one that the encoding lacks.
unsigned char winAnsiByte(char32_t character);

}  // namespace fre

#endif  // FRENGINE_PDFFONTS_H
