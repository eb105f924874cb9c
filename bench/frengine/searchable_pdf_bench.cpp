// Searchable PDF pages per second: the engine library (as the application
// uses it, one PDF per page and one PDF of all pages) against
// "tesseract ... pdf" and ocrmypdf on the same pages, with the CPU time each
// used and how many of the words came back; then what a colour page costs
// more than its gray twin; then how many words of real printed pages come
// back, in gray and in colour.
//
//   frengine_bench [--pages N] [--omp-single] [--twins] [--threads T] [--threads-only] [--jobs]
//                  [--manuals M] [--page FILE:N[:DEGREES]]...
//
// --omp-single runs every OCR with one OpenMP thread (OMP_THREAD_LIMIT=1),
// as ocrmypdf does for its own workers. --twins measures only the gray and
// colour twins (N pages of each). --threads sets how many threads send
// pages to the engine at once (and how many tesseract processes and
// ocrmypdf jobs run beside it), 4 or the number of processors if fewer;
// --threads-only measures only pages on one thread against pages on T.
// --jobs measures two jobs of N pages on T threads one after the other, as
// the application runs them (engine object, pages, release, end): the time
// to the first page and the pages per minute of each. --manuals measures
// only the pages of manuals: M pages (10 by default, 0 for none but the
// named ones) and the named pages. --page names a page to measure besides:
// page N of the manual whose file below /usr/share/doc is FILE, its sheet
// turned by DEGREES (clockwise, fractions allowed) on the scanner.
// Without --page the named pages are those, where they are installed (below
// /usr/share/doc at any depth), that one way of reading alone reads worse.
// Worse than the gray page read from the thresholded page alone: two of
// glpk-doc's manuals, the table of the GLPK reference whose label column is
// short capital words (glpk.pdf:155:0.8) and a page of mathematics with
// one-letter subscripts of the GMPL language description (gmpl.pdf:20:3.2),
// the page of libtasn1-doc's manual whose examples in a typewriter face
// hold identifiers such as "asn1Coding" and "help-libtasn1@gnu.org"
// (libtasn1.pdf:9:6); the table of text symbols of
// texlive-latex-base-doc's font guide (fntguide.pdf:35:0.4), whose column
// of old-style figures beside their code numbers a reading of the lines
// from the gray page alone put into one sideways line; and the page of the
// same package's colortbl manual whose tables have their rows on green and
// yellow cells (colortbl.pdf:5:-1.2), whose words the step that drops the
// grain of photographs took for grain.
//
// The manuals are the PDF manuals of the Debian packages on this machine
// (below /usr/share/doc), their pages rendered with pdftoppm at 300 dpi and
// handed over as a scan job would. In gray, as the program reads them: the
// sheet turned by a degree or so (the named pages by their own angle) and
// laid on the feeder's dark backing, with sensor noise, every other page
// through JPEG, two upside down and one turned by 90 degrees; then through
// the application's page pipeline for a gray page (its "Document" quality,
// automatic paper size: straightened and cut out of the backing), written as
// the TIFF page that recognition gets. In colour, the page with sensor noise
// and brightened for display as the application's colour pages are, every
// other one through JPEG, turned alike. After the manuals' pages come the
// page of the manuals that is most a table of figures and the named pages.
// The word recall of each text layer is counted against the manual's own
// text of the page (pdftotext), the engine's beside the gray page's own
// reading (tesseract on the page the engine got, at its 300 dpi, in gray and
// upright: what recognition reads without a threshold of its own) and beside
// ocrmypdf's (--rotate-pages, so that it may turn pages too) on the same
// images, for all pages and for each page, with the processor seconds a page
// of each.
#include <sys/resource.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QGuiApplication>
#include <QImage>
#include <QTransform>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "EngineLibrary.h"
#include "FilePages.h"
#include "TestFiles.h"
#include "TestPages.h"
#include "imageinfo.h"
#include "imageprocessing.h"
#include "uisetting.h"

using namespace fretest;

namespace {

constexpr int kDpi = 300;
constexpr int kA4Width = 2480;
constexpr int kA4Height = 3508;

// Lines of ordinary English words, the same on every run.
std::vector<std::string> pageText(int page) {
  static const char* const words[] = {
      "the",      "scanner",  "feeds",   "each",    "page",     "through", "rollers",  "and",      "light",
      "reads",    "paper",    "into",    "numbers", "that",     "become",  "images",   "text",     "recognition",
      "finds",    "letters",  "words",   "lines",   "document", "invoice", "contract", "meeting",  "report",
      "delivery", "customer", "account", "payment", "within",   "days",    "after",    "receipt",  "please",
      "return",   "signed",   "copy",    "office",  "address",  "number",  "quarter",  "results",  "show",
      "steady",   "growth",   "across",  "regions", "while",    "costs",   "remain",   "stable",   "committee",
      "agreed",   "plan",     "review",  "next",    "month",    "budget",  "project",  "schedule", "team",
      "members",  "should",   "submit",  "their",   "notes",    "before",  "friday",   "library",  "archive",
      "records",  "kept",     "years"};
  const size_t count = sizeof words / sizeof words[0];
  uint32_t state = 2166136261u ^ static_cast<uint32_t>(page * 7919);
  std::vector<std::string> lines;
  for (int l = 0; l < 34; ++l) {
    std::string line;
    while (line.size() < 62) {
      state = state * 1664525u + 1013904223u;
      if (!line.empty()) line += ' ';
      line += words[(state >> 8) % count];
    }
    lines.push_back(line);
  }
  return lines;
}

struct Usage {
  std::chrono::steady_clock::time_point wall;
  double cpu;  // this process and its finished children, seconds
};

double seconds(const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; }

Usage now() {
  rusage self{}, children{};
  getrusage(RUSAGE_SELF, &self);
  getrusage(RUSAGE_CHILDREN, &children);
  return {std::chrono::steady_clock::now(),
          seconds(self.ru_utime) + seconds(self.ru_stime) + seconds(children.ru_utime) + seconds(children.ru_stime)};
}

// Runs the tools started while it lives with one OpenMP thread, as the
// engine recognises: Tesseract's threads spin for minutes on a busy machine.
class OneOmpThread {
 public:
  OneOmpThread() : previous_(std::getenv("OMP_THREAD_LIMIT") != nullptr ? std::getenv("OMP_THREAD_LIMIT") : "") {
    setenv("OMP_THREAD_LIMIT", "1", 1);
  }
  ~OneOmpThread() {
    if (!previous_.empty()) {
      setenv("OMP_THREAD_LIMIT", previous_.c_str(), 1);
    } else {
      unsetenv("OMP_THREAD_LIMIT");
    }
  }
  OneOmpThread(const OneOmpThread&) = delete;
  OneOmpThread& operator=(const OneOmpThread&) = delete;

