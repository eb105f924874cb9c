// A4 pages at 300 dpi through the whole page pipeline, as a scan job hands
// them over, and the same work done by ImageMagick (and tesseract for the
// searchable PDF) on the same pages:
//
//   1. deskew and crop, blank-page check, JPEG file;
//   2. deskew and crop, blank-page check, searchable PDF (one per page).
//
// For each it prints the CPU time per side, the wall time per side and the
// pages per minute. For the pipeline with searchable PDF it also prints the
// time the page call keeps the scan loop (recognition runs on workers), once
// with one recognition worker and once with as many as the engine and the
// machine allow.
//
//   pagepipe_bench [--pages N] [--peer-threads]
//
// The peers run with one OpenMP thread (OMP_THREAD_LIMIT=1, as ocrmypdf runs
// tesseract) unless --peer-threads is given: on a busy machine their waiting
// threads spin and count CPU time for nothing, and the engine recognises on
// one thread too.
//
// Pages: a colour sheet of ordinary text, turned by a degree or two and laid
// on the dark backing of a feeder with 5 mm to spare on each side.
#include "PeerRunner.h"
#include "TestPages.h"

#include "frengineglue.h"
#include "imageprocessing.h"
#include "uisetting.h"

#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

constexpr int kDpi = 300;
constexpr int kA4Width = 2480;
constexpr int kA4Height = 3508;
constexpr int kMargin = 59;   // 5 mm at 300 dpi

double seconds(const timeval& t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

double cpuOf(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Lines of ordinary words, different on every page.
std::vector<std::string> pageText(int page)
{
    static const char* const words[] = {
        "invoice", "delivery", "the",     "customer", "account", "payment", "within", "thirty", "days",
        "please",  "return",   "signed",  "copy",     "office",  "meeting", "agreed", "budget", "for",
        "next",    "quarter",  "report",  "shows",    "steady",  "growth",  "across", "all",    "regions",
        "while",   "costs",    "remain",  "stable",   "archive", "records", "kept",   "seven",  "years"};
    uint32_t state = 2654435761u * static_cast<uint32_t>(page + 1);
    std::vector<std::string> lines;
    for (int l = 0; l < 30; ++l) {
        std::string line;
        while (line.size() < 58) {
            state = state * 1103515245u + 12345u;
            if (!line.empty())
                line += ' ';
            line += words[(state >> 16) % (sizeof words / sizeof words[0])];
        }
        lines.push_back(line);
    }
    return lines;
}

// The sheet turned by `degrees` on a dark backing: the scanned frame.
QImage scannedFrame(int page)
{
    const QImage sheet = fretest::renderTextPage(pageText(page), kA4Width, kA4Height, kDpi, fretest::PageKind::Colour);
    QImage frame(kA4Width + 2 * kMargin, kA4Height + 2 * kMargin, QImage::Format_RGB888);
    frame.fill(QColor(28, 28, 30));
    QPainter painter(&frame);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(frame.width() / 2.0, frame.height() / 2.0);
    painter.rotate(page % 2 == 0 ? 0.8 : -0.6);
    painter.drawImage(QPointF(-kA4Width / 2.0, -kA4Height / 2.0), sheet);
    painter.end();
    return frame;
}

struct Page {
    std::vector<uint8_t> bytes;
    IMAGEINFO info = {};
    std::string file;   // the same page for the peers (PPM)
};

Page makePage(int n, const QString& folder)
{
    const QImage frame = scannedFrame(n);
    Page page;
    page.info.type = kImageTypeColor;
    page.info.bits = 24;
    page.info.width = static_cast<uint32_t>(frame.width());
    page.info.height = static_cast<uint32_t>(frame.height());
    page.info.xResolution = page.info.yResolution = kDpi;
    page.info.lineBytes = page.info.width * 3;
    page.bytes.resize(size_t{page.info.lineBytes} * page.info.height);
    for (int y = 0; y < frame.height(); ++y)
        std::memcpy(page.bytes.data() + size_t(y) * page.info.lineBytes, frame.constScanLine(y), page.info.lineBytes);
    page.file = QDir(folder).absoluteFilePath(QStringLiteral("page%1.ppm").arg(n)).toStdString();
    frame.save(QString::fromStdString(page.file), "PPM");
    return page;
}

struct Figures {
    double cpu = 0;        // seconds, all threads and children
    double wall = 0;       // seconds
    double loopCpu = -1;   // seconds of the page calls themselves (scan loop)
    int workers = 0;       // threads that recognised (searchable PDF)
    bool ok = true;
};

void print(const char* name, const Figures& f, int pages)
{
    if (!f.ok) {
        std::printf("  %-46s  failed or not installed\n", name);
        return;
    }
    std::printf("  %-46s  %8.0f ms CPU/side  %8.0f ms wall/side  %6.1f pages/min", name, 1000 * f.cpu / pages,
                1000 * f.wall / pages, 60.0 * pages / f.wall);
    if (f.loopCpu >= 0)
        std::printf("  (page call %.0f ms CPU/side)", 1000 * f.loopCpu / pages);
    std::printf("\n");
}

UISETTING benchJob(uint8_t fileFormat)
{
    UISETTING s = defaultUISetting();
    s.ImageType = FrontColor;
    s.ColorRes = kDpi;
    s.PaperSize = 0;            // automatic: deskew and crop
    s.BlankPageRemoval = 1;
    s.FileFormat = fileFormat;
    s.MultiPageOneFile = 0;
    s.SameNameAction = 1;
    s.ImageCount = -1;
    return s;
}

// workers: at most this many threads recognise (searchable PDF only).
Figures runPipeline(std::vector<Page>& pages, uint8_t fileFormat, const QString& out, int workers = 4)
{
    CImageProcessing processing;
    Figures f;
    if (!processing.initialize(QStringLiteral(QM_RESOURCES_DIR))) {
        f.ok = false;
        return f;
    }
    if (fileFormat == 5) {
        if (!processing.Recognize_LoadEngine()) {
            f.ok = false;
            return f;
        }
        processing.setEngineEnabled(1);
        processing.setRecognitionWorkerLimit(workers);
    }
    processing.initParameter(benchJob(fileFormat), 1, out, nullptr, out, QStringLiteral("Page-%Seq"));
    const double cpu0 = cpuOf(RUSAGE_SELF);
    const double wall0 = now();
    double loop = 0;
    for (size_t i = 0; i < pages.size(); ++i) {
        // The scan thread's buffer: the page call works in place.
        std::vector<uint8_t> buffer = pages[i].bytes;
        unsigned long size = buffer.size();
        IMAGEINFO info = pages[i].info;
        int written = 0;
        const double t0 = cpuOf(RUSAGE_THREAD);
        processing.doImageProcessing(buffer.data(), &size, static_cast<int>(i) + 1, &info, &written);
        loop += cpuOf(RUSAGE_THREAD) - t0;
    }
    processing.finishRecognition();
    f.wall = now() - wall0;
    f.cpu = cpuOf(RUSAGE_SELF) - cpu0;
    f.loopCpu = loop;
    f.ok = processing.writeFailures() == 0 && QDir(out).entryList(QDir::Files).size() >= static_cast<int>(pages.size());
    f.workers = processing.recognitionWorkers();
    if (fileFormat == 5) {
        processing.Recognize_UnloadEngine();
        processing.setEngineEnabled(0);
    }
    return f;
}

bool peerThreads = false;

// The environment of a peer: ours, with one OpenMP thread unless asked.
std::vector<char*> peerEnvironment()
{
    static std::string limit = "OMP_THREAD_LIMIT=1";
    std::vector<char*> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "OMP_THREAD_LIMIT=", 17) != 0)
            env.push_back(*e);
    if (!peerThreads)
        env.push_back(limit.data());
    env.push_back(nullptr);
    return env;
}

