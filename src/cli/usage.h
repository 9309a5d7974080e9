// The texts of --help, help COMMAND and --version.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pelloran::cli {

inline constexpr int exit_failure = 1;
inline constexpr int exit_usage = 2;

// The usage of every command.
const std::string& usage_text();

// The usage of one command, or nothing when there is no such command.
std::optional<std::string> command_help(std::string_view command);

// "pelloran-cli VERSION" and a line feed.
std::string version_text();

// A usage error: the message and the usage text on standard error; returns exit_usage.
int usage_error(std::string_view message);

}  // namespace pelloran::cli