 private:
  std::string previous_;
};

struct Result {
  std::string name;
  bool ok = false;
  double wall = 0;
  double cpu = 0;
  double recall = 0;     // share of the page words found in the PDF text
  double megabytes = 0;  // of the PDF files written
};

double recallOf(const std::vector<std::string>& pdfs, int pages) {
  std::multiset<std::string> expected;
  for (int p = 0; p < pages; ++p) {
    for (const std::string& line : pageText(p)) expected.merge(wordsOf(line));
  }
  std::multiset<std::string> found;
  for (const std::string& pdf : pdfs) found.merge(wordsOf(runTool({"pdftotext", "-q", pdf, "-"}).output));
  size_t hits = 0;
  for (auto it = expected.begin(); it != expected.end(); it = expected.upper_bound(*it)) {
    hits += std::min(expected.count(*it), found.count(*it));
  }
  return expected.empty() ? 0 : static_cast<double>(hits) / static_cast<double>(expected.size());
}

Result run(const std::string& name, int pages, const std::function<bool(std::vector<std::string>*)>& work) {
  Result result;
  result.name = name;
  std::vector<std::string> outputs;
  const Usage before = now();
  result.ok = work(&outputs);
  const Usage after = now();
  result.wall = std::chrono::duration<double>(after.wall - before.wall).count();
  result.cpu = after.cpu - before.cpu;
  if (result.ok) result.recall = recallOf(outputs, pages);
  for (const std::string& pdf : outputs) result.megabytes += readFile(pdf).size() / 1e6;
  return result;
}

bool detectOrientation = true;  // as the application sets it

Ref<IPageProcessingParams> processingParams(IEngine* engine) {
  Ref<IPageProcessingParams> params;
  Ref<IPageAnalysisParams> analysis;
  engine->CreatePageProcessingParams(params.out());
  engine->CreatePageAnalysisParams(analysis.out());
  analysis->put_DetectOrientation(detectOrientation ? VARIANT_TRUE : VARIANT_FALSE);
  params->put_PageAnalysisParams(analysis.get());
  return params;
}

Ref<IPDFExportParams> pdfParams(IEngine* engine, int32_t mode = PDF_EXPORT_IMAGE_ON_TEXT) {
  Ref<IPDFExportParams> params;
  engine->CreatePDFExportParams(params.out());
  params->put_ExportMode(mode);
  params->put_Producer(L"Pagemoor");
  return params;
}

// Recognises one page and writes it as one PDF.
bool enginePage(IEngine* engine, const std::string& tiff, const std::string& pdf) {
  Ref<IImageDocument> document;
  Ref<ILayout> layout;
  if (FAILED(engine->PrepareAndOpenImage(wide(tiff).c_str(), nullptr, 0, 0, document.out())) ||
      FAILED(engine->CreateLayout(layout.out())) ||
      FAILED(engine->AnalyzeAndRecognizePage(document.get(), processingParams(engine).get(), layout.get(), nullptr)) ||
      FAILED(engine->ExportPage(FEF_PDF, wide(pdf).c_str(), document.get(), layout.get(), pdfParams(engine).get()))) {
    std::fprintf(stderr, "engine: %s\n", EngineLibrary::instance().lastError().c_str());
    return false;
  }
  return true;
}

// Runs work(i) for every page index, the pages shared out to threadCount
// threads that each take the next page as they finish one.
bool onThreads(size_t pageCount, size_t threadCount, const std::function<bool(size_t)>& work) {
  std::atomic<size_t> next{0};
  std::atomic<bool> ok{true};
  std::vector<std::thread> threads;
  for (size_t t = 0; t < threadCount; ++t) {
    threads.emplace_back([&] {
      for (size_t i = next++; i < pageCount && ok; i = next++) {
        if (!work(i)) ok = false;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  return ok;
}

// One job as the application runs it: load the engine, recognise every page
// and write one PDF per page, unload. With more than one thread the pages
// go to the one engine object from several threads at once, as a
// background recognition queue with several workers would send them.
bool engineOnePdfPerPage(const std::vector<std::string>& tiffs, const TempFolder& out, std::vector<std::string>* pdfs,
                         size_t threadCount = 1) {
  EngineLibrary& lib = EngineLibrary::instance();
  Ref<IEngine> engine;
  if (FAILED(lib.getEngineObject(engine.out()))) return false;
  for (size_t i = 0; i < tiffs.size(); ++i) pdfs->push_back(out.file("engine-page" + std::to_string(i) + ".pdf"));
  const bool ok =
      onThreads(tiffs.size(), threadCount, [&](size_t i) { return enginePage(engine.get(), tiffs[i], (*pdfs)[i]); });
  engine.reset();
  return ok && SUCCEEDED(lib.deinitializeEngine());
}

struct JobTimes {
  bool ok = false;
  double firstPage = 0;  // seconds from the start of the job to the first page written
  double wall = 0;
};

// Times work(i) for every page on threadCount threads; prepare runs first,
// inside the time (what a job does before its first page).
JobTimes timedPages(size_t pageCount, size_t threadCount, const std::function<bool()>& prepare,
                    const std::function<bool(size_t)>& work) {
  JobTimes times;
  const auto start = std::chrono::steady_clock::now();
  const auto since = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  std::mutex firstMutex;
  bool first = true;
  times.ok = prepare() && onThreads(pageCount, threadCount, [&](size_t i) {
               if (!work(i)) return false;
               std::lock_guard<std::mutex> lock(firstMutex);
               if (first) times.firstPage = since(), first = false;
               return true;
             });
  times.wall = since();
  return times;
}

// One job as the application runs it on threadCount recognition workers.
JobTimes engineJob(const std::vector<std::string>& tiffs, const TempFolder& out, size_t threadCount,
                   const std::string& tag) {
  EngineLibrary& lib = EngineLibrary::instance();
  Ref<IEngine> engine;
  JobTimes times = timedPages(
      tiffs.size(), threadCount, [&] { return SUCCEEDED(lib.getEngineObject(engine.out())); },
      [&](size_t i) { return enginePage(engine.get(), tiffs[i], out.file(tag + std::to_string(i) + ".pdf")); });
  engine.reset();
  times.ok = times.ok && SUCCEEDED(lib.deinitializeEngine());
  return times;
}

// "tesseract ... pdf" on each page, threadCount processes at a time.
bool tesseractProcesses(const std::vector<std::string>& tiffs, const TempFolder& out, std::vector<std::string>* pdfs,
                        size_t threadCount) {
  for (size_t i = 0; i < tiffs.size(); ++i) pdfs->push_back(out.file("tess-page" + std::to_string(i) + ".pdf"));
  return onThreads(tiffs.size(), threadCount, [&](size_t i) {
    const std::string& pdf = (*pdfs)[i];
    return runTool({"tesseract", tiffs[i], pdf.substr(0, pdf.size() - 4), "pdf"}, true).exitCode == 0;
  });
}

// Two jobs one after the other on the engine, beside tesseract processes
// doing the same pages.
void compareJobs(const std::vector<std::string>& tiffs, const TempFolder& out, size_t threadCount) {
  const std::string threads = std::to_string(threadCount);
  struct Row {
    std::string name;
    JobTimes times;
  };
  std::vector<Row> rows;
  rows.push_back({"engine: first job, " + threads + " threads", engineJob(tiffs, out, threadCount, "job1-")});
  rows.push_back({"engine: second job, " + threads + " threads", engineJob(tiffs, out, threadCount, "job2-")});
  rows.push_back({"tesseract ... pdf, " + threads + " processes at once",
                  timedPages(
                      tiffs.size(), threadCount, [] { return true; },
                      [&](size_t i) {
                        const std::string base = out.file("jobs-tess" + std::to_string(i));
                        return runTool({"tesseract", tiffs[i], base, "pdf"}, true).exitCode == 0;
                      })});
  std::printf("%zu pages a job:\n%-42s %12s %8s %10s\n", tiffs.size(), "", "first page s", "wall s", "pages/min");
  for (const Row& r : rows) {
    if (!r.times.ok) {
      std::printf("%-42s  failed\n", r.name.c_str());
      continue;
    }
    std::printf("%-42s %12.2f %8.2f %10.1f\n", r.name.c_str(), r.times.firstPage, r.times.wall,
                60.0 * static_cast<double>(tiffs.size()) / r.times.wall);
  }
}

// The one-file job: prepare and recognise each page into the private folder,
// save its layout, then export all pages through the callbacks.
bool engineOnePdf(const std::vector<std::string>& tiffs, const TempFolder& out, std::vector<std::string>* pdfs) {
  EngineLibrary& lib = EngineLibrary::instance();
  Ref<IEngine> engine;
  if (FAILED(lib.getEngineObject(engine.out()))) return false;
  TempFolder work;
  std::vector<std::string> images, layouts;
  for (const std::string& tiff : tiffs) {
    Ref<IDocumentInfo> info;
    Ref<IStringsCollection> files;
    if (FAILED(
            engine->PrepareImage(wide(tiff).c_str(), wide(work.path()).c_str(), 0, -1, 0, info.out(), files.out()))) {
      return false;
    }
    int32_t count = 0;
    files->get_Count(&count);
    for (int32_t i = 0; i < count; ++i) {
      BSTR name = nullptr;
      files->Item(i, &name);
      const std::string image = lib.take(name);
      Ref<IImageDocument> document;
      Ref<ILayout> layout;
      if (FAILED(engine->OpenImage(wide(image).c_str(), info.get(), document.out())) ||
          FAILED(engine->CreateLayout(layout.out())) ||
          FAILED(engine->AnalyzeAndRecognizePage(document.get(), processingParams(engine.get()).get(), layout.get(),
                                                 info.get()))) {
        return false;
      }
      document->ReleaseRecognitionData();
      const std::string saved = image + ".layout";
      if (FAILED(layout->SaveToFile(wide(saved).c_str()))) return false;
      images.push_back(image);
      layouts.push_back(saved);
    }
  }
  FilePages pages(engine.get(), images, layouts);
  Ref<IDocumentExporter> exporter;
  const std::string pdf = out.file("engine-all.pdf");
  if (FAILED(engine->CreateDocumentExporter(exporter.out())) ||
      FAILED(exporter->Export(FEF_PDF, wide(pdf).c_str(), 0, &pages, pdfParams(engine.get()).get(), nullptr))) {
    std::fprintf(stderr, "engine: %s\n", lib.lastError().c_str());
    return false;
  }
  pdfs->push_back(pdf);
  engine.reset();
  return SUCCEEDED(lib.deinitializeEngine());
}

// The page images alone as one PDF, the input ocrmypdf takes.
bool imagePdf(const std::vector<std::string>& tiffs, const std::string& pdf) {
  EngineLibrary& lib = EngineLibrary::instance();
  Ref<IEngine> engine;
  if (FAILED(lib.getEngineObject(engine.out()))) return false;
  FilePages pages(engine.get(), tiffs, {});
  Ref<IDocumentExporter> exporter;
  const bool ok = SUCCEEDED(engine->CreateDocumentExporter(exporter.out())) &&
                  SUCCEEDED(exporter->Export(FEF_PDF, wide(pdf).c_str(), 0, &pages,
                                             pdfParams(engine.get(), PDF_EXPORT_IMAGE_ONLY).get(), nullptr));
  exporter.reset();
  engine.reset();
  return ok && SUCCEEDED(lib.deinitializeEngine());
}

// Processor seconds per page of the work (this process and the tools it
// ran), timed page by page: on a shared machine the wall clock says more
// about the neighbours than about the work.
double cpuSecondsPerPage(const std::vector<std::string>& tiffs, const std::function<bool(size_t)>& work) {
  double total = 0;
  for (size_t i = 0; i < tiffs.size(); ++i) {
    const Usage before = now();
    if (!work(i)) return -1;
    total += now().cpu - before.cpu;
  }
  return total / static_cast<double>(tiffs.size());
}

// The page as a scanner delivers it: every sample carries a little sensor
// noise (up to 3 levels either way), which is what makes a scanned page
// costly to store losslessly. The same on every run.
QImage scanned(const QImage& page, uint32_t seed) {
  QImage out = page.convertToFormat(QImage::Format_RGB888);
  uint32_t state = seed * 2654435761u + 1;
  for (int y = 0; y < out.height(); ++y) {
    uint8_t* row = out.scanLine(y);
    for (int i = 0; i < out.width() * 3; ++i) {
      state = state * 1664525u + 1013904223u;
      const int noisy = row[i] + static_cast<int>((state >> 24) % 7) - 3;
      row[i] = static_cast<uint8_t>(std::clamp(noisy, 0, 255));
    }
  }
  out.setDotsPerMeterX(page.dotsPerMeterX());
  out.setDotsPerMeterY(page.dotsPerMeterY());
  return out;
}

// The same scanned pages in gray and in colour: what a colour page costs
// more than its gray twin in each step of the engine (opening the page,
// recognising it, writing its PDF, which mostly stores the image) and for
// "tesseract ... pdf" on one thread, which stores the page image losslessly
// as well.
void compareGrayAndColour(int pageCount, const TempFolder& folder) {
  EngineLibrary& lib = EngineLibrary::instance();
  Ref<IEngine> engine;
  if (FAILED(lib.getEngineObject(engine.out()))) return;
  struct Row {
    const char* kind;
    double open = 0, recognise = 0, pdf = 0, pdfMegabytes = 0, tesseract = 0;
    double page() const { return open + recognise + pdf; }
  };
  Row rows[] = {{"gray"}, {"colour"}};
  std::vector<QImage> colourPages;
  for (int p = 0; p < pageCount; ++p) {
    colourPages.push_back(
        scanned(renderTextPage(pageText(p), kA4Width, kA4Height, kDpi, PageKind::Colour), static_cast<uint32_t>(p)));
  }
  for (int k = 0; k < 2; ++k) {
    Row& row = rows[k];
    std::vector<std::string> tiffs;
    for (int p = 0; p < pageCount; ++p) {
      const QImage& colour = colourPages[static_cast<size_t>(p)];
      tiffs.push_back(folder.file(std::string("twin-") + row.kind + std::to_string(p) + ".tif"));
      writeApplicationTiff(k == 0 ? colour.convertToFormat(QImage::Format_Grayscale8) : colour, kDpi, tiffs.back());
    }
    std::vector<Ref<IImageDocument>> documents(tiffs.size());
    std::vector<Ref<ILayout>> layouts(tiffs.size());
    row.open = cpuSecondsPerPage(tiffs, [&](size_t i) {
      return SUCCEEDED(engine->PrepareAndOpenImage(wide(tiffs[i]).c_str(), nullptr, 0, 0, documents[i].out()));
    });
    row.recognise = cpuSecondsPerPage(tiffs, [&](size_t i) {
      return SUCCEEDED(engine->CreateLayout(layouts[i].out())) &&
             SUCCEEDED(engine->AnalyzeAndRecognizePage(documents[i].get(), processingParams(engine.get()).get(),
                                                       layouts[i].get(), nullptr));
    });
    row.pdf = cpuSecondsPerPage(tiffs, [&](size_t i) {
      const std::string pdf = folder.file(std::string("twin-") + row.kind + std::to_string(i) + ".pdf");
      const bool ok = SUCCEEDED(engine->ExportPage(FEF_PDF, wide(pdf).c_str(), documents[i].get(), layouts[i].get(),
                                                   pdfParams(engine.get()).get()));
      row.pdfMegabytes += readFile(pdf).size() / 1e6 / static_cast<double>(tiffs.size());
      return ok;
    });
    OneOmpThread oneThread;
    row.tesseract = cpuSecondsPerPage(tiffs, [&](size_t i) {
      const std::string base = folder.file(std::string("twin-tess-") + row.kind + std::to_string(i));
      return runTool({"tesseract", tiffs[i], base, "pdf"}, true).exitCode == 0;
    });
  }
  engine.reset();
  lib.deinitializeEngine();

  std::printf("\nScanned gray and colour twins, lossless (processor seconds per page):\n");
  std::printf("%-8s %8s %10s %8s %8s %8s %14s\n", "", "open", "recognise", "PDF", "page", "PDF MB", "tesseract pdf");
  for (const Row& r : rows) {
    std::printf("%-8s %8.3f %10.3f %8.3f %8.3f %8.2f %14.3f\n", r.kind, r.open, r.recognise, r.pdf, r.page(),
                r.pdfMegabytes, r.tesseract);
  }
  const Row& g = rows[0];
  const Row& c = rows[1];
  std::printf("%-8s %8.3f %10.3f %8.3f %8.3f %8s %14.3f\n", "colour+", c.open - g.open, c.recognise - g.recognise,
              c.pdf - g.pdf, c.page() - g.page(), "", c.tesseract - g.tesseract);
}

// One page of a manual and the words printed on it.
struct ManualPage {
  std::string manual;  // file name
  std::string pdf;     // the manual as a PDF file
  int number = 0;      // from 1
  std::multiset<std::string> words;
  double degrees = 0;  // the sheet's turn on the scanner, clockwise
};

// A page named to be measured: page number of the manual whose file (below
// /usr/share/doc) is called file.
struct NamedPage {
  std::string file;
  int number = 0;
  double degrees = 0;
};

// "FILE:N" or "FILE:N:DEGREES"; false when it is neither.
bool parseNamedPage(const std::string& text, NamedPage* page) {
  const size_t first = text.find(':');
  if (first == 0 || first == std::string::npos) return false;
  const size_t second = text.find(':', first + 1);
  char* end = nullptr;
  const std::string number = text.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
  page->file = text.substr(0, first);
  page->number = static_cast<int>(std::strtol(number.c_str(), &end, 10));
  if (number.empty() || *end != '\0' || page->number < 1) return false;
  page->degrees = 0;
  if (second == std::string::npos) return true;
  const std::string degrees = text.substr(second + 1);
  page->degrees = std::strtod(degrees.c_str(), &end);
  return !degrees.empty() && *end == '\0' && std::fabs(page->degrees) <= 10;
}

// Pages of manuals that a reading of the thresholded page alone read worse
// than the gray page, at the turns they were scanned with.
const std::vector<NamedPage> kHardPages = {
    {"glpk.pdf", 155, 0.8}, {"gmpl.pdf", 20, 3.2}, {"libtasn1.pdf", 9, 6}, {"fntguide.pdf", 35, 0.4},
    {"colortbl.pdf", 5, -1.2}};

// The turn of the i-th sheet of the manuals on the scanner: a degree or so
// either way, as sheets go through a feeder.
double sheetTurn(size_t i) {
  static const double turns[] = {0.6, -1.1, 0.3, -0.4, 1.4, -0.8, 0.2, -1.6, 0.9};
  return turns[i % (sizeof turns / sizeof turns[0])];
}

// The manual as a PDF file: compressed ones are unpacked into folder.
std::string unpackedManual(const std::string& path, const TempFolder& folder) {
  const std::string suffix = ".gz";
  if (path.size() <= suffix.size() || path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return path;
  }
  const ToolResult unpacked = runTool({"gzip", "-dc", path}, true);
  if (unpacked.exitCode != 0) return {};
  const std::string name = path.substr(path.find_last_of('/') + 1);
  const std::string pdf = folder.file(name.substr(0, name.size() - suffix.size()));
  writeFile(pdf, unpacked.output);
  return pdf;
}

int pdfPageCount(const std::string& pdf) {
  const std::string info = runTool({"pdfinfo", pdf}, true).output;
  const size_t at = info.find("Pages:");
  return at == std::string::npos ? 0 : std::atoi(info.c_str() + at + 6);
}

std::string pdfPageText(const std::string& pdf, int page) {
  const std::string number = std::to_string(page);
  return runTool({"pdftotext", "-q", "-f", number, "-l", number, pdf, "-"}).output;
}

// Share of the words that are numbers.
double numberShare(const std::multiset<std::string>& words) {
  const size_t numbers = static_cast<size_t>(std::count_if(words.begin(), words.end(), [](const std::string& w) {
    return std::all_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; });
  }));
  return words.empty() ? 0 : static_cast<double>(numbers) / static_cast<double>(words.size());
}

// The page of the manuals that is most a table of figures: of the pages of
// 150 words or more whose lines are not mostly leader dots (a table of
// contents), the one with the largest share of numbers among its words.
ManualPage numericTablePage(const std::vector<std::string>& pdfs) {
  ManualPage best;
  double bestShare = 0;
  for (const std::string& pdf : pdfs) {
    const std::string text = runTool({"pdftotext", "-q", pdf, "-"}).output;
    size_t start = 0;
    for (int number = 1; start < text.size(); ++number) {
      const size_t end = std::min(text.find('\f', start), text.size());
      const std::string page = text.substr(start, end - start);
      start = end + 1;
      if (page.find("....") != std::string::npos || page.find(". . .") != std::string::npos) continue;
      std::multiset<std::string> words = wordsOf(page);
      const double share = numberShare(words);
      if (words.size() >= 150 && share > bestShare) {
        bestShare = share;
        best = {pdf.substr(pdf.find_last_of('/') + 1), pdf, number, std::move(words)};
      }
    }
  }
  return best;
}

// The manuals called file (or file.gz): those found, else any deeper below
// /usr/share/doc (TeX Live keeps its manuals in folders of folders).
std::vector<std::string> manualsCalled(const std::string& file, const std::vector<std::string>& found) {
  std::vector<std::string> paths;
  for (const std::string& path : found) {
    const std::string name = path.substr(path.find_last_of('/') + 1);
    if (name == file || name == file + ".gz") paths.push_back(path);
  }
  if (!paths.empty()) return paths;
  QDirIterator deeper("/usr/share/doc", {QString::fromStdString(file), QString::fromStdString(file + ".gz")},
                      QDir::Files, QDirIterator::Subdirectories);
  while (deeper.hasNext()) paths.push_back(deeper.next().toStdString());
  std::sort(paths.begin(), paths.end());
  return paths;
}

// The named page among the pages, at its turn; a page that is there already
// takes the named turn. Nothing when the manual or its page is missing.
void addNamedPage(const NamedPage& named, const std::vector<std::string>& found, const TempFolder& folder,
                  std::vector<ManualPage>* pages) {
  for (ManualPage& page : *pages) {
    if ((page.manual == named.file || page.manual == named.file + ".gz") && page.number == named.number) {
      page.degrees = named.degrees;
      return;
    }
  }
  for (const std::string& path : manualsCalled(named.file, found)) {
    const std::string name = path.substr(path.find_last_of('/') + 1);
    const std::string pdf = unpackedManual(path, folder);
    if (pdf.empty() || pdfPageCount(pdf) < named.number) break;
    pages->push_back({name, pdf, named.number, wordsOf(pdfPageText(pdf, named.number)), named.degrees});
    return;
  }
  std::printf("(%s p.%d is not installed: not measured)\n", named.file.c_str(), named.number);
}

// Up to count pages of printed text (150 words or more), taken in turn from
// the manuals found, each from seven places spread through the manual; then
// the page that is most a table of figures and the named pages, where they
// are not among them.
std::vector<ManualPage> manualPages(int count, const std::vector<NamedPage>& named, const TempFolder& folder,
                                    size_t* manualCount) {
  std::vector<std::string> found;
  const QDir docs("/usr/share/doc");
  for (const QString& package : docs.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
    const QDir dir(docs.filePath(package));
    for (const QString& file : dir.entryList({"*.pdf", "*.pdf.gz"}, QDir::Files, QDir::Name)) {
      found.push_back(dir.filePath(file).toStdString());
    }
  }
  std::vector<std::vector<ManualPage>> candidates;
  std::vector<std::string> pdfs;
  for (const std::string& path : found) {
    const std::string pdf = unpackedManual(path, folder);
    if (!pdf.empty()) pdfs.push_back(pdf);
    const int pages = pdf.empty() ? 0 : pdfPageCount(pdf);
    std::vector<ManualPage> usable;
    for (int k = 1; k <= 7 && pages >= 8; ++k) {
      const int number = pages * k / 8;
      ManualPage page{path.substr(path.find_last_of('/') + 1), pdf, number, wordsOf(pdfPageText(pdf, number))};
      if (page.words.size() >= 150) usable.push_back(std::move(page));
    }
    if (!usable.empty()) candidates.push_back(std::move(usable));
  }
  std::vector<ManualPage> chosen;
  for (size_t round = 0; static_cast<int>(chosen.size()) < count; ++round) {
    bool any = false;
    for (size_t m = 0; m < candidates.size() && static_cast<int>(chosen.size()) < count; ++m) {
      if (round < candidates[m].size()) chosen.push_back(candidates[m][round]), any = true;
    }
    if (!any) break;
  }
  *manualCount = candidates.size();
  ManualPage table = count > 0 ? numericTablePage(pdfs) : ManualPage{};
  const bool known = std::any_of(chosen.begin(), chosen.end(), [&](const ManualPage& page) {
    return page.pdf == table.pdf && page.number == table.number;
  });
  if (table.number > 0 && !known) {
    // Named as found below /usr/share/doc, as the other pages are.
    for (const std::string& path : found) {
      const std::string name = path.substr(path.find_last_of('/') + 1);
      if (name == table.manual + ".gz") table.manual = name;
    }
    chosen.push_back(std::move(table));
  }
  for (size_t i = 0; i < chosen.size(); ++i) chosen[i].degrees = sheetTurn(i);
  for (const NamedPage& page : named) addNamedPage(page, found, folder, &chosen);
  return chosen;
}

// Clockwise degrees the i-th page is fed turned by.
int fedTurn(size_t i) { return i == 2 || i == 5 ? 180 : i == 7 ? 90 : 0; }

// The text layer of each page: one PDF per page, or one PDF of all pages.
std::vector<std::string> textLayers(const std::vector<std::string>& pdfs, size_t pageCount) {
  std::vector<std::string> texts;
  for (size_t i = 0; i < pageCount; ++i) {
    texts.push_back(pdfs.size() == pageCount ? runTool({"pdftotext", "-q", pdfs[i], "-"}).output
                                             : pdfPageText(pdfs.front(), static_cast<int>(i) + 1));
  }
  return texts;
}

struct Recall {
  double all = 0;     // share of all the pages' words found on their pages
  int poorPages = 0;  // pages with less than half of their words found
  double cpuPerPage = 0;
  std::vector<double> perPage;  // share of each page's words found on it
};

Recall recallOnPages(const std::vector<ManualPage>& pages, const std::vector<std::string>& texts) {
  Recall recall;
  size_t hits = 0, total = 0;
  for (size_t i = 0; i < pages.size(); ++i) {
    const std::multiset<std::string> found = wordsOf(texts[i]);
    size_t pageHits = 0;
    for (auto it = pages[i].words.begin(); it != pages[i].words.end(); it = pages[i].words.upper_bound(*it)) {
      pageHits += std::min(pages[i].words.count(*it), found.count(*it));
    }
    if (2 * pageHits < pages[i].words.size()) ++recall.poorPages;
    recall.perPage.push_back(pages[i].words.empty() ? 0
                                                    : static_cast<double>(pageHits) /
                                                          static_cast<double>(pages[i].words.size()));
    hits += pageHits;
    total += pages[i].words.size();
  }
  recall.all = total == 0 ? 0 : static_cast<double>(hits) / static_cast<double>(total);
  return recall;
}

// A job of the application that keeps gray pages of "Document" quality,
// straightened and cut out of the dark backing (automatic paper size, the
// backing set to black as the user sets it for such a feeder), as TIFF
// files at the scan's resolution.
UISETTING grayDocumentJob() {
  UISETTING s = defaultUISetting();
  s.ImageType = FrontGray;
  s.GrayRes = kDpi;
  s.FGrayQuality = 0;  // "Document"
  s.PaperSize = 0;
  s.Background = 1;  // the sheets lie on the feeder's dark backing
  s.BlankPageRemoval = 0;
  s.FileFormat = 1;  // TIFF
  s.MultiPageOneFile = 0;
  s.SameNameAction = 1;
  s.ImageCount = -1;
  return s;
}

// The gray frame (8 bits) through the application's page pipeline into
// folder: the page as recognition gets it. Empty when no page was written.
std::string throughProgram(CImageProcessing& processing, const QImage& frame, const std::string& folder) {
  QDir().mkpath(QString::fromStdString(folder));
  const QString out = QString::fromStdString(folder);
  processing.initParameter(grayDocumentJob(), 1, out, nullptr, out, QStringLiteral("Page-%Seq"));
  IMAGEINFO info = {};
  info.type = kImageTypeGray;
  info.bits = 8;
  info.width = static_cast<uint32_t>(frame.width());
  info.height = static_cast<uint32_t>(frame.height());
  info.xResolution = info.yResolution = kDpi;
  info.lineBytes = info.width;
  std::vector<uint8_t> buffer(size_t{info.lineBytes} * info.height);
  for (int y = 0; y < frame.height(); ++y) {
    std::memcpy(buffer.data() + size_t(y) * info.lineBytes, frame.constScanLine(y), info.lineBytes);
  }
  unsigned long size = buffer.size();
  int written = 0;
  processing.doImageProcessing(buffer.data(), &size, 1, &info, &written);
  const QStringList files = QDir(out).entryList({"*.tif"}, QDir::Files, QDir::Name);
  return files.size() == 1 ? QDir(out).filePath(files.front()).toStdString() : std::string();
}

// The manual's page as the program reads it in gray, or in colour as the
// application's colour pages come, written as a TIFF page at base; empty
// when it could not be made.
std::string scannedPage(size_t i, const ManualPage& page, bool colour, CImageProcessing& processing,
                        const std::string& base) {
  const std::string number = std::to_string(page.number);
  runTool({"pdftoppm", "-r", std::to_string(kDpi), "-f", number, "-l", number, "-singlefile", "-png", page.pdf, base},
          true);
  QImage sheet(QString::fromStdString(base + ".png"));
  if (sheet.isNull()) return {};
  const uint32_t seed = static_cast<uint32_t>(i);
  if (colour) {
    QImage scan = colourScan(sheet, seed);
    if (i % 2 == 1) scan = throughJpeg(scan);
    scan = brightenedForDisplay(scan);
    if (fedTurn(i) != 0) scan = scan.transformed(QTransform().rotate(fedTurn(i)));
    const std::string tiff = base + "-colour.tif";
    return writeApplicationTiff(scan, kDpi, tiff) ? tiff : std::string();
  }
  // The feeder's dark backing shows 5 mm around the sheet.
  const QImage onBacking = laidTurned(sheet, fedTurn(i) + page.degrees, QColor(28, 28, 30), kDpi * 5 / 25);
  QImage frame = scanned(onBacking, seed).convertToFormat(QImage::Format_Grayscale8);
  if (i % 2 == 1) frame = throughJpeg(frame);
  return throughProgram(processing, frame, base + "-program");
}

// The gray page's own reading of each page: tesseract on the page the
// engine got, at its resolution, in gray (a colour page's luminance), turned
// upright as the engine's orientation detection turns it.
std::vector<std::string> grayReadings(const std::vector<std::string>& tiffs, bool colour) {
  OneOmpThread oneThread;
  std::vector<std::string> texts;
  for (size_t i = 0; i < tiffs.size(); ++i) {
    std::string gray = tiffs[i];
    if (colour || fedTurn(i) != 0) {
      gray = tiffs[i].substr(0, tiffs[i].size() - 4) + "-upright-gray.tif";
      const QImage page(QString::fromStdString(tiffs[i]));
      writeApplicationTiff(
          page.transformed(QTransform().rotate(-fedTurn(i))).convertToFormat(QImage::Format_Grayscale8), kDpi, gray);
    }
    texts.push_back(runTool({"tesseract", gray, "-", "--dpi", std::to_string(kDpi)}, true).output);
  }
  return texts;
}

// The recall of each page, the engine's beside its gray page's own reading
// and ocrmypdf's, in gray and in colour: a page that reads worse shows even
// when the whole does not. "<" marks an engine reading more than 0.02 below
// its gray page's.
void printPageRecalls(const std::vector<ManualPage>& pages, const std::vector<Recall>& kinds) {
  std::printf("\nRecall per page (engine, the gray page's own reading, ocrmypdf; in gray, then in colour):\n");
  std::printf("%-4s %-30s %6s %6s %9s %9s %9s %9s %9s %9s\n", "", "page", "turn", "words", "gray", "gray rd",
              "ocrmypdf", "colour", "gray rd", "ocrmypdf");
  for (size_t i = 0; i < pages.size(); ++i) {
    const std::string name = pages[i].manual + " p." + std::to_string(pages[i].number);
    std::printf("%-4zu %-30s %6.1f %6zu", i + 1, name.c_str(), fedTurn(i) + pages[i].degrees, pages[i].words.size());
    for (size_t k = 0; k < 6; ++k) {
      if (k >= kinds.size() || i >= kinds[k].perPage.size()) {
        std::printf(" %9s", "failed");
        continue;
      }
      const bool engine = k % 3 == 0;
      const bool worse = engine && i < kinds[k + 1].perPage.size() &&
                         kinds[k].perPage[i] < kinds[k + 1].perPage[i] - 0.02;
      std::printf(" %8.3f%s", kinds[k].perPage[i], worse ? "<" : " ");
    }
    std::printf("\n");
  }
}

// The manual pages in gray and in colour, through the engine as the
// application uses it, the gray page's own reading and ocrmypdf.
void compareOnManuals(int count, const std::vector<NamedPage>& named, const TempFolder& folder) {
  size_t manualCount = 0;
  const std::vector<ManualPage> pages = manualPages(count, named, folder, &manualCount);
  if (pages.empty()) {
    std::printf("\nNo PDF manuals with pages of text below /usr/share/doc: no pages of manuals measured.\n");
    return;
  }
  CImageProcessing processing;
  if (!processing.initialize(QStringLiteral(QM_RESOURCES_DIR))) {
    std::fprintf(stderr, "cannot load the image-enhancement library from %s\n", QM_RESOURCES_DIR);
    return;
  }
  std::printf("\n%zu pages of %zu manuals below /usr/share/doc (", pages.size(), manualCount);
  for (size_t i = 0; i < pages.size(); ++i) {
    std::printf("%s%s p.%d", i == 0 ? "" : ", ", pages[i].manual.c_str(), pages[i].number);
  }
  std::printf(") at %d dpi, every other one through JPEG, pages 3 and 6 upside down, page 8 at 90 degrees", kDpi);
  std::printf("; in gray turned on a dark backing and through the page pipeline");
  if (pages.size() > static_cast<size_t>(count)) std::printf("; after them the numeric table and the named pages");
  std::printf(":\n");
  std::vector<Recall> perKind;  // engine, gray reading, ocrmypdf: in gray, then in colour
  std::printf("%-8s %14s %12s %14s %12s %14s %12s %14s %14s %14s\n", "", "engine recall", "engine poor",
              "gray rd recall", "gray rd poor", "ocrmypdf recall", "ocrmypdf poor", "engine s/page", "gray rd s/page",
              "ocrmypdf s/page");
  for (const bool colour : {false, true}) {
    std::vector<std::string> tiffs;
    for (size_t i = 0; i < pages.size(); ++i) {
      tiffs.push_back(scannedPage(i, pages[i], colour, processing, folder.file("manual" + std::to_string(i))));
      if (tiffs.back().empty()) {
        std::fprintf(stderr, "cannot make the page of %s p.%d\n", pages[i].manual.c_str(), pages[i].number);
        return;
      }
    }
    std::vector<std::string> enginePdfs;
    Usage before = now();
    const bool engineOk = engineOnePdfPerPage(tiffs, folder, &enginePdfs);
    Recall engine = engineOk ? recallOnPages(pages, textLayers(enginePdfs, pages.size())) : Recall{};
    engine.cpuPerPage = (now().cpu - before.cpu) / static_cast<double>(pages.size());

    before = now();
    Recall grayReading = recallOnPages(pages, grayReadings(tiffs, colour));
    grayReading.cpuPerPage = (now().cpu - before.cpu) / static_cast<double>(pages.size());

    const std::string input = folder.file(colour ? "manuals-colour.pdf" : "manuals-gray.pdf");
    const std::string output = folder.file(colour ? "manuals-colour-ocrmypdf.pdf" : "manuals-gray-ocrmypdf.pdf");
    before = now();
    const std::vector<std::string> ocrmypdf = {
        "ocrmypdf", "-q", "--rotate-pages", "--jobs", "2", "--output-type", "pdf", "--optimize", "0", input, output};
    const bool peerOk = imagePdf(tiffs, input) && runTool(ocrmypdf, true).exitCode == 0;
    Recall peer = peerOk ? recallOnPages(pages, textLayers({output}, pages.size())) : Recall{};
    peer.cpuPerPage = (now().cpu - before.cpu) / static_cast<double>(pages.size());
    perKind.push_back(engine);
    perKind.push_back(grayReading);
    perKind.push_back(peer);
    const auto show = [](bool ok, double value, int decimals) {
      char text[32];
      std::snprintf(text, sizeof text, "%.*f", decimals, value);
      return std::string(ok ? text : "failed");
    };
    std::printf("%-8s %14s %12s %14s %12s %14s %12s %14s %14s %14s\n", colour ? "colour" : "gray",
                show(engineOk, engine.all, 3).c_str(), show(engineOk, engine.poorPages, 0).c_str(),
                show(true, grayReading.all, 3).c_str(), show(true, grayReading.poorPages, 0).c_str(),
                show(peerOk, peer.all, 3).c_str(), show(peerOk, peer.poorPages, 0).c_str(),
                show(engineOk, engine.cpuPerPage, 2).c_str(), show(true, grayReading.cpuPerPage, 2).c_str(),
                show(peerOk, peer.cpuPerPage, 2).c_str());
  }
  std::printf(
      "(poor: pages with less than half of their words in the text layer; s/page: processor seconds; gray rd: the "
      "gray page's own reading, tesseract on the page the engine got)\n");
  printPageRecalls(pages, perKind);
}

void printResults(const std::vector<Result>& results, int pageCount) {
  std::printf("%-42s %8s %9s %9s %12s %8s %8s\n", "", "wall s", "pages/s", "CPU s", "CPU s/page", "words", "PDF MB");
  for (const Result& r : results) {
    if (!r.ok) {
      std::printf("%-42s  failed\n", r.name.c_str());
      continue;
    }
    std::printf("%-42s %8.2f %9.3f %9.2f %12.2f %7.1f%% %8.2f\n", r.name.c_str(), r.wall, pageCount / r.wall, r.cpu,
                r.cpu / pageCount, r.recall * 100, r.megabytes);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int pageCount = 6;
  bool ompSingle = false;
  bool twinsOnly = false;
  bool threadsOnly = false;
  bool jobsOnly = false;
  int manualCount = 10;
  bool manualsOnly = false;
  NamedPage named;
  std::vector<NamedPage> namedPages;
  size_t threadCount = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 4);
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--pages") == 0 && i + 1 < argc) {
      pageCount = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--omp-single") == 0) {
      ompSingle = true;
    } else if (std::strcmp(argv[i], "--twins") == 0) {
      twinsOnly = true;
    } else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
      threadCount = static_cast<size_t>(std::max(1, std::atoi(argv[++i])));
    } else if (std::strcmp(argv[i], "--threads-only") == 0) {
      threadsOnly = true;
    } else if (std::strcmp(argv[i], "--jobs") == 0) {
      jobsOnly = true;
    } else if (std::strcmp(argv[i], "--manuals") == 0 && i + 1 < argc) {
      manualCount = std::max(0, std::atoi(argv[++i]));
      manualsOnly = true;
    } else if (std::strcmp(argv[i], "--page") == 0 && i + 1 < argc && parseNamedPage(argv[i + 1], &named)) {
      namedPages.push_back(named);
      ++i;
    } else {
      std::fprintf(stderr,
                   "usage: %s [--pages N] [--omp-single] [--twins] [--threads T] [--threads-only] [--jobs] "
                   "[--manuals M] [--page FILE:N[:DEGREES]]...\n",
                   argv[0]);
      return 2;
    }
  }
  // OpenMP reads its limit when it is loaded, with the program (Qt brings
  // it in): start again with the limit set. Children inherit it.
  if (ompSingle &&
      (std::getenv("OMP_THREAD_LIMIT") == nullptr || std::strcmp(std::getenv("OMP_THREAD_LIMIT"), "1") != 0)) {
    setenv("OMP_THREAD_LIMIT", "1", 1);
    execv("/proc/self/exe", argv);
    std::perror("execv");
    return 1;
  }
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication application(argc, argv);  // the page pipeline's Qt
  if (!EngineLibrary::instance().loadError.empty()) {
    std::fprintf(stderr, "cannot load the engine: %s\n", EngineLibrary::instance().loadError.c_str());
    return 1;
  }

