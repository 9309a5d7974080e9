#include "cli/command_table.h"

#include <cstdint>
#include <iterator>

#include "cli/commands.h"
#include "cli/usage.h"

namespace pelloran::cli {

namespace {

constexpr std::size_t many = SIZE_MAX;

const std::vector<std::string>& ops(const ParsedArgs& args) { return args.operands; }

constexpr OptionSpec strip_options[] = {
    {"keep", 'k', true, true, "KEY"},
};
constexpr OptionHelp strip_option_help[] = {
    {"-k, --keep KEY", "keep the entry KEY (may be given more than once)"},
};

int help(const ParsedArgs& args, Output& out) {
    if (args.operands.empty()) {
        out.put(usage_text());
        return out.finish();
    }
    const CommandSpec* command = find_command(args.operands[0]);
    if (!command) return usage_error(unknown_command(args.operands[0]));
    out.put(command_help(*command));
    return out.finish();
}

constexpr CommandSpec table[] = {
    {"list", "FILE...", 1, many, {}, {},
     "print every entry, one JSON object a line: {\"key\": K, \"value\": V}\n"
     "(with several files each object also has \"file\": PATH, where a\n"
     "byte of the name that is not UTF-8 is written \\udcXX, as Python's\n"
     "os.fsencode gives it back)\n",
     [](const ParsedArgs& a, Output& out) { return run_list(ops(a), out); }},
    {"get", "FILE KEY", 2, 2, {}, {}, "print the value of KEY exactly as stored (exit 1 if absent)\n",
     [](const ParsedArgs& a, Output& out) { return run_get(ops(a)[0], ops(a)[1], out); }},
    {"set", "FILE KEY [VALUE]", 2, 3, {}, {},
     "replace KEY's value in place, or append it, and save the file;\n"
     "without VALUE the value is read from standard input, as given\n"
     "(empty input is refused: give '' as VALUE for an empty value)\n",
     [](const ParsedArgs& a, Output&) {
         return run_set(ops(a)[0], ops(a)[1], ops(a).size() == 3 ? std::optional(ops(a)[2]) : std::nullopt);
     }},
    {"delete", "FILE KEY", 2, 2, {}, {}, "remove KEY and save the file (exit 1 if absent)\n",
     [](const ParsedArgs& a, Output&) { return run_delete(ops(a)[0], ops(a)[1]); }},
    {"copy", "SRC DST [KEY...]", 2, many, {}, {},
     "copy SRC's entries (all, or the KEYs) into DST in their chunk kind:\n"
     "a key DST has is replaced in place, others are appended\n",
     [](const ParsedArgs& a, Output&) {
         return run_copy(ops(a)[0], ops(a)[1], {ops(a).begin() + 2, ops(a).end()});
     }},
    {"strip", "FILE... [--keep KEY]...", 1, many, strip_options, strip_option_help,
     "remove every entry (but the kept keys) and every unreadable text\n"
     "chunk from each FILE; a file with nothing to remove is not rewritten\n",
     [](const ParsedArgs& a, Output&) { return run_strip(ops(a), a.values("keep")); }},
    {"import", "FILE", 1, 1, {}, {},
     "make the entries on standard input (JSON Lines, as list prints them)\n"
     "the file's entries, in that order, replacing all (empty input is\n"
     "refused: strip FILE removes every entry)\n",
     [](const ParsedArgs& a, Output&) { return run_import(ops(a)[0]); }},
    {"display", "", 0, 0, {}, {},
     "read a value on standard input, print its display form and a line\n"
     "feed: exactly one JSON text is re-printed with two-space indentation\n"
     "(a number re-printed where it must be, 1.50 as 1.5; a repeated key\n"
     "once, with its last value), anything else unchanged; JSON too large\n"
     "to indent is given back as stored, and standard error says so\n",
     [](const ParsedArgs&, Output& out) { return run_display(out); }},
    {"keys", "FILE", 1, 1, {}, {}, nullptr,  // for the shell's completion; not listed
     [](const ParsedArgs& a, Output& out) { return run_keys(ops(a)[0], out); }},
    {"help", "[COMMAND]", 0, 1, {}, {}, "print the usage of every command, or of one\n", help},
};

}  // namespace

std::span<const CommandSpec> command_table() { return table; }

const CommandSpec* find_command(std::string_view name) {
    for (const CommandSpec& command : table)
        if (name == command.name) return &command;
    return nullptr;
}

}  // namespace pelloran::cli
