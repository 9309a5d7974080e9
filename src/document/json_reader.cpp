// The JSON reader: one pass over the text with an explicit stack of open containers, so
// nesting depth is bounded only by memory and hostile input cannot exhaust the call stack.
// It builds no tree: besides that stack it keeps only the keys of the open objects and the
// patches for repeated keys, so time and memory are linear in the text. Texts of 4 GiB or
// more are not read (offsets are 32-bit).
#include "document/json_reader.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "document/json_number.h"
#include "document/json_string.h"
#include "document/json_swar.h"
#include "document/utf8.h"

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

// Objects with more members than this find repeated keys through a hash map; smaller ones
// compare with each member, which is quicker for the usual few keys.
constexpr std::size_t linear_key_search_limit = 16;

// A member of an open object.
struct KeyEntry {
    std::string_view text;  // decoded
    std::uint32_t key_offset;
    std::uint32_t value_end = no_offset;
};

struct Frame {
    bool is_object;
    std::size_t keys_begin;  // this object's members in Reader::open_keys_
    // The member being read: its entry, or for a repeated key the offset of its key.
    std::size_t current_entry = SIZE_MAX;
    std::uint32_t repeated_key = no_offset;
    std::unique_ptr<std::unordered_map<std::string_view, std::size_t>> key_index;
};

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    std::optional<Plan> run() {
        if (text_.size() >= std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
        skip_whitespace();
        for (;;) {
            // A value is due at pos_.
            if (!value()) return std::nullopt;
            if (opened_) {
                opened_ = false;
                skip_whitespace();
                const Frame& frame = stack_.back();
                if (pos_ < text_.size() && text_[pos_] == (frame.is_object ? '}' : ']')) {
                    ++pos_;
                    close();
                } else {
                    if (frame.is_object && !key()) return std::nullopt;
                    continue;
                }
            }
            // A value ended at pos_: a comma, a closing bracket or the end must follow.
            for (;;) {
                if (stack_.empty()) {
                    skip_whitespace();
                    if (pos_ != text_.size()) return std::nullopt;
                    return std::move(plan_);
                }
                if (stack_.back().is_object) member_done();
                skip_whitespace();
                if (pos_ == text_.size()) return std::nullopt;
                const char c = text_[pos_];
                const bool is_object = stack_.back().is_object;
                if (c == ',') {
                    ++pos_;
                    skip_whitespace();
                    if (is_object && !key()) return std::nullopt;
                    break;
                }
                if (c != (is_object ? '}' : ']')) return std::nullopt;
                ++pos_;
                close();
            }
        }
    }

private:
    void skip_whitespace() {
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return;
            ++pos_;
        }
    }

    bool match(std::string_view word) {
        if (text_.compare(pos_, word.size(), word) != 0) return false;
        pos_ += word.size();
        return true;
    }

    // Room for a value's line: indentation, comma and line break, then the value.
    void count_line(std::size_t value_size) {
        plan_.print_size_bound += 2 * stack_.size() + 2 + value_size;
    }

    bool value() {
        if (pos_ == text_.size()) return false;
        const std::size_t start = pos_;
        switch (text_[pos_]) {
        case '{': ++pos_; open(true); return true;
        case '[': ++pos_; open(false); return true;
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
        const std::string_view raw = text_.substr(start + 1, pos_ - start - 2);
        std::string_view decoded = raw;
        if (last_string_escaped_) {
            // Decoded text is never longer than its raw text, so a buffer sized for the rest
            // of the input never reallocates and the views into it stay valid.
            if (!decoded_reserved_) {
                decoded_keys_.reserve(text_.size() - start);
                decoded_reserved_ = true;
            }
            const std::size_t from = decoded_keys_.size();
            append_decoded(decoded_keys_, raw);
            decoded = std::string_view(decoded_keys_).substr(from);
        }
        skip_whitespace();
        if (pos_ == text_.size() || text_[pos_] != ':') return false;
        ++pos_;
        skip_whitespace();
        member_start(decoded, static_cast<std::uint32_t>(start));
        return true;
    }

    void open(bool is_object) {
        count_line(2);
        plan_.print_size_bound += 2 * stack_.size() + 2;  // the closing line
        stack_.push_back(Frame{is_object, open_keys_.size(), SIZE_MAX, no_offset, nullptr});
        opened_ = true;
    }

    void close() {
        open_keys_.resize(stack_.back().keys_begin);
        stack_.pop_back();
    }

    // A member's key has been read; its value starts at pos_.
    void member_start(std::string_view key_text, std::uint32_t key_offset) {
        Frame& frame = stack_.back();
        frame.current_entry = SIZE_MAX;
        frame.repeated_key = no_offset;
        std::size_t earlier = SIZE_MAX;
        if (frame.key_index) {
            const auto [place, inserted] = frame.key_index->try_emplace(key_text, open_keys_.size());
            if (!inserted) earlier = place->second;
        } else {
            for (std::size_t i = frame.keys_begin; i < open_keys_.size(); ++i) {
                if (open_keys_[i].text == key_text) {
                    earlier = i;
                    break;
                }
            }
        }
        if (earlier == SIZE_MAX) {
            frame.current_entry = open_keys_.size();
            open_keys_.push_back(KeyEntry{key_text, key_offset});
            if (!frame.key_index && open_keys_.size() - frame.keys_begin > linear_key_search_limit) {
                frame.key_index = std::make_unique<std::unordered_map<std::string_view, std::size_t>>();
                for (std::size_t i = frame.keys_begin; i < open_keys_.size(); ++i)
                    frame.key_index->emplace(open_keys_[i].text, i);
            }
            return;
        }
        // The last value wins, at the place where the key first appeared.
        const KeyEntry& first = open_keys_[earlier];
        plan_.patches[first.key_offset] = MemberPatch{first.value_end, static_cast<std::uint32_t>(pos_)};
        frame.repeated_key = key_offset;
    }

    // The value of the innermost object's current member ended at pos_.
    void member_done() {
        Frame& frame = stack_.back();
        const auto end = static_cast<std::uint32_t>(pos_);
        if (frame.current_entry != SIZE_MAX) {
            open_keys_[frame.current_entry].value_end = end;
        } else if (frame.repeated_key != no_offset) {
            plan_.patches[frame.repeated_key] = MemberPatch{end, no_offset};
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    Plan plan_;
    std::vector<Frame> stack_;
    bool opened_ = false;
    bool last_string_escaped_ = false;
    // Members of the open objects, innermost object last.
    std::vector<KeyEntry> open_keys_;
    std::string decoded_keys_;
    bool decoded_reserved_ = false;
};

}  // namespace

std::optional<Plan> read(std::string_view text) { return Reader(text).run(); }

}  // namespace pelloran::json
