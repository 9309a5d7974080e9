// The printer's output: a string sized once from the reader's bound and written through a raw
// cursor, so appending a byte is a store rather than a call; cut to length at the end.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

namespace pelloran::json {

class Output {
public:
    // Writers ask for up to this much room past what they keep (eight-byte stores).
    static constexpr std::size_t slack = 16;

    explicit Output(std::size_t expected_size) { text_.reserve(expected_size + slack); }

    // At least `count` writable bytes at the cursor; commit what was written with advance().
    char* room(std::size_t count) {
        if (static_cast<std::size_t>(end_ - cursor_) < count) grow(count);
        return cursor_;
    }
    void advance(std::size_t count) { cursor_ += count; }

    void put(char c) { *room(1) = c, ++cursor_; }
    void append(const char* data, std::size_t count) {
        std::memcpy(room(count), data, count);
        cursor_ += count;
    }
    void append(std::string_view text) { append(text.data(), text.size()); }

    std::size_t size() const { return text_.empty() ? 0 : static_cast<std::size_t>(cursor_ - text_.data()); }

    std::string finish() && {
        text_.resize(size());
        return std::move(text_);
    }

private:
    void grow(std::size_t count) {
        // Writable bytes are real string content, so resizing zero-fills them; a modest step
        // keeps that fill close to what is written next, and the reserved size caps it, so
        // the string is never moved while the bound holds.
        constexpr std::size_t step = 256 * 1024;
        const std::size_t used = size();
        std::size_t target = used + count + step;
        if (target > text_.capacity() && used + count <= text_.capacity()) target = text_.capacity();
        text_.resize(target);
        cursor_ = text_.data() + used;
        end_ = text_.data() + text_.size();
    }

    std::string text_;
    char* cursor_ = nullptr;
    char* end_ = nullptr;
};

}  // namespace pelloran::json
