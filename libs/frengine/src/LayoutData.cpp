/*
 * Holds the queries on a page's lines and words, and the text format they are stored in.
 * serialiseLayout writes a magic line, a page line, then each text line followed by its words, and
 * an end mark. parseLayout reads the same order back through FieldReader and checks every number
 * against the page size or a fixed bound. Word texts are escaped on the way out and unescaped on
 * the way in, so that one entry stays on one line.
 */
#include "LayoutData.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>

#include "ErrorInfo.h"

namespace fre {
namespace {

constexpr const char* kMagic = "PAGEMOOR-LAYOUT 1";
// Bounds on what a layout file may hold.
constexpr size_t kMaxLines = 200000;
// Counted over the whole file, not for each line.
constexpr size_t kMaxWords = 2000000;
// A byte's longest escape is "\xNN".
constexpr size_t kMaxEscapedWordBytes = 4 * kMaxWordBytes;
// Also keeps the range checks in parseLayout clear of overflow: twice the largest side is 200000.
constexpr int kMaxSide = 100000;
constexpr int kMaxResolution = 10000;

// A raw line feed would end the entry early, and a single backslash would read as the start of an
// escape, so both are written as two characters.
void appendEscaped(const std::string& text, std::string& out) {
  for (const char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // Where char is signed, bytes from 0x80 on are negative; without the cast the parts of
        // UTF-8 letters would count as control bytes.
        if (static_cast<unsigned char>(c) < 0x20) {
          // Backslash, x, two digits and the terminating zero.
          char hex[5];
          std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned>(static_cast<unsigned char>(c)));
          out += hex;
        } else {
          out += c;
        }
    }
  }
}

// The reverse of appendEscaped. Raw control bytes are refused: they are
// always written escaped, so a file holding them was not written here, and
// its word would grow fourfold when saved again.
bool unescape(const std::string& text, std::string* out) {
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) < 0x20) return false;
    if (text[i] != '\\') {
      *out += text[i];
      continue;
    }
    // A backslash at the very end has nothing to escape.
    if (++i >= text.size()) return false;
    switch (text[i]) {
      case '\\':
        *out += '\\';
        break;
      case 'n':
        *out += '\n';
        break;
      case 'r':
        *out += '\r';
        break;
      case 't':
        *out += '\t';
        break;
      case 'x': {
        if (i + 2 >= text.size()) return false;  // two hex digits follow
        unsigned value = 0;
        const auto result = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
        // from_chars stops at the first character that is no hex digit and still reports success.
        // In "\x1g" it stops after the 1, which only the pointer test notices.
        if (result.ec != std::errc() || result.ptr != text.data() + i + 3) return false;
        *out += static_cast<char>(value);
        // Passes the two digits; the loop's own step then passes the last of them.
        i += 2;
        break;
      }
      default:
        return false;
    }
  }
  return true;
}

// Reads whitespace-separated integers from the start of a line; rest gets
// what follows the last one after a single blank.
class FieldReader {
 public:
  // Keeps a reference, so the line must outlive the reader.
  explicit FieldReader(const std::string& line) : line_(line) {}

  bool word(const char* expected) {
    const size_t length = std::char_traits<char>::length(expected);
    if (line_.compare(pos_, length, expected) != 0) return false;
    pos_ += length;
    return true;
  }
  // Takes exactly one blank before the digits, as from_chars does not skip blanks itself. A number
  // too large for int is refused.
  bool number(int* value) {
    if (pos_ >= line_.size() || line_[pos_] != ' ') return false;
    ++pos_;
    const auto result = std::from_chars(line_.data() + pos_, line_.data() + line_.size(), *value);
    if (result.ec != std::errc()) return false;
    pos_ = static_cast<size_t>(result.ptr - line_.data());
    return true;
  }
  bool atEnd() const { return pos_ == line_.size(); }
  // Blanks within the text are kept. An empty word is valid as long as the blank before it is
  // there, which serialiseLayout always writes.
  bool rest(std::string* text) {
    if (pos_ >= line_.size() || line_[pos_] != ' ') return false;
    *text = line_.substr(pos_ + 1);
    pos_ = line_.size();
    return true;
  }

 private:
  const std::string& line_;
  size_t pos_ = 0;
};

bool inRange(int value, int low, int high) { return value >= low && value <= high; }

}  // namespace

size_t PageLayout::wordCount() const {
  size_t count = 0;
  for (const TextLine& line : lines) count += line.words.size();
  return count;
}

// Counts through the lines in order: with lines of 3 and 2 words, index 4 becomes 1 in the second
// line. Past the last word the result is null. The pointer holds only while the lines and words
// stay unchanged.
const WordBox* PageLayout::word(size_t index) const {
  for (const TextLine& line : lines) {
    if (index < line.words.size()) return &line.words[index];
    index -= line.words.size();
  }
  return nullptr;
}

// Lines without words are left out rather than giving empty lines.
std::string PageLayout::text() const {
  std::string out;
  for (const TextLine& line : lines) {
    if (line.words.empty()) continue;
    for (size_t i = 0; i < line.words.size(); ++i) {
      if (i > 0) out += ' ';
      out += line.words[i].text;
    }
    out += '\n';
  }
  return out;
}

