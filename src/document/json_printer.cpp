// Prints straight from the checked text in one pass with an explicit stack, so it needs no
// tree and no recursion; it trusts what json::read guarantees (json_plan.h). The output is
// sized once from the reader's bound and written through a raw pointer without checks;
// both cursors are locals that never have their address taken, so they live in registers.
// A large text is printed in pieces on several threads, from the reader's split points.
#include "document/json_printer.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "base/written_string.h"
#include "document/json_number.h"
#include "document/json_string.h"
#include "document/json_swar.h"
#include "document/parallel.h"

namespace pelloran::json {

namespace {

// Room past the bound for eight-byte stores that keep fewer bytes.
constexpr std::size_t store_slack = 16;

// Bytes a checked string copies as they are: all but the closing quotation mark and the
// backslash of an escape.
constexpr auto copied_bytes = [] {
    std::array<bool, 256> table{};
    table.fill(true);
    table['"'] = false;
    table['\\'] = false;
    return table;
}();

// What a checked number with a fraction or an exponent may hold; it ends at the first other
// byte (or the text's end).
constexpr auto number_bytes = [] {
    std::array<bool, 256> table{};
    for (const char c : std::string_view("0123456789-+.eE")) table[static_cast<unsigned char>(c)] = true;
    return table;
}();

struct Open {
    char close;
    bool first = true;
    // Where reading goes on once this container is printed: it stood in for the value of
    // an earlier member with the same key.
    std::uint32_t resume = no_offset;
};

class Printer {
public:
    Printer(std::string_view text, const Plan& plan) : text_(text), plan_(plan) {}

    // Prints the whole text from its start to `out`, or up to `stop` if it comes first; returns
    // the end of what it printed.
    char* from_start(char* out, const char* stop) {
        const char* in = skip_whitespace(text_.data());
        value(in, out, no_offset);
        return items(in, out, stop);
    }

    // Prints from the comma of `split` up to `stop` (or to the end of the text).
    char* from_split(const SplitPoint& split, char* out, const char* stop) {
        for (std::size_t i = 0; i < split.depth; ++i) stack_.push_back(Open{split.closers[i], false, no_offset});
        return items(text_.data() + split.comma, out, stop);
    }

private:
    // The loop over the items of the open containers, from just after a value (or a comma).
    char* items(const char* in, char* out, const char* stop) {
        const char* const begin = text_.data();
        while (!stack_.empty()) {
            in = skip_whitespace(in);
            if (in == stop) break;
            Open& open = stack_.back();
            const char c = *in;
            if (c == open.close) {
                ++in;
                const std::uint32_t resume = open.resume;
                stack_.pop_back();
                line_break(out);
                *out++ = c;
                if (resume != no_offset) in = begin + resume;
                continue;
            }
            if (c == ',') in = skip_whitespace(in + 1);
            std::uint32_t replacement = no_offset;
            std::uint32_t resume = no_offset;
            if (open.close == '}' && !plan_.later_members.empty()) {
                const auto key = static_cast<std::uint32_t>(in - begin);
                if (const LaterMember* later = find_member(plan_.later_members, later_hint_, key)) {
                    in = begin + later->resume;  // a later repeat of a key: left out
                    continue;
                }
                if (const FirstMember* first = find_member(plan_.first_members, first_hint_, key)) {
                    replacement = first->value;
                    resume = first->resume;
                }
            }
            if (!open.first) *out++ = ',';
            open.first = false;
            line_break(out);
            if (open.close == '}') {
                string(in, out);
                in = skip_whitespace(skip_whitespace(in) + 1);  // past the colon
                std::memcpy(out, ": ", 2);
                out += 2;
                if (replacement != no_offset) in = begin + replacement;
            }
            value(in, out, resume);
        }
        return out;
    }

    const char* skip_whitespace(const char* at) const {
        // Compact text has none: one compare instead of a call.
        if (static_cast<unsigned char>(*at) > ' ') return at;
        return text_.data() + json::skip_whitespace(text_, static_cast<std::size_t>(at - text_.data()));
    }

