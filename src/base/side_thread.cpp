#include "base/side_thread.h"

#include <sched.h>

#include <memory>
#include <system_error>
#include <utility>

namespace pelloran {

namespace {

void* run(void* body) noexcept {
    const std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(body));
    (*owned)();  // an exception ends the program, as it would from a std::thread
    return nullptr;
}

}  // namespace

SideThread::SideThread(std::function<void()> body) {
    auto owned = std::make_unique<std::function<void()>>(std::move(body));
    pthread_attr_t attributes;
    if (const int failed = pthread_attr_init(&attributes); failed != 0)
        throw std::system_error(failed, std::generic_category(), "pthread_attr_init");
    // Where this CPU is the only one the process may use, or is unknown, the system decides.
    cpu_set_t others;
    const int here = sched_getcpu();
    if (here >= 0 && here < CPU_SETSIZE && sched_getaffinity(0, sizeof others, &others) == 0 && CPU_ISSET(here, &others) &&
        CPU_COUNT(&others) > 1) {
        CPU_CLR(here, &others);
        (void)pthread_attr_setaffinity_np(&attributes, sizeof others, &others);
    }
    const int failed = pthread_create(&handle_, &attributes, run, owned.get());
    pthread_attr_destroy(&attributes);
    if (failed != 0) throw std::system_error(failed, std::generic_category(), "pthread_create");
    owned.release();  // the thread's now
    joinable_ = true;
}

SideThread::SideThread(SideThread&& other) noexcept
    : handle_(other.handle_), joinable_(std::exchange(other.joinable_, false)) {}

void SideThread::join() {
    if (joinable_) pthread_join(handle_, nullptr);
    joinable_ = false;
}

SideThread::~SideThread() { join(); }

}  // namespace pelloran
