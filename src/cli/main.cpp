// pelloran-cli: the editor's core from the shell, for scripting and for checking the core
// from outside. Every command goes through the same functions as the window.
#include <csignal>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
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

// Picks the command by name and checks the number of operands before any is indexed. The commands
// rely on that and do not check again. `out` is handed only to those that print.
int run(std::string_view command, const std::vector<std::string>& args) {
    const std::size_t count = args.size();
    Output out;
    if (command == "list") return count >= 1 ? run_list(args, out) : usage_error("list takes FILE...");
    if (command == "get") return count == 2 ? run_get(args[0], args[1], out) : usage_error("get takes FILE KEY");
    if (command == "set") {
        // An empty VALUE still counts as a third operand and is stored as an empty value; only a
        // missing one becomes nullopt, which makes run_set read standard input.
        if (count == 3) return run_set(args[0], args[1], args[2]);
        return count == 2 ? run_set(args[0], args[1], std::nullopt) : usage_error("set takes FILE KEY [VALUE]");
    }
    if (command == "delete") return count == 2 ? run_delete(args[0], args[1]) : usage_error("delete takes FILE KEY");
    if (command == "copy") {
        if (count < 2) return usage_error("copy takes SRC DST [KEY...]");
        // With just SRC and DST this list is empty, which run_copy takes to mean all entries.
        return run_copy(args[0], args[1], {args.begin() + 2, args.end()});
    }
    if (command == "strip") {
        std::vector<std::string> files;
        std::vector<std::string> kept;
        // --keep may stand anywhere among the files and takes the operand after it, whatever that
        // looks like: "a.png --keep K b.png" gives the files a.png and b.png and the kept key K.
        for (std::size_t i = 0; i < count; ++i) {
            if (args[i] != "--keep") {
                files.push_back(args[i]);
            } else if (i + 1 < count) {
                kept.push_back(args[++i]);
            } else {
                return usage_error("--keep takes KEY");
            }
        }
        return files.empty() ? usage_error("strip takes FILE... [--keep KEY]...") : run_strip(files, kept);
    }
    if (command == "import") return count == 1 ? run_import(args[0]) : usage_error("import takes FILE");
    if (command == "display") return count == 0 ? run_display(out) : usage_error("display takes no operands");
    if (command == "keys") return count == 1 ? run_keys(args[0], out) : usage_error("keys takes FILE");
    return usage_error("unknown command");
}

}  // namespace

int main(int argc, char** argv) {
    // A closed pipe on standard output is then a write error that is reported, not a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    // Must come before the next two lines: with no command, argv + 2 would lie past argv + argc.
    if (argc < 2) return usage_error("no command given");
    const std::string_view command = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);

    if (command == "--help" || command == "-h") return print(usage_text());
    if (command == "--version") return print(version_text());
    if (command == "help") {
        if (args.empty()) return print(usage_text());
        const auto help = command_help(args[0]);
        // The name is judged before the count, so "help" with an unknown first operand reports the
        // unknown command even when more operands follow.
        if (!help || args.size() > 1) return usage_error(help ? "help takes one COMMAND" : "unknown command");
        return print(*help);
    }
    // Only a lone --help asks for help; beside other operands it is passed on as an ordinary one.
    // A command without help text falls through to run(), which runs it or refuses its name.
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        if (const auto help = command_help(command)) return print(*help);
    }
    return run(command, args);
}
