// The scan job's throughput: ten A4 sheets at 300 dpi in colour, both sides,
// read through the exports as the application reads them (StartScan, reads of
// 1 MiB into a page buffer until the page ends, StopScan), over the
// simulated scanner with its link paced like USB 2.0 and unpaced.
//
// Rows: the driver; the driver with its waits polling at the fixed intervals
// of the design first written (20 ms after the reader wakes, 50 ms for the
// caller and the page end); and the peer: the same bytes from a producer
// thread to the caller through a POSIX pipe in 256 KiB writes, paced by the
// same link model. Each row runs in a child process of its own, so that its
// peak memory is its own.
//
// Conversion rows: the same sheets where the driver converts what the device
// sends (planar colour lines packed, 300 to 200 dpi colour, colour drop-out
// to gray, gray to lineart, colour sent as YCbCr 4:2:0 by the same model,
// the fast transfer the caller chooses with SetSpeedMode(0)), unpaced for the
// driver's MB/s of caller data and paced for the share of the link it keeps
// busy. YCbCr moves half the bytes of RGB over the link, so its pages per
// minute are to be set beside the first row's.
//
// Large pages: three A4 sheets at 600 dpi in colour, both sides, over the
// pipeline's memory budget, so the pages go through the disk spool: plain,
// and with each conversion (planar colour packed, 600 to 400 dpi, colour
// drop-out to gray, colour drop-out to lineart), paced and unpaced, beside the
// pipe. Each large job also runs once in memory (its budget lifted for the
// row); the "pages" column says whether the spooled pages equal those, by a
// digest of every page the caller read (the digest is taken as the pages
// arrive, so its few milliseconds are part of the figures).
//
// Columns: the link's own time for the bytes (each transfer's cost on the
// link model), the wall time from the first StartScan to the end of the job,
// the share of the wall time the link was busy (unpaced, how many times
// faster than the link the bytes moved), pages per minute, MB/s of image data, the first
// byte's latency (median over the sheets: StartScan of a front side to the
// first image bytes of a read), CPU per page (the whole process: driver,
// simulator and caller) and the peak resident memory.
#include "DebugUtil_Linux.h"
#include "DriverBench.h"
#include "JobControl.h"
#include "MacPlatform.h"
#include "MainAPI.h"
#include "ModelConfiguration.h"
#include "PageBuffers.h"
#include "ScannerObject.h"
#include "qmusbdrv.h"

#include "LinkPacing.h"
#include "ModelCatalog.h"
#include "ScsiDevice.h"
#include "SimHost.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSheets = 10;
constexpr int kPages = 2 * kSheets;
constexpr int kLargeSheets = 3;
constexpr uint16_t kPixels = 2480;  // A4 at 300 dpi
constexpr uint16_t kLines = 3508;
constexpr uint32_t kLineBytes = kPixels * 3;
constexpr uint64_t kPageBytes = uint64_t(kLineBytes) * kLines;
constexpr uint32_t kReadSize = 1 << 20;
constexpr uint32_t kPipeWrite = 256 << 10;
constexpr uint64_t kLiftedBudget = uint64_t(4) << 30;  // a large job in memory

enum class Row { Driver, DriverFixedPolls, Pipe };

// What the driver converts in a row.
enum class Conversion { None, Pack, Resize, ColourDrop, Lineart, YCbCr };

// A row's sheets: how many, the device's resolution, the conversion, and the
// pipeline's budget (0: the driver's own).
struct Scenario {
    int sheets = kSheets;
    uint16_t dpi = 300;
    Conversion conversion = Conversion::None;
    uint64_t budget = 0;
    int Pages() const { return 2 * sheets; }
};

// The caller's job of a row, and its page bytes.
struct ConversionJob {
    uint8_t mode = 4;
    uint16_t resolution = 300;
    uint16_t Pixels() const { return static_cast<uint16_t>(uint32_t(kPixels) * resolution / 300); }
    uint16_t Lines() const { return static_cast<uint16_t>(uint32_t(kLines) * resolution / 300); }
    uint64_t PageBytes() const
    {
        const uint32_t bits = mode == 0 ? 1 : mode == 2 ? 8 : 24;
        return uint64_t(Pixels()) * bits / 8 * Lines();
    }
};

// The device scans colour at the scenario's resolution, but for the 300 dpi
// lineart row (gray); the driver converts to the caller's job.
ConversionJob JobOf(const Scenario& s)
{
    ConversionJob job;
    job.resolution = s.dpi;
    if (s.conversion == Conversion::Resize)
        job.resolution = static_cast<uint16_t>(s.dpi * 2 / 3);
    if (s.conversion == Conversion::ColourDrop)
        job.mode = 2;
    if (s.conversion == Conversion::Lineart)
        job.mode = 0;
    return job;
}

