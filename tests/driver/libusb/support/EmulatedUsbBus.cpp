/*
 * Keeps one umockdev test bed for the process and turns simulated scanners into USB devices in it.
 * Plug picks the bus, number and port, has AddSysfsDevice write the sysfs entry, then links the
 * device node, attaches the ioctl handler and sends the "add" event last. Unplug undoes the
 * visible part but leaves the device in m_devices, so its handler stays attached until the
 * destructor. m_mutex guards that list and the number counter. Start must come before Get, and
 * Stop after the last use of the bus.
 */
#include "EmulatedUsbBus.h"

#include "ModelCatalog.h"
#include "UsbDescriptors.h"

#include <umockdev.h>

#include <cstdarg>
#include <cstdio>
#include <stdexcept>
#include <unistd.h>

namespace qmtest {

EmulatedUsbBus* EmulatedUsbBus::s_bus = nullptr;

namespace {

// usbfs device nodes: major 189, minor (bus - 1) * 128 + device number - 1.
constexpr int kUsbDeviceMajor = 189;
// Device numbers a bus hands out (1 is its root hub).
constexpr int kFirstNumber = 2;
// Numbers 2 to 127 fit a bus; the next device moves on to the following bus.
constexpr int kNumbersPerBus = 126;

// The attribute lets the compiler check the arguments against the format. The result is cut at 63
// characters, so only short numeric texts go through here; the product name is joined as a string
// instead.
__attribute__((format(printf, 1, 2))) std::string Format(const char* format, ...)
{
    char text[64];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return text;
}

}  // namespace

// Takes no lock, so two threads must not call it at once; a second call keeps the existing bus.
void EmulatedUsbBus::Start()
{
    if (!s_bus)
        s_bus = new EmulatedUsbBus();
}

void EmulatedUsbBus::Stop()
{
    delete s_bus;
    s_bus = nullptr;
}

EmulatedUsbBus& EmulatedUsbBus::Get()
{
    if (!s_bus)
        throw std::logic_error("the emulated USB bus was not started");
    return *s_bus;
}

EmulatedUsbBus::EmulatedUsbBus() : m_testbed(umockdev_testbed_new())
{
    // The returned path is ours to free, so it is copied first.
    gchar* root = umockdev_testbed_get_root_dir(m_testbed);
    m_root = root;
    g_free(root);
    // libusb looks for usbfs once per process and wants a bus folder in it.
    const std::string bus = m_root + "/dev/bus/usb/001";
    g_mkdir_with_parents(bus.c_str(), 0755);
}

// The order matters: handlers are detached while the test bed still exists, and the list lets its
// devices go before the test bed they were built with is released. Left to the member's own
// destruction, the list would be emptied only after that.
EmulatedUsbBus::~EmulatedUsbBus()
{
    UnplugAll();
    for (const std::shared_ptr<UsbfsDevice>& device : m_devices)
        umockdev_testbed_detach_ioctl(m_testbed, device->DevNode().c_str(), nullptr);
    m_devices.clear();
    g_object_unref(m_testbed);
}

std::shared_ptr<UsbfsDevice> EmulatedUsbBus::PlugModel(const std::string& name)
{
    // An unknown name returns before Plug, so it uses up no device number.
    const qmsim::ModelDescription* model = qmsim::FindModel(name);
    return model ? Plug(qmsim::MakeModelDevice(*model, 1)) : nullptr;
}

std::shared_ptr<UsbfsDevice> EmulatedUsbBus::Plug(std::shared_ptr<qmsim::SimDevice> simulated)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Numbers are never reused, even after an unplug, so no two devices in m_devices share a node
    // path. The first device has serial 0 and becomes bus 1, number 2; serial 125 is bus 1, number
    // 127; serial 126 is bus 2, number 2.
    const int serial = m_nextNumber++ - kFirstNumber;
    const int busNumber = 1 + serial / kNumbersPerBus;
    const int number = kFirstNumber + serial % kNumbersPerBus;
    // The first port of the bus that no plugged device holds.
    int port = 1;
    for (bool taken = true; taken; ) {
        taken = false;
        // The leading slash makes the suffix match whole names: "/1-1" does not match a path that
        // ends in "/11-1".
        const std::string name = "/" + std::to_string(busNumber) + "-" + std::to_string(port);
        for (const std::shared_ptr<UsbfsDevice>& other : m_devices) {
            const std::string& path = other->SysfsPath();
            if (other->Plugged() && path.size() >= name.size() &&
                path.compare(path.size() - name.size(), name.size(), name) == 0)
                taken = true;
        }
        if (taken)
            port++;
    }
    // The second value packs the bus into the top byte and the port into the four bits below it:
    // bus 1, port 2 gives 0x01200000.
    simulated->Attach(static_cast<uint64_t>(serial + 1),
                      static_cast<uint32_t>(busNumber) << 24 | static_cast<uint32_t>(port & 0x0F) << 20);

