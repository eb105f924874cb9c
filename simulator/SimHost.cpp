/*
 * Plays a USB host whose devices are simulated: it lists them, opens them by key and hands their
 * interrupt events to armed reads. A handle passes its calls to the device, many of them after a
 * step check that can make the call fail. An interrupt read lives in a slot that its handle owns
 * and the host knows by weak pointer. Submitting arms the slot; handleEvents or a cancel completes
 * it, with the slot unlocked while the completion runs. Events arrive when handleEvents is called,
 * so a caller has to keep calling it. Device methods run under the slot's or host's mutex and must
 * not call back into either.
 */
#include "SimHost.h"

#include "ModelCatalog.h"
#include "ScsiDevice.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>

namespace qmsim {

using namespace qmusb;

// The interrupt read of one open handle, shared by the handle and the host's
// event delivery so that either may outlive the other.
struct InterruptSlot {
    std::mutex mutex;
    // Signalled when delivering drops, which is what a cancel waits for.
    std::condition_variable idle;
    std::shared_ptr<SimDevice> device;
    // Armed and not yet taken for delivery; cleared before the completion runs.
    bool pending = false;
    bool delivering = false;  // a completion runs right now
    // Set by the handle's destructor; later submits are refused.
    bool closed = false;
    // Most bytes the completion gets; a longer event is cut.
    size_t length = 0;
    UsbDeviceHandle::Completion completion;
};

namespace {

// Longest wait of a cancel for a completion that is running on another
// thread; completions are short, this only keeps the wait bounded.
constexpr auto kCompletionWait = std::chrono::seconds(10);

// Runs one completion of `slot` outside its lock: an event of the device,
// or the cancel. Returns false when nothing was due.
bool Deliver(InterruptSlot& slot, std::unique_lock<std::mutex>& lock, bool cancel)
{
    // The delivering test keeps completions of one slot from overlapping: a read re-armed inside a
    // completion waits until that completion has returned.
    if (!slot.pending || slot.delivering)
        return false;
    InterruptEvent event;
    if (cancel) {
        event.status = USB_ERROR_CANCELLED;
        slot.device->Count(&DeviceCounters::interruptCancels);
    } else if (!slot.device->TakeInterruptEvent(&event)) {
        // Without an event the read stays armed for a later call.
        return false;
    }
    // The slot is disarmed before the callback runs; with pending still set, a submit from inside
    // the completion would get USB_ERROR_BUSY.
    UsbDeviceHandle::Completion completion = std::move(slot.completion);
    // A moved-from std::function has an unspecified value, so it is emptied explicitly.
    slot.completion = nullptr;
    slot.pending = false;
    slot.delivering = true;
    slot.device->PendingReadEnded();
    // An 8-byte event for a read of 4 hands over its first 4 bytes; the rest is not kept for the
    // next read.
    if (event.data.size() > slot.length)
        event.data.resize(slot.length);
    // A completion that submits again locks this mutex, so calling it with the lock held would
    // deadlock.
    lock.unlock();
    if (completion)
        completion(event.status, event.data.empty() ? nullptr : event.data.data(), event.data.size());
    // The caller gets the lock back as it passed it in; the cancel loop needs that for its next
    // round.
    lock.lock();
    slot.delivering = false;
    slot.idle.notify_all();
    return true;
}

class SimHandle : public UsbDeviceHandle {
public:
    SimHandle(std::shared_ptr<SimDevice> device, std::shared_ptr<InterruptSlot> slot)
        : m_device(std::move(device)), m_slot(std::move(slot))
    {
    }

    // Cancelling comes first, so an armed read still hears USB_ERROR_CANCELLED. The claim has to
    // go because the device knows the claimant by this object's address.
    ~SimHandle() override
    {
        cancelInterruptRead();
        {
            std::lock_guard<std::mutex> lock(m_slot->mutex);
            m_slot->closed = true;
        }
        m_device->DropClaim(this);
        m_device->Count(&DeviceCounters::closes);
    }

    int configurationCount(int* count) override
    {
        int status = m_device->CheckStep(Step::ConfigurationCount);
        if (status == USB_OK)
            *count = static_cast<int>(m_device->Descriptor().configurations.size());
        return status;
    }

    int configuration(int index, UsbConfiguration* out) override
    {
        int status = m_device->CheckStep(Step::ConfigurationDescriptor);
        if (status != USB_OK)
            return status;
        // A copy keeps the size that is checked and the element that is read in the same state.
        std::vector<UsbConfiguration> configurations = m_device->Descriptor().configurations;
        if (index < 0 || index >= static_cast<int>(configurations.size()))
            return USB_ERROR_NOT_FOUND;
        *out = configurations[index];
        return USB_OK;
    }

