// A string filled by a function that writes into its buffer, for output whose size is known
// only once written (an inflated stream, a printed form within its bound).
#pragma once

#include <cstddef>
#include <exception>
#include <string>

namespace pelloran {

// A string of the `write(buffer)` bytes written into a buffer of `room` bytes. Where the
// library allows (std::string::resize_and_overwrite, C++23: the build takes C++23 where the
// compiler has it, see CMakeLists.txt), the buffer is not
// zero-filled first: that would first-touch all its pages, and a page first touched costs
// about 3.7 us on the machine we measure on, where writing it costs 0.1 us.
template <class Write>
std::string written_string(std::size_t room, Write write) {
    std::string out;
#if defined(__cpp_lib_string_resize_and_overwrite)
    std::exception_ptr failure;  // the operation must not throw
    out.resize_and_overwrite(room, [&](char* buffer, std::size_t) noexcept -> std::size_t {
        try {
            return write(buffer);
        } catch (...) {
            failure = std::current_exception();
            return 0;
        }
    });
    if (failure) std::rethrow_exception(failure);
#else
    out.resize(room);
    out.resize(write(out.data()));
#endif
    return out;
}

}  // namespace pelloran
