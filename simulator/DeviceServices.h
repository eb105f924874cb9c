// The parts of a simulated scanner that the driver's device services reach:
// the lamp with its warm-up, the LED number of the panel, the power-saving
// time and the intelligent multi-feed data. Thread-safe: the command handlers
// and the tests use it at the same time.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace qmsim {

// The lamp status byte the device answers.
enum class LampState : uint8_t { Off = 0, Ready = 1, Warming = 2 };

class DeviceServices {
public:
    using Clock = std::chrono::steady_clock;

    // A lamp that is ready at power-on and warms up for `warmUp` whenever it
    // is switched on from off.
    explicit DeviceServices(std::chrono::milliseconds warmUp);

    // ---- Lamp ----
    LampState Lamp();  // a warm-up that has run its time is over
    void SwitchLamp(bool on);
    // Test API: the lamp as it is now (warming starts its warm-up now), the
    // warm-up time, and the clock the warm-up is measured on (null: the
    // steady clock).
    void SetLamp(LampState state);
    void SetWarmUp(std::chrono::milliseconds warmUp);
    void SetClock(std::function<Clock::time_point()> now);

    // ---- Panel and settings ----
    uint8_t LedNumber() const;
    void SetLedNumber(uint8_t number);
    uint16_t PowerSavingMinutes() const;  // 0: none sent yet
    void SetPowerSavingMinutes(uint16_t minutes);

    // ---- Intelligent multi-feed data ----
    std::vector<uint8_t> MultiFeedData() const;
    void SetMultiFeedData(std::vector<uint8_t> data);

private:
    Clock::time_point Now() const;

    mutable std::mutex m_mutex;
    LampState m_lamp = LampState::Ready;
    Clock::time_point m_warmUpStart{};
    std::chrono::milliseconds m_warmUp;
    std::function<Clock::time_point()> m_now;
    uint8_t m_ledNumber = 1;
    uint16_t m_powerSavingMinutes = 0;
    std::vector<uint8_t> m_multiFeedData;
};

}  // namespace qmsim
