// Every command of pelloran-cli in one table: its name, its operands, its options, its help
// text and how it runs. main parses the arguments against the entry, usage.cpp words the help
// from it, so a command or an option added here is known to both.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "cli/options.h"
#include "cli/output.h"

namespace pelloran::cli {

struct OptionHelp {
    const char* shown;  // "--keep KEY"
    const char* about;  // one line, without a line feed
};

struct CommandRule {
    const char* name;
    const char* operands;  // for the usage line: "FILE KEY [VALUE]"
    std::size_t min_operands;
    std::size_t max_operands;  // many: SIZE_MAX
    std::span<const OptionRule> options;
    std::span<const OptionHelp> option_help;
    const char* about;  // lines of text, each ending in a line feed
    // Runs the command on arguments already checked against the above; returns the exit status.
    int (*run)(const ParsedArgs& args, Output& out);
    // Lines of "command  # what it does", each ending in a line feed; nullptr for none.
    const char* examples = nullptr;
};

std::span<const CommandRule> command_table();

// The entry of that name, or nullptr.
const CommandRule* find_command(std::string_view name);

}  // namespace pelloran::cli