    char node[64];
    snprintf(node, sizeof node, "/dev/bus/usb/%03d/%03d", busNumber, number);
    const std::string sysfs = AddSysfsDevice(simulated->Descriptor(), busNumber, port, number, node);
    auto device = std::make_shared<UsbfsDevice>(simulated, m_testbed, sysfs, node, number);
    // The device stores this action itself, so a shared pointer in it would keep the device alive
    // for good.
    std::weak_ptr<UsbfsDevice> weak = device;
    device->SetUnplugAction([this, weak] {
        if (std::shared_ptr<UsbfsDevice> plugged = weak.lock())
            Unplug(*plugged);
    });
    // The constructor made only the folder of bus 1; later buses get theirs here, and an existing
    // folder is no error.
    const std::string folder = m_root + Format("/dev/bus/usb/%03d", busNumber);
    g_mkdir_with_parents(folder.c_str(), 0755);
    // The node is a link inside the test bed's root that leads to the device's terminal. Node,
    // handler and list entry are all in place before the "add" event, since a listener may open
    // the node as soon as it hears of it.
    if (symlink(device->TerminalPath().c_str(), (m_root + node).c_str()) != 0)
        throw std::runtime_error("cannot make the device node " + std::string(node));
    GError* error = nullptr;
    if (!umockdev_testbed_attach_ioctl(m_testbed, node, device->Handler(), &error)) {
        // Clearing the error frees its message, so the text is copied before.
        const std::string message = error ? error->message : "?";
        g_clear_error(&error);
        throw std::runtime_error("cannot emulate " + std::string(node) + ": " + message);
    }
    m_devices.push_back(device);
    umockdev_testbed_uevent(m_testbed, sysfs.c_str(), "add");
    return device;
}

