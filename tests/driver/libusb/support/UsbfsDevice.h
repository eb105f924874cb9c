// One simulated scanner as usbfs shows it below libusb: the ioctls that libusb
// sends on the device node (capabilities, claims, configuration, URB submit,
// reap and discard, clear-halt, reset, control transfers) answered by the
// simulated device's own code (qmsim::SimDevice and its bulk function), and
// the faults of a real link played on chosen URBs.
//
// The ioctls arrive on umockdev's worker thread; the test thread plans faults
// and reads records. Everything shared is guarded by m_mutex. The glib
// objects of the URBs are touched on the worker thread only.
#pragma once

#include "SimDevice.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;

namespace qmtest {

// The pipes of a scanner that URB faults can be planned on.
enum class UrbPipe { BulkIn, BulkOut, InterruptIn };

enum class UrbFault {
    ShortPacket,  // an IN URB ends with a short packet after half of what it asked for; the rest follows
    Timeout,      // the URB never completes: the host discards it when its time is up
    Stall,        // -EPIPE; the endpoint stays halted until a clear-halt or a reset
    Error,        // -EPROTO (a CRC or bit-stuffing error): nothing moves
    Removal,      // the device is pulled out while the URB is under way
};

// An URB as the device ended it.
struct UrbRecord {
    uint8_t endpoint = 0;
    uint8_t type = 0;   // USBDEVFS_URB_TYPE_*
    int length = 0;     // bytes asked for (IN) or offered (OUT)
    int status = 0;     // 0 or a negative errno
    int actual = 0;     // bytes moved
    bool discarded = false;
};

struct UsbfsCounters {
    int opens = 0;
    int closes = 0;
    int clearHalts = 0;
    int resets = 0;
    int discards = 0;
    int setConfigurations = 0;
};

class UsbfsDevice {
public:
    UsbfsDevice(std::shared_ptr<qmsim::SimDevice> device, UMockdevTestbed* testbed, std::string sysfsPath,
                std::string devNode, int deviceNumber);
    ~UsbfsDevice();
    UsbfsDevice(const UsbfsDevice&) = delete;
    UsbfsDevice& operator=(const UsbfsDevice&) = delete;

    // The simulated device behind the node (null once the bus let it go).
    std::shared_ptr<qmsim::SimDevice> Sim() const;
    template <class T>
    std::shared_ptr<T> FunctionAs() const
    {
        std::shared_ptr<qmsim::SimDevice> device = Sim();
        return device ? device->FunctionAs<T>() : nullptr;
    }
    const std::string& SysfsPath() const { return m_sysfsPath; }
    const std::string& DevNode() const { return m_devNode; }
    int DeviceNumber() const { return m_deviceNumber; }
    bool Plugged() const;

    // The `nth` URB from now on `pipe` that asks for (or offers) at least
    // `minLength` bytes gets `fault`.
    void FailUrb(UrbFault fault, UrbPipe pipe, int nth = 1, int minLength = 0);
    // The URBs the device ended, in that order.
    std::vector<UrbRecord> Urbs() const;
    UsbfsCounters Counters() const;
    bool Halted(uint8_t endpoint) const;

    // ---- Used by the bus ----
    // Called (on the worker thread, without locks) when a Removal fault
    // pulls the device out.
    void SetUnplugAction(std::function<void()> unplug);
    // The device is gone: every URB under way ends with -ESHUTDOWN, every
    // later ioctl but reaping fails with ENODEV, and the node hangs up (libusb
    // sees POLLERR, as when the kernel drops a device). False when it was
    // already gone.
    bool MarkUnplugged();
    // Lets the simulated device go (after the device was unplugged).
    void Retire();
    // The ioctl handler of the node; it calls this object until the bus
    // detaches it.
    UMockdevIoctlBase* Handler() const { return m_handler; }
    // The terminal whose other side stands for the device node.
    const std::string& TerminalPath() const { return m_terminalPath; }

private:
    struct Urb;
    struct PlannedFault {
        UrbFault fault;
        UrbPipe pipe;
        int remaining;
        int minLength;
    };

    static int OnIoctl(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, void* self);
    static void OnClientConnected(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, void* self);
    static void OnClientVanished(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, void* self);

    // Each answers one request and completes it; `unplug` is set when a
    // Removal fault is due.
    void Answer(UMockdevIoctlClient* client, bool* unplug);
    void Submit(UMockdevIoctlClient* client, bool* unplug);
    void Reap(UMockdevIoctlClient* client);
    void Discard(UMockdevIoctlClient* client);
    void Claim(UMockdevIoctlClient* client, qmsim::SimDevice& device, bool release);
    void SetConfiguration(UMockdevIoctlClient* client, qmsim::SimDevice& device);
    void ClearHalt(UMockdevIoctlClient* client);
    void Reset(UMockdevIoctlClient* client);

    // Moves every URB that can end now; the first unfinished URB of an
    // endpoint holds the ones behind it.
    void ProgressLocked();
    void ProgressUrbLocked(Urb& urb);
    void ControlLocked(Urb& urb);
    void FinishLocked(Urb& urb, int status, int actual);
    bool DueFaultLocked(UrbPipe pipe, int length, UrbFault* fault);
    void HaltLocked(uint8_t endpoint);
    void DropUrbsOfLocked(const void* client);
    int ClaimForUrbLocked(const void* client);

    mutable std::mutex m_mutex;
    std::shared_ptr<qmsim::SimDevice> m_device;  // guarded by m_mutex
    UMockdevTestbed* m_testbed;
    const std::string m_sysfsPath;
    const std::string m_devNode;
    const int m_deviceNumber;
    UMockdevIoctlBase* m_handler = nullptr;
    int m_terminal = -1;  // the terminal's master side; guarded by m_mutex
    std::string m_terminalPath;
    std::function<void()> m_unplug;

    bool m_plugged = true;                     // guarded by m_mutex
    std::deque<std::unique_ptr<Urb>> m_urbs;   // submitted, not reaped; guarded by m_mutex
    std::vector<PlannedFault> m_faults;        // guarded by m_mutex
    std::vector<UrbRecord> m_records;          // guarded by m_mutex
    std::set<uint8_t> m_halted;                // guarded by m_mutex
    UsbfsCounters m_counters;                  // guarded by m_mutex
};

}  // namespace qmtest
