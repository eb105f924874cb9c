/*
 * Holds the lamp and panel state behind one mutex that each public method takes for its whole
 * call. No timer runs: a warm-up ends when Lamp is next asked after its time has passed.
 */
#include "DeviceServices.h"

namespace qmsim {

DeviceServices::DeviceServices(std::chrono::milliseconds warmUp) : m_warmUp(warmUp) {}

// Called with m_mutex held, so a clock set by SetClock must not call back into this object.
DeviceServices::Clock::time_point DeviceServices::Now() const
{
    return m_now ? m_now() : Clock::now();
}

LampState DeviceServices::Lamp()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // With a warm-up of 100 ms, the lamp is still warming at 99 ms and ready at 100 ms.
    if (m_lamp == LampState::Warming && Now() - m_warmUpStart >= m_warmUp)
        m_lamp = LampState::Ready;
    return m_lamp;
}

void DeviceServices::SwitchLamp(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!on) {
        // Switching on a lamp that is warming or ready changes nothing, so repeated commands do
        // not restart the warm-up.
        m_lamp = LampState::Off;
    } else if (m_lamp == LampState::Off) {
        m_lamp = LampState::Warming;
        m_warmUpStart = Now();
    }
}

void DeviceServices::SetLamp(LampState state)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lamp = state;
    m_warmUpStart = Now();
}

void DeviceServices::SetWarmUp(std::chrono::milliseconds warmUp)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Also applies to a warm-up already running, since Lamp compares with the current value.
    m_warmUp = warmUp;
}

void DeviceServices::SetClock(std::function<Clock::time_point()> now)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_now = std::move(now);
}

uint8_t DeviceServices::LedNumber() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ledNumber;
}

void DeviceServices::SetLedNumber(uint8_t number)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ledNumber = number;
}

uint16_t DeviceServices::PowerSavingMinutes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_powerSavingMinutes;
}

void DeviceServices::SetPowerSavingMinutes(uint16_t minutes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_powerSavingMinutes = minutes;
}

std::vector<uint8_t> DeviceServices::MultiFeedData() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_multiFeedData;
}

void DeviceServices::SetMultiFeedData(std::vector<uint8_t> data)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_multiFeedData = std::move(data);
}

}  // namespace qmsim
