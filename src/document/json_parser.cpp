// The JSON reader: one pass over the text with an explicit stack of open containers, so
// nesting depth is bounded only by memory and hostile input cannot exhaust the call stack.
// Time and memory are linear in the text; texts of 4 GiB or more are not read (node
// offsets are 32-bit).
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "document/json_string.h"
#include "document/json_tree.h"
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

struct Frame {
    std::uint32_t node;
    std::uint32_t last_child = no_node;
    bool is_object;
    std::size_t keys_begin;  // this object's entries in Parser::open_keys_
    std::unique_ptr<std::unordered_map<std::string_view, std::uint32_t>> key_index;
};

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {
        tree_.source = text;
        tree_.nodes.reserve(text.size() / 8 + 1);
    }

    std::optional<Tree> run() {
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
            // A value is complete: a comma, a closing bracket or the end must follow.
            for (;;) {
                skip_whitespace();
                if (stack_.empty()) {
                    if (pos_ != text_.size()) return std::nullopt;
                    return std::move(tree_);
                }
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

    bool value() {
        if (pos_ == text_.size()) return false;
        const std::size_t start = pos_;
        switch (text_[pos_]) {
        case '{': ++pos_; open(Kind::object); return true;
        case '[': ++pos_; open(Kind::array); return true;
        case '"': {
            bool escaped = false;
            if (!string(escaped)) return false;
            Node& node = add(Kind::string, start + 1, pos_ - start - 2);
            node.escaped = escaped;
            return true;
        }
        case 't': return match("true") && (add(Kind::true_literal, start, 4), true);
        case 'f': return match("false") && (add(Kind::false_literal, start, 5), true);
        case 'n': return match("null") && (add(Kind::null_literal, start, 4), true);
        case 'N': return match("NaN") && (add(Kind::nan, start, 3), true);
        case 'I': return match("Infinity") && (add(Kind::infinity, start, 8), true);
        case '-':
            if (match("-Infinity")) return add(Kind::minus_infinity, start, 9), true;
            return number();
        default: return number();
        }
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
        add(integer ? Kind::integer : Kind::number, start, pos_ - start);
        return true;
    }

    // Reads a string starting at its opening quotation mark; pos_ ends past the closing one.
    bool string(bool& escaped) {
        const char* const data = text_.data();
        const std::size_t end = text_.size();
        ++pos_;
        for (;;) {
            while (pos_ < end && plain_bytes[static_cast<unsigned char>(data[pos_])]) ++pos_;
            if (pos_ == end) return false;
            const unsigned char c = static_cast<unsigned char>(data[pos_]);
            if (c == '"') {
                ++pos_;
                return true;
            }
            if (c == '\\') {
                escaped = true;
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
        bool escaped = false;
        if (!string(escaped)) return false;
        key_begin_ = static_cast<std::uint32_t>(start + 1);
        key_size_ = static_cast<std::uint32_t>(pos_ - start - 2);
        key_escaped_ = escaped;
        const std::string_view raw = text_.substr(key_begin_, key_size_);
        if (escaped) {
            // Decoded text is never longer than its raw text, so a buffer sized for the rest
            // of the input never reallocates and the views into it stay valid.
            if (!decoded_reserved_) {
                decoded_keys_.reserve(text_.size() - start);
                decoded_reserved_ = true;
            }
            const std::size_t from = decoded_keys_.size();
            append_decoded(decoded_keys_, raw);
            key_text_ = std::string_view(decoded_keys_).substr(from);
        } else {
            key_text_ = raw;
        }
        skip_whitespace();
        if (pos_ == text_.size() || text_[pos_] != ':') return false;
        ++pos_;
        skip_whitespace();
        return true;
    }

    void open(Kind kind) {
        const std::uint32_t index = static_cast<std::uint32_t>(tree_.nodes.size());
        add(kind, 0, 0);
        stack_.push_back(Frame{index, no_node, kind == Kind::object, open_keys_.size(), nullptr});
        opened_ = true;
    }

    void close() {
        open_keys_.resize(stack_.back().keys_begin);
        stack_.pop_back();
    }

    // Appends a node and links it into the innermost open container.
    Node& add(Kind kind, std::size_t begin, std::size_t size) {
        const std::uint32_t index = static_cast<std::uint32_t>(tree_.nodes.size());
        Node node{};
        node.kind = kind;
        node.begin = static_cast<std::uint32_t>(begin);
        node.size = static_cast<std::uint32_t>(size);
        // The new node is not yet on the stack when it is a container being opened.
        Frame* frame = stack_.empty() ? nullptr : &stack_.back();
        if (frame != nullptr && frame->is_object) {
            node.key_begin = key_begin_;
            node.key_size = key_size_;
            node.key_escaped = key_escaped_;
            const std::uint32_t earlier = find_key(*frame, index);
            if (earlier != no_node) {
                // The last value wins, at the place where the key first appeared.
                tree_.nodes[earlier].kind = Kind::replaced;
                tree_.nodes[earlier].first = index;
                tree_.nodes.push_back(node);
                return tree_.nodes.back();
            }
        }
        tree_.nodes.push_back(node);
        if (frame != nullptr) {
            if (frame->last_child == no_node) {
                tree_.nodes[frame->node].first = index;
            } else {
                tree_.nodes[frame->last_child].next = index;
            }
            frame->last_child = index;
        }
        return tree_.nodes.back();
    }

    // The member that already holds the pending key, or no_node after recording the key as
    // belonging to `index`.
    std::uint32_t find_key(Frame& frame, std::uint32_t index) {
        if (frame.key_index) {
            const auto [place, inserted] = frame.key_index->try_emplace(key_text_, index);
            return inserted ? no_node : place->second;
        }
        for (std::size_t i = frame.keys_begin; i < open_keys_.size(); ++i)
            if (open_keys_[i].first == key_text_) return open_keys_[i].second;
        open_keys_.emplace_back(key_text_, index);
        if (open_keys_.size() - frame.keys_begin > linear_key_search_limit) {
            frame.key_index = std::make_unique<std::unordered_map<std::string_view, std::uint32_t>>(
                open_keys_.begin() + static_cast<std::ptrdiff_t>(frame.keys_begin), open_keys_.end());
            open_keys_.resize(frame.keys_begin);
        }
        return no_node;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    Tree tree_;
    std::vector<Frame> stack_;
    bool opened_ = false;
    // The key read for the member whose value comes next.
    std::uint32_t key_begin_ = 0;
    std::uint32_t key_size_ = 0;
    bool key_escaped_ = false;
    std::string_view key_text_;
    // Decoded keys of the open objects, innermost last, for finding a repeated key.
    std::vector<std::pair<std::string_view, std::uint32_t>> open_keys_;
    std::string decoded_keys_;
    bool decoded_reserved_ = false;
};

}  // namespace

std::optional<Tree> parse(std::string_view text) { return Parser(text).run(); }

}  // namespace pelloran::json
