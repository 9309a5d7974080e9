/*
 * Ties each command name to its operand limits, options, help text and the function that runs it.
 * A command is looked up by name, and its handler then turns the parsed arguments into a call to
 * the matching run function, whose result becomes the exit status. Handlers index operands without
 * checking how many there are, so the minimum in a command's row has to be enforced before its
 * handler runs. Rules that counts cannot express, such as import's choice between FILE and
 * --files, are checked in the handler itself.
 */
#include "cli/command_table.h"

#include <cstdint>
#include <iterator>

#include "cli/commands.h"
#include "cli/many_files.h"
#include "cli/usage.h"

namespace pelloran::cli {

namespace {

// The upper operand limit for commands that take any number of files or keys. Several handlers
// below have a local variable of the same name that hides this one.
constexpr std::size_t many = SIZE_MAX;

// Short access for the lambdas in the table. It returns a reference into args, so the result must
// not outlive them.
const std::vector<std::string>& ops(const ParsedArgs& args) { return args.operands; }

// The rules and the help lines are separate arrays with nothing linking them: an option added to
// one needs its entry in the other. --keep takes a value and may be repeated, and strip_command
// gathers all its values.
constexpr OptionRule strip_options[] = {
    {"keep", 'k', true, true, "KEY"},
    recursive_option, jobs_option, quiet_option, preserve_time_option,
};
constexpr OptionHelp strip_option_help[] = {
    {"-k, --keep KEY", "keep the entry KEY (may be given more than once)"},
    {"-r, --recursive", "strip every PNG in the folders named, and below them"},
    {"-j, --jobs N", "work on N files at once (default: the CPUs this process may use)"},
    {"-q, --quiet", "no progress line on a terminal"},
    {"-P, --preserve-time", "keep each file's modification time"},
};

// Files and folders: -r, -j N and -q, for the commands that take many files.
constexpr OptionRule list_options[] = {recursive_option, jobs_option, quiet_option};
constexpr OptionHelp list_option_help[] = {
    {"-r, --recursive", "list every PNG in the folders named, and below them"},
    {"-j, --jobs N", "read N files at once (default: the CPUs this process may use)"},
    {"-q, --quiet", "no progress line on a terminal"},
};
// --keys has 0 in place of a short letter, so it exists in the long form only.
constexpr OptionRule diff_options[] = {{"keys", 0, false, false, nullptr}, recursive_option, jobs_option,
                                       quiet_option};
constexpr OptionHelp diff_option_help[] = {
    {"--keys", "compare the keys only: entries added and removed"},
    {"-r, --recursive", "compare two folders' PNGs by path below them"},
    {"-j, --jobs N", "compare N pairs of files at once (default: the CPUs)"},
    {"-q, --quiet", "no progress line on a terminal"},
};

// Writing: -P, for every command that saves.
constexpr OptionRule writing_options[] = {preserve_time_option};
// Shared by set, delete and copy. The strip and import commands repeat the -P line in their own
// arrays because they take further options, so a change of wording has to be made there too.
constexpr OptionHelp writing_option_help[] = {
    {"-P, --preserve-time", "keep the file's modification time"},
};
// That --jobs needs --files is not expressed here; import_command checks it.
constexpr OptionRule import_options[] = {{"files", 0, false, false, nullptr}, jobs_option, quiet_option,
                                         preserve_time_option};
constexpr OptionHelp import_option_help[] = {
    {"--files", "read a dump of several files (lines with \"file\", as list of\n"
                "several files or list -r prints them) and give each named\n"
                "file its entries; then no FILE is given"},
    {"-j, --jobs N", "with --files: write N files at once (default: the CPUs)"},
    {"-q, --quiet", "no progress line on a terminal"},
    {"-P, --preserve-time", "keep each file's modification time"},
};

// An empty result from many_files means the options could not be used, and the command ends with
// exit_usage before any file is listed. The strip, diff and import --files handlers follow the
// same pattern.
int list_command(const ParsedArgs& args, Output& out) {
    const auto many = many_files(args, "list");
    return many ? run_list(args.operands, *many, out) : exit_usage;
}

int strip_command(const ParsedArgs& args, Output& out) {
    const auto many = many_files(args, "strip");
    return many ? run_strip(args.operands, args.values("keep"), *many, writing(args), out) : exit_usage;
}

// Two commands in one: FILE replaces the entries of that file, while --files lets the dump name
// its targets. The table therefore allows 0 or 1 operands, and the handler sorts out which
// combinations make sense.
int import_command(const ParsedArgs& args, Output& out) {
    const CommandRule* command = find_command("import");
    const bool files = args.has("files");
    // Exactly one of the two forms must be given. With --files and no operand both sides are true
    // and the check passes; with FILE alone both are false and it passes too. Both together, or
    // neither, make the sides differ and give a usage error. Past this point, operands[0] exists
    // whenever files is false.
    if (files != args.operands.empty())
        return usage_error(files ? "import --files takes no FILE: the dump names the files"
                                 : "import takes FILE, or --files and no FILE",
                           command);
    if (!files) {
        // A single file leaves nothing to share among threads, so --jobs is refused instead of
        // being silently ignored.
        if (args.has("jobs")) return usage_error("'--jobs' goes with --files", command);
        return run_import(args.operands[0], writing(args));
    }
    const auto many = many_files(args, "import");
    return many ? run_import_files(*many, writing(args), out) : exit_usage;
}

// Both operands are indexed directly, relying on the table's minimum of 2 for diff.
int diff_command(const ParsedArgs& args, Output& out) {
    const auto many = many_files(args, "diff");
    if (!many) return exit_usage;
    return run_diff(args.operands[0], args.operands[1], DiffOptions{*many, args.has("keys")}, out);
}

// Without an operand it prints the usage of the whole program, otherwise the help of one command.
// An unknown name is a usage error and puts nothing on the output. The status comes from
// out.finish(), so it is settled only after the text has been handed over.
int help(const ParsedArgs& args, Output& out) {
    if (args.operands.empty()) {
        out.put(usage_text());
        return out.finish();
    }
    const CommandRule* command = find_command(args.operands[0]);
    if (!command) return usage_error(unknown_command(args.operands[0]));
    out.put(command_help(*command));
    return out.finish();
}

// Each row gives the name, the operand form shown to the user, the least and greatest operand
// counts, the option rules, their help, the description, the handler and, for some, examples. The
// counts must agree with what the handler indexes: get reads operands 0 and 1, so its minimum is
// 2. Adding a command means adding a row here, since lookup and listing both work from this array.
constexpr CommandRule table[] = {
    {"list", "FILE...", 1, many, list_options, list_option_help,
     "print every entry, one JSON object a line: {\"key\": K, \"value\": V}\n"
     "(with several files each object also has \"file\": PATH, where a\n"
     "byte of the name that is not UTF-8 is written \\udcXX, as Python's\n"
     "os.fsencode gives it back)\n",
     list_command,
     "pelloran-cli list -r photos > photos.jsonl   # every PNG below photos\n"
     "pelloran-cli list -r -j 2 photos             # two files at a time\n"
     "pelloran-cli list -r -q photos | wc -l       # no progress line\n"},
    {"get", "FILE KEY", 2, 2, {}, {}, "print the value of KEY exactly as stored (exit 1 if absent)\n",
     [](const ParsedArgs& a, Output& out) { return run_get(ops(a)[0], ops(a)[1], out); }},
    {"set", "FILE KEY [VALUE]", 2, 3, writing_options, writing_option_help,
     "replace KEY's value in place, or append it, and save the file;\n"
     "without VALUE the value is read from standard input, as given\n"
     "(empty input is refused: give '' as VALUE for an empty value)\n",
     [](const ParsedArgs& a, Output&) {
         // The operand count, not the text, decides whether a VALUE was given. An empty VALUE thus
         // reaches run_set as a present but empty string, while nullopt stands for no VALUE at
         // all.
         return run_set(ops(a)[0], ops(a)[1], ops(a).size() == 3 ? std::optional(ops(a)[2]) : std::nullopt,
                        writing(a));
     },
     "pelloran-cli set -P photo.png Author \"A. N. Artist\"   # the file keeps its time\n"},
    {"delete", "FILE KEY", 2, 2, writing_options, writing_option_help,
     "remove KEY and save the file (exit 1 if absent)\n",
     [](const ParsedArgs& a, Output&) { return run_delete(ops(a)[0], ops(a)[1], writing(a)); },
     "pelloran-cli delete -P photo.png prompt      # the file keeps its time\n"},
    {"copy", "SRC DST [KEY...]", 2, many, writing_options, writing_option_help,
     "copy SRC's entries (all, or the KEYs) into DST in their chunk kind:\n"
     "a key DST has is replaced in place, others are appended\n",
     [](const ParsedArgs& a, Output&) {
         // The minimum of 2 makes begin() + 2 valid. With just SRC and DST the key list is empty,
         // which stands for copying all entries.
         return run_copy(ops(a)[0], ops(a)[1], {ops(a).begin() + 2, ops(a).end()}, writing(a));
     },
     "pelloran-cli copy -P render.png render-4x.png  # the copy keeps its time\n"},
    {"strip", "FILE... [--keep KEY]...", 1, many, strip_options, strip_option_help,
     "remove every entry (but the kept keys) and every unreadable text\n"
     "chunk from each FILE; a file with nothing to remove is not rewritten\n",
     strip_command,
     "pelloran-cli strip -r export/                # every PNG below export\n"
     "pelloran-cli strip -r -j 4 -q export/        # four at a time, no progress line\n"
     "pelloran-cli strip -P photo.png              # the file keeps its time\n"},
    {"import", "FILE | --files", 0, 1, import_options, import_option_help,
     "make the entries on standard input (JSON Lines, as list prints them)\n"
     "the file's entries, in that order, replacing all (empty input is\n"
     "refused: strip FILE removes every entry)\n",
     import_command,
     "pelloran-cli import -P photo.png < saved.jsonl       # the file keeps its time\n"
     "pelloran-cli list -r photos > dump.jsonl\n"
     "pelloran-cli import --files -j 4 < dump.jsonl        # each file its entries back\n"},
    {"diff", "A B", 2, 2, diff_options, diff_option_help,
     "print the entries that differ, one JSON object a line: {\"change\":\n"
     "\"removed\"|\"changed\"|\"added\", \"key\": K, ...}; with -r two folders' files\n"
     "by path; exit 0 when nothing differs, 1 when something does, 2 on trouble\n",
     diff_command,
     "pelloran-cli diff before.png after.png       # the entries that differ\n"
     "pelloran-cli diff --keys before.png after.png  # keys added and removed\n"
     "pelloran-cli diff -r -j 4 -q before/ after/  # two folders, file by file\n"},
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

// The span views an array with static storage, so it and pointers to its rows stay valid for the
// whole run.
std::span<const CommandRule> command_table() { return table; }

// Matches the full name exactly, with no abbreviations and with case significant; an unknown name
// gives nullptr, which callers with user input must check. The import handler looks up its own row
// this way to pass it along with usage errors.
const CommandRule* find_command(std::string_view name) {
    // Iterating by reference matters: the address returned has to be that of the row in the table,
    // not of a loop copy.
    for (const CommandRule& command : table)
        if (name == command.name) return &command;
    return nullptr;
}

}  // namespace pelloran::cli
