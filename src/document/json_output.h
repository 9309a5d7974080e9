// The printer's output: a string written through a raw cursor, so appending a byte is a
// store rather than a call, grown in steps and cut to length at the end.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

namespace pelloran::json {

class Output {
public:
    explicit Output(std::size_t expected_size) { text_.reserve(expected_size); }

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
    void fill(char c, std::size_t count) {
        std::memset(room(count), c, count);
        cursor_ += count;
    }

    std::size_t size() const { return text_.empty() ? 0 : static_cast<std::size_t>(cursor_ - text_.data()); }

    std::string finish() && {
        text_.resize(size());
        return std::move(text_);
    }

private:
    void grow(std::size_t count) {
        // Writable bytes are real string content, so resizing zero-fills them; a modest
        // step keeps that fill close to what is written next.
        constexpr std::size_t step = 256 * 1024;
        const std::size_t used = size();
        text_.resize(used + count + step);
        cursor_ = text_.data() + used;
        end_ = text_.data() + text_.size();
    }

    std::string text_;
    char* cursor_ = nullptr;
    char* end_ = nullptr;
};

}  // namespace pelloran::json
