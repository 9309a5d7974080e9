// What the work on one file prints, on standard output and standard error, kept in the order
// it was printed until the file's turn comes: files worked on side by side then print
// exactly what one after the other would.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/output.h"

namespace pelloran::cli {

class Printer {
public:
    // Both return true, as Output's do while standard output works.
    bool put(std::string_view bytes);
    // `text` (valid UTF-8) as a JSON string, quotation marks included, as Output writes it.
    bool put_json_string(std::string_view text);
    // One line of standard error, without its line feed.
    void message(std::string_view line);

    bool empty() const { return segments_.empty(); }

    // Writes what was kept, standard output through `out` (flushed before each message so
    // that the two streams interleave as they were printed); false once `out` has failed.
    bool replay(Output& out);

private:
    struct Segment {
        bool error;  // standard error, else standard output
        std::string text;
    };
    std::string& segment(bool error);

    std::vector<Segment> segments_;
};

}  // namespace pelloran::cli
