// The commands of pelloran-cli, each given its operands checked for number by main; each
// returns the exit status.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/json_lines.h"
#include "cli/many_files.h"
#include "cli/output.h"

namespace pelloran::cli {

// Reading: they print through `out` and leave files untouched.
int run_list(const std::vector<std::string>& operands, const ManyFiles& options, Output& out);
int run_get(const std::string& path, const std::string& key, Output& out);
int run_keys(const std::string& path, Output& out);  // one key a line, for shell completion
int run_display(Output& out);

// Writing: each edit is saved at once, and a failure leaves the file as it was.
int run_set(const std::string& path, const std::string& key, const std::optional<std::string>& value,
            const Writing& writing);
int run_delete(const std::string& path, const std::string& key, const Writing& writing);
int run_copy(const std::string& source, const std::string& target, const std::vector<std::string>& keys,
             const Writing& writing);
int run_strip(const std::vector<std::string>& operands, const std::vector<std::string>& kept_keys,
              const ManyFiles& options, const Writing& writing, Output& out);
int run_import(const std::string& path, const Writing& writing);
// The dump of several files on standard input (lines with "file"): each file its entries.
int run_import_files(const ManyFiles& options, const Writing& writing, Output& out);

// One file's part of import: `entries` become the file's entries, in that order.
int import_entries(const std::string& path, std::vector<LineEntry> entries, const Writing& writing);

struct DiffOptions {
    ManyFiles many;
    bool keys_only = false;
};
// The entries that differ between two files (or, with -r, two folders' files of the same
// relative path): 0 when there are none, 1 when there are, 2 on trouble.
int run_diff(const std::string& first, const std::string& second, const DiffOptions& options, Output& out);

}  // namespace pelloran::cli
