/*
 * Assembles the help texts from the command table, so a command's operands, description and
 * options are worded in one place for both the general usage and its own help. listed lays out the
 * two-column parts and usage_line gives the command's name with its operands. usage_error picks
 * one of the two texts and prints it after the message.
 */
#include "cli/usage.h"

#include <cstdio>

#include "base/printable.h"
#include "cli/command_table.h"

namespace pelloran::cli {

namespace {

constexpr std::size_t about_column = 25;

// "  HEAD" and the about text beside it (below it when they do not fit), each about line
// indented to about_column.
std::string listed(const std::string& head, std::string_view about) {
    std::string line = "  " + head;
    bool first = true;
    std::string text;
    while (!about.empty()) {
        // Each line of about, the last included, must end with a line feed: without one, find
        // gives npos, adding 1 wraps to 0, and the loop would never advance.
        const std::size_t end = about.find('\n') + 1;
        // Leaves at least two spaces between the columns: a head of 21 characters makes a line of
        // 23, padded to 25, while one of 22 goes on a line of its own.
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
    // An empty about gives an empty text, without even the head.
    return text;
}

std::string usage_line(const CommandRule& command) {
    // operands is dereferenced, so a command that takes none needs an empty string, not null; it
    // then gets no trailing space.
    return std::string(command.name) + (*command.operands ? " " : "") + command.operands;
}

constexpr const char* usage_head =
    "Usage: pelloran-cli COMMAND [ARGS]\n"
    "Read and edit the text entries (tEXt, zTXt, iTXt) of PNG files.\n"
    "\n"
    "Commands:\n";

constexpr const char* usage_tail =
    "\n"
    "Options may stand among the operands; -- ends them, so that an operand that\n"
    "begins with '-' (a file, a key, a value) can follow it.\n"
    "Run pelloran-cli help COMMAND (or COMMAND --help) for one command,\n"
    "pelloran-cli --version for the version.\n"
    "\n"
    "Exit status: 0 on success, 1 on failure (the reason is printed on standard error),\n"
    "2 on a usage error.\n";

}  // namespace

const std::string& usage_text() {
    // Built on the first call and kept, so the returned reference stays valid for later callers.
    static const std::string text = [] {
        std::string built = usage_head;
        for (const CommandRule& command : command_table())
            if (command.about) built += listed(usage_line(command), command.about);
        return built + usage_tail;
    }();
    return text;
}

std::string command_help(const CommandRule& command) {
    std::string help = "Usage: pelloran-cli " + usage_line(command) + "\n\n";
    // A command with a null about is left out of the general usage but still gets its help here,
    // without a description.
    for (std::string_view about = command.about ? command.about : ""; !about.empty();) {
        const std::size_t end = about.find('\n') + 1;
        help += "  ";
        help += about.substr(0, end);
        about.remove_prefix(end);
    }
    help += "\nOptions:\n";
    // An option's about is stored without the final line feed that listed relies on, so it is
    // added here.
    for (const OptionHelp& option : command.option_help) help += listed(option.shown, std::string(option.about) + "\n");
    help += listed("-h, --help", "print this help\n");
    help += listed("--", "end the options: what follows is operands\n");
    if (command.examples) {
        help += "\nExamples:\n";
        for (std::string_view examples = command.examples; !examples.empty();) {
            const std::size_t end = examples.find('\n') + 1;
            help += "  ";
            help += examples.substr(0, end);
            examples.remove_prefix(end);
        }
    }
    return help;
}

std::string version_text() { return "pelloran-cli " PELLORAN_VERSION "\n"; }

std::string unknown_command(std::string_view name) { return "unknown command '" + printable(name) + "'"; }

int usage_error(std::string_view message, const CommandRule* command) {
    const std::string usage = command ? command_help(*command) : usage_text();
    // A string_view need not end in a null character, hence the explicit length. The message is
    // printed as it stands, so names in it must already be printable, as unknown_command makes
    // them.
    std::fprintf(stderr, "pelloran-cli: %.*s\n\n%s", static_cast<int>(message.size()), message.data(), usage.c_str());
    return exit_usage;
}

}  // namespace pelloran::cli
