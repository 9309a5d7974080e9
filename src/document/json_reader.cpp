// The JSON reader: one pass over the text with an explicit stack of open containers, so
// hostile input cannot exhaust the call stack; the stack stops at the depth whose indentation
// alone would pass the print size limit. It builds no tree: besides that stack it keeps only
// the keys of the open objects (as offsets) and the patches for repeated keys, so time and
// memory are linear in the text. Texts of 4 GiB or more are not read (offsets are 32-bit).
#include "document/json_reader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "document/json_number.h"
#include "document/json_open_keys.h"
#include "document/json_string.h"
#include "document/json_swar.h"
#include "base/utf8.h"

namespace pelloran::json {

namespace {

// Bytes a string can hold as they are: anything but the quotation mark, the backslash,
// control characters and the start of a multi-byte sequence (checked on its own).
constexpr auto plain_bytes = [] {
    std::array<bool, 256> table{};
    for (int byte = 0x20; byte < 0x80; ++byte) table[byte] = byte != '"' && byte != '\\';
    return table;
}();

bool is_digit(char c) { return c >= '0' && c <= '9'; }

class Reader {
public:
    Reader(std::string_view text, std::size_t print_size_limit)
        : text_(text), max_depth_(max_printable_depth(print_size_limit)), keys_(text, plan_) {}

