// The time of a device selection while a device is started, over the
// simulated scanner: the default model started, and three models beside it
// that are woken before each probe (the U-shaped feeder, the sheet feeder and
// the YCbCr feeder, whose probe waits its real second). A round of probes of
// the attached devices therefore takes about three seconds.
//
// Rows: the peer, one bare listing (the first GetDeviceList of a process: one
// round of probes); SelectDevice of one of the three; SelectDevice of a device
// that is not attached (refused); SelectDevice of the device in use (its
// transport lists its devices anew). Each row runs in a child process of its
// own, so that each starts with no list kept; the start before a selection is
// not timed.
//
// Columns: the median wall time of the call over the runs, the probes the
// call made (the wake-ups the three devices received) and the time beside the
// bare listing's.
#include "DriverBench.h"
#include "MainAPI.h"
#include "qmusbdrv.h"

#include "ScsiDevice.h"
#include "SimHost.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kWokenModels[] = {"ushape", "sheetfed", "ycbcr"};

enum class Row { BareListing, AnotherDevice, AbsentDevice, DeviceInUse };

struct Figures {
    bool ok = false;
    double seconds = 0;
    int probes = 0;
};

// TEST UNIT READY with control byte 1 begins the probe of these models, and
// nothing else sends it.
int WakeUps(const qmsim::ScsiDevice& device)
{
    int count = 0;
    for (const qmsim::CommandRecord& c : device.CommandsWith(qmsim::scsi::kTestUnitReady))
        count += c.cdb[5] == 1 ? 1 : 0;
    return count;
}

Figures RunRow(Row row)
{
    Figures f;
    SimulatedDriverSetUp setUp;
    const std::shared_ptr<qmsim::SimHost>& host = setUp.host;
    host->AttachModel("default");
    std::vector<std::shared_ptr<qmsim::ScsiDevice>> woken;
    for (const char* model : kWokenModels)
        woken.push_back(host->AttachModel(model)->FunctionAs<qmsim::ScsiDevice>());

    bool ok = true;
    Clock::time_point start;
    if (row == Row::BareListing) {
        start = Clock::now();
        DeviceInformation* list = nullptr;
        uint32_t count = 0;
        ok = GetDeviceList(&list, &count, 0xFFFFFFFF) == 1 && count == 4;
        f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        DestroyDeviceList(list);
    } else {
        ok = InitializeDriver() == 1;
        for (const auto& device : woken)
            device->ClearCommandLog();
        char another[] = "usb:0x3f2a:0x0105";
        char absent[] = "usb:0x3f2a:0x0bad";
        char inUse[] = "usb:0x3f2a:0x0101";
        char* name = row == Row::AnotherDevice ? another : row == Row::AbsentDevice ? absent : inUse;
        start = Clock::now();
        const int32_t result = SelectDevice(name);
        f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        ok = ok && result == (row == Row::AbsentDevice ? 0 : 1);
    }
    for (const auto& device : woken)
        f.probes += WakeUps(*device);
    TerminateDriver();
    f.ok = ok;
    return f;
}

// The median time of `runs` runs of a row; failed when one fails.
Figures Measure(Row row, int runs)
{
    std::vector<double> seconds;
    Figures f;
    for (int i = 0; i < runs; ++i) {
        const Figures run = InChildProcess<Figures>([row] { return RunRow(row); });
        if (!run.ok)
            return run;
        seconds.push_back(run.seconds);
        f.probes = run.probes;
    }
    std::sort(seconds.begin(), seconds.end());
    f.seconds = seconds[seconds.size() / 2];
    f.ok = true;
    return f;
}

void Print(const char* name, const Figures& f, double listing)
{
    if (!f.ok) {
        printf("  %-52s failed\n", name);
        return;
    }
    printf("  %-52s %8.2f s %8d %10.2f\n", name, f.seconds, f.probes, listing > 0 ? f.seconds / listing : 0.0);
}

}  // namespace

// Argument: the runs per row (3 when none is given).
int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    printf("The default model started; beside it three models woken for a second before each probe.\n"
           "Median of %d runs, each in a process of its own\n\n", runs);
    printf("  %-52s %10s %8s %10s\n", "", "wall time", "probes", "x listing");
    const Figures listing = Measure(Row::BareListing, runs);
    const double base = listing.ok ? listing.seconds : 0;
    Print("peer: one bare listing (GetDeviceList)", listing, base);
    Print("SelectDevice of another attached device", Measure(Row::AnotherDevice, runs), base);
    Print("SelectDevice of a device not attached (refused)", Measure(Row::AbsentDevice, runs), base);
    Print("SelectDevice of the device in use", Measure(Row::DeviceInUse, runs), base);
    return 0;
}
