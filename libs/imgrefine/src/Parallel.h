// Splits a loop over rows into a few contiguous bands run on their own
// threads. Small loops, and machines with one core, stay on the caller's
// thread. The bands never overlap, so a body that writes only its own rows
// needs no locking.
#ifndef IMGREFINE_PARALLEL_H
#define IMGREFINE_PARALLEL_H

#include <algorithm>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

namespace imgrefine {

constexpr unsigned kMaxWorkers = 4;

template <typename Body>
void parallelRows(std::size_t rows, std::size_t workPerRow, Body body)
{
    constexpr std::size_t kMinWorkPerBand = 1u << 19;
    const std::size_t total = rows * std::max<std::size_t>(workPerRow, 1);
    std::size_t bands = std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), kMaxWorkers);
    bands = std::min(bands, std::max<std::size_t>(total / kMinWorkPerBand, 1));
    bands = std::min(bands, std::max<std::size_t>(rows, 1));
    if (bands <= 1) {
        body(std::size_t(0), rows);
        return;
    }
    std::vector<std::thread> workers;
    std::vector<std::exception_ptr> failures(bands);
    const std::size_t step = (rows + bands - 1) / bands;
    for (std::size_t b = 0; b < bands; ++b) {
        const std::size_t begin = std::min(rows, b * step);
        const std::size_t end = std::min(rows, begin + step);
        auto run = [&, b, begin, end] {
            try {
                body(begin, end);
            } catch (...) {
                failures[b] = std::current_exception();
            }
        };
        if (b + 1 == bands) {
            run();
            continue;
        }
        try {
            workers.emplace_back(run);
        } catch (...) {
            run(); // no thread to be had: do the band here
        }
    }
    for (auto& worker : workers)
        worker.join();
    for (auto& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
}

} // namespace imgrefine

#endif
