#include "png/sigbus_guard.h"

#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "png/crc.h"

namespace pelloran::png {

namespace {

// The fault arrives on the thread that touched the page, so the range and the jump point
// are per thread. The handler is the process's, and files may be read on several threads of
// one process at once, so the count of scopes that want it is shared, and taken under a lock.
thread_local sigjmp_buf jump_back;
thread_local const char* volatile guarded_begin = nullptr;
thread_local const char* volatile guarded_end = nullptr;
std::mutex install_mutex;
int install_count = 0;
struct sigaction previous_action {};

void on_sigbus(int, siginfo_t* info, void*) {
    const char* at = static_cast<const char*>(info->si_addr);
    const char* begin = guarded_begin;
    const char* end = guarded_end;
    if (begin != nullptr && at >= begin && at < end) {
        guarded_begin = nullptr;
        guarded_end = nullptr;
        siglongjmp(jump_back, 1);
    }
    // Not a guarded access: put the old disposition back, so the fault repeats under it.
    ::sigaction(SIGBUS, &previous_action, nullptr);
}

void guard(const char* src, std::size_t n) {
    guarded_end = src + n;
    guarded_begin = src;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

void unguard() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    guarded_begin = nullptr;
    guarded_end = nullptr;
}

}  // namespace

std::unique_ptr<SigbusHandlerScope> SigbusHandlerScope::install() {
    std::lock_guard lock(install_mutex);
    if (install_count == 0) {
        struct sigaction action {};
        action.sa_sigaction = on_sigbus;
        // SA_NODEFER: leaving the handler by siglongjmp then leaves no signal blocked, so the
        // jump point need not save the mask (a system call on every guarded access).
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        if (::sigaction(SIGBUS, &action, &previous_action) != 0) return nullptr;
    }
    ++install_count;
    return std::unique_ptr<SigbusHandlerScope>(new SigbusHandlerScope);
}

SigbusHandlerScope::~SigbusHandlerScope() {
    std::lock_guard lock(install_mutex);
    if (--install_count == 0) ::sigaction(SIGBUS, &previous_action, nullptr);
}

// Nothing with a destructor may live between sigsetjmp and the access: the jump skips it.
bool guarded_copy(char* dst, const char* src, std::size_t n) {
    guard(src, n);
    if (sigsetjmp(jump_back, 0) != 0) return false;
    std::memcpy(dst, src, n);
    unguard();
    return true;
}

bool guarded_crc(std::uint32_t* crc, const char* src, std::size_t n) {
    guard(src, n);
    if (sigsetjmp(jump_back, 0) != 0) return false;
    *crc = crc32(*crc, {src, n});
    unguard();
    return true;
}

bool pages_resident(const char* src, std::size_t n) {
    static const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t from = reinterpret_cast<std::uintptr_t>(src) & ~(page - 1);
    const std::size_t length = static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(src) + n - from);
    std::vector<unsigned char> in_core((length + page - 1) / page);
    if (::mincore(reinterpret_cast<void*>(from), length, in_core.data()) != 0) return false;
    return std::all_of(in_core.begin(), in_core.end(), [](unsigned char flags) { return (flags & 1) != 0; });
}

}  // namespace pelloran::png
