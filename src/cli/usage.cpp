/*
 * Keeps the help texts in one table and forms both the full usage and the help for a single
 * command from it. The full usage is put together on first use and kept, as usage errors print it
 * too. Both forms cut each description into its lines, to indent them.
 */
#include "cli/usage.h"

#include <cstdio>
#include <optional>

namespace pelloran::cli {

namespace {

struct Command {
    const char* name;
    // Empty, not null, for a command without operands: the code reads its first character to
    // decide on the space after the name.
    const char* operands;
    const char* about;  // lines of text, each ending in a line feed
};

// Shown in this order by the usage text. Having a row does not make a command run: main compares
// the names itself, so a new command needs a branch there as well.
constexpr Command commands[] = {
    {"list", "FILE...",
     "print every entry, one JSON object a line: {\"key\": K, \"value\": V}\n"
     "(with several files each object also has \"file\": PATH)\n"},
    {"get", "FILE KEY", "print the value of KEY exactly as stored (exit 1 if absent)\n"},
    {"set", "FILE KEY [VALUE]",
     "replace KEY's value in place, or append it, and save the file;\n"
     "without VALUE the value is read from standard input, as given\n"},
    {"delete", "FILE KEY", "remove KEY and save the file (exit 1 if absent)\n"},
    {"copy", "SRC DST [KEY...]",
     "copy SRC's entries (all, or the KEYs) into DST in their chunk kind:\n"
     "a key DST has is replaced in place, others are appended\n"},
    {"strip", "FILE... [--keep KEY]...",
     "remove every entry (but the kept keys) and every unreadable text\n"
     "chunk from each FILE; a file with nothing to remove is not rewritten\n"},
    {"import", "FILE",
     "make the entries on standard input (JSON Lines, as list prints them)\n"
     "the file's entries, in that order, replacing all\n"},
    {"display", "",
     "read a value on standard input, print its display form\n"
     "(JSON re-printed with indentation, anything else unchanged)\n"},
};

constexpr std::size_t about_column = 25;

// "  NAME OPERANDS" and the about text beside it (below it when they do not fit).
std::string listed(const Command& command) {
    std::string line = std::string("  ") + command.name + (*command.operands ? " " : "") + command.operands;
    std::string_view about = command.about;
    bool first = true;
    std::string text;
    while (!about.empty()) {
        // Relies on each line ending in a line feed: without one, npos + 1 wraps to 0, nothing is
        // removed and the loop never ends.
        const std::size_t end = about.find('\n') + 1;
        // At least two spaces must separate the columns. "  copy SRC DST [KEY...]" has 23
        // characters and is padded to 25; strip's 31 do not fit, so its description starts on the
        // next line.
        if (first && line.size() < about_column - 1) {
            line.resize(about_column, ' ');
            text += line;
        } else {
            if (first) text += line + "\n";
            text += std::string(about_column, ' ');
        }
        text += about.substr(0, end);
        about.remove_prefix(end);
        first = false;
    }
    return text;
}

constexpr const char* usage_head =
    "Usage: pelloran-cli COMMAND [ARGS]\n"
    "Read and edit the text entries (tEXt, zTXt, iTXt) of PNG files.\n"
    "\n"
    "Commands:\n";

constexpr const char* usage_tail =
    "\n"
    "Run pelloran-cli help COMMAND (or COMMAND --help) for one command,\n"
    "pelloran-cli --version for the version.\n"
    "\n"
    "Exit status: 0 on success, 1 on failure (the reason is printed on standard error),\n"
    "2 on a usage error.\n";

}  // namespace

const std::string& usage_text() {
    // Built once, by the first call; the reference returned stays good until the program exits.
    static const std::string text = [] {
        std::string built = usage_head;
        for (const Command& command : commands) built += listed(command);
        return built + usage_tail;
    }();
    return text;
}

std::optional<std::string> command_help(std::string_view name) {
    for (const Command& command : commands) {
        if (name != command.name) continue;
        // The same name and operands as in the list, but with the description below, indented by
        // two spaces instead of set in a column.
        std::string help = std::string("Usage: pelloran-cli ") + command.name + (*command.operands ? " " : "") +
                           command.operands + "\n\n";
        for (std::string_view about = command.about; !about.empty();) {
            const std::size_t end = about.find('\n') + 1;
            help += "  ";
            help += about.substr(0, end);
            about.remove_prefix(end);
        }
        return help;
    }
    // An unknown name is left to the caller, which decides whether that is an error.
    return std::nullopt;
}

// PELLORAN_VERSION must be a string literal, since it is joined to its neighbours at compile time.
std::string version_text() { return "pelloran-cli " PELLORAN_VERSION "\n"; }

int usage_error(std::string_view message) {
    // A view need not end in a null byte, so its length is passed as the precision.
    std::fprintf(stderr, "pelloran-cli: %.*s\n\n%s", static_cast<int>(message.size()), message.data(),
                 usage_text().c_str());
    return exit_usage;
}

}  // namespace pelloran::cli
