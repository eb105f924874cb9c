#include "Recognizer.h"

#include <leptonica/allheaders.h>
#include <locale.h>
#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <vector>

#include "ColourGray.h"
#include "ErrorInfo.h"
#include "PageOrientation.h"
#include "PageThreshold.h"
#include "PageTurn.h"
#include "ReadingMerge.h"
#include "UnreadInk.h"

namespace fre {
namespace {

// Tesseract keeps coordinates in 16 bits.
constexpr int kMaxRecognitionSide = 32767;
// When the thresholded page's reading has this many characters on weak
// lines, or leaves this many marks of print unread, the gray page is read
// too. Measured on 31 pages (manuals, numeric tables, drawn tables of thin
// figures) in 12 kinds of scan (gray and colour, 150 to 300 dpi, skewed,
// blurred): 60 % of them passed one of the two, and a second reading would
// have gained the others at most 1.3 points of recall; a dropped column of
// a table leaves 30 or more marks unread.
constexpr size_t kWeakCharactersToReadAgain = 30;
constexpr size_t kUnreadMarksToReadAgain = 4;
// The gray page is read again only around the weak lines and the unread
// print, this far around them (a line apart joins into one region), however
// much of the page the regions cover. Pages of manuals have a weak line or
// two (code, headings in odd faces) on most pages; reading the whole page
// again for them made recognition half as costly again (measured on 11
// pages of manuals: 2.4 to 3.6 processor seconds a page). Where the regions
// covered most of a page, it was read whole, with a layout analysis of the
// gray page's own: on a table of symbols beside their numbers that analysis
// takes the column of symbols for a line set sideways and loses the numbers
// (half of a page's words), where the regions read as rows keep them, at
// no more cost. A page fed turned is read again in regions too, turned
// upright. Twice the margin gained nothing on 29 pages of manuals and cost
// 3 % more.
constexpr int kRegionMarginMm = 3;
// The word's text without surrounding blanks, cut (between characters) to
// what a layout file holds, so that every layout saved loads again.
std::string wordText(const char* text) {
  std::string s = text != nullptr ? text : "";
  const auto blank = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
  while (!s.empty() && blank(s.back())) s.pop_back();
  size_t start = 0;
  while (start < s.size() && blank(s[start])) ++start;
  s.erase(0, start);
  if (s.size() > kMaxWordBytes) {
    size_t end = kMaxWordBytes;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;  // inside a character
    s.resize(end);
  }
  return s;
}

// Runs Tesseract's parallel regions on the calling thread alone while it
// lives. Measured on A4 pages: the worker threads cut no time from a page
// and more than doubled the processor time, which the scan running beside
// recognition needs. The setting belongs to the calling thread only.
class SingleThreadScope {
 public:
  SingleThreadScope() : previous_(omp_get_max_active_levels()) { omp_set_max_active_levels(0); }
  ~SingleThreadScope() { omp_set_max_active_levels(previous_); }
  SingleThreadScope(const SingleThreadScope&) = delete;
  SingleThreadScope& operator=(const SingleThreadScope&) = delete;

 private:
  int previous_;
};

// Made and ended recognisers, for the engine's own checks.
std::atomic<size_t> recognizersMade{0};
std::atomic<size_t> recognizersEnded{0};

// Tesseract's own messages would go to standard error; failures are
// reported through the engine's error descriptions instead. The setting is
// process-wide and read whenever Tesseract prints: set once, before the
// first instance is made.
void silenceTesseract(tesseract::TessBaseAPI* api) {
  static std::once_flag once;
  std::call_once(once, [api] { api->SetVariable("debug_file", "/dev/null"); });
}

// Whether the text holds a letter or a figure (any character beyond ASCII
// counts as a letter).
bool hasLetterOrFigure(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x80 || std::isalnum(byte) != 0;
  });
}