    std::optional<Plan> run() {
        if (text_.size() >= std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
        skip_whitespace();
        for (;;) {
            // A value is due at pos_.
            if (!value()) return std::nullopt;
            if (opened_) {
                opened_ = false;
                skip_whitespace();
                if (pos_ < text_.size() && text_[pos_] == open_.back()) {
                    ++pos_;
                    close();
                } else {
                    if (open_.back() == '}' && !key()) return std::nullopt;
                    continue;
                }
            }
            // A value ended at pos_: a comma, a closing bracket or the end must follow.
            for (;;) {
                if (open_.empty()) {
                    skip_whitespace();
                    if (pos_ != text_.size()) return std::nullopt;
                    // Noted as their objects close, inner objects first.
                    std::sort(plan_.first_members.begin(), plan_.first_members.end(),
                              [](const FirstMember& a, const FirstMember& b) { return a.key < b.key; });
                    return std::move(plan_);
                }
                const bool is_object = open_.back() == '}';
                if (is_object) keys_.member_done(static_cast<std::uint32_t>(pos_));
                skip_whitespace();
                if (pos_ == text_.size()) return std::nullopt;
                const char c = text_[pos_];
                if (c == ',') {
                    ++pos_;
                    skip_whitespace();
                    if (is_object && !key()) return std::nullopt;
                    break;
                }
                if (c != open_.back()) return std::nullopt;
                ++pos_;
                close();
            }
        }
    }

private:
    void skip_whitespace() { pos_ = json::skip_whitespace(text_, pos_); }

    bool match(std::string_view word) {
        if (text_.compare(pos_, word.size(), word) != 0) return false;
        pos_ += word.size();
        return true;
    }

    // Room for a value's line: indentation, comma and line break, then the value.
    void count_line(std::size_t value_size) {
        plan_.print_size_bound += 2 * open_.size() + 2 + value_size;
    }

    bool value() {
        if (pos_ == text_.size()) return false;
        const std::size_t start = pos_;
        switch (text_[pos_]) {
        case '{': ++pos_; return open('}');
        case '[': ++pos_; return open(']');
        case '"':
            // Escapes print no longer than they are written.
            if (!string()) return false;
            count_line(pos_ - start);
            return true;
        case 't': return literal("true");
        case 'f': return literal("false");
        case 'n': return literal("null");
        case 'N': return literal("NaN");
        case 'I': return literal("Infinity");
        case '-':
            if (text_.compare(pos_, 9, "-Infinity") == 0) return literal("-Infinity");
            return number();
        default: return number();
        }
    }

    bool literal(std::string_view word) {
        if (!match(word)) return false;
        count_line(word.size());
        return true;
    }

    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
    bool number() {
        const std::size_t start = pos_;
        const std::size_t end = text_.size();
        if (pos_ < end && text_[pos_] == '-') ++pos_;
        if (pos_ == end || !is_digit(text_[pos_])) return false;
        if (text_[pos_] == '0') {
            ++pos_;
        } else {
            while (pos_ < end && is_digit(text_[pos_])) ++pos_;
        }
        bool integer = true;
        if (pos_ < end && text_[pos_] == '.') {
            ++pos_;
            if (pos_ == end || !is_digit(text_[pos_])) return false;
            while (pos_ < end && is_digit(text_[pos_])) ++pos_;
            integer = false;
        }
        if (pos_ < end && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
            ++pos_;
            if (pos_ < end && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
            if (pos_ == end || !is_digit(text_[pos_])) return false;
            while (pos_ < end && is_digit(text_[pos_])) ++pos_;
            integer = false;
        }
        count_line(integer ? pos_ - start : max_number_text);
        return true;
    }

    // Reads a string from its opening quotation mark to just past the closing one.
    bool string() {
        const char* const data = text_.data();
        const std::size_t end = text_.size();
        ++pos_;
        for (;;) {
            if constexpr (swar::available) {
                for (; pos_ + 8 <= end; pos_ += 8) {
                    const std::uint64_t word = swar::load(data + pos_);
                    const std::uint64_t stops = swar::equal(word, '"') | swar::equal(word, '\\') |
                                                swar::below(word, 0x20) | (word & swar::highs);
                    if (stops != 0) {
                        pos_ += swar::first_flagged(stops);
                        break;
                    }
                }
            }
            while (pos_ < end && plain_bytes[static_cast<unsigned char>(data[pos_])]) ++pos_;
            if (pos_ == end) return false;
            const unsigned char c = static_cast<unsigned char>(data[pos_]);
            if (c == '"') {
                ++pos_;
                return true;
            }
            if (c == '\\') {
                last_string_escaped_ = true;
                if (pos_ + 1 == end) return false;
                switch (data[pos_ + 1]) {
                case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
                    pos_ += 2;
                    break;
                case 'u':
                    if (hex4(text_.substr(pos_ + 2)) < 0) return false;
                    pos_ += 6;
                    break;
                default: return false;
                }
            } else if (c < 0x20) {
                return false;  // control characters must be escaped
            } else {
                const std::size_t length = utf8::sequence_length(text_, pos_);
                if (length == 0) return false;  // not UTF-8, so not JSON
                pos_ += length;
            }
        }
    }

    // Reads a member's key and its colon, leaving pos_ at the value.
    bool key() {
        if (pos_ == text_.size() || text_[pos_] != '"') return false;
        const std::size_t start = pos_;
        last_string_escaped_ = false;
        if (!string()) return false;
        plan_.print_size_bound += pos_ - start + 2;  // the key, colon and space
        const std::size_t raw_length = pos_ - start - 2;
        skip_whitespace();
        if (pos_ == text_.size() || text_[pos_] != ':') return false;
        ++pos_;
        skip_whitespace();
        keys_.member_start(static_cast<std::uint32_t>(start), raw_length, last_string_escaped_,
                           static_cast<std::uint32_t>(pos_));
        return true;
    }

    bool open(char close) {
        // D open containers print at least 2*D*D bytes (a line break, indentation and a bracket
        // at each level on the way in and out), which the printer would refuse past max_depth_.
        if (open_.size() == max_depth_) return false;
        count_line(2);
        plan_.print_size_bound += 2 * open_.size() + 2;  // the closing line
        open_.push_back(close);
        if (close == '}') keys_.open_object();
        opened_ = true;
        return true;
    }

    void close() {
        if (open_.back() == '}') keys_.close_object();
        open_.pop_back();
    }

    // The greatest depth D with 2*D*D <= limit.
    static std::size_t max_printable_depth(std::size_t limit) {
        auto depth = static_cast<std::size_t>(std::sqrt(static_cast<double>(limit / 2)));
        while (depth > 0 && depth > limit / 2 / depth) --depth;
        while (depth + 1 <= limit / 2 / (depth + 1)) ++depth;
        return depth;
    }

    std::string_view text_;
    std::size_t max_depth_;
    std::size_t pos_ = 0;
    Plan plan_;
    std::vector<char> open_;  // the closing bracket of each open container
    bool opened_ = false;
    bool last_string_escaped_ = false;
    OpenKeys keys_;
};

}  // namespace

std::optional<Plan> read(std::string_view text, std::size_t print_size_limit) {
    return Reader(text, print_size_limit).run();
}

}  // namespace pelloran::json