std::string serialiseLayout(const PageLayout& layout) {
  std::string out = kMagic;
  out += '\n';
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, "page %d %d %d %d\n", layout.width, layout.height, layout.xres, layout.yres);
  out += buffer;
  for (const TextLine& line : layout.lines) {
    std::snprintf(buffer, sizeof buffer, "line %d %d %d %d %d\n", line.x1, line.y1, line.x2, line.y2, line.height);
    out += buffer;
    for (const WordBox& word : line.words) {
      // The buffer takes only the numbers, whose length is bounded; the word's text has no such
      // bound here and is appended separately.
      std::snprintf(buffer, sizeof buffer, "word %d %d %d %d %d ", word.left, word.top, word.right, word.bottom,
                    word.confidence);
      out += buffer;
      appendEscaped(word.text, out);
      out += '\n';
    }
  }
  // Lets parseLayout tell a complete file from one cut off between two entries.
  out += "end\n";
  return out;
}

// Fills a local result and hands it over only at the end, so on failure the caller's layout is
// untouched.
HRESULT parseLayout(const std::string& content, const std::string& path, PageLayout* layout) {
  PageLayout result;
  size_t lineNumber = 0;
  size_t pos = 0;
  size_t words = 0;
  bool ended = false;
  const auto bad = [&](const char* what) {
    return failf(FRE_E_BAD_LAYOUT, "The layout file \"%s\" is damaged at line %zu: %s", path.c_str(), lineNumber, what);
  };
  while (pos < content.size()) {
    const size_t end = content.find('\n', pos);
    if (end == std::string::npos) return bad("the line has no end");
    const std::string line = content.substr(pos, end - pos);
    pos = end + 1;
    ++lineNumber;
    // Even an empty line after the end mark is refused.
    if (ended) return bad("text after the end mark");
    FieldReader fields(line);
    if (lineNumber == 1) {
      if (line != kMagic) return failf(FRE_E_BAD_LAYOUT, "\"%s\" is not a layout file", path.c_str());
    } else if (lineNumber == 2) {
      if (!fields.word("page") || !fields.number(&result.width) || !fields.number(&result.height) ||
          !fields.number(&result.xres) || !fields.number(&result.yres) || !fields.atEnd()) {
        return bad("a page line was expected");
      }
      if (!inRange(result.width, 1, kMaxSide) || !inRange(result.height, 1, kMaxSide) ||
          !inRange(result.xres, 1, kMaxResolution) || !inRange(result.yres, 1, kMaxResolution)) {
        return bad("page size or resolution out of range");
      }
    } else if (fields.word("line")) {
      TextLine text;
      if (!fields.number(&text.x1) || !fields.number(&text.y1) || !fields.number(&text.x2) ||
          !fields.number(&text.y2) || !fields.number(&text.height) || !fields.atEnd()) {
        return bad("malformed line entry");
      }
      const int w = result.width, h = result.height;
      // A text line may reach beyond the page by one page size on either side: for a width of
      // 1000, x may run from -1000 to 2000.
      if (!inRange(text.x1, -w, 2 * w) || !inRange(text.x2, -w, 2 * w) || !inRange(text.y1, -h, 2 * h) ||
          !inRange(text.y2, -h, 2 * h) || !inRange(text.height, 0, std::max(w, h))) {
        return bad("line position out of range");
      }
      if (result.lines.size() >= kMaxLines) return bad("too many lines");
      result.lines.push_back(std::move(text));
    } else if (fields.word("word")) {
      // Words belong to the line entry before them; this test also guarantees that back() below
      // has an element.
      if (result.lines.empty()) return bad("a word outside any line");
      WordBox word;
      std::string escaped;
      if (!fields.number(&word.left) || !fields.number(&word.top) || !fields.number(&word.right) ||
          !fields.number(&word.bottom) || !fields.number(&word.confidence) || !fields.rest(&escaped)) {
        return bad("malformed word entry");
      }
      // Right is measured from left and bottom from top, so a box may be empty but never inverted.
      if (!inRange(word.left, 0, result.width) || !inRange(word.right, word.left, result.width) ||
          !inRange(word.top, 0, result.height) || !inRange(word.bottom, word.top, result.height) ||
          !inRange(word.confidence, 0, 100)) {
        return bad("word box out of range");
      }
      // The escaped length is tested first, to bound the decoding. The decoded length needs its
      // own test, since unescaped text of up to four times the limit passes the first.
      if (escaped.size() > kMaxEscapedWordBytes || !unescape(escaped, &word.text) || word.text.size() > kMaxWordBytes) {
        return bad("malformed word text");
      }
      if (++words > kMaxWords) return bad("too many words");
      result.lines.back().words.push_back(std::move(word));
    } else if (line == "end") {
      ended = true;
    } else {
      return bad("unknown entry");
    }
  }
  // Reached without the end mark by an empty file or one cut after a whole entry.
  if (lineNumber < 2 || !ended) {
    return failf(FRE_E_BAD_LAYOUT, "The layout file \"%s\" is incomplete", path.c_str());
  }
  *layout = std::move(result);
  return S_OK;
}

}  // namespace fre
