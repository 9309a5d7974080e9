// The texts of --help, help COMMAND and --version, and usage errors.
#pragma once

#include <string>
#include <string_view>

namespace pelloran::cli {

struct CommandRule;

inline constexpr int exit_failure = 1;
inline constexpr int exit_usage = 2;

// The usage of every command.
const std::string& usage_text();

// The usage of one command, its options included.
std::string command_help(const CommandRule& command);

// "pelloran-cli VERSION" and a line feed.
std::string version_text();

// "unknown command 'NAME'", the name made printable.
std::string unknown_command(std::string_view name);

// A usage error: "pelloran-cli: MESSAGE" and the usage (of `command` when given, else of
// every command) on standard error; returns exit_usage.
int usage_error(std::string_view message, const CommandRule* command = nullptr);

}  // namespace pelloran::cli
