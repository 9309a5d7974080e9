// A thread kept off the CPU of the thread that starts it.
//
// Linux puts a new thread on its maker's CPU, where on the machine we measure on it often
// waited until its maker was done: a thread faulting in pages ahead of an inflate was then of
// no use, and kept elsewhere it took a list of a 55 MB image from 13.3-13.6 ms to 8.8-9.1.
// The thread may run on any other CPU the process may use. Not for the threads that check a
// PNG: they wait on each other, and kept off one CPU they took that list to 26-32 ms.
#pragma once

#include <pthread.h>

#include <functional>

namespace pelloran {

class SideThread {
public:
    // Throws std::system_error when no thread can be had, as std::thread does.
    explicit SideThread(std::function<void()> body);
    ~SideThread();  // joins
    SideThread(SideThread&& other) noexcept;
    SideThread(const SideThread&) = delete;
    SideThread& operator=(const SideThread&) = delete;
    SideThread& operator=(SideThread&&) = delete;

    void join();

private:
    pthread_t handle_{};
    bool joinable_ = false;
};

}  // namespace pelloran