std::string EmulatedUsbBus::AddSysfsDevice(const qmsim::DeviceDescriptor& descriptor, int busNumber, int port,
                                           int number, const char* node)
{
    const std::string name = std::to_string(busNumber) + "-" + std::to_string(port);
    // Each bus spans 128 minors: bus 1, number 2 gives 1, and bus 2, number 2 gives 129.
    const int minor = (busNumber - 1) * 128 + number - 1;
    char ids[32];
    // Hexadecimal without leading zeros, unlike the idVendor and idProduct attributes: 0x3f2a and
    // 0x0101 give "3f2a/101/100".
    snprintf(ids, sizeof ids, "%x/%x/100", descriptor.vendorId, descriptor.productId);
    const qmusb::UsbConfiguration* first =
        descriptor.configurations.empty() ? nullptr : &descriptor.configurations.front();
    // Values as the kernel writes them, each ending with a new line.
    const std::vector<std::string> attributes = {
        "idVendor", Format("%04x\n", descriptor.vendorId),
        "idProduct", Format("%04x\n", descriptor.productId),
        "bcdDevice", "0100\n",
        "version", descriptor.speed >= 4 ? " 3.00\n" : " 2.00\n",
        "bDeviceClass", "00\n",
        "bDeviceSubClass", "00\n",
        "bDeviceProtocol", "00\n",
        "bMaxPacketSize0", descriptor.speed >= 4 ? "9\n" : "64\n",
        "bNumConfigurations", Format("%d\n", static_cast<int>(descriptor.configurations.size())),
        "bConfigurationValue",
        descriptor.activeConfiguration > 0 ? Format("%d\n", descriptor.activeConfiguration) : "\n",
        "bNumInterfaces", Format("%2d\n", first ? first->interfaceCount : 0),
        "busnum", Format("%d\n", busNumber),
        "devnum", Format("%d\n", number),
        "devpath", Format("%d\n", port),
        "speed", std::string(SysfsSpeed(descriptor.speed)) + "\n",
        "product", descriptor.name + "\n",
        "maxchild", "0\n",
        "authorized", "1\n",
        "dev", std::to_string(kUsbDeviceMajor) + ":" + std::to_string(minor) + "\n",
    };
    // MAJOR and MINOR must agree with the "dev" attribute above, and DEVNAME with the node that
    // Plug links.
    const std::vector<std::string> properties = {
        "DEVNAME", node,
        "DEVTYPE", "usb_device",
        "DRIVER", "usb",
        "BUSNUM", Format("%03d", busNumber),
        "DEVNUM", Format("%03d", number),
        "MAJOR", std::to_string(kUsbDeviceMajor),
        "MINOR", std::to_string(minor),
        "PRODUCT", ids,
        "TYPE", "0/0/0",
    };
    // Flattens name and value pairs into the null-terminated array umockdev expects. The pointers
    // borrow the strings' memory, so both vectors must outlive the call below.
    auto list = [](const std::vector<std::string>& pairs) {
        std::vector<gchar*> pointers;
        for (const std::string& text : pairs)
            pointers.push_back(const_cast<gchar*>(text.c_str()));
        pointers.push_back(nullptr);
        return pointers;
    };
    std::vector<gchar*> attributeList = list(attributes);
    std::vector<gchar*> propertyList = list(properties);
    gchar* path = umockdev_testbed_add_devicev(m_testbed, "usb", name.c_str(), nullptr, attributeList.data(),
                                               propertyList.data());
    if (!path)
        throw std::runtime_error("cannot add the sysfs device " + name);
    const std::string sysfs = path;
    g_free(path);
    // Set apart from the other attributes because the bytes contain zeros, which would end a C
    // string early.
    std::vector<uint8_t> descriptors = SysfsDescriptors(descriptor);
    umockdev_testbed_set_attribute_binary(m_testbed, sysfs.c_str(), "descriptors", descriptors.data(),
                                          static_cast<gint>(descriptors.size()));
    return sysfs;
}

void EmulatedUsbBus::Unplug(UsbfsDevice& device)
{
    // The kernel drops the device's usbfs side first, then its sysfs device.
    if (!device.MarkUnplugged())
        return;
    // Taken only after MarkUnplugged let a single caller through; a repeated call has already
    // returned. The "remove" event goes out while the sysfs device still exists.
    std::lock_guard<std::mutex> lock(m_mutex);
    umockdev_testbed_uevent(m_testbed, device.SysfsPath().c_str(), "remove");
    umockdev_testbed_remove_device(m_testbed, device.SysfsPath().c_str());
    unlink((m_root + device.DevNode()).c_str());
}

void EmulatedUsbBus::UnplugAll()
{
    // Works on a copy because Unplug locks the same mutex, which is not recursive. The list keeps
    // its entries, so devices unplugged earlier come by again: Unplug returns at once for them,
    // and Retire is called again.
    std::vector<std::shared_ptr<UsbfsDevice>> devices;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        devices = m_devices;
    }
    for (const std::shared_ptr<UsbfsDevice>& device : devices) {
        Unplug(*device);
        device->Retire();
    }
}

}  // namespace qmtest
