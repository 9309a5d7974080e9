// Standard output for every command that prints: written through one buffer with write(2),
// so that a full disk is seen at once and reported once, on standard error, and a closed pipe
// ends the program quietly, as it ends other tools.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "base/page_buffer.h"

namespace pelloran::cli {

class Output {
public:
    Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // Each returns false once standard output has failed; later calls write nothing.
    bool put(std::string_view bytes);
    // `text` (valid UTF-8) as a JSON string, quotation marks included.
    bool put_json_string(std::string_view text);
    bool flush();

    // Flushes and gives the exit status of a command whose work succeeded: 0, or 1 after
    // a write failure.
    int finish();

private:
    bool write_out(const char* data, std::size_t size);

    PageBuffer buffer_;  // page-aligned: the kernel copies out of it several times faster
    std::size_t used_ = 0;
    bool failed_ = false;
};

}  // namespace pelloran::cli
