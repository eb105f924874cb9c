// A USB bus emulated with umockdev below libusb: simulated scanners plugged
// in as sysfs devices (attributes, descriptors, udev properties and "add" /
// "remove" events) with a usbfs node each, whose ioctls their own device code
// answers (UsbfsDevice). libusb and the driver above it run unchanged; the
// process runs under umockdev's preload library (see UnderUmockdev.cpp).
#pragma once

#include "UsbfsDevice.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qmtest {

class EmulatedUsbBus {
public:
    // The bus of this process. Start it before any other thread runs (the
    // test bed sets UMOCKDEV_DIR, which every thread reads); Stop at exit.
    static void Start();
    static void Stop();
    static EmulatedUsbBus& Get();

    ~EmulatedUsbBus();

    // Plugs `device` in at the first free port, with the next device number,
    // as the kernel announces a device.
    std::shared_ptr<UsbfsDevice> Plug(std::shared_ptr<qmsim::SimDevice> device);
    // A fresh device of the catalogue's model `name` (null when it has none).
    std::shared_ptr<UsbfsDevice> PlugModel(const std::string& name);
    // Pulls the device out: its usbfs side first, then its sysfs device and
    // the "remove" event. Safe from any thread, and more than once.
    void Unplug(UsbfsDevice& device);
    // Pulls every device out and lets their simulated devices go (between
    // tests, once nothing has a node open).
    void UnplugAll();

private:
    EmulatedUsbBus();
    std::string AddSysfsDevice(const qmsim::DeviceDescriptor& descriptor, int busNumber, int port, int number,
                               const char* node);

    static EmulatedUsbBus* s_bus;

    std::mutex m_mutex;
    UMockdevTestbed* m_testbed = nullptr;
    std::string m_root;
    // Every device ever plugged: an unplugged one keeps answering (ENODEV)
    // on its node until the bus ends, as a node still open must.
    std::vector<std::shared_ptr<UsbfsDevice>> m_devices;  // guarded by m_mutex
    int m_nextNumber = 2;                                 // guarded by m_mutex
};

}  // namespace qmtest
