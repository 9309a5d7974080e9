// Prints straight from the checked text in one pass with an explicit stack, so it needs no
// tree and no recursion; it trusts what json::read guarantees (json_plan.h).
#include "document/json_printer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "document/json_number.h"
#include "document/json_output.h"
#include "document/json_string.h"
#include "document/json_swar.h"

namespace pelloran::json {

namespace {

// Bytes a checked string copies as they are: all but the closing quotation mark and the
// backslash of an escape.
constexpr auto copied_bytes = [] {
    std::array<bool, 256> table{};
    table.fill(true);
    table['"'] = false;
    table['\\'] = false;
    return table;
}();

bool is_number_byte(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

struct Open {
    char close;
    bool first = true;
    // Where reading goes on once this container is printed: it stood in for the value of
    // an earlier member with the same key.
    std::uint32_t resume = no_offset;
};

class Printer {
public:
    Printer(std::string_view text, const Plan& plan) : text_(text), plan_(plan), out_(plan.print_size_bound) {}

    std::string run() {
        skip_whitespace();
        value(no_offset);
        while (!stack_.empty()) {
            skip_whitespace();
            Open& open = stack_.back();
            const char c = text_[pos_];
            if (c == open.close) {
                ++pos_;
                const std::uint32_t resume = open.resume;
                stack_.pop_back();
                line_break();
                out_.put(c);
                if (resume != no_offset) pos_ = resume;
                continue;
            }
            if (c == ',') {
                ++pos_;
                skip_whitespace();
            }
            std::uint32_t replacement = no_offset;
            std::uint32_t resume = no_offset;
            if (open.close == '}' && !plan_.later_members.empty()) {
                const auto key = static_cast<std::uint32_t>(pos_);
                if (const LaterMember* later = find_member(plan_.later_members, later_hint_, key)) {
                    pos_ = later->resume;  // a later repeat of a key: left out
                    continue;
                }
                if (const FirstMember* first = find_member(plan_.first_members, first_hint_, key)) {
                    replacement = first->value;
                    resume = first->resume;
                }
            }
            if (!open.first) out_.put(',');
            open.first = false;
            line_break();
            if (open.close == '}') {
                string();
                skip_whitespace();
                ++pos_;  // the colon
                skip_whitespace();
                out_.append(": ", 2);
                if (replacement != no_offset) pos_ = replacement;
            }
            value(resume);
        }
        return std::move(out_).finish();
    }

private:
    void skip_whitespace() {
        // Compact text has none: one compare instead of a call.
        if (static_cast<unsigned char>(text_[pos_]) > ' ') return;
        pos_ = json::skip_whitespace(text_, pos_);
    }

    // A line break and the indentation of the innermost open container's contents, stored
    // eight spaces at a time.
    void line_break() {
        static constexpr std::uint64_t spaces = swar::ones * ' ';
        const std::size_t indent = 2 * stack_.size();
        char* const at = out_.room(1 + indent + 8);
        at[0] = '\n';
        for (std::size_t done = 0; done < indent; done += 8) std::memcpy(at + 1 + done, &spaces, 8);
        out_.advance(1 + indent);
    }

    // Prints the value at pos_; afterwards reading goes on at `resume` when one is given.
    void value(std::uint32_t resume) {
        const char c = text_[pos_];
        if (c == '{' || c == '[') {
            const char close = c == '{' ? '}' : ']';
            ++pos_;
            skip_whitespace();
            if (text_[pos_] == close) {
                ++pos_;
                out_.put(c);
                out_.put(close);
            } else {
                out_.put(c);
                stack_.push_back(Open{close, true, resume});
                return;
            }
        } else if (c == '"') {
            string();
        } else if (c == 't' || c == 'n' || c == 'N') {
            literal(c == 'N' ? 3 : 4);
        } else if (c == 'f') {
            literal(5);
        } else if (c == 'I') {
            literal(8);
        } else if (c == '-' && text_[pos_ + 1] == 'I') {
            literal(9);
        } else {
            number();
        }
        if (resume != no_offset) pos_ = resume;
    }

    void literal(std::size_t length) {
        out_.append(text_.substr(pos_, length));
        pos_ += length;
    }

    void number() {
        const std::size_t start = pos_;
        bool integer = true;
        while (pos_ < text_.size() && is_number_byte(text_[pos_])) {
            const char c = text_[pos_];
            if (c == '.' || c == 'e' || c == 'E') integer = false;
            ++pos_;
        }
        const std::string_view raw = text_.substr(start, pos_ - start);
        if (integer) {
            out_.append(integer_text(raw));
        } else {
            out_.advance(write_number(raw, out_.room(max_number_text)));
        }
    }

    // Copies the string at pos_ in its display form, leaving pos_ past it.
    void string() {
        const char* const data = text_.data();
        const std::size_t end = text_.size();
        out_.put('"');
        ++pos_;
        for (;;) {
            if constexpr (swar::available) {
                // Store eight bytes, then keep those before the first quotation mark or backslash.
                while (pos_ + 8 <= end) {
                    const std::uint64_t word = swar::load(data + pos_);
                    std::memcpy(out_.room(8), &word, 8);
                    const std::uint64_t stops = swar::equal(word, '"') | swar::equal(word, '\\');
                    if (stops != 0) {
                        const unsigned plain = swar::first_flagged(stops);
                        out_.advance(plain);
                        pos_ += plain;
                        break;
                    }
                    out_.advance(8);
                    pos_ += 8;
                }
            }
            const std::size_t run = pos_;
            while (copied_bytes[static_cast<unsigned char>(data[pos_])]) ++pos_;
            out_.append(data + run, pos_ - run);
            if (data[pos_] == '"') break;
            const EscapeWritten escape = write_display_escape(text_, pos_, out_.room(max_display_escape));
            out_.advance(escape.written);
            pos_ += escape.consumed;
        }
        ++pos_;
        out_.put('"');
    }

    std::string_view text_;
    const Plan& plan_;
    std::size_t pos_ = 0;
    Output out_;
    std::vector<Open> stack_;
    std::size_t later_hint_ = 0;
    std::size_t first_hint_ = 0;
};

}  // namespace

std::string print(std::string_view text, const Plan& plan) { return Printer(text, plan).run(); }

}  // namespace pelloran::json
