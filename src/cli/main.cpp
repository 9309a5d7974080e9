// pelloran-cli: the editor's core from the shell, for scripting and for checking the core
// from outside. Every command goes through the same functions as the window.
#include <csignal>
#include <string>
#include <string_view>
#include <vector>

#include "base/printable.h"
#include "cli/command_table.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/usage.h"

namespace {

using namespace pelloran::cli;

// Text that is not a command's result still goes through Output, so a failed write gives exit
// status 1 here too.
int print(std::string_view text) {
    Output out;
    out.put(text);
    return out.finish();
}

std::string operands_wanted(const CommandRule& command) {
    if (command.max_operands == 0) return std::string(command.name) + " takes no operands";
    return std::string(command.name) + " takes " + command.operands;
}

}  // namespace

int main(int argc, char** argv) {
    // A closed pipe on standard output arrives as EPIPE, so that Output can end the way a
    // program killed by SIGPIPE ends, after what it must say about other failures.
    std::signal(SIGPIPE, SIG_IGN);
    if (argc < 2) return usage_error("no command given");
    const std::string_view name = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);

    if (name == "--help" || name == "-h") return print(usage_text());
    if (name == "--version") return print(version_text());
    const CommandRule* command = find_command(name);
    if (!command) {
        if (name.starts_with("-")) return usage_error("unknown option '" + pelloran::printable(name) + "'");
        return usage_error(unknown_command(name));
    }
    // Every argument is checked before the command reads or writes anything.
    auto parsed = parse_options(args, command->options);
    if (auto* problem = std::get_if<std::string>(&parsed)) return usage_error(*problem, command);
    const ParsedArgs& checked = std::get<ParsedArgs>(parsed);
    if (checked.has("help")) return print(command_help(*command));
    const std::size_t count = checked.operands.size();
    if (count < command->min_operands || count > command->max_operands)
        return usage_error(operands_wanted(*command), command);
    Output out;
    return command->run(checked, out);
}
