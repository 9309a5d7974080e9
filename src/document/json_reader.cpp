// The JSON reader: one pass over the text with an explicit stack of open containers, so
// hostile input cannot exhaust the call stack. It builds no tree: it counts the printed
// form's size and line breaks and keeps the keys of the open objects (as offsets) to find
// repeated ones, and stops as soon as the printed form or those keys pass the budget, which
// bounds its memory and the time spent on a value that will be shown as it is anyway. UTF-8 is checked
// once at the end, over the whole text: outside strings only ASCII gets that far, and a text
// that fails earlier is never scanned for it. Texts of 4 GiB or more are not read (offsets
// are 32-bit).
#include "document/json_reader.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/tricks.h"
#include "base/utf8.h"
#include "document/json_number.h"
#include "document/json_open_keys.h"
#include "document/json_string.h"
#include "document/json_swar.h"
#include "document/parallel.h"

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

class Reader {
public:
    Reader(std::string_view text, PrintBudget budget, Parallel parallel)
        : text_(text), begin_(text.data()), end_(text.data() + text.size()), budget_(budget),
          split_every_(parallel.split_every),
          next_split_(parallel.split_every == 0 ? SIZE_MAX : parallel.split_every),
          keys_(text, reading_.plan, parallel.wide_object_from) {}

    Reading run() {
        if (text_.size() >= no_offset) return {};
        if (!check()) return {};
        if (!within_budget()) return {Verdict::too_large, {}};
        if (!utf8::is_valid(text_)) return {};
        // Noted as their objects close, inner objects first (later members of a wide object too).
        std::sort(reading_.plan.first_members.begin(), reading_.plan.first_members.end(),
                  [](const FirstMember& a, const FirstMember& b) { return a.key < b.key; });
        std::sort(reading_.plan.later_members.begin(), reading_.plan.later_members.end(),
                  [](const LaterMember& a, const LaterMember& b) { return a.key < b.key; });
        reading_.plan.print_size_bound = bytes_ - unused_;
        reading_.plan.line_count = lines_;
        reading_.verdict = Verdict::printable;
        return std::move(reading_);
    }

private:
    // The grammar, with the counting and key keeping along the way; true as well when it
    // stops early because the printed form passed the budget. The cursor is a local that
    // never has its address taken, so it lives in a register.
    bool check() {
        const char* at = begin_;
        skip_whitespace(at);
        for (;;) {
            // A value is due.
            if (!within_budget()) return true;
            if (at == end_) return false;
            const char c = *at;
            if (c == '{' || c == '[') {
                ++at;
                const bool object = c == '{';
                skip_whitespace(at);
                if (at != end_ && *at == (object ? '}' : ']')) {
                    ++at;
                    count_line(2);  // {} or []
                } else {
                    count_line(1);
                    open_.push_back(object ? '}' : ']');
                    if (object) {
                        keys_.open_object();
                        at = key(at);
                        if (at == nullptr) return false;
                    }
                    continue;
                }
            } else if (!scalar(at)) {
                return false;
            }
            // A value ended: a comma, a closing bracket or the end must follow.
            for (;;) {
                if (open_.empty()) {
                    skip_whitespace(at);
                    return at == end_;
                }
                const bool object = open_.back() == '}';
                if (object) keys_.member_done(offset(at));
                skip_whitespace(at);
                if (at == end_) return false;
                const char next = *at++;
                if (next == ',') {
                    if (offset(at) > next_split_) note_split(at - 1);
                    skip_whitespace(at);
                    if (object) {
                        at = key(at);
                        if (at == nullptr) return false;
                    }
                    break;
                }
                if (next != open_.back()) return false;
                open_.pop_back();
                if (object) keys_.close_object();
                count_closing_line();
            }
        }
    }

    std::uint32_t offset(const char* at) const { return static_cast<std::uint32_t>(at - begin_); }

    // At the comma that just ended an item; a place too deep is passed over for the next comma.
    void note_split(const char* comma) {
        if (open_.size() > most_split_depth) return;
        // Each item's comma counts as the item starts; at this comma those of the item just
        // ended and of each open container but the outermost have not been printed yet.
        SplitPoint split{offset(comma), static_cast<std::uint32_t>(open_.size()), bytes_ - open_.size() - unused_, {}};
        std::copy(open_.begin(), open_.end(), split.closers.begin());
        reading_.plan.splits.push_back(split);
        next_split_ = split.comma + split_every_;
    }

