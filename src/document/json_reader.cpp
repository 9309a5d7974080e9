// The JSON reader: one pass over the text with an explicit stack of open containers (a bit
// each), so hostile input cannot exhaust the call stack. It builds no tree. While the printed
// form stays within the budget it counts that form's size and line breaks and keeps the keys
// of the open objects (as offsets) to find repeated ones; past the budget it only checks the
// grammar, so its memory stays a bit per level of nesting. UTF-8 is checked once at the end,
// over the whole text: outside strings only ASCII gets that far, and a text that fails the
// grammar is never scanned for it. Texts of 4 GiB or more are not read (offsets are 32-bit).
#include "document/json_reader.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "document/json_number.h"
#include "document/json_open_keys.h"
#include "document/json_string.h"
#include "document/json_swar.h"

namespace pelloran::json {

namespace {

// Bytes a string holds as they are, UTF-8 sequences included (checked apart): all but the
// quotation mark, the backslash and control characters.
constexpr auto plain_bytes = [] {
    std::array<bool, 256> table{};
    for (int byte = 0x20; byte < 0x100; ++byte) table[byte] = byte != '"' && byte != '\\';
    return table;
}();

bool is_digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// Well-formed UTF-8: ASCII eight bytes at a time, other sequences one by one.
bool valid_utf8(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        if constexpr (swar::available) {
            while (at + 8 <= text.size() && (swar::load(text.data() + at) & swar::highs) == 0) at += 8;
        }
        for (; at < text.size() && static_cast<unsigned char>(text[at]) < 0x80; ++at) {
        }
        if (at == text.size()) break;
        const std::size_t length = utf8::sequence_length(text, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

// The kind of each open container, a bit a level: hostile nesting costs an eighth of its size.
class OpenContainers {
public:
    std::size_t depth() const { return depth_; }
    bool innermost_is_object() const { return (bits_[(depth_ - 1) / 64] >> ((depth_ - 1) % 64)) & 1; }
    void push(bool object) {
        if (depth_ / 64 == bits_.size()) bits_.push_back(0);
        const std::uint64_t bit = std::uint64_t{1} << (depth_ % 64);
        std::uint64_t& word = bits_[depth_ / 64];
        word = object ? word | bit : word & ~bit;
        ++depth_;
    }
    void pop() { --depth_; }

private:
    std::vector<std::uint64_t> bits_;
    std::size_t depth_ = 0;
};

class Reader {
public:
    Reader(std::string_view text, PrintBudget budget) : text_(text), budget_(budget), keys_(text, reading_.plan) {}

    Reading run() {
        if (text_.size() >= no_offset) return {};
        if (!check() || !valid_utf8(text_)) return {};
        if (!printing_) return {Verdict::too_large, {}};
        // Noted as their objects close, inner objects first.
        std::sort(reading_.plan.first_members.begin(), reading_.plan.first_members.end(),
                  [](const FirstMember& a, const FirstMember& b) { return a.key < b.key; });
        reading_.plan.print_size_bound = bytes_;
        reading_.plan.line_count = lines_;
        reading_.verdict = Verdict::printable;
        return std::move(reading_);
    }

private:
    // The grammar, with the counting and key keeping along the way.
    bool check() {
        const std::size_t end = text_.size();
        skip_whitespace();
        for (;;) {
            // A value is due at pos_.
            if (pos_ == end) return false;
            const char c = text_[pos_];
            if (c == '{' || c == '[') {
                ++pos_;
                const bool object = c == '{';
                skip_whitespace();
                if (pos_ < end && text_[pos_] == (object ? '}' : ']')) {
                    ++pos_;
                    count_line(2);  // {} or []
                } else {
                    count_line(1);
                    open_.push(object);
                    if (object) {
                        if (printing_) keys_.open_object();
                        if (!key()) return false;
                    }
                    continue;
                }
            } else if (!scalar()) {
                return false;
            }
            // A value ended at pos_: a comma, a closing bracket or the end must follow.
            for (;;) {
                if (open_.depth() == 0) {
                    skip_whitespace();
                    return pos_ == end;
                }
                const bool object = open_.innermost_is_object();
                if (object && printing_) keys_.member_done(static_cast<std::uint32_t>(pos_));
                skip_whitespace();
                if (pos_ == end) return false;
                const char next = text_[pos_++];
                if (next == ',') {
                    skip_whitespace();
                    if (object && !key()) return false;
                    break;
                }
                if (next != (object ? '}' : ']')) return false;
                open_.pop();
                if (object && printing_) keys_.close_object();
                count_closing_line();
            }
        }
    }

    void skip_whitespace() {
        // Compact text has none: one compare instead of a call.
        if (pos_ < text_.size() && static_cast<unsigned char>(text_[pos_]) > ' ') return;
        pos_ = json::skip_whitespace(text_, pos_);
    }

    // The line of a value `shown` bytes long: inside a container a line break, indentation
    // and a comma come with it (the last comma is taken back at the closing line).
    void count_line(std::size_t shown) {
        if (!printing_) return;
        const std::size_t depth = open_.depth();
        if (depth == 0) {
            bytes_ += shown;
        } else {
            bytes_ += shown + 2 * depth + 2;
            ++lines_;
        }
        charge();
    }

    // A line break, indentation and the bracket, less the comma the last item does not have.
    void count_closing_line() {
        if (!printing_) return;
        bytes_ += 2 * open_.depth() + 1;
        ++lines_;
        charge();
    }

    void charge() {
        if (bytes_ + budget_.per_line * lines_ <= budget_.limit) return;
        printing_ = false;  // never printed, so only the grammar matters from here on
    }

    bool scalar() {
        switch (text_[pos_]) {
        case '"': {
            std::size_t shown = 0;
            bool escaped = false;
            if (!string(shown, escaped)) return false;
            count_line(shown);
            return true;
        }
        case 't': return literal("true");
        case 'f': return literal("false");
        case 'n': return literal("null");
        case 'N': return literal("NaN");
        case 'I': return literal("Infinity");
        case '-':
            if (pos_ + 1 < text_.size() && text_[pos_ + 1] == 'I') return literal("-Infinity");
            return number();
        default: return number();
        }
    }

    bool literal(std::string_view word) {
        if (text_.substr(pos_, word.size()) != word) return false;
        pos_ += word.size();
        count_line(word.size());
        return true;
    }

    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
    bool number() {
        const char* const data = text_.data();
        const std::size_t end = text_.size();
        const std::size_t start = pos_;
        if (data[pos_] == '-') ++pos_;
        if (pos_ == end || !is_digit(data[pos_])) return false;
        if (data[pos_] == '0') {
            ++pos_;
        } else {
            while (pos_ < end && is_digit(data[pos_])) ++pos_;
        }
        bool integer = true;
        if (pos_ < end && data[pos_] == '.') {
            ++pos_;
            if (pos_ == end || !is_digit(data[pos_])) return false;
            while (pos_ < end && is_digit(data[pos_])) ++pos_;
            integer = false;
        }
        if (pos_ < end && (data[pos_] | 0x20) == 'e') {
            ++pos_;
            if (pos_ < end && (data[pos_] == '+' || data[pos_] == '-')) ++pos_;
            if (pos_ == end || !is_digit(data[pos_])) return false;
            while (pos_ < end && is_digit(data[pos_])) ++pos_;
            integer = false;
        }
        count_line(integer ? integer_text(text_.substr(start, pos_ - start)).size() : max_number_text);
        return true;
    }

    // Reads a string from its opening quotation mark to just past the closing one; `shown`
    // is its printed size, `escaped` whether it holds a backslash.
    bool string(std::size_t& shown, bool& escaped) {
        const char* const data = text_.data();
        const std::size_t end = text_.size();
        const std::size_t start = pos_++;
        std::size_t saved = 0;  // bytes the escapes print shorter than they are written
        for (;;) {
            if constexpr (swar::available) {
                for (; pos_ + 8 <= end; pos_ += 8) {
                    const std::uint64_t word = swar::load(data + pos_);
                    const std::uint64_t stops =
                        swar::equal(word, '"') | swar::equal(word, '\\') | swar::below(word, 0x20);
                    if (stops != 0) {
                        pos_ += swar::first_flagged(stops);
                        break;
                    }
                }
            }
            while (pos_ < end && plain_bytes[static_cast<unsigned char>(data[pos_])]) ++pos_;
            if (pos_ == end) return false;
            if (data[pos_] == '"') {
                ++pos_;
                shown = pos_ - start - saved;
                return true;
            }
            if (data[pos_] != '\\') return false;  // control characters must be escaped
            escaped = true;
            if (!valid_escape()) return false;
            char printed[max_display_escape];
            const EscapeWritten escape = write_display_escape(text_, pos_, printed);
            saved += escape.consumed - escape.written;
            pos_ += escape.consumed;
        }
    }

    // Whether the backslash at pos_ starts an escape; a \u names its four hex digits.
    bool valid_escape() const {
        if (pos_ + 1 == text_.size()) return false;
        switch (text_[pos_ + 1]) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': return true;
        case 'u': return hex4(text_.substr(pos_ + 2)) >= 0;
        default: return false;
        }
    }

    // Reads a member's key and its colon, leaving pos_ at the value.
    bool key() {
        if (pos_ == text_.size() || text_[pos_] != '"') return false;
        const std::size_t start = pos_;
        std::size_t shown = 0;
        bool escaped = false;
        if (!string(shown, escaped)) return false;
        const std::size_t raw_length = pos_ - start - 2;
        skip_whitespace();
        if (pos_ == text_.size() || text_[pos_] != ':') return false;
        ++pos_;
        skip_whitespace();
        if (printing_) {
            bytes_ += shown + 2;  // the key, colon and space
            charge();
        }
        if (printing_)
            keys_.member_start(static_cast<std::uint32_t>(start), raw_length, escaped,
                               static_cast<std::uint32_t>(pos_));
        return true;
    }

    std::string_view text_;
    PrintBudget budget_;
    std::size_t pos_ = 0;
    Reading reading_;
    OpenContainers open_;
    bool printing_ = true;  // the printed form is still within the budget
    std::size_t bytes_ = 0;
    std::size_t lines_ = 1;
    OpenKeys keys_;
};

}  // namespace

Reading read(std::string_view text, PrintBudget budget) {
    return Reader(text, budget).run();
}

}  // namespace pelloran::json
