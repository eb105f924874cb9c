/*
 * Gives each distinct character of a document a one-byte code in a Type 3 font that paints
 * nothing, and later writes those fonts with the maps that turn the codes back into text. encode
 * fills the fonts as text comes in and only reserves their object numbers, so writeAll belongs
 * after the last encode and before the writer's finish, which refuses a reserved object left
 * unwritten. winAnsiByte is separate and keeps no state.
 */
#include "PdfFonts.h"

#include <algorithm>
#include <cstdio>

#include "PdfObjectWriter.h"

namespace fre {
namespace {

constexpr size_t kCodesPerFont = 255;  // codes 1 to 255

std::string toUnicodeMap(const std::vector<char32_t>& characters) {
  std::string map =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n";
  // A full font of 255 characters comes out as blocks of 100, 100 and 55.
  for (size_t start = 0; start < characters.size(); start += 100) {  // at most 100 entries a block
    const size_t end = std::min(characters.size(), start + 100);
    map += std::to_string(end - start) + " beginbfchar\n";
    for (size_t i = start; i < end; ++i) {
      map += '<';
      // The code is index + 1, the same numbering that encode hands out; the two must change
      // together.
      appendHex(map, static_cast<unsigned>(i + 1), 2);
      map += "> <";
      appendUtf16Hex(map, characters[i]);
      map += ">\n";
    }
    map += "endbfchar\n";
  }
  map += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  return map;
}

}  // namespace

InvisibleFontSet::Code InvisibleFontSet::encode(char32_t character, PdfObjectWriter& writer) {
  const auto found = codes_.find(character);
  if (found != codes_.end()) return found->second;
  if (fonts_.empty() || fonts_.back().characters.size() >= kCodesPerFont) {
    Font font;
    // Only the number is taken here, so pages can refer to the font while it is still gaining
    // characters.
    font.object = writer.reserveObject();
    fonts_.push_back(std::move(font));
  }
  Font& font = fonts_.back();
  font.characters.push_back(character);
  // The size is read after the push, so codes start at 1 and stay within a byte: the 255th
  // distinct character gets font 0, code 255, and the 256th gets font 1, code 1.
  const Code code{static_cast<int>(fonts_.size() - 1), static_cast<unsigned char>(font.characters.size())};
  codes_.emplace(character, code);
  return code;
}

std::string InvisibleFontSet::resourceName(int font) { return "/T" + std::to_string(font); }

void InvisibleFontSet::writeAll(PdfObjectWriter& writer) const {
  if (fonts_.empty()) return;
  // One glyph for every code: it only advances.
  const int glyph = writer.reserveObject();
  const std::string glyphProgram = pdfNumber(kInvisibleGlyphWidth) + " 0 d0\n";
  writer.writeStream(glyph, "", glyphProgram.data(), glyphProgram.size());

  for (const Font& font : fonts_) {
    const int toUnicode = writer.reserveObject();
    const std::string map = toUnicodeMap(font.characters);
    writer.writeStream(toUnicode, "", map.data(), map.size());

    const size_t count = font.characters.size();
    // Differences names glyphs for consecutive codes from 1, so repeating /g sends each code in
    // use to the one shared glyph.
    std::string differences = "[1";
    std::string widths = "[";
    for (size_t i = 0; i < count; ++i) {
      differences += " /g";
      widths += (i > 0 ? " " : "") + pdfNumber(kInvisibleGlyphWidth);
    }
    differences += "]";
    widths += "]";
    // The FontMatrix scales glyph units by 0.001, so the width of 500 advances half the font size.
    writer.writeObject(
        font.object, "<< /Type /Font /Subtype /Type3 /FontBBox [0 -200 " + pdfNumber(kInvisibleGlyphWidth) +
                         " 800] /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << /g " + std::to_string(glyph) +
                         " 0 R >> /Encoding << /Type /Encoding /Differences " + differences +
                         " >> /FirstChar 1 /LastChar " + std::to_string(count) + " /Widths " + widths + " /ToUnicode " +
                         std::to_string(toUnicode) + " 0 R /Resources << >> >>");
  }
}

unsigned char winAnsiByte(char32_t c) {
  // In these two ranges the byte equals the code point, as é is 0xE9 in both. U+0080 to U+009F
  // fall through to '?', because WinAnsi uses those bytes for other characters, such as 0x80 for
  // U+20AC.
  if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) return static_cast<unsigned char>(c);
  struct Mapping {
    char32_t character;
    unsigned char byte;
  };
  // The code points that WinAnsi places at 0x80 to 0x9F.
  static const Mapping extra[] = {
      {0x20AC, 0x80}, {0x201A, 0x82}, {0x0192, 0x83}, {0x201E, 0x84}, {0x2026, 0x85}, {0x2020, 0x86}, {0x2021, 0x87},
      {0x02C6, 0x88}, {0x2030, 0x89}, {0x0160, 0x8A}, {0x2039, 0x8B}, {0x0152, 0x8C}, {0x017D, 0x8E}, {0x2018, 0x91},
      {0x2019, 0x92}, {0x201C, 0x93}, {0x201D, 0x94}, {0x2022, 0x95}, {0x2013, 0x96}, {0x2014, 0x97}, {0x02DC, 0x98},
      {0x2122, 0x99}, {0x0161, 0x9A}, {0x203A, 0x9B}, {0x0153, 0x9C}, {0x017E, 0x9E}, {0x0178, 0x9F}};
  for (const Mapping& m : extra) {
    if (m.character == c) return m.byte;
  }
  return '?';
}

}  // namespace fre
