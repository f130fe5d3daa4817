// Runs body(i) for every i in [0, count) on `threads` threads, the caller's among them, each
// taking the next index as it is free. The threads are started for each call: a scan makes a
// few calls, and starting a thread costs far less than its indices take. The first exception
// stops the handing out and is thrown again on the calling thread once every thread is back.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace pairwick {

template <class Body>
void for_each_index(std::size_t count, std::size_t threads, const Body& body) {
    threads = std::min(count, std::max<std::size_t>(1, threads));
    std::atomic<std::size_t> next{0};
    std::mutex failure_lock;
    std::exception_ptr failure;
    const auto work = [&] {
        try {
            for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) body(i);
        } catch (...) {
            next.store(count, std::memory_order_relaxed);
            const std::lock_guard guard(failure_lock);
            if (!failure) failure = std::current_exception();
        }
    };
    std::vector<std::thread> helpers;
    for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
    work();
    for (auto& helper : helpers) helper.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace pairwick
