// The options of one command, as a table, and the parse of its arguments against it.
// Every argument is checked before a command reads or writes anything, so a mistyped option
// is a usage error before any file is touched.
//
// The rules are the common ones: options may stand among the operands; a long option is
// `--name`, with its value as `--name=VALUE` or the next argument; a short one is `-x`, with
// its value as `-xVALUE` or the next argument, and short options without values may be
// grouped (`-ab`); `--` ends the options; `-` alone is an operand.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pelloran::cli {

struct OptionRule {
    const char* long_name;    // without the dashes
    char short_name;          // 0 when the option has none
    bool takes_value;
    bool repeatable;          // given twice without this, it is a usage error
    const char* value_name;   // for messages and help ("KEY", "N"); nullptr without a value
};

// The options every command takes (--help, -h), before its own.
inline constexpr OptionRule help_option{"help", 'h', false, true, nullptr};

class ParsedArgs {
public:
    std::vector<std::string> operands;

    // Whether the option (by long name) was given.
    bool has(std::string_view long_name) const;
    // Its values, in the order given (empty when it was not).
    std::vector<std::string> values(std::string_view long_name) const;
    // Its value when it was given once (the last when repeatable).
    std::optional<std::string> value(std::string_view long_name) const;

    struct Given {
        std::string long_name;
        std::string value;  // empty for an option without one
    };
    std::vector<Given> given;  // in the order given
};

// The arguments after the command's name, parsed against `rules` (help_option is always
// accepted too); or the reason for a usage error.
std::variant<ParsedArgs, std::string> parse_options(std::span<const std::string> args,
                                                    std::span<const OptionRule> rules);

}  // namespace pelloran::cli
