// A USB host over the simulated one that holds back the image data of a
// chosen READ until the test lets it go: a call that must land inside a page
// lands there whatever the machine's speed. Everything else passes through.
#pragma once

#include "SimHost.h"
#include "UsbHost.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace qmtest {

class HeldReadHost : public qmusb::UsbHost, public std::enable_shared_from_this<HeldReadHost> {
public:
    // A held transfer goes on by itself after this long, so that no thread
    // waits for ever on a test that failed before it let go.
    static constexpr std::chrono::seconds kLongestHold{30};

    explicit HeldReadHost(std::shared_ptr<qmsim::SimHost> inner) : m_inner(std::move(inner)) {}

    // The data of the `nth` image READ (READ(10) of data type 0) from now
    // waits, before it reaches the device, until Release.
    void HoldImageRead(int nth)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_readsToHeld = nth;
        m_armed = false;
        m_held = false;
        m_released = false;
    }

    // Waits up to `bound` for the held transfer to begin; true once it has.
    bool WaitUntilHeld(std::chrono::seconds bound)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, bound, [this] { return m_held; });
    }

    void Release()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_released = true;
        }
        m_changed.notify_all();
    }

    int enumerate(std::vector<qmusb::UsbDeviceInfo>* devices) override { return m_inner->enumerate(devices); }
    int open(uint64_t key, std::unique_ptr<qmusb::UsbDeviceHandle>* handle) override
    {
        std::unique_ptr<qmusb::UsbDeviceHandle> opened;
        const int status = m_inner->open(key, &opened);
        if (status == qmusb::USB_OK)
            handle->reset(new Handle(shared_from_this(), std::move(opened)));
        return status;
    }
    void handleEvents(unsigned timeoutMs) override { m_inner->handleEvents(timeoutMs); }

private:
    class Handle : public qmusb::UsbDeviceHandle {
    public:
        Handle(std::shared_ptr<HeldReadHost> host, std::unique_ptr<qmusb::UsbDeviceHandle> inner)
            : m_host(std::move(host)), m_inner(std::move(inner))
        {
        }

        int configurationCount(int* count) override { return m_inner->configurationCount(count); }
        int configuration(int index, qmusb::UsbConfiguration* out) override
        {
            return m_inner->configuration(index, out);
        }
        int activeConfiguration(int* value) override { return m_inner->activeConfiguration(value); }
        int setConfiguration(int value) override { return m_inner->setConfiguration(value); }
        int claimInterface(int number) override { return m_inner->claimInterface(number); }
        int releaseInterface(int number) override { return m_inner->releaseInterface(number); }
        int bulkWrite(uint8_t endpoint, const uint8_t* data, size_t length, size_t* done, unsigned timeoutMs) override
        {
            m_host->Written(data, length);
            return m_inner->bulkWrite(endpoint, data, length, done, timeoutMs);
        }
        int bulkRead(uint8_t endpoint, uint8_t* buffer, size_t length, size_t* done, unsigned timeoutMs) override
        {
            m_host->BeforeRead();
            return m_inner->bulkRead(endpoint, buffer, length, done, timeoutMs);
        }
        int submitInterruptRead(uint8_t endpoint, size_t length, Completion completion) override
        {
            return m_inner->submitInterruptRead(endpoint, length, std::move(completion));
        }
        bool interruptReadPending() const override { return m_inner->interruptReadPending(); }
        void cancelInterruptRead() override { m_inner->cancelInterruptRead(); }
        int reset() override { return m_inner->reset(); }

    private:
        std::shared_ptr<HeldReadHost> m_host;
        std::unique_ptr<qmusb::UsbDeviceHandle> m_inner;
    };

    // A command block of an image READ counts towards the held one.
    void Written(const uint8_t* data, size_t length)
    {
        constexpr uint8_t kRead10 = 0x28;
        if (length != 10 || data[0] != kRead10 || data[2] != 0)
            return;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_readsToHeld > 0 && --m_readsToHeld == 0)
            m_armed = true;
    }

    void BeforeRead()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_armed)
            return;
        m_armed = false;
        m_held = true;
        m_changed.notify_all();
        m_changed.wait_for(lock, kLongestHold, [this] { return m_released; });
    }

    const std::shared_ptr<qmsim::SimHost> m_inner;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_readsToHeld = 0;    // image READs still to pass; guarded by m_mutex
    bool m_armed = false;     // the next bulk read is held; guarded by m_mutex
    bool m_held = false;      // guarded by m_mutex
    bool m_released = false;  // guarded by m_mutex
};

}  // namespace qmtest