    // A line break and the indentation of the innermost open container's contents, stored
    // eight spaces at a time.
    [[gnu::always_inline]] void line_break(char*& out) const {
        static constexpr std::uint64_t spaces = swar::ones * ' ';
        const std::size_t indent = 2 * stack_.size();
        out[0] = '\n';
        for (std::size_t done = 0; done < indent; done += 8) std::memcpy(out + 1 + done, &spaces, 8);
        out += 1 + indent;
    }

    // Prints the value at `in`; afterwards reading goes on at `resume` when one is given.
    [[gnu::always_inline]] void value(const char*& in, char*& out, std::uint32_t resume) {
        const char c = *in;
        if (c == '{' || c == '[') {
            const char close = c == '{' ? '}' : ']';
            in = skip_whitespace(in + 1);
            *out++ = c;
            if (*in != close) {
                stack_.push_back(Open{close, true, resume});
                return;
            }
            ++in;
            *out++ = close;
        } else if (c == '"') {
            string(in, out);
        } else if (c == 't' || c == 'n' || c == 'N') {
            literal(in, out, c == 'N' ? 3 : 4);
        } else if (c == 'f') {
            literal(in, out, 5);
        } else if (c == 'I') {
            literal(in, out, 8);
        } else if (c == '-' && in[1] == 'I') {
            literal(in, out, 9);
        } else {
            number(in, out);
        }
        if (resume != no_offset) in = text_.data() + resume;
    }

    [[gnu::always_inline]] static void literal(const char*& in, char*& out, std::size_t length) {
        std::memcpy(out, in, length);
        in += length;
        out += length;
    }

    [[gnu::always_inline]] void number(const char*& in, char*& out) const {
        const char* const start = in;
        const char* const end = text_.data() + text_.size();
        in = swar::skip_digits(*in == '-' ? in + 1 : in, end);
        if (in != end && (*in == '.' || (*in | 0x20) == 'e')) {
            std::size_t digits = static_cast<std::size_t>(in - start) - (*start == '-' ? 1 : 0);
            if (*in == '.') {
                const char* const fraction = in + 1;
                in = swar::skip_digits(fraction, end);
                digits += static_cast<std::size_t>(in - fraction);
            }
            while (in != end && number_bytes[static_cast<unsigned char>(*in)]) ++in;  // the exponent
            const std::string_view raw(start, static_cast<std::size_t>(in - start));
            // Full-precision numbers go straight to the conversion, which writes the same.
            out += digits <= most_short_digits ? write_number(raw, out) : write_converted_number(raw, out);
            return;
        }
        const std::string_view shown = integer_text(std::string_view(start, static_cast<std::size_t>(in - start)));
        std::memcpy(out, shown.data(), shown.size());
        out += shown.size();
    }

    // Copies the string at `in` in its display form, leaving `in` past it.
    [[gnu::always_inline]] void string(const char*& in, char*& out) const {
        *out++ = '"';
        ++in;
        const char* const end = text_.data() + text_.size();
        for (;;) {
            if constexpr (swar::available) {
                // Store eight bytes, then keep those before the first quotation mark or backslash.
                while (end - in >= 8) {
                    const std::uint64_t word = swar::load(in);
                    std::memcpy(out, &word, 8);
                    const std::uint64_t stops = swar::equal(word, '"') | swar::equal(word, '\\');
                    if (stops != 0) {
                        const unsigned plain = swar::first_flagged(stops);
                        out += plain;
                        in += plain;
                        break;
                    }
                    out += 8;
                    in += 8;
                }
            }
            while (copied_bytes[static_cast<unsigned char>(*in)]) *out++ = *in++;
            if (*in == '"') break;
            const auto at = static_cast<std::size_t>(in - text_.data());
            const EscapeWritten escape = write_display_escape(text_, at, out);
            out += escape.written;
            in += escape.consumed;
        }
        ++in;
        *out++ = '"';
    }

