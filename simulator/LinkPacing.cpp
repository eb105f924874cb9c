/*
 * Models a link that carries one transfer at a time. Transfer computes the cost, counts it and
 * reserves the link under the mutex, then sleeps after releasing it, so other threads can queue
 * meanwhile.
 */
#include "LinkPacing.h"

#include <cstring>
#include <sys/prctl.h>
#include <thread>

namespace qmsim {

using Clock = std::chrono::steady_clock;

LinkPacing LinkPacing::FromText(const char* text)
{
    if (text && strcmp(text, "usb2") == 0)
        return Usb2();
    return LinkPacing();
}

LinkPacing LinkPacing::Usb2()
{
    LinkPacing pacing;
    pacing.enabled = true;
    return pacing;
}

void LinkPacer::SetPacing(const LinkPacing& pacing)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pacing = pacing;
    // The clock's epoch lies before any normal request, so the next transfer does not wait for
    // earlier ones.
    m_linkFree = Clock::time_point{};
}

LinkPacing LinkPacer::Pacing() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pacing;
}

std::chrono::nanoseconds LinkPacer::CostOf(size_t bytes) const
{
    // At 38e6 bytes per second, 38000 bytes take 1 ms, plus 125 microseconds per transfer. A rate
    // of 0 leaves only the fixed cost.
    const double seconds = m_pacing.bytesPerSecond > 0 ? static_cast<double>(bytes) / m_pacing.bytesPerSecond : 0.0;
    return m_pacing.perTransfer + std::chrono::nanoseconds(static_cast<int64_t>(seconds * 1e9));
}

namespace {

// A paced transfer waits a few hundred microseconds; the default timer slack
// of 50 microseconds would add a tenth to that, so the waiting thread asks
// for precise wake-ups once.
void UsePreciseSleeps()
{
    // Timer slack belongs to a thread, so each thread sets it once for itself.
    thread_local bool done = false;
    if (!done) {
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        done = true;
    }
}

}  // namespace

void LinkPacer::Transfer(size_t bytes, Clock::time_point requested)
{
    Clock::time_point finish;
    bool paced;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const std::chrono::nanoseconds cost = CostOf(bytes);
        if (m_statistics.transfers == 0)
            m_statistics.first = requested;
        m_statistics.transfers++;
        m_statistics.bytes += bytes;
        m_statistics.linkTime += cost;
        paced = m_pacing.enabled;
        // Starts at the later of the request and the link becoming free. With a cost of 1 ms,
        // requests at 0 and 0.4 ms finish at 1 and 2 ms.
        finish = (paced && m_linkFree > requested ? m_linkFree : requested) + cost;
        if (paced)
            m_linkFree = finish;
        m_statistics.last = paced ? finish : Clock::now();
    }
    if (paced) {
        UsePreciseSleeps();
        std::this_thread::sleep_until(finish);
    }
}

LinkStatistics LinkPacer::Statistics() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_statistics;
}

void LinkPacer::ResetStatistics()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The pacing and the link's reservation stay; the next transfer sets `first` again.
    m_statistics = LinkStatistics();
}

}  // namespace qmsim
