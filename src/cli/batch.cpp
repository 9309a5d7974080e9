#include "cli/batch.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/progress.h"
#include "cli/report.h"

namespace pelloran::cli {

namespace {

// How far the threads may run ahead of the printing: what they print waits in memory.
constexpr std::size_t ahead_per_job = 4;
// How long the printing thread waits for a file before it looks at the progress line again.
constexpr auto progress_tick = std::chrono::milliseconds(100);

struct Slot {
    Printer printer;
    int status = 0;
    bool done = false;
};

class Batch {
public:
    Batch(std::size_t count, unsigned jobs, const std::function<int(std::size_t, Printer&)>& work)
        : slots_(count), window_(std::max<std::size_t>(jobs, 1) * ahead_per_job), work_(work) {}

    // One thread's loop: the next file not taken, until none is left or printing stopped.
    void work() {
        for (;;) {
            std::size_t index;
            {
                std::unique_lock lock(mutex_);
                room_.wait(lock, [&] { return stopped_ || next_ >= slots_.size() || next_ < printed_ + window_; });
                if (stopped_ || next_ >= slots_.size()) return;
                index = next_++;
            }
            Slot& slot = slots_[index];
            int status;
            {
                MessagesTo messages(slot.printer);
                status = work_(index, slot.printer);
            }
            std::lock_guard lock(mutex_);
            slot.status = status;
            slot.done = true;
            if (index == printed_) ready_.notify_one();
        }
    }

    // The printing thread's loop: each file's output in turn, the progress line meanwhile.
    int print(Output& out, Progress& progress, const std::function<const std::string&(std::size_t)>& name_of) {
        int status = 0;
        while (printed_ < slots_.size()) {
            // Many quick files as well as one slow one keep the line up to date.
            if (progress.due() && out.flush()) progress.show(printed_, slots_.size(), name_of(printed_));
            Printer printer;
            {
                std::unique_lock lock(mutex_);
                if (!ready_.wait_for(lock, progress_tick, [&] { return slots_[printed_].done; })) continue;
                printer = std::move(slots_[printed_].printer);
                status = std::max(status, slots_[printed_].status);
            }
            if (!printer.empty()) {
                progress.clear();
                if (!printer.replay(out)) {
                    stop();
                    return exit_failure_status;
                }
            }
            std::lock_guard lock(mutex_);
            ++printed_;
            room_.notify_all();
        }
        return status;
    }

    void stop() {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        room_.notify_all();
    }

    // For work done on the printing thread itself: all of it, before any printing.
    void unbounded() { window_ = slots_.size(); }

    static constexpr int exit_failure_status = 1;

private:
    std::vector<Slot> slots_;
    std::size_t window_;
    const std::function<int(std::size_t, Printer&)>& work_;
    std::mutex mutex_;
    std::condition_variable room_;   // for the working threads: a file may be taken
    std::condition_variable ready_;  // for the printing thread: the file whose turn it is is done
    std::size_t next_ = 0;           // the next file to take
    std::size_t printed_ = 0;        // files printed so far (written by the printing thread only)
    bool stopped_ = false;
};

}  // namespace

int run_batch(std::size_t count, const std::function<int(std::size_t, Printer&)>& work,
              const std::function<const std::string&(std::size_t)>& name_of, Output& out,
              const BatchOptions& options) {
    if (count == 0) return 0;
    const unsigned jobs = static_cast<unsigned>(std::clamp<std::size_t>(options.jobs, 1, count));
    Batch batch(count, jobs, work);
    std::vector<std::thread> threads;
    threads.reserve(jobs);
    for (unsigned i = 0; i < jobs; ++i) {
        try {
            threads.emplace_back([&batch] { batch.work(); });
        } catch (const std::system_error&) {
            break;  // fewer threads than asked for still do all the work
        }
    }
    // With no thread to be had, the work is done here before anything is printed.
    if (threads.empty()) {
        batch.unbounded();
        batch.work();
    }
    int status;
    {
        Progress progress(options.progress);
        status = batch.print(out, progress, name_of);
    }
    for (std::thread& thread : threads) thread.join();
    return status;
}

}  // namespace pelloran::cli
