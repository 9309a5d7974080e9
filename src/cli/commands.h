// The commands of pelloran-cli, each given its operands checked for number by main; each
// returns the exit status.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/output.h"

namespace pelloran::cli {

// Reading: they print through `out` and leave files untouched.
int run_list(const std::vector<std::string>& paths, Output& out);
int run_get(const std::string& path, const std::string& key, Output& out);
int run_keys(const std::string& path, Output& out);  // one key a line, for shell completion
int run_display(Output& out);

// Writing: each edit is saved at once, and a failure leaves the file as it was.
int run_set(const std::string& path, const std::string& key, const std::optional<std::string>& value);
int run_delete(const std::string& path, const std::string& key);
int run_copy(const std::string& source, const std::string& target, const std::vector<std::string>& keys);
int run_strip(const std::vector<std::string>& paths, const std::vector<std::string>& kept_keys);
int run_import(const std::string& path);

}  // namespace pelloran::cli