    int activeConfiguration(int* value) override
    {
        int status = m_device->CheckStep(Step::ActiveConfiguration);
        if (status == USB_OK)
            *value = m_device->Descriptor().activeConfiguration;
        return status;
    }

    int setConfiguration(int value) override
    {
        int status = m_device->CheckStep(Step::SetConfiguration);
        return status != USB_OK ? status : m_device->SetActiveConfiguration(value);
    }

    int claimInterface(int number) override
    {
        int status = m_device->CheckStep(Step::ClaimInterface);
        return status != USB_OK ? status : m_device->Claim(this, number);
    }

    int releaseInterface(int number) override
    {
        int status = m_device->CheckStep(Step::ReleaseInterface);
        // A failed release still lets the interface go, as closing would.
        int released = m_device->Release(this, number);
        // An error of the step check wins over the result of the release.
        return status != USB_OK ? status : released;
    }

    int bulkWrite(uint8_t endpoint, const uint8_t* data, size_t length, size_t* done, unsigned timeoutMs) override
    {
        *done = 0;
        // Without a claim made through this handle no transfer starts, and done stays 0.
        if (!m_device->ClaimedBy(this))
            return USB_ERROR_NOT_FOUND;
        return m_device->BulkWrite(endpoint, data, length, done, timeoutMs);
    }

    int bulkRead(uint8_t endpoint, uint8_t* buffer, size_t length, size_t* done, unsigned timeoutMs) override
    {
        *done = 0;
        if (!m_device->ClaimedBy(this))
            return USB_ERROR_NOT_FOUND;
        return m_device->BulkRead(endpoint, buffer, length, done, timeoutMs);
    }

    // The read is armed after the last check has passed, so a refused submit leaves the slot
    // unchanged and its completion never runs.
    int submitInterruptRead(uint8_t endpoint, size_t length, Completion completion) override
    {
        std::lock_guard<std::mutex> lock(m_slot->mutex);
        if (m_slot->closed)
            return USB_ERROR_NO_DEVICE;
        if (m_slot->pending)
            return USB_ERROR_BUSY;
        if (!m_device->ClaimedBy(this))
            return USB_ERROR_NOT_FOUND;
        // Bit 7 of a USB endpoint address marks the IN direction: 0x81 passes, 0x01 does not.
        if ((endpoint & 0x80) == 0 || !m_device->HasEndpoint(endpoint, USB_TRANSFER_INTERRUPT))
            return USB_ERROR_INVALID_PARAM;
        int status = m_device->CheckStep(Step::SubmitInterrupt);
        if (status != USB_OK)
            return status;
        m_slot->pending = true;
        m_slot->length = length;
        m_slot->completion = std::move(completion);
        // Reported while the slot is still locked, so no delivery can report the end of this read
        // before its start.
        m_device->PendingReadStarted();
        return USB_OK;
    }

    bool interruptReadPending() const override
    {
        std::lock_guard<std::mutex> lock(m_slot->mutex);
        // False while a completion runs, unless that completion has re-armed the read.
        return m_slot->pending;
    }

    // Completes the armed read on the calling thread, after waiting for a completion that already
    // runs. It gives up when that wait times out. Call it from outside the completion, which
    // cannot finish while it is being waited for.
    void cancelInterruptRead() override
    {
        std::unique_lock<std::mutex> lock(m_slot->mutex);
        // A completion may re-arm the read while it runs: cancel until none is left.
        for (;;) {
            if (m_slot->delivering)
                m_device->Count(&DeviceCounters::cancelsWaitingForCompletion);
            if (!m_slot->idle.wait_for(lock, kCompletionWait, [this] { return !m_slot->delivering; }))
                return;
            // The loop ends when nothing is armed. A completion that re-arms is cancelled again,
            // so it must stop re-arming once it sees the cancel status.
            if (!Deliver(*m_slot, lock, true))
                return;
        }
    }

    int reset() override
    {
        int status = m_device->CheckStep(Step::Reset);
        if (status == USB_OK)
            m_device->ResetFunction();
        return status;
    }

private:
    std::shared_ptr<SimDevice> m_device;
    std::shared_ptr<InterruptSlot> m_slot;
};

}  // namespace

SimHost::SimHost() = default;
SimHost::~SimHost() = default;

// Keys count up and are not handed out twice by this host.
std::shared_ptr<SimDevice> SimHost::Attach(std::shared_ptr<SimDevice> device)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Bus 1, one hub port per device: 0x01100000, 0x01200000, ...
    uint32_t port = m_nextPort++;
    // The low four bits of the port go to bits 20 to 23, the next four to bits 16 to 19: port 3
    // gives 0x01300000, port 18 gives 0x01210000.
    uint32_t location = 0x01000000u | ((port & 0x0F) << 20) | ((port >> 4 & 0x0F) << 16);
    device->Attach(m_nextKey++, location);
    // A device attached again moves to the end instead of being listed twice.
    m_devices.erase(std::remove(m_devices.begin(), m_devices.end(), device), m_devices.end());
    m_devices.push_back(device);
    return device;
}

