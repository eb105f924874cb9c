// A USB host whose devices are simulated: the back end that tests and
// demonstrations put under the driver in place of libusb.
#pragma once

#include "SimDevice.h"
#include "UsbHost.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qmsim {

struct ModelDescription;
struct InterruptSlot;

class SimHost : public qmusb::UsbHost {
public:
    SimHost();
    ~SimHost() override;

    // Plugs a device in at the end of the enumeration order; gives it a new
    // key (and a location when it has none).
    std::shared_ptr<SimDevice> Attach(std::shared_ptr<SimDevice> device);
    // Plugs in a device of a model from the catalogue (null for an unknown
    // name). Each device of a model gets its own serial number.
    std::shared_ptr<SimDevice> AttachModel(const std::string& name);
    std::shared_ptr<SimDevice> AttachModel(const ModelDescription& model);
    // Unplugs a device: it leaves the list and its handles fail.
    void Detach(const std::shared_ptr<SimDevice>& device);

    // Attached devices in enumeration order.
    std::vector<std::shared_ptr<SimDevice>> Devices() const;

    // The next enumeration fails with `status`.
    void FailEnumeration(int status);

    // ---- UsbHost ----
    int enumerate(std::vector<qmusb::UsbDeviceInfo>* devices) override;
    int open(uint64_t key, std::unique_ptr<qmusb::UsbDeviceHandle>* handle) override;
    // Delivers at most one finished interrupt read per open handle.
    void handleEvents(unsigned timeoutMs) override;

private:
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<SimDevice>> m_devices;
    std::vector<std::weak_ptr<InterruptSlot>> m_slots;
    uint64_t m_nextKey = 1;
    uint32_t m_nextPort = 1;
    int m_enumerationFault = qmusb::USB_OK;
};

}  // namespace qmsim