// The reading without words of signs alone. Regions around light marks
// hold the edges of the bands and the pieces of graphics (the dashes of a
// ring on a cover) beside the print: read inverted, they come out as
// strokes and brackets, never as words.
void dropSignsAlone(PageLayout* reading) {
  for (TextLine& line : reading->lines) {
    line.words.erase(std::remove_if(line.words.begin(), line.words.end(),
                                    [](const WordBox& word) { return !hasLetterOrFigure(word.text); }),
                     line.words.end());
  }
  reading->lines.erase(std::remove_if(reading->lines.begin(), reading->lines.end(),
                                      [](const TextLine& line) { return line.words.empty(); }),
                       reading->lines.end());
}

int clampTo(int value, int low, int high) { return std::max(low, std::min(value, high)); }

// Baseline and text height of the line the iterator is on.
TextLine lineGeometry(const tesseract::ResultIterator& it) {
  TextLine line;
  int left = 0, top = 0, right = 0, bottom = 0;
  it.BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom);
  if (!it.Baseline(tesseract::RIL_TEXTLINE, &line.x1, &line.y1, &line.x2, &line.y2) ||
      (line.x1 == line.x2 && line.y1 == line.y2)) {
    line.x1 = left, line.y1 = bottom, line.x2 = right, line.y2 = bottom;
  }
  // Text height: the row's height from descenders to ascenders as the
  // recogniser measured it, else the extent of the line's box across the
  // baseline.
  float rowHeight = 0, descenders = 0, ascenders = 0;
  it.RowAttributes(&rowHeight, &descenders, &ascenders);
  if (rowHeight >= 1) {
    line.height = static_cast<int>(std::lround(rowHeight));
    return line;
  }
  const double dx = line.x2 - line.x1, dy = line.y2 - line.y1;
  const double length = std::hypot(dx, dy);
  const double nx = -dy / length, ny = dx / length;
  double low = 0, high = 0;
  bool first = true;
  for (const int x : {left, right}) {
    for (const int y : {top, bottom}) {
      const double d = (x - line.x1) * nx + (y - line.y1) * ny;
      low = first ? d : std::min(low, d);
      high = first ? d : std::max(high, d);
      first = false;
    }
  }
  line.height = std::max(1, static_cast<int>(std::lround(high - low)));
  return line;
}

}  // namespace

ClassicLocaleScope::ClassicLocaleScope() : classic_(nullptr), previous_(nullptr) {
  locale_t classic = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  if (classic != nullptr) {
    classic_ = classic;
    previous_ = uselocale(classic);
  }
}

ClassicLocaleScope::~ClassicLocaleScope() {
  if (classic_ != nullptr) {
    uselocale(static_cast<locale_t>(previous_));
    freelocale(static_cast<locale_t>(classic_));
  }
}

Recognizer::Recognizer(std::string dataFolder)
    : dataFolder_(std::move(dataFolder)), api_(std::make_unique<tesseract::TessBaseAPI>()) {}

Recognizer::~Recognizer() {
  ClassicLocaleScope locale;
  api_->End();
  if (orientation_) orientation_->End();
  ++recognizersEnded;
}

RecognizerCounts Recognizer::counts() { return {recognizersMade.load(), recognizersEnded.load()}; }

HRESULT Recognizer::create(const std::string& dataFolder, std::shared_ptr<Recognizer>* recognizer) {
  ClassicLocaleScope locale;
  // Instances are made side by side: what they load is their own, apart
  // from the word lists, which Tesseract shares under a lock of its own.
  // The data files hold no parameters that would be set process-wide.
  std::shared_ptr<Recognizer> made(new Recognizer(dataFolder));
  ++recognizersMade;
  silenceTesseract(made->api_.get());
  const char* folder = dataFolder.empty() ? nullptr : dataFolder.c_str();
  if (made->api_->Init(folder, "eng", tesseract::OEM_DEFAULT) != 0) {
    return failf(FRE_E_NO_ENGINE_DATA, "Cannot load the English recognition data from %s",
                 folder != nullptr ? folder : "Tesseract's default data folder");
  }
  *recognizer = std::move(made);
  return S_OK;
}

