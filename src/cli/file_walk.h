// The files a multi-file command works on: its operands, and with -r every regular file
// below an operand that is a folder, in a stable order.
#pragma once

#include <string>
#include <vector>

namespace pelloran::cli {

struct FoundFile {
    std::string path;
    // Below the folder operand it was found in ("sub/a.png"), for pairing two folders' files;
    // a file named on the command line: the path as given.
    std::string relative;
    // Found in a folder, not named: one that turns out not to be a PNG is passed over quietly.
    bool found = false;
    // A folder below an operand that could not be read: the reason, reported in its place.
    std::string problem;
};

// Each operand in order. A folder operand (also through a symbolic link, since it was named)
// is replaced, when `recursive`, by the regular files below it sorted by path, bytewise.
// Symbolic links inside are not followed, and a folder already walked (a bind mount of an
// ancestor) is not walked again. Without `recursive` every operand is passed on as it is.
std::vector<FoundFile> find_files(const std::vector<std::string>& operands, bool recursive);

}  // namespace pelloran::cli