  TempFolder folder;
  if (manualsOnly) {
    compareOnManuals(manualCount, namedPages.empty() ? kHardPages : namedPages, folder);
    return 0;
  }
  if (twinsOnly) {
    compareGrayAndColour(pageCount, folder);
    return 0;
  }
  std::vector<std::string> tiffs;
  const PageKind kinds[] = {PageKind::Bilevel, PageKind::Gray, PageKind::Colour};
  for (int p = 0; p < pageCount; ++p) {
    const QImage page = renderTextPage(pageText(p), kA4Width, kA4Height, kDpi, kinds[p % 3]);
    if (page.isNull()) {
      std::fprintf(stderr, "the page text does not fit\n");
      return 1;
    }
    tiffs.push_back(folder.file("page" + std::to_string(p) + ".tif"));
    writeApplicationTiff(page, kDpi, tiffs.back());
  }
  if (jobsOnly) {
    compareJobs(tiffs, folder, threadCount);
    return 0;
  }
  const std::string input = folder.file("input.pdf");
  if (!imagePdf(tiffs, input)) {
    std::fprintf(stderr, "cannot make the input PDF for ocrmypdf\n");
    return 1;
  }
  const std::string cores = std::to_string(std::max(1u, std::thread::hardware_concurrency()));
  std::printf("%d A4 pages at %d dpi (1-bit, 8-bit gray, 24-bit colour in turn), OpenMP %s, %s cores\n\n", pageCount,
              kDpi, ompSingle ? "one thread (OMP_THREAD_LIMIT=1)" : "as installed", cores.c_str());

