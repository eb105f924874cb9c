// Layouts saved to files and read back, and damaged layout files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/EngineFixture.h"

namespace fretest {
namespace {

// Checks the text format of layout files from both sides: what SaveToFile writes and what
// LoadFromFile takes or refuses. Layouts come from recognising a drawn page or from file contents
// spelled out here, and are then compared by text, by word boxes or by the bytes of the saved
// files. Small changes to the format or its limits therefore show up in several tests at once. A
// refused load must leave the layout as it was, and a save must not follow a symbolic link.
class LayoutTest : public EngineFixture {
 protected:
  Ref<ILayout> newLayout() {
    Ref<ILayout> layout;
    // EXPECT is used because ASSERT returns without a value and so does not compile in a function
    // that returns one.
    EXPECT_EQ(S_OK, engine->CreateLayout(layout.out()));
    return layout;
  }
  std::string text(ILayout* layout) {
    BSTR t = nullptr;
    EXPECT_EQ(S_OK, layout->get_Text(&t));
    return lib.take(t);
  }
};

// A word entry gives left, top, right, bottom and confidence, then its text up to the line's end.
// Tab, line feed and backslash are written as two-character escapes, other control characters as
// \x and two hex digits, and UTF-8 bytes as they are. The sample must stay exactly in the form the
// engine saves, since one test compares the bytes.
const char* const kLayoutFile =
    "PAGEMOOR-LAYOUT 1\n"
    "page 1000 800 300 300\n"
    "line 10 100 900 100 40\n"
    "word 10 60 200 110 96 Tab\\there\n"
    "word 220 60 400 110 88 back\\\\slash\n"
    "line 10 200 900 200 40\n"
    "word 10 160 300 210 91 caf\xC3\xA9 \xE6\x96\x87\n"
    "word 320 160 500 210 90 new\\nline\\x01\n"
    "end\n";

TEST_F(LayoutTest, RecognisedLayoutSurvivesSavingAndLoading) {
  Ref<IImageDocument> document = open(writePage(
      renderTextPage({"Layouts keep every word", "and where it stood"}, 1400, 600, 300, PageKind::Gray), "page.tif"));
  ASSERT_TRUE(document);
  Ref<ILayout> layout = recognise(document.get());
  int32_t words = 0;
  ASSERT_EQ(S_OK, layout->get_WordCount(&words));
  // Four words on each of the two lines; the loop below relies on this count for its indexes.
  ASSERT_EQ(8, words);
  const std::string path = temp.file("page.layout");
  ASSERT_EQ(S_OK, layout->SaveToFile(wide(path).c_str())) << lib.lastError();
  struct stat mode {};
  ASSERT_EQ(0, ::stat(path.c_str(), &mode));
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(0600u, mode.st_mode & 0777u);  // it holds the document's text

  Ref<ILayout> loaded = newLayout();
  ASSERT_EQ(S_OK, loaded->LoadFromFile(wide(path).c_str())) << lib.lastError();
  // The text joins the words of a line with spaces and ends each line, the last one too, with a
  // line feed.
  EXPECT_EQ("Layouts keep every word\nand where it stood\n", text(loaded.get()));
  int32_t loadedWords = 0;
  ASSERT_EQ(S_OK, loaded->get_WordCount(&loadedWords));
  ASSERT_EQ(words, loadedWords);
  for (int32_t i = 0; i < words; ++i) {
    BSTR a = nullptr, b = nullptr;
    FRE_WORD_BOX boxA{}, boxB{};
    ASSERT_EQ(S_OK, layout->GetWord(i, &a, &boxA));
    ASSERT_EQ(S_OK, loaded->GetWord(i, &b, &boxB));
    EXPECT_EQ(lib.take(a), lib.take(b));
    EXPECT_EQ(boxA.left, boxB.left);
    EXPECT_EQ(boxA.top, boxB.top);
    EXPECT_EQ(boxA.right, boxB.right);
    EXPECT_EQ(boxA.bottom, boxB.bottom);
    EXPECT_EQ(boxA.confidence, boxB.confidence);
    // Two boxes of zeros would pass the comparisons above, so each box must also have a width and
    // a height.
    EXPECT_LT(boxA.left, boxA.right);
    EXPECT_LT(boxA.top, boxA.bottom);
  }
}

TEST_F(LayoutTest, WordTextWithControlCharactersAndUnicodeIsKeptExactly) {
  const std::string path = temp.file("special.layout");
  writeFile(path, kLayoutFile);
  Ref<ILayout> layout = newLayout();
  ASSERT_EQ(S_OK, layout->LoadFromFile(wide(path).c_str())) << lib.lastError();
  BSTR word = nullptr;
  FRE_WORD_BOX box{};
  // Words are counted from zero across lines: 0 and 1 stand on the first line, 2 and 3 on the
  // second.
  ASSERT_EQ(S_OK, layout->GetWord(3, &word, &box));
  EXPECT_EQ("new\nline\x01", lib.take(word));
  EXPECT_EQ(320, box.left);
  EXPECT_EQ(90, box.confidence);
  EXPECT_EQ("Tab\there back\\slash\ncaf\xC3\xA9 \xE6\x96\x87 new\nline\x01\n", text(layout.get()));
  const std::string again = temp.file("again.layout");
  ASSERT_EQ(S_OK, layout->SaveToFile(wide(again).c_str()));
  // Nothing may change on the way through: a different escape, number format or entry order would
  // fail here.
  EXPECT_EQ(kLayoutFile, readFile(again));
}

// A layout file of one line holding one word whose escaped text is given.
std::string oneWordLayout(const std::string& escapedText) {
  // The text is put in as given, without escaping, so callers choose between an escape ("\\x01")
  // and the raw byte ("\x01"). The rest of the file is valid, which leaves the word's text to
  // decide whether it loads.
  return "PAGEMOOR-LAYOUT 1\npage 1000 800 300 300\nline 10 100 900 100 40\nword 10 60 200 110 96 " + escapedText +
         "\nend\n";
}

std::string repeated(const std::string& piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST_F(LayoutTest, EveryLayoutThatLoadsIsSavedSoThatItLoadsAgain) {
  // The length limit counts characters after unescaping: 4096 times \x01 fills 16384 bytes of the
  // file and still loads, while 4097 letters are refused in the test below.
  const std::pair<const char*, std::string> cases[] = {
      {"words with escapes and Unicode", kLayoutFile},
      {"longest word of control characters", oneWordLayout(repeated("\\x01", 4096))},
      {"longest word of plain letters", oneWordLayout(repeated("a", 4096))},
      {"longest word of backslashes", oneWordLayout(repeated("\\\\", 4096))},
      {"escapes written another way", oneWordLayout("\\x41\\x5c\\x0a\\x7f\\xff")},
      {"raw bytes above ASCII", oneWordLayout("\xff\xfe\x80 \x7f")},
      {"empty word", oneWordLayout("")},
  };
  for (const auto& [name, content] : cases) {
    SCOPED_TRACE(name);
    const std::string path = temp.file("loaded.layout");
    writeFile(path, content);
    Ref<ILayout> layout = newLayout();
    ASSERT_EQ(S_OK, layout->LoadFromFile(wide(path).c_str())) << lib.lastError();
    const std::string saved = temp.file("saved.layout");
    ASSERT_EQ(S_OK, layout->SaveToFile(wide(saved).c_str())) << lib.lastError();
    Ref<ILayout> again = newLayout();
    ASSERT_EQ(S_OK, again->LoadFromFile(wide(saved).c_str())) << lib.lastError();
    EXPECT_EQ(text(layout.get()), text(again.get()));
    const std::string resaved = temp.file("resaved.layout");
    ASSERT_EQ(S_OK, again->SaveToFile(wide(resaved).c_str())) << lib.lastError();
    // The first save may differ from the input, as \x0a is saved as \n, so the second save is
    // compared with the first and not with the content.
    EXPECT_EQ(readFile(saved), readFile(resaved));
    // Saving must not make a file larger than the one it was loaded from. A raw control byte would
    // grow from one byte to four, and such files are refused on loading.
    EXPECT_LE(readFile(saved).size(), content.size());
  }
}

TEST_F(LayoutTest, DamagedLayoutFilesAreRefusedAndChangeNothing) {
  const std::string good = temp.file("good.layout");
  writeFile(good, kLayoutFile);
  const std::string header = "PAGEMOOR-LAYOUT 1\npage 1000 800 300 300\n";
  // The limits are tried closely: confidence 101, a page 100001 wide, a word of 4097 characters.
  // The string with the raw control byte is split in two because "\x01b" would be read as one
  // longer hex escape.
  const std::pair<const char*, std::string> cases[] = {
      {"not a layout", "hello\n"},
      {"no end mark", header + "line 10 100 900 100 40\n"},
      {"no final line feed", header + "end"},
      {"word before any line", header + "word 10 60 200 110 96 a\nend\n"},
      {"word outside the page", header + "line 10 100 900 100 40\nword 10 60 2000 110 96 a\nend\n"},
      {"box upside down", header + "line 10 100 900 100 40\nword 10 110 200 60 96 a\nend\n"},
      {"box right to left", header + "line 10 100 900 100 40\nword 200 60 10 110 96 a\nend\n"},
      {"raw control byte in a word", oneWordLayout("a\x01"
                                                   "b")},
      {"raw control bytes that would grow when saved", oneWordLayout(repeated("\x01", 1100))},
      {"word longer than a layout holds", oneWordLayout(repeated("a", 4097))},
      {"escaped word longer than a layout holds", oneWordLayout(repeated("\\x41", 4097))},
      {"confidence above 100", header + "line 10 100 900 100 40\nword 10 60 200 110 101 a\nend\n"},
      {"bad escape", header + "line 10 100 900 100 40\nword 10 60 200 110 96 a\\q\nend\n"},
      {"cut escape", header + "line 10 100 900 100 40\nword 10 60 200 110 96 a\\x4\nend\n"},
      {"number too large", "PAGEMOOR-LAYOUT 1\npage 99999999999 800 300 300\nend\n"},
      {"page too large", "PAGEMOOR-LAYOUT 1\npage 100001 800 300 300\nend\n"},
      {"zero resolution", "PAGEMOOR-LAYOUT 1\npage 1000 800 0 300\nend\n"},
      {"missing number", header + "line 10 100 900 100\nend\n"},
      {"text after the end", header + "end\nline 10 100 900 100 40\n"},
      {"unknown entry", header + "picture 1 2 3 4\nend\n"},
      {"empty file", ""},
  };
  Ref<ILayout> layout = newLayout();
  // Starts from a layout with content, so that a load which clears or partly fills it before
  // failing would show.
  ASSERT_EQ(S_OK, layout->LoadFromFile(wide(good).c_str()));
  const std::string before = text(layout.get());
  for (const auto& [name, content] : cases) {
    SCOPED_TRACE(name);
    const std::string path = temp.file("damaged.layout");
    writeFile(path, content);
    // The same layout takes all the damaged files in turn, and its text is checked after each one.
    EXPECT_EQ(FRE_E_BAD_LAYOUT, layout->LoadFromFile(wide(path).c_str()));
    // The message must name the file that was refused.
    EXPECT_NE(std::string::npos, lib.lastError().find(path));
    EXPECT_EQ(before, text(layout.get()));
  }
  // A missing file has its own error code, apart from that of a damaged one, and leaves the layout
  // alone as well.
  EXPECT_EQ(FRE_E_FILE_NOT_FOUND, layout->LoadFromFile(wide(temp.file("absent.layout")).c_str()));
  EXPECT_EQ(before, text(layout.get()));
}

TEST_F(LayoutTest, SavingDoesNotWriteThroughASymbolicLink) {
  const std::string target = temp.file("target.txt");
  writeFile(target, "keep me");
  const std::string link = temp.file("layout.link");
  // The link points to an existing file, so a save that followed it would replace "keep me".
  ASSERT_EQ(0, ::symlink(target.c_str(), link.c_str()));
  Ref<ILayout> layout = newLayout();
  EXPECT_EQ(FRE_E_WRITE, layout->SaveToFile(wide(link).c_str()));
  EXPECT_EQ("keep me", readFile(target));
}

}  // namespace
}  // namespace fretest