    void skip_whitespace(const char*& at) const {
        // Compact text has none: one compare instead of a call.
        if (at != end_ && static_cast<unsigned char>(*at) > ' ') return;
        at = begin_ + json::skip_whitespace(text_, static_cast<std::size_t>(at - begin_));
    }

    // The line of a value `shown` bytes long: inside a container a line break, indentation
    // and a comma come with it (the last comma is taken back at the closing line).
    void count_line(std::size_t shown) {
        const std::size_t depth = open_.size();
        if (depth == 0) {
            bytes_ += shown;
        } else {
            bytes_ += shown + 2 * depth + 2;
            ++lines_;
        }
    }

    // A line break, indentation and the bracket, less the comma the last item does not have.
    void count_closing_line() {
        bytes_ += 2 * open_.size() + 1;
        ++lines_;
    }

    // Checked before each value, so the stack of open containers stays within what the
    // printed form may cost (D levels print 2*D*D bytes). The keys kept count too, as they
    // are held before the printed form is: a wide object's keys can take more memory than
    // its members print to.
    bool within_budget() const {
        return std::max(bytes_, keys_.held_bytes()) <= budget_.limit;
    }

    [[gnu::always_inline]] bool scalar(const char*& at) {
        switch (*at) {
        case '"': {
            std::size_t shown = 0;
            bool escaped = false;
            at = string(at, shown, escaped);
            if (at == nullptr) return false;
            count_line(shown);
            return true;
        }
        case 't': return literal(at, "true");
        case 'f': return literal(at, "false");
        case 'n': return literal(at, "null");
        case 'N': return literal(at, "NaN");
        case 'I': return literal(at, "Infinity");
        case '-':
            if (end_ - at > 1 && at[1] == 'I') return literal(at, "-Infinity");
            return number(at);
        default: return number(at);
        }
    }

    [[gnu::always_inline]] bool literal(const char*& at, std::string_view word) {
        if (static_cast<std::size_t>(end_ - at) < word.size() || std::memcmp(at, word.data(), word.size()) != 0)
            return false;
        at += word.size();
        count_line(word.size());
        return true;
    }

    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
    [[gnu::always_inline]] bool number(const char*& at) {
        const char* const start = at;
        if (*at == '-') ++at;
        if (at == end_ || !is_digit(*at)) return false;
        at = *at == '0' ? at + 1 : swar::skip_digits(at, end_);
        bool integer = true;
        bool exponent = false;
        const std::size_t integer_digits = static_cast<std::size_t>(at - start) - (*start == '-' ? 1 : 0);
        std::size_t digits = integer_digits;
        if (at != end_ && *at == '.') {
            ++at;
            if (at == end_ || !is_digit(*at)) return false;
            const char* const fraction = at;
            at = swar::skip_digits(at, end_);
            digits += static_cast<std::size_t>(at - fraction);
            integer = false;
        }
        if (at != end_ && (*at | 0x20) == 'e') {
            ++at;
            if (at != end_ && (*at == '+' || *at == '-')) ++at;
            if (at == end_ || !is_digit(*at)) return false;
            at = swar::skip_digits(at, end_);
            integer = false;
            exponent = true;
        }
        const auto length = static_cast<std::size_t>(at - start);
        if (integer) {
            count_line(length == 2 && start[0] == '-' && start[1] == '0' ? 1 : length);
        } else {
            // Exact for most numbers at little cost; the others, full-precision ones above all
            // (turned away by their digit count alone), count their longest form.
            char printed[max_number_text];
            const std::string_view raw(start, length);
            const std::size_t shown = digits <= most_short_digits ? write_short_number(raw, printed) : 0;
            if (shown != 0) {
                count_line(shown);
            } else {
                // The budget counts the longest form, the output buffer only what this one may take.
                count_line(max_number_text);
                if (!exponent && start[*start == '-' ? 1 : 0] != '0')
                    unused_ += max_number_text - positional_number_bound(*start == '-', integer_digits);
            }
        }
        return true;
    }