HRESULT Recognizer::recognize(const PageImage& page, uint64_t pageId, const RecognitionOptions& options,
                              PageLayout* layout) {
  if (!page.pix) return fail(E_INVALIDARG, "Recognition: the page has no image");
  if (page.width() > kMaxRecognitionSide || page.height() > kMaxRecognitionSide) {
    return failf(FRE_E_IMAGE_TOO_LARGE, "The page is too large to recognise (%d x %d pixels, at most %d a side)",
                 page.width(), page.height(), kMaxRecognitionSide);
  }
  ClassicLocaleScope locale;
  SingleThreadScope singleThread;
  std::lock_guard<std::mutex> lock(mutex_);
  heldPage_ = 0;
  // A colour page is read from its luminance, as Tesseract's line
  // recogniser reads it anyway: its thresholds per colour channel, for
  // finding the lines, cost over a second an A4 page. Where the luminance
  // hides print in a dark area (black print on a saturated colour), the
  // brightest channel brings it out.
  const PixPtr gray(page.bitsPerPixel == 24 ? recognitionGray(page.pix.get(), page.xres)
                                            : PixPtr(pixClone(page.pix.get())));
  if (!gray) return fail(E_OUTOFMEMORY, "Out of memory for the gray page to recognise");
  // Read thresholded locally rather than at Tesseract's one level for the
  // whole page. Measured on 24 pages of manuals in colour brightened for
  // display, with noise and JPEG: 81% of the words came back against 73%;
  // on gray pages no fewer.
  const PageTones tones = pageTones(gray.get());
  PixPtr thresholded;
  {
    QuietLeptonica quiet;
    thresholded = thresholdLocally(gray.get(), tones, page.xres);
  }
  if (!thresholded) return fail(E_OUTOFMEMORY, "Out of memory for the page to recognise");
  // The layout is found on the thresholded page and the lines are read from
  // the gray page, its paper whitened. The threshold's strokes are heavier
  // than the print: read from them, the line recogniser takes a
  // typewriter's 1 after letters for i or l and @ for Q, where read from the
  // gray page it does not. Measured on 14 pages of manuals in three draws
  // of noise: in gray up to 0.3 points of recall more, on the page of
  // identifiers in a typewriter face 0.7 to 1.4 more; in colour as many.
  const bool binarised = thresholded.get() != gray.get() && pixGetDepth(thresholded.get()) == 1;
  const PixPtr lines =
      binarised ? whitenedPaper(gray.get(), thresholded.get(), tones) : PixPtr(pixClone(thresholded.get()));
  if (!lines) return fail(E_OUTOFMEMORY, "Out of memory for the page to recognise");
  Pix* const layoutImage = binarised ? thresholded.get() : nullptr;
  const OrientationGuess guess =
      options.detectOrientation ? detectOrientation(thresholded.get(), gray.get(), page.xres) : OrientationGuess{};
  int turns = guess.turns;
  HRESULT hr = readPage(lines.get(), layoutImage, turns, page, layout);
  if (FAILED(hr)) return hr;
  if (guess.turns != 0 && !guess.clear) {
    // A weak lead: the page is read as fed too, and stays so unless the
    // turned reading is clearly better.
    PageLayout asFed;
    hr = readPage(lines.get(), layoutImage, 0, page, &asFed);
    if (FAILED(hr)) return hr;
    if (!turnedReadsBetter(*layout, asFed)) {
      *layout = std::move(asFed);
      turns = 0;
    }
  }
  hr = mendFromGray(thresholded.get(), gray.get(), tones, turns, page, layout);
  if (FAILED(hr)) return hr;
  // The local threshold turns the grain of a photograph into marks of the
  // size of letters, which the layout analysis may take for lines of text:
  // a search of the PDF would find their junk words.
  if (binarised) dropPictureGrain(gray.get(), tones, page.xres, layout);
  heldPage_ = pageId;
  return S_OK;
}