    std::string_view text_;
    const Plan& plan_;
    std::vector<Open> stack_;
    std::size_t later_hint_ = 0;
    std::size_t first_hint_ = 0;
};

// Prints the whole text on this thread; returns the size printed.
std::size_t print_whole(std::string_view text, const Plan& plan, char* buffer) {
    const char* const end = Printer(text, plan).from_start(buffer, nullptr);
    const auto size = static_cast<std::size_t>(end - buffer);
    if (size > plan.print_size_bound) std::abort();  // the reader's count was wrong
    return size;
}

// Where piece `p` is printed: at the bound of all before it, plus a gap of store_slack after
// each piece before it, so that one piece's eight-byte stores never reach the next.
std::size_t piece_start(const Plan& plan, std::size_t p) {
    return (p == 0 ? 0 : plan.splits[p - 1].bound_before) + p * store_slack;
}

std::size_t piece_bound(const Plan& plan, std::size_t p) {
    const std::size_t before = p == 0 ? 0 : plan.splits[p - 1].bound_before;
    return (p < plan.splits.size() ? plan.splits[p].bound_before : plan.print_size_bound) - before;
}

// Prints the pieces between split points on up to `threads` threads, each piece at its
// start in `buffer`, and moves them down in order over the room their numbers left unused;
// returns the size printed. The threads first-touch the pages they write, which on one
// thread alone costs about 100 ms for 80 MB. A piece is moved as soon as all before it are
// in place, by whichever thread finds it so, while the others print: moving them all at the
// end took 17 ms of a 60 MB array of full-precision numbers.
std::size_t print_in_pieces(std::string_view text, const Plan& plan, unsigned threads, char* buffer) {
    const std::size_t count = plan.splits.size() + 1;
    std::vector<std::size_t> ends(count);
    std::unique_ptr<std::atomic<bool>[]> printed(new std::atomic<bool>[count]());
    std::mutex moving;
    std::size_t placed = 0;  // pieces in place
    std::size_t size = 0;    // theirs
    const auto move_ready = [&] {  // with `moving` held
        while (placed < count && printed[placed].load(std::memory_order_acquire)) {
            const std::size_t start = piece_start(plan, placed);
            if (start != size) std::memmove(buffer + size, buffer + start, ends[placed] - start);
            size += ends[placed] - start;
            ++placed;
        }
    };
    for_each_item(count, threads, [&](std::size_t p, unsigned) {
        Printer printer(text, plan);
        char* const out = buffer + piece_start(plan, p);
        const char* const stop = p + 1 < count ? text.data() + plan.splits[p].comma : nullptr;
        char* const end = p == 0 ? printer.from_start(out, stop) : printer.from_split(plan.splits[p - 1], out, stop);
        if (static_cast<std::size_t>(end - out) > piece_bound(plan, p)) std::abort();  // the reader's count was wrong
        ends[p] = static_cast<std::size_t>(end - buffer);
        printed[p].store(true, std::memory_order_release);
        // One thread moves at a time; the others go on printing, and what is left is moved at the end.
        if (moving.try_lock()) {
            move_ready();
            moving.unlock();
        }
    });
    move_ready();
    return size;
}

}  // namespace

std::string print(std::string_view text, const Plan& plan) { return print(text, plan, available_threads()); }

std::string print(std::string_view text, const Plan& plan, unsigned threads) {
    // The pieces' offsets stand for the printer's position only where no member moves.
    if (threads <= 1 || plan.splits.empty() || !plan.later_members.empty()) {
        return written_string(plan.print_size_bound + store_slack,
                              [&](char* buffer) { return print_whole(text, plan, buffer); });
    }
    return written_string(plan.print_size_bound + (plan.splits.size() + 1) * store_slack,
                          [&](char* buffer) { return print_in_pieces(text, plan, threads, buffer); });
}

}  // namespace pelloran::json
