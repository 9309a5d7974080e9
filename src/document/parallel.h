// Work on a few threads for the display form of large values: a small pool of threads
// started for one job and joined at its end.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#include "base/usable_cpus.h"

namespace pelloran::json {

// Past eight threads the display form of a 60 MB value gains nothing: it is bound by memory.
inline constexpr unsigned most_threads = 8;

// The threads a job may have: one per CPU this process may use, up to most_threads.
inline unsigned available_threads() { return std::clamp(usable_cpus(), 1u, most_threads); }

// Calls job(item, worker) for every item in [0, count), spread over this thread and up to
// threads - 1 others, each taking the next item not yet taken; `worker` (below `threads`)
// names the thread, for state of its own. Should the system give fewer threads, those it
// gives do all the items. The first exception thrown is rethrown once all have stopped.
template <class Job>
void for_each_item(std::size_t count, unsigned threads, Job&& job) {
    threads = static_cast<unsigned>(std::clamp<std::size_t>(std::min<std::size_t>(threads, count), 1, most_threads));
    std::atomic<std::size_t> next{0};
    std::vector<std::exception_ptr> failures(threads);
    const auto work = [&](unsigned worker) {
        try {
            for (std::size_t item; (item = next.fetch_add(1, std::memory_order_relaxed)) < count;) job(item, worker);
        } catch (...) {
            failures[worker] = std::current_exception();
            next.store(count, std::memory_order_relaxed);  // the others stop at their next item
        }
    };
    {
        std::vector<std::jthread> pool;
        pool.reserve(threads - 1);
        try {
            for (unsigned worker = 1; worker < threads; ++worker) pool.emplace_back(work, worker);
        } catch (const std::system_error&) {
            // No more threads to be had: those started and this one take all the items.
        }
        work(0);
    }
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
}

}  // namespace pelloran::json