// Digest of the pages a caller read, in order.
struct PageDigest {
    uint64_t value = 0x9E3779B97F4A7C15ull;
    void Add(const uint8_t* data, uint64_t size)
    {
        uint64_t h = value ^ size;
        uint64_t word = 0;
        uint64_t i = 0;
        for (; i + 8 <= size; i += 8) {
            memcpy(&word, data + i, 8);
            h = (h ^ word) * 0x100000001B3ull;
            h ^= h >> 29;
        }
        for (; i < size; ++i)
            h = (h ^ data[i]) * 0x100000001B3ull;
        value = h;
    }
};

struct Figures {
    bool ok = false;
    bool spooled = false;
    uint64_t digest = 0;
    double linkSeconds = 0;
    double wallSeconds = 0;
    double bytes = 0;
    double firstByteSeconds = 0;
    double cpuSeconds = 0;
    double peakMegabytes = 0;
};

double CpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double PeakMegabytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

qmsim::LinkPacing PacingOf(bool paced)
{
    return paced ? qmsim::LinkPacing::Usb2() : qmsim::LinkPacing();
}

// ---- The driver ----

Figures RunDriver(bool paced, bool fixedPolls, const Scenario& scenario = Scenario())
{
    const Conversion conversion = scenario.conversion;
    const int pages = scenario.Pages();
    Figures f;
    SimulatedDriverSetUp setUp;
    const std::string& folder = setUp.folder;
    const std::shared_ptr<qmsim::SimHost>& host = setUp.host;
    qmsim::ModelDescription model = *qmsim::FindModel("default");
    if (conversion == Conversion::Pack)
        model.inquiry.abilityEx5 |= 0x40;  // colour lines come as three planes
    if (conversion == Conversion::YCbCr) {
        model.inquiry.abilityEx7 |= 0x40;  // colour as YCbCr 4:2:0 when asked
        model.inquiry.yCbCrCapability = 0x08;
    }
    std::shared_ptr<qmsim::SimDevice> usb = host->AttachModel(model);
    // The driver resizes below its lowest resolution, and drops colour or
    // binarises for the models of those groups (the large lineart row drops
    // the device's colour to gray first).
    ModelConfiguration configuration = CurrentModelConfiguration();
    const bool large = scenario.dpi > 300;
    if (conversion == Conversion::ColourDrop || (conversion == Conversion::Lineart && large))
        configuration.groups[DropoutGrayGroup].push_back({model.vendorId, model.productId});
    else if (conversion == Conversion::Lineart)
        configuration.groups[BinaryAsGrayGroup].push_back({model.vendorId, model.productId});
    SetModelConfigurationForTesting(&configuration);
    const ConversionJob job = JobOf(scenario);
    auto scanner = usb->FunctionAs<qmsim::ScsiDevice>();
    scanner->Pages().LoadFeeder(scenario.sheets);
    usb->SetPacing(PacingOf(paced));
    pipeline::SetFixedPolling(fixedPolls);
    pipeline::SetPipelineBudgetOverride(scenario.budget);
    static_cast<CUnixPlatform*>(CPlatform::GetPlatform())->SetTempFolder(folder + "/temp", true);

    if (InitializeDriver() != 1)
        return f;
    if (conversion == Conversion::YCbCr && SetSpeedMode(0) != 1)
        return f;
    // After the start: the scanner object's making sets its own lowest one.
    if (conversion == Conversion::Resize)
        CScanner::MIN_RES = scenario.dpi;
    SCANPARAMETER p {};
    p.Width = kPixels;
    p.Length = kLines;
    p.PixelNum = job.Pixels();
    p.LineNum = job.Lines();
    p.ScanMode = job.mode;
    p.ScanMethod = 4;
    p.BitsPerPixel = job.mode == 0 ? 1 : job.mode == 2 ? 8 : 24;
    p.Xres = p.YRes = job.resolution;
    p.ColorFilter = conversion == Conversion::ColourDrop || (conversion == Conversion::Lineart && large) ? 2 : 0;
    p.byTotalPages = static_cast<uint8_t>(pages);
    if (SetScanParameter(&p) != 1)
        return f;

    std::vector<uint8_t> page(job.PageBytes() + kReadSize);
    PageDigest digest;
    std::vector<double> firstBytes;
    usb->ResetLinkStatistics();
    const double cpu = CpuSeconds();
    const Clock::time_point start = Clock::now();
    uint64_t delivered = 0;
    for (int i = 0; i < pages; ++i) {
        const Clock::time_point pageStart = Clock::now();
        if (StartScan() != 1)
            return f;
        bool first = true;
        uint64_t at = 0;
        for (;;) {
            IO_STATUS2 io {};
            io.dwStructSize = sizeof io;
            io.pFrontBuffer = page.data() + std::min<uint64_t>(at, job.PageBytes());
            io.dwBufferSize = kReadSize;
            const int32_t result = ReadScanEx2(&io);
            if (first && io.dwEffective > 0) {
                if (i % 2 == 0)
                    firstBytes.push_back(Seconds(Clock::now() - pageStart));
                first = false;
            }
            at += io.dwEffective;
            if (!result || (io.byStatus[0] & 0x02) || !(io.byStatus[0] & 0x01))
                break;
        }
        delivered += at;
        digest.Add(page.data(), std::min<uint64_t>(at, job.PageBytes()));
        StopScan();
    }
    f.spooled = ScannerInst && ScannerInst->bUseDisk;
    EndScanJob();
    const Clock::time_point end = Clock::now();
    f.cpuSeconds = CpuSeconds() - cpu;
    const qmsim::LinkStatistics link = usb->LinkStatisticsNow();
    TerminateDriver();

    SetModelConfigurationForTesting(nullptr);
    f.ok = delivered == uint64_t(pages) * job.PageBytes();
    f.digest = digest.value;
    f.linkSeconds = std::chrono::duration<double>(link.linkTime).count();
    f.wallSeconds = Seconds(end - start);
    f.bytes = double(delivered);
    f.firstByteSeconds = Median(firstBytes);
    f.peakMegabytes = PeakMegabytes();
    return f;
}