HRESULT Recognizer::readPage(Pix* image, Pix* layoutImage, int turns, const PageImage& page, PageLayout* layout) {
  const PixPtr upright = turnClockwise(image, turns);
  const PixPtr uprightLayout(layoutImage != nullptr ? turnClockwise(layoutImage, turns) : nullptr);
  if (!upright || (layoutImage != nullptr && !uprightLayout)) {
    return fail(E_OUTOFMEMORY, "Out of memory for turning the page upright");
  }
  api_->SetPageSegMode(tesseract::PSM_AUTO);
  if (uprightLayout) {
    // Tesseract lays out a binary page as it is; the line recogniser reads
    // the lines from the input image, which it takes over.
    api_->SetImage(uprightLayout.get());
    api_->SetInputImage(pixClone(upright.get()));
  } else {
    api_->SetImage(upright.get());
  }
  api_->SetSourceResolution(turns % 2 == 0 ? page.xres : page.yres);
  if (api_->Recognize(nullptr) != 0) {
    api_->Clear();
    return fail(FRE_E_RECOGNITION, "The page could not be recognised");
  }
  readLayout(pixGetWidth(upright.get()), pixGetHeight(upright.get()), layout);
  turnLayoutBack(turns, page.width(), page.height(), page.xres, page.yres, layout);
  return S_OK;
}

HRESULT Recognizer::mendFromGray(Pix* thresholded, Pix* gray, const PageTones& tones, int turns, const PageImage& page,
                                 PageLayout* layout) {
  if (thresholded == gray || pixGetDepth(thresholded) != 1 || pixGetDepth(gray) != 8) return S_OK;
  const UnreadMarks unread = unreadMarks(thresholded, gray, tones, *layout, page.xres);
  const bool weak = weaklyReadCharacters(*layout) >= kWeakCharactersToReadAgain;
  const bool marks = unread.count() >= kUnreadMarksToReadAgain;
  if (!weak && !marks) return S_OK;
  std::vector<PageBox> boxes = weakLines(*layout);
  if (marks) boxes.insert(boxes.end(), unread.dark.begin(), unread.dark.end());
  const int margin = page.xres * kRegionMarginMm / 25;
  const std::vector<PageBox> regions = joinedRegions(std::move(boxes), margin, page.width(), page.height());
  if (!regions.empty()) {
    PageLayout onGray;
    const HRESULT hr = readRegions(gray, turns, regions, page, &onGray);
    if (FAILED(hr)) return hr;
    *layout = mergeReadings(*layout, onGray);
  }
  if (!marks || unread.light.empty()) return S_OK;
  // White print is read as the dark print of the gray page inverted, after
  // the rest: where the gray page's reading holds it already, it stays
  // unless the inverted one reads it clearly better.
  const PixPtr inverted(pixInvert(nullptr, gray));
  if (!inverted) return fail(E_OUTOFMEMORY, "Out of memory for the page to recognise");
  const std::vector<PageBox> lightRegions = joinedRegions(unread.light, margin, page.width(), page.height());
  PageLayout onInverted;
  const HRESULT hr = readRegions(inverted.get(), turns, lightRegions, page, &onInverted);
  if (FAILED(hr)) return hr;
  dropSignsAlone(&onInverted);
  *layout = mergeReadings(*layout, onInverted);
  return S_OK;
}

HRESULT Recognizer::readRegions(Pix* image, int turns, const std::vector<PageBox>& regions, const PageImage& page,
                                PageLayout* layout) {
  *layout = PageLayout{};
  const PixPtr upright = turnClockwise(image, turns);
  if (!upright) return fail(E_OUTOFMEMORY, "Out of memory for turning the page upright");
  // A region is read as one block of text: the layout analysis of a page
  // drops a column of short words, or the single letters of formulae,
  // as no text at all, and does so again within the region.
  api_->SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
  api_->SetImage(upright.get());
  api_->SetSourceResolution(turns % 2 == 0 ? page.xres : page.yres);
  for (const PageBox& asFed : regions) {
    const PageBox region = turnBoxClockwise(turns, page.width(), page.height(), asFed);
    api_->SetRectangle(region.left, region.top, region.right - region.left, region.bottom - region.top);
    if (api_->Recognize(nullptr) != 0) {
      api_->Clear();
      return fail(FRE_E_RECOGNITION, "The page could not be recognised");
    }
    // The words come in the whole upright page's coordinates.
    PageLayout part;
    readLayout(pixGetWidth(upright.get()), pixGetHeight(upright.get()), &part);
    layout->lines.insert(layout->lines.end(), part.lines.begin(), part.lines.end());
  }
  turnLayoutBack(turns, page.width(), page.height(), page.xres, page.yres, layout);
  return S_OK;
}

