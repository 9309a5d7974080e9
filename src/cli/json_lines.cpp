/*
 * Parses one line of JSON into a key and a value, or into a message saying why it cannot.
 * parse_entry_line makes a LineReader for the line, whose entry() walks the object's members while
 * string() and escape() decode the text. They all move one shared position forward and never back.
 * The two decoders return false on failure and leave the message in problem_, which entry() passes
 * on.
 */
#include "cli/json_lines.h"

#include <optional>

#include "base/printable.h"
#include "base/utf8.h"
#include "document/json_string.h"

namespace pelloran::cli {

namespace {

class LineReader {
public:
    explicit LineReader(std::string_view line) : line_(line) {}

    std::variant<LineEntry, std::string> entry() {
        skip_whitespace();
        if (!take('{')) return std::string("not a JSON object");
        std::optional<std::string> key;
        std::optional<std::string> value;
        skip_whitespace();
        if (!take('}')) {
            for (;;) {
                // Also reached after a comma, where another member must follow: {"key":"a",} fails
                // here because '}' is no string.
                skip_whitespace();
                std::string name;
                if (!string(name)) return problem_;
                skip_whitespace();
                if (!take(':')) return malformed("':' expected");
                skip_whitespace();
                std::optional<std::string>* member = name == "key" ? &key : name == "value" ? &value : nullptr;
                if (!member) return "unexpected member \"" + shown_name(name) + "\"";
                if (*member) return "the member \"" + name + "\" appears twice";
                // Checked before string() is called, so that a number or null gets a message
                // naming the member instead of a missing quotation mark.
                if (at_ >= line_.size() || line_[at_] != '"') return "\"" + name + "\" is not a string";
                // emplace() marks the member as given even if its string is empty, so "" passes
                // the checks for missing members below.
                if (!string(member->emplace())) return problem_;
                skip_whitespace();
                if (take(',')) continue;
                if (take('}')) break;
                return malformed("',' or '}' expected");
            }
        }
        skip_whitespace();
        if (at_ != line_.size()) return malformed("text after the object");
        if (!key) return std::string("no \"key\" member");
        if (!value) return std::string("no \"value\" member");
        return LineEntry{std::move(*key), std::move(*value)};
    }

private:
    void skip_whitespace() { at_ = json::skip_whitespace(line_, at_); }

    bool take(char c) {
        if (at_ >= line_.size() || line_[at_] != c) return false;
        ++at_;
        return true;
    }

    // Columns count bytes from 1, at the point reached: in {"key" "a"} the missing colon is
    // reported at column 8.
    std::string malformed(const char* what) const {
        return "malformed JSON at column " + std::to_string(at_ + 1) + ": " + what;
    }

    bool fail(const char* what) {
        problem_ = malformed(what);
        return false;
    }

    // A member name for a message: short, and escaped as every name in a message is.
    static std::string shown_name(std::string_view name) {
        // Cut before it is escaped, so the limit of 40 applies to the bytes of the name itself.
        const std::string shown = printable(name.substr(0, 40));
        return name.size() > 40 ? shown + "..." : shown;
    }

    // Reads the string at at_ into `out`, decoded; false with problem_ set when it is none.
    bool string(std::string& out) {
        if (!take('"')) return fail("'\"' expected");
        for (;;) {
            // Bytes that need no decoding are appended as one run instead of singly. The cast to
            // unsigned matters: with a signed char, bytes from 0x80 up would be negative and pass
            // for control characters.
            const std::size_t run = at_;
            while (at_ < line_.size()) {
                const auto byte = static_cast<unsigned char>(line_[at_]);
                if (byte == '"' || byte == '\\' || byte < 0x20 || byte >= 0x80) break;
                ++at_;
            }
            out.append(line_, run, at_ - run);
            if (at_ >= line_.size()) return fail("unterminated string");
            const auto byte = static_cast<unsigned char>(line_[at_]);
            if (byte == '"') {
                ++at_;
                return true;
            }
            if (byte < 0x20) return fail("control character in a string (it must be escaped)");
            if (byte >= 0x80) {
                const std::size_t length = utf8::sequence_length(line_, at_);
                if (length == 0) return fail("not valid UTF-8");
                out.append(line_, at_, length);
                at_ += length;
                continue;
            }
            // Only a backslash can be left here, so escape() does not check for it.
            if (!escape(out)) return false;
        }
    }

    // The escape sequence at at_ (a backslash), decoded into `out`.
    bool escape(std::string& out) {
        // Past this check at_ + 2 is at most the line's size, so the substr below cannot throw.
        // at_ moves only once an escape is decoded, so a message about a bad one points at its
        // backslash.
        if (at_ + 1 >= line_.size()) return fail("unterminated string");
        const char kind = line_[at_ + 1];
        char plain = 0;
        switch (kind) {
        case '"': case '\\': case '/': plain = kind; break;
        case 'b': plain = '\b'; break;
        case 'f': plain = '\f'; break;
        case 'n': plain = '\n'; break;
        case 'r': plain = '\r'; break;
        case 't': plain = '\t'; break;
        case 'u': break;
        default: return fail("unknown escape");
        }
        if (plain != 0) {
            out += plain;
            at_ += 2;
            return true;
        }
        const int unit = json::hex4(line_.substr(at_ + 2));
        if (unit < 0) return fail("\\u needs four hexadecimal digits");
        char32_t code_point = static_cast<char32_t>(unit);
        std::size_t length = 6;
        if (json::is_high_surrogate(unit)) {
            const int low = line_.substr(at_ + 6, 2) == "\\u" ? json::hex4(line_.substr(at_ + 8)) : -1;
            // Half a pair names no character, and PNG text must be characters.
            if (!json::is_low_surrogate(low)) return fail("a \\u escape names half a surrogate pair");
            code_point = 0x10000 + ((code_point - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
            length = 12;
        } else if (json::is_low_surrogate(unit)) {
            return fail("a \\u escape names half a surrogate pair");
        }
        utf8::append(out, code_point);
        at_ += length;
        return true;
    }

    // Only a view: the text must outlive the reader, while the entry returned holds its own
    // strings.
    std::string_view line_;
    std::size_t at_ = 0;
    std::string problem_;
};

}  // namespace

std::variant<LineEntry, std::string> parse_entry_line(std::string_view line) { return LineReader(line).entry(); }

}  // namespace pelloran::cli
