// The main function of the test programs that run libusb over the emulated
// bus: the program runs again under umockdev's preload library (after the
// sanitizer runtime, which must come first) when it was started without it,
// makes sure the driver takes libusb, and starts the bus before any thread.
#include "EmulatedUsbBus.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

constexpr const char* kPreloadName = "libumockdev-preload";
constexpr const char* kRunAgainMark = "QM_UNDER_UMOCKDEV";

bool UnderPreload()
{
    const char* preload = getenv("LD_PRELOAD");
    return preload && strstr(preload, kPreloadName);
}

// Starts this program again with the preload library; returns only on failure.
int RunAgainUnderPreload(char** argv)
{
    if (getenv(kRunAgainMark)) {
        fprintf(stderr, "umockdev's preload library did not load (LD_PRELOAD=%s)\n", getenv("LD_PRELOAD"));
        return 1;
    }
    std::string preload = QM_USBEMU_PRELOAD;
    if (const char* earlier = getenv("LD_PRELOAD"); earlier && *earlier)
        preload += std::string(":") + earlier;
    setenv("LD_PRELOAD", preload.c_str(), 1);
    setenv(kRunAgainMark, "1", 1);
    execv("/proc/self/exe", argv);
    perror("cannot run the test program again under umockdev");
    return 1;
}

}  // namespace

// Races inside the libraries below the driver, which are not built with
// ThreadSanitizer: umockdev and GLib synchronise through their own futex
// locks and sockets, which it does not see; libudev seeds its hash tables
// once per process without a lock (umockdev and libusb's event thread both
// use it); a thread that waits in a synchronous libusb transfer reads the
// completion flag that another thread's event handling set without a lock,
// then frees the transfer whose lock that thread had taken before.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:libumockdev.so\n"
           "race:libglib-2.0.so\n"
           "race:libgobject-2.0.so\n"
           "race:libudev.so\n"
           "race:libusb_free_transfer\n";
}

int main(int argc, char** argv)
{
    if (!UnderPreload())
        return RunAgainUnderPreload(argv);
    // Unset, the driver reaches devices through libusb alone.
    unsetenv("QM_SIMULATED_SCANNER");
    unsetenv("QM_SIMULATED_PACING");
    // Device nodes are terminals: hanging one up (an unplugged device) must
    // not end this program should it have become its controlling terminal.
    signal(SIGHUP, SIG_IGN);
    testing::InitGoogleTest(&argc, argv);
    qmtest::EmulatedUsbBus::Start();
    const int result = RUN_ALL_TESTS();
    qmtest::EmulatedUsbBus::Stop();
    return result;
}
