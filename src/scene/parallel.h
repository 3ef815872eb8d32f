// parallel.h - a loop over indices spread on a few threads, for the build steps.
#pragma once

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace korvel {

// The threads a step runs on when asked for `asked`: that many, or for 0 (or less) one a core.
inline int threadsOrCores(int asked) {
    return asked > 0 ? asked : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// Runs work(i) for i in [0, count) on `threads` threads (the caller's among them), each
// index once; an exception on any thread is rethrown here once all have stopped.
template <class Work>
void forEachOnThreads(int count, int threads, Work&& work) {
    std::atomic<int> next{0};
    std::exception_ptr failure;
    std::mutex failureMutex;
    auto run = [&] {
        try {
            for (int i = next++; i < count; i = next++) work(i);
        } catch (...) {
            std::lock_guard<std::mutex> lock(failureMutex);
            if (!failure) failure = std::current_exception();
            next = count;
        }
    };
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads && t < count; ++t) helpers.emplace_back(run);
    run();
    for (std::thread& helper : helpers) helper.join();
    if (failure) std::rethrow_exception(failure);
}

} // namespace korvel
