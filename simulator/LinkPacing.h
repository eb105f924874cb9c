// The time a USB 2.0 link needs for each bulk transfer of a simulated
// device: a cost per transfer plus the bytes at the link's rate. Every
// transfer is counted; with pacing on, the transfer also takes that long, so
// a driver above the simulator meets the link it would meet on hardware.
//
// Chosen by the environment variable QM_SIMULATED_PACING ("usb2") when a
// device is made, or by SetPacing from a test or a benchmark.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace qmsim {

struct LinkPacing {
    bool enabled = false;            // transfers take their link time
    double bytesPerSecond = 38e6;    // what high-speed bulk reaches in practice
    std::chrono::nanoseconds perTransfer{125000};  // one microframe per transfer

    // The pacing an environment value names: "usb2" paces, anything else
    // (or null) does not.
    static LinkPacing FromText(const char* text);
    static LinkPacing Usb2();
};

struct LinkStatistics {
    uint64_t transfers = 0;
    uint64_t bytes = 0;
    // The link's own time for these transfers (whether paced or not).
    std::chrono::nanoseconds linkTime{0};
    // The first transfer's start and the last transfer's end.
    std::chrono::steady_clock::time_point first{};
    std::chrono::steady_clock::time_point last{};
};

class LinkPacer {
public:
    void SetPacing(const LinkPacing& pacing);
    LinkPacing Pacing() const;

    // A transfer of `bytes` asked for at `requested` has moved: counts it
    // and, with pacing on, returns when the link would have finished it. The
    // link starts it when asked (the device's own work overlaps it, as a
    // device streams its data) or when the transfer before it is done:
    // transfers queue on the link one after the other, as on a bus. Call
    // without other locks held.
    void Transfer(size_t bytes, std::chrono::steady_clock::time_point requested);

    LinkStatistics Statistics() const;
    void ResetStatistics();

private:
    std::chrono::nanoseconds CostOf(size_t bytes) const;

    mutable std::mutex m_mutex;
    LinkPacing m_pacing;
    LinkStatistics m_statistics;
    // When the link is free again (paced): the next transfer starts there.
    std::chrono::steady_clock::time_point m_linkFree{};
};

}  // namespace qmsim