// ---- The peer: a POSIX pipe between a producer and the caller ----

Figures RunPipe(bool paced, int pages = kPages, uint64_t pageBytes = kPageBytes)
{
    Figures f;
    int fds[2];
    if (pipe(fds) != 0)
        return f;
    fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
    qmsim::LinkPacer link;
    link.SetPacing(PacingOf(paced));
    std::vector<uint8_t> page(pageBytes);
    const double cpu = CpuSeconds();
    const Clock::time_point start = Clock::now();
    std::thread producer([&] {
        std::vector<uint8_t> block(kPipeWrite);
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<uint8_t>(i * 7);
        for (int p = 0; p < pages; ++p) {
            for (uint64_t sent = 0; sent < pageBytes;) {
                const size_t n = std::min<uint64_t>(kPipeWrite, pageBytes - sent);
                link.Transfer(n, Clock::now());
                for (size_t done = 0; done < n;) {
                    const ssize_t w = write(fds[1], block.data() + done, n - done);
                    if (w <= 0)
                        return;
                    done += size_t(w);
                }
                sent += n;
            }
        }
        close(fds[1]);
    });
    std::vector<double> firstBytes;
    uint64_t delivered = 0;
    for (int p = 0; p < pages; ++p) {
        const Clock::time_point pageStart = Clock::now();
        uint64_t at = 0;
        while (at < pageBytes) {
            const ssize_t r = read(fds[0], page.data() + at, std::min<uint64_t>(kReadSize, pageBytes - at));
            if (r <= 0)
                break;
            if (at == 0 && p % 2 == 0)
                firstBytes.push_back(Seconds(Clock::now() - pageStart));
            at += uint64_t(r);
        }
        delivered += at;
    }
    producer.join();
    close(fds[0]);
    const Clock::time_point end = Clock::now();
    f.cpuSeconds = CpuSeconds() - cpu;
    f.ok = delivered == uint64_t(pages) * pageBytes;
    f.linkSeconds = std::chrono::duration<double>(link.Statistics().linkTime).count();
    f.wallSeconds = Seconds(end - start);
    f.bytes = double(delivered);
    f.firstByteSeconds = Median(firstBytes);
    f.peakMegabytes = PeakMegabytes();
    return f;
}

// Runs a row in a child process and takes its figures back through a pipe.
Figures InChild(Row row, bool paced, const Scenario& scenario = Scenario())
{
    return InChildProcess<Figures>([&] {
        return row == Row::Pipe ? RunPipe(paced, scenario.Pages(), JobOf(scenario).PageBytes())
                                : RunDriver(paced, row == Row::DriverFixedPolls, scenario);
    });
}

// `pages`: the row's page count; `note`: a last column, when there is one.
void Print(const char* name, const Figures& f, int pages = kPages, const char* note = "")
{
    if (!f.ok) {
        printf("  %-44s failed\n", name);
        return;
    }
    printf("  %-44s %8.2f s %8.2f s %8.1f %% %9.1f %8.1f %9.3f s %8.1f ms %8.0f MB  %s\n", name, f.linkSeconds,
           f.wallSeconds, 100.0 * f.linkSeconds / f.wallSeconds, 60.0 * pages / f.wallSeconds,
           f.bytes / f.wallSeconds / 1e6, f.firstByteSeconds, 1000.0 * f.cpuSeconds / pages, f.peakMegabytes, note);
}