bool Recognizer::loadOrientationData() {
  if (orientation_ || orientationDataMissing_) return static_cast<bool>(orientation_);
  // The orientation data beside the English data, else Tesseract's own.
  std::vector<const char*> folders;
  if (!dataFolder_.empty()) folders.push_back(dataFolder_.c_str());
  folders.push_back(nullptr);
  for (const char* folder : folders) {
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    if (api->Init(folder, "osd", tesseract::OEM_TESSERACT_ONLY) == 0) {
      // Tesseract wants 50 characters before it judges a page; a page of one
      // short line would otherwise always be read as it lies.
      api->SetVariable("min_characters_to_try", "20");
      orientation_ = std::move(api);
      return true;
    }
  }
  orientationDataMissing_ = true;  // pages are read as they lie
  return false;
}

OrientationGuess Recognizer::detectOrientation(Pix* thresholded, Pix* gray, int resolution) {
  if (!loadOrientationData()) return {};
  const Detection onThresholded = detect(thresholded, resolution);
  if (isClear(onThresholded)) return {onThresholded.turns, true};
  const Detection onGray = thresholded != gray ? detect(gray, resolution) : Detection{};
  return {turnToCheck(onThresholded, onGray), false};
}

Detection Recognizer::detect(Pix* image, int resolution) {
  orientation_->SetImage(image);
  orientation_->SetSourceResolution(resolution);
  int degrees = 0;
  float lead = 0, scriptConfidence = 0;
  const char* script = nullptr;
  const bool found = orientation_->DetectOrientationScript(&degrees, &lead, &script, &scriptConfidence);
  orientation_->Clear();
  return detection(found, degrees, lead);
}

void Recognizer::readLayout(int width, int height, PageLayout* layout) {
  *layout = PageLayout{};
  layout->width = width;
  layout->height = height;
  std::unique_ptr<tesseract::ResultIterator> it(api_->GetIterator());
  if (!it) return;  // nothing found on the page
  it->Begin();
  bool newLine = true;
  do {
    if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) newLine = true;
    if (it->Empty(tesseract::RIL_WORD)) continue;
    const std::unique_ptr<char[]> raw(it->GetUTF8Text(tesseract::RIL_WORD));
    WordBox word;
    word.text = wordText(raw.get());
    if (word.text.empty()) continue;
    int left = 0, top = 0, right = 0, bottom = 0;
    if (!it->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom)) continue;
    word.left = clampTo(left, 0, layout->width);
    word.top = clampTo(top, 0, layout->height);
    word.right = clampTo(right, word.left, layout->width);
    word.bottom = clampTo(bottom, word.top, layout->height);
    word.confidence = clampTo(static_cast<int>(std::lround(it->Confidence(tesseract::RIL_WORD))), 0, 100);
    if (newLine) {
      layout->lines.push_back(lineGeometry(*it));
      newLine = false;
    }
    layout->lines.back().words.push_back(std::move(word));
  } while (it->Next(tesseract::RIL_WORD));
}

void Recognizer::releaseHeldPage() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (heldPage_ != 0) {
    api_->Clear();
    heldPage_ = 0;
  }
}

void Recognizer::releasePage(uint64_t pageId) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (pageId != 0 && heldPage_ == pageId) {
    api_->Clear();
    heldPage_ = 0;
  }
}

}  // namespace fre