  std::vector<Result> results;
  const std::string threads = std::to_string(threadCount);
  results.push_back(run("engine: one PDF per page", pageCount,
                        [&](std::vector<std::string>* pdfs) { return engineOnePdfPerPage(tiffs, folder, pdfs); }));
  results.push_back(run("engine: as above, " + threads + " threads", pageCount, [&](std::vector<std::string>* pdfs) {
    return engineOnePdfPerPage(tiffs, folder, pdfs, threadCount);
  }));
  results.push_back(run("tesseract ... pdf, " + threads + " processes at once", pageCount,
                        [&](std::vector<std::string>* pdfs) {
                          return tesseractProcesses(tiffs, folder, pdfs, threadCount);
                        }));
  if (threadsOnly) {
    printResults(results, pageCount);
    return 0;
  }
  detectOrientation = false;
  results.push_back(run("engine: as above, no orientation detection", pageCount,
                        [&](std::vector<std::string>* pdfs) { return engineOnePdfPerPage(tiffs, folder, pdfs); }));
  detectOrientation = true;
  results.push_back(run("engine: one PDF of all pages", pageCount,
                        [&](std::vector<std::string>* pdfs) { return engineOnePdf(tiffs, folder, pdfs); }));
  results.push_back(run("tesseract ... pdf, a process per page", pageCount, [&](std::vector<std::string>* pdfs) {
    return tesseractProcesses(tiffs, folder, pdfs, 1);
  }));
  results.push_back(run("tesseract ... pdf, all pages in one", pageCount, [&](std::vector<std::string>* pdfs) {
    std::string list;
    for (const std::string& tiff : tiffs) list += tiff + "\n";
    writeFile(folder.file("pages.txt"), list);
    const std::string base = folder.file("tess-all");
    pdfs->push_back(base + ".pdf");
    return runTool({"tesseract", folder.file("pages.txt"), base, "pdf"}, true).exitCode == 0;
  }));
  std::vector<std::string> jobCounts = {cores, threads, "1"};
  jobCounts.erase(std::unique(jobCounts.begin(), jobCounts.end()), jobCounts.end());
  for (const std::string& jobs : jobCounts) {
    results.push_back(run("ocrmypdf --jobs " + jobs, pageCount, [&](std::vector<std::string>* pdfs) {
      const std::string out = folder.file("ocrmypdf-" + jobs + ".pdf");
      pdfs->push_back(out);
      return runTool({"ocrmypdf", "-q", "--jobs", jobs, "--output-type", "pdf", "--optimize", "0", input, out}, true)
                 .exitCode == 0;
    }));
  }

  printResults(results, pageCount);
  compareGrayAndColour(std::max(1, pageCount / 3), folder);
  compareOnManuals(manualCount, namedPages.empty() ? kHardPages : namedPages, folder);
  return 0;
}
