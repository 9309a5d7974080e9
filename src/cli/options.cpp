/*
 * Checks a command's arguments against its table of options and gathers what was given. Parser
 * goes through the arguments once, sending each to long_option, short_options or the operands;
 * both option readers find the rule and record it through add(). They share the position at_ with
 * the loop, so that an option can take the next argument as its value. An empty string means
 * success throughout, and the first message ends the parse.
 */
#include "cli/options.h"

#include <algorithm>

#include "base/printable.h"

namespace pelloran::cli {

namespace {

std::string quoted(std::string_view option) { return "'" + printable(option) + "'"; }

class Parser {
public:
    Parser(std::span<const std::string> args, std::span<const OptionRule> rules) : args_(args), rules_(rules) {}

    std::variant<ParsedArgs, std::string> run() {
        for (at_ = 0; at_ < args_.size(); ++at_) {
            const std::string& arg = args_[at_];
            // Everything after it is an operand as it stands, even a second "--".
            if (arg == "--") {
                parsed_.operands.insert(parsed_.operands.end(), args_.begin() + static_cast<std::ptrdiff_t>(at_) + 1,
                                        args_.end());
                break;
            }
            std::string problem;
            if (arg.size() > 2 && arg.starts_with("--")) {
                problem = long_option(std::string_view(arg).substr(2));
            } else if (arg.size() > 1 && arg[0] == '-') {
                // A lone "-" and an empty argument fail both size tests and become operands.
                problem = short_options(std::string_view(arg).substr(1));
            } else {
                parsed_.operands.push_back(arg);
            }
            if (!problem.empty()) return problem;
        }
        // A member is not moved on return by itself, hence std::move; it leaves the parser spent,
        // so run() is for one call.
        return std::move(parsed_);
    }

private:
    const OptionRule* find(auto matches) const {
        // Tried first, so a command's own rule cannot take over --help or -h.
        if (matches(help_option)) return &help_option;
        const auto found = std::find_if(rules_.begin(), rules_.end(), matches);
        return found == rules_.end() ? nullptr : &*found;
    }

    static std::string unknown(std::string_view option) {
        return "unknown option " + quoted(option) + " (an operand that begins with '-' goes after '--')";
    }

    // `--name`, `--name=VALUE` or `--name VALUE`.
    std::string long_option(std::string_view text) {
        // The first '=' divides name from value: --key=a=b gives "a=b", and --key= gives an empty
        // value.
        const std::size_t equals = text.find('=');
        const std::string_view name = text.substr(0, equals);
        const OptionRule* rule = find([&](const OptionRule& s) { return name == s.long_name; });
        const std::string shown = "--" + std::string(name);
        if (!rule) return unknown(shown);
        if (!rule->takes_value) {
            if (equals != std::string_view::npos) return quoted(shown) + " takes no value";
            return add(*rule, shown, {});
        }
        if (equals != std::string_view::npos) return add(*rule, shown, std::string(text.substr(equals + 1)));
        if (at_ + 1 >= args_.size()) return quoted(shown) + " takes " + rule->value_name;
        // The next argument is taken whatever it looks like: in "--jobs -r" the value is "-r".
        // Moving at_ keeps run() from reading it again as an option.
        return add(*rule, shown, args_[++at_]);
    }

    // `-x`, a group of them (`-ab`), the last of which may take a value: `-xVALUE` or `-x VALUE`.
    std::string short_options(std::string_view group) {
        for (std::size_t i = 0; i < group.size(); ++i) {
            const char letter = group[i];
            // A rule without a short name holds 0 there, which must not match any letter.
            const OptionRule* rule = find([&](const OptionRule& s) { return s.short_name != 0 && letter == s.short_name; });
            const std::string shown = std::string("-") + letter;
            // If the first letter is unknown the whole argument is shown, since it may be no group
            // at all; further on, just the letter at fault.
            if (!rule) return unknown(i == 0 ? "-" + std::string(group) : shown);
            if (!rule->takes_value) {
                if (std::string problem = add(*rule, shown, {}); !problem.empty()) return problem;
                continue;
            }
            // The rest of the group is the value, '=' included: -rj4 gives r and then j with "4",
            // but -j=4 gives "=4".
            if (i + 1 < group.size()) return add(*rule, shown, std::string(group.substr(i + 1)));
            if (at_ + 1 >= args_.size()) return quoted(shown) + " takes " + rule->value_name;
            return add(*rule, shown, args_[++at_]);
        }
        return {};
    }

    std::string add(const OptionRule& rule, const std::string& shown, std::string value) {
        // Looked up by long name, so -r and --recursive count as the same option, while the
        // message shows the spelling used.
        if (!rule.repeatable && parsed_.has(rule.long_name)) return quoted(shown) + " is given twice";
        parsed_.given.push_back({rule.long_name, std::move(value)});
        return {};
    }

    std::span<const std::string> args_;
    std::span<const OptionRule> rules_;
    std::size_t at_ = 0;
    ParsedArgs parsed_;
};

}  // namespace

bool ParsedArgs::has(std::string_view long_name) const {
    return std::any_of(given.begin(), given.end(), [&](const Given& g) { return g.long_name == long_name; });
}

std::vector<std::string> ParsedArgs::values(std::string_view long_name) const {
    std::vector<std::string> found;
    for (const Given& g : given)
        if (g.long_name == long_name) found.push_back(g.value);
    return found;
}

// Searched from the back, so the last value given wins.
std::optional<std::string> ParsedArgs::value(std::string_view long_name) const {
    for (auto g = given.rbegin(); g != given.rend(); ++g)
        if (g->long_name == long_name) return g->value;
    return std::nullopt;
}

// The result holds copies of the strings, so it does not depend on args or rules afterwards.
std::variant<ParsedArgs, std::string> parse_options(std::span<const std::string> args,
                                                    std::span<const OptionRule> rules) {
    return Parser(args, rules).run();
}

}  // namespace pelloran::cli