    // Reads a string from its opening quotation mark and returns the end of it (or nullptr
    // when it is not one); `shown` is its printed size, `escaped` whether it holds a
    // backslash. The cursor goes by value here and in key(): a cursor whose address is taken
    // lives in memory, everywhere.
    const char* string(const char* at, std::size_t& shown, bool& escaped) const {
        const char* const start = at++;
        std::size_t saved = 0;  // bytes the escapes print shorter than they are written
        for (;;) {
            if constexpr (swar::available) {
                for (; end_ - at >= 8; at += 8) {
                    const std::uint64_t word = swar::load(at);
                    const std::uint64_t stops =
                        swar::equal(word, '"') | swar::equal(word, '\\') | swar::below(word, 0x20);
                    if (stops != 0) {
                        at += swar::first_flagged(stops);
                        break;
                    }
                }
            }
            while (at != end_ && plain_bytes[static_cast<unsigned char>(*at)]) ++at;
            if (at == end_) return nullptr;
            if (*at == '"') {
                ++at;
                shown = static_cast<std::size_t>(at - start) - saved;
                return at;
            }
            if (*at != '\\') return nullptr;  // control characters must be escaped
            escaped = true;
            const std::size_t backslash = static_cast<std::size_t>(at - begin_);
            if (!valid_escape(backslash)) return nullptr;
            char printed[max_display_escape];
            const EscapeWritten escape = write_display_escape(text_, backslash, printed);
            saved += escape.consumed - escape.written;
            at += escape.consumed;
        }
    }

    // Whether the backslash at `at` starts an escape; a \u names its four hex digits.
    bool valid_escape(std::size_t at) const {
        if (at + 1 == text_.size()) return false;
        switch (text_[at + 1]) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': return true;
        case 'u': return hex4(text_.substr(at + 2)) >= 0;
        default: return false;
        }
    }

    // Reads a member's key and its colon and returns where its value starts, or nullptr.
    const char* key(const char* at) {
        if (at == end_ || *at != '"') return nullptr;
        const char* const start = at;
        std::size_t shown = 0;
        bool escaped = false;
        at = string(at, shown, escaped);
        if (at == nullptr) return nullptr;
        const auto raw_length = static_cast<std::size_t>(at - start) - 2;
        skip_whitespace(at);
        if (at == end_ || *at != ':') return nullptr;
        ++at;
        skip_whitespace(at);
        bytes_ += shown + 2;  // the key, colon and space
        keys_.member_start(offset(start), raw_length, escaped, offset(at));
        return at;
    }

    std::string_view text_;
    const char* begin_;
    const char* end_;
    PrintBudget budget_;
    std::size_t split_every_;
    std::size_t next_split_;  // offset past which the next comma is a split point
    Reading reading_;
    std::vector<char> open_;  // the closing bracket of each open container
    std::size_t bytes_ = 0;
    std::size_t unused_ = 0;  // of bytes_: what numbers converted through a double surely leave unused
    std::size_t lines_ = 1;
    OpenKeys keys_;
};

}  // namespace

Parallel parallel_for(std::size_t text_size) {
    // Pieces of a quarter megabyte or more are worth a thread's start; eight threads with
    // four pieces each even out pieces that print more slowly than others.
    constexpr std::size_t pieces = 32;
    constexpr std::size_t smallest_piece = std::size_t{1} << 18;
    // From this many members (1.7 ms of hashing and searching on one thread) starting the
    // threads costs a tenth of what they save.
    constexpr std::size_t wide_object_from = std::size_t{1} << 16;
    // With one thread to be had, a split point or a wide object's search in parts only costs.
    if (available_threads() < 2) return {0, 0};
    const bool split = text_size >= parallel_text_from && trick_on(Trick::print_pieces);
    return {split ? std::max(text_size / pieces, smallest_piece) : 0,
            trick_on(Trick::wide_search) ? wide_object_from : 0};
}

Reading read(std::string_view text, PrintBudget budget) { return read(text, budget, parallel_for(text.size())); }

Reading read(std::string_view text, PrintBudget budget, Parallel parallel) {
    return Reader(text, budget, parallel).run();
}

}  // namespace pelloran::json