// Runs a program (no shell) and adds its CPU time; false when it failed.
bool runPeer(const std::vector<std::string>& argv, std::string* output, double* cpu)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    std::vector<char*> env = peerEnvironment();
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        return false;
    }
    char buffer[256];
    ssize_t n = 0;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        if (output != nullptr)
            output->append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return false;
    *cpu += seconds(usage.ru_utime) + seconds(usage.ru_stime);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// ImageMagick: blank check (ink share), deskew and crop to the paper, JPEG;
// with tesseract: the cropped page to a searchable PDF.
Figures runPeers(const std::vector<Page>& pages, bool searchable, const QString& out)
{
    const std::string convert = imgrefine_bench::findProgram({"/usr/bin/convert-im6.q16", "/usr/bin/convert"});
    const std::string tesseract = imgrefine_bench::findProgram({"/usr/bin/tesseract"});
    Figures f;
    if (convert.empty() || (searchable && tesseract.empty())) {
        f.ok = false;
        return f;
    }
    const double wall0 = now();
    for (size_t i = 0; i < pages.size(); ++i) {
        const std::string base = QDir(out).absoluteFilePath(QStringLiteral("peer%1").arg(i + 1)).toStdString();
        std::string mean;
        f.ok = f.ok && runPeer({convert, pages[i].file, "-colorspace", "Gray", "-threshold", "50%", "-format",
                                "%[fx:mean]", "info:"}, &mean, &f.cpu);
        const std::string cropped = base + (searchable ? ".png" : ".jpg");
        f.ok = f.ok && runPeer({convert, pages[i].file, "-deskew", "40%", "-fuzz", "25%", "-trim", "+repage",
                                cropped}, nullptr, &f.cpu);
        if (searchable)
            f.ok = f.ok && runPeer({tesseract, cropped, base, "pdf"}, nullptr, &f.cpu);
    }
    f.wall = now() - wall0;
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int pageCount = 6;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--pages") == 0 && i + 1 < argc)
            pageCount = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--peer-threads") == 0)
            peerThreads = true;
    }
    setFREngineLibraryPath(QStringLiteral(FRENGINE_BUNDLE_PATH));

    QTemporaryDir folder;
    std::vector<Page> pages;
    for (int n = 1; n <= pageCount; ++n)
        pages.push_back(makePage(n, folder.path()));
    const auto outFolder = [&](const char* name) {
        const QString path = folder.filePath(QString::fromLatin1(name));
        QDir().mkpath(path);
        return path;
    };

    std::printf("%d colour A4 pages at %d dpi (%ux%u frame, turned, on a dark backing), one side each\n\n", pageCount,
                kDpi, pages[0].info.width, pages[0].info.height);
    std::printf("Deskew and crop, blank-page check, JPEG:\n");
    print("page pipeline", runPipeline(pages, 0, outFolder("jpeg")), pageCount);
    print("ImageMagick (convert -deskew -trim, fx:mean)", runPeers(pages, false, outFolder("peer-jpeg")), pageCount);
    std::printf("\nDeskew and crop, blank-page check, searchable PDF per page:\n");
    print("page pipeline, OCR on one worker", runPipeline(pages, 5, outFolder("pdf1"), 1), pageCount);
    const Figures parallel = runPipeline(pages, 5, outFolder("pdf"));
    const std::string name = "page pipeline, OCR on " + std::to_string(parallel.workers) + " workers";
    print(name.c_str(), parallel, pageCount);
    print("ImageMagick + tesseract ... pdf", runPeers(pages, true, outFolder("peer-pdf")), pageCount);
    std::printf("\nGoal: at most 500 ms CPU per side without OCR; OCR at 60 pages/min or more.\n");
    return 0;
}
