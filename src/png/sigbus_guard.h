// Reading a mapped file that another program may cut short meanwhile: touching a page past
// its new end raises SIGBUS. These functions are the only ones that touch mapped bytes, and
// turn that signal into a false return.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace pelloran::png {

// Keeps the SIGBUS handler installed while one lives; the disposition found at the first
// install comes back when the last one ends. Made on the reading thread, like the reads.
class SigbusHandlerScope {
public:
    // Null when the handler cannot be installed (the caller then reads without a map).
    static std::unique_ptr<SigbusHandlerScope> install();
    ~SigbusHandlerScope();
    SigbusHandlerScope(const SigbusHandlerScope&) = delete;
    SigbusHandlerScope& operator=(const SigbusHandlerScope&) = delete;

private:
    SigbusHandlerScope() = default;
};

// Both return false, leaving `dst` / `*crc` unspecified, when a page of [src, src + n)
// could not be read. Only while a SigbusHandlerScope lives.
bool guarded_copy(char* dst, const char* src, std::size_t n);
bool guarded_crc(std::uint32_t* crc, const char* src, std::size_t n);

// Whether every page of the mapped [src, src + n) is in the page cache already: mapped bytes
// pay only there.
bool pages_resident(const char* src, std::size_t n);

}  // namespace pelloran::png