void PrintHeader(const char* last = "")
{
    printf("  %-44s %10s %10s %10s %9s %8s %11s %11s %11s  %s\n", "", "link time", "wall time", "link busy",
           "pages/min", "MB/s", "first byte", "CPU/page", "peak memory", last);
}

// The large pages, spooled, beside the same jobs in memory.
void LargePages(const std::string& only, bool driverOnly)
{
    const Scenario plain{kLargeSheets, 600, Conversion::None, 0};
    printf("\nThree A4 sheets at 600 dpi, colour, both sides: %d pages, %.1f MB each from the device, over the\n"
           "pipeline's budget: the pages spool to disk; \"pages\" compares them with the same job in memory\n\n",
           plain.Pages(), double(JobOf(plain).PageBytes()) / 1e6);
    PrintHeader("pages");
    const struct {
        const char* name;
        Conversion conversion;
    } rows[] = {
        {"driver: colour", Conversion::None},
        {"driver: planar colour packed", Conversion::Pack},
        {"driver: colour 600 to 400 dpi", Conversion::Resize},
        {"driver: colour drop-out to gray", Conversion::ColourDrop},
        {"driver: colour drop-out to lineart", Conversion::Lineart},
    };
    uint64_t inMemory[sizeof rows / sizeof rows[0]] = {};
    if (!driverOnly) {
        printf("In memory (budget lifted), link unpaced\n");
        for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
            const Scenario s{kLargeSheets, 600, rows[i].conversion, kLiftedBudget};
            const Figures f = InChild(Row::Driver, false, s);
            inMemory[i] = f.ok && !f.spooled ? f.digest : 0;
            Print(rows[i].name, f, s.Pages(), f.spooled ? "spooled after all" : "reference");
        }
    }
    for (bool paced : {true, false}) {
        if ((only == "paced" && !paced) || (only == "unpaced" && paced))
            continue;
        printf("%s, spooled\n", paced ? "Link paced like USB 2.0" : "Link unpaced");
        for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
            const Scenario s{kLargeSheets, 600, rows[i].conversion, 0};
            const Figures f = InChild(Row::Driver, paced, s);
            const char* note = !f.spooled ? "not spooled" : !inMemory[i] ? "" :
                               f.digest == inMemory[i] ? "same as in memory" : "DIFFER from memory";
            Print(rows[i].name, f, s.Pages(), note);
            if (driverOnly)
                break;
        }
        if (!driverOnly)
            Print("peer: POSIX pipe, 256 KiB writes", InChild(Row::Pipe, paced, plain), plain.Pages());
    }
}

// Ten sheets at 300 dpi: the driver, its first design, the pipe and the
// conversions.
void SmallPages(const std::string& only, const std::string& row)
{
    printf("Ten A4 sheets at 300 dpi, colour, both sides: %d pages, %.1f MB; caller reads of 1 MiB\n\n", kPages,
           double(kPages * kPageBytes) / 1e6);
    PrintHeader();
    const bool driverOnly = row == "driver" || row == "ycbcr";
    for (bool paced : {true, false}) {
        if ((only == "paced" && !paced) || (only == "unpaced" && paced))
            continue;
        printf("%s\n", paced ? "Link paced like USB 2.0 (38 MB/s, 125 us per transfer)" : "Link unpaced");
        Print("driver", InChild(Row::Driver, paced));
        if (row == "ycbcr")
            Print("driver: colour sent as YCbCr 4:2:0", InChild(Row::Driver, paced, Scenario{kSheets, 300, Conversion::YCbCr, 0}));
        if (driverOnly)
            continue;
        Print("driver, fixed polls (first design)", InChild(Row::DriverFixedPolls, paced));
        Print("peer: POSIX pipe, 256 KiB writes", InChild(Row::Pipe, paced));
        const struct {
            const char* name;
            Conversion conversion;
        } conversions[] = {
            {"driver: planar colour packed", Conversion::Pack},
            {"driver: colour 300 to 200 dpi", Conversion::Resize},
            {"driver: colour drop-out to gray", Conversion::ColourDrop},
            {"driver: gray to lineart", Conversion::Lineart},
            {"driver: colour sent as YCbCr 4:2:0", Conversion::YCbCr},
        };
        for (const auto& c : conversions)
            Print(c.name, InChild(Row::Driver, paced, Scenario{kSheets, 300, c.conversion, 0}));
    }
}

}  // namespace

// Arguments: "paced" or "unpaced" runs that half alone, "large" the large
// pages alone, "small" all but them; a second argument "driver" the first
// row of each part alone, "ycbcr" the first row and the YCbCr row of the
// small pages alone.
int main(int argc, char** argv)
{
    const std::string only = argc > 1 ? argv[1] : "";
    const std::string row = argc > 2 ? argv[2] : "";
    if (only != "large")
        SmallPages(only, row);
    if (only != "small" && row != "ycbcr")
        LargePages(only, row == "driver");
    return 0;
}