std::shared_ptr<SimDevice> SimHost::AttachModel(const std::string& name)
{
    const ModelDescription* model = FindModel(name);
    return model ? AttachModel(*model) : nullptr;
}

// Devices() and Attach() each take the host lock, so it must not be held here. With two devices of
// the model attached, the new one is made as number 3.
std::shared_ptr<SimDevice> SimHost::AttachModel(const ModelDescription& model)
{
    int sameModel = 0;
    for (const std::shared_ptr<SimDevice>& device : Devices())
        if (device->ModelName() == model.name)
            sameModel++;
    return Attach(MakeModelDevice(model, sameModel + 1));
}

void SimHost::Detach(const std::shared_ptr<SimDevice>& device)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_devices.erase(std::remove(m_devices.begin(), m_devices.end(), device), m_devices.end());
    }
    device->Detach();
}

std::vector<std::shared_ptr<SimDevice>> SimHost::Devices() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::shared_ptr<SimDevice>> attached;
    // The device's own state is asked too, so one unplugged without the host is left out.
    for (const std::shared_ptr<SimDevice>& device : m_devices)
        if (device->Attached())
            attached.push_back(device);
    return attached;
}

// Works once: enumerate clears the status as it returns it. A second call before then replaces the
// first.
void SimHost::FailEnumeration(int status)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_enumerationFault = status;
}

int SimHost::enumerate(std::vector<UsbDeviceInfo>* devices)
{
    devices->clear();
    {
        // The scope ends before Devices() locks the same mutex, which is not recursive.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_enumerationFault != USB_OK) {
            int status = m_enumerationFault;
            m_enumerationFault = USB_OK;
            return status;
        }
    }
    for (const std::shared_ptr<SimDevice>& device : Devices()) {
        DeviceDescriptor descriptor = device->Descriptor();
        UsbDeviceInfo info;
        info.vendorId = descriptor.vendorId;
        info.productId = descriptor.productId;
        info.locationId = descriptor.locationId;
        info.speed = descriptor.speed;
        info.key = device->Key();
        char text[64];
        // Key 7 gives "sim-007", used when the descriptor has no name.
        snprintf(text, sizeof text, "sim-%03llu", static_cast<unsigned long long>(info.key));
        info.name = descriptor.name.empty() ? text : descriptor.name;
        snprintf(text, sizeof text, "sim:1-%u", static_cast<unsigned>(descriptor.locationId >> 20 & 0x0F));
        info.path = text;
        // A failed descriptor read marks this entry alone; the enumeration still succeeds.
        info.status = device->CheckStep(Step::DescriptorRead);
        devices->push_back(info);
    }
    return USB_OK;
}

int SimHost::open(uint64_t key, std::unique_ptr<UsbDeviceHandle>* handle)
{
    handle->reset();
    std::shared_ptr<SimDevice> device;
    for (const std::shared_ptr<SimDevice>& candidate : Devices())
        if (candidate->Key() == key)
            device = candidate;
    if (!device)
        return USB_ERROR_NO_DEVICE;
    int status = device->CheckStep(Step::Open);
    if (status != USB_OK)
        return status;
    auto slot = std::make_shared<InterruptSlot>();
    slot->device = device;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Slots whose handles are gone are swept at each open, so the list does not grow without
        // end.
        m_slots.erase(std::remove_if(m_slots.begin(), m_slots.end(),
                                     [](const std::weak_ptr<InterruptSlot>& s) { return s.expired(); }),
                      m_slots.end());
        m_slots.push_back(slot);
    }
    device->Count(&DeviceCounters::opens);
    *handle = std::make_unique<SimHandle>(device, slot);
    return USB_OK;
}

void SimHost::handleEvents(unsigned)
{
    // Strong references are collected first and the host lock dropped: a completion may call back
    // into the host, and a slot must survive its handle closing meanwhile.
    std::vector<std::shared_ptr<InterruptSlot>> live;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const std::weak_ptr<InterruptSlot>& weak : m_slots)
            if (std::shared_ptr<InterruptSlot> slot = weak.lock())
                live.push_back(slot);
    }
    for (const std::shared_ptr<InterruptSlot>& slot : live) {
        std::unique_lock<std::mutex> lock(slot->mutex);
        Deliver(*slot, lock, false);
    }
}

}  // namespace qmsim
