// Two threads that make the same kind of call over and over, started together.
#pragma once

#include <atomic>
#include <functional>
#include <thread>
#include <utility>

namespace qmtest {

// Runs `first` and `second` on two threads, `rounds` times each, started
// together; the rounds each got wrong.
inline std::pair<int, int> RunTogether(int rounds, const std::function<bool()>& first,
                                       const std::function<bool()>& second)
{
    std::atomic<int> ready{0};
    auto run = [&ready, rounds](const std::function<bool()>& call, int* wrong) {
        ready++;
        while (ready < 2)
            std::this_thread::yield();
        for (int round = 0; round < rounds; ++round)
            *wrong += call() ? 0 : 1;
    };
    int wrongFirst = 0, wrongSecond = 0;
    std::thread other(run, std::cref(second), &wrongSecond);
    run(first, &wrongFirst);
    other.join();
    return {wrongFirst, wrongSecond};
}

}  // namespace qmtest
