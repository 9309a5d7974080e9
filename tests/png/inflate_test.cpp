/*
 * Compresses known texts with zlib and checks that the inflater gives back exactly those bytes,
 * refuses output past a limit and reports a damaged stream. Within a test one inflater takes the
 * streams in turn, so state left over from one, even a refused one, would spoil the next. The
 * inputs come from a fixed seed or a formula and are the same on each run.
 */
#include "png/inflate.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace pelloran::testing {
namespace {

std::string zlib_stream(const std::string& text) {
    // compressBound gives the worst case, so compress2 cannot run out of room; size goes in as the
    // capacity and comes out as the length used.
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::string out(size, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
                        static_cast<uLong>(text.size()), 6),
              Z_OK);
    out.resize(size);
    return out;
}

std::string noise(std::size_t size) {
    std::mt19937 random(5);
    std::string out(size, '\0');
    for (char& c : out) c = static_cast<char>(random());
    return out;
}

std::string records(std::size_t size) {
    std::string out;
    // Records run about 27 bytes, so 3 MiB needs some 117000; i * 7919 fits an int up to i =
    // 271181.
    for (int i = 0; out.size() < size; ++i) out += "{\"n\": " + std::to_string(i * 7919 % 100003) + ", \"t\": \"caf\xc3\xa9\"},";
    return out;
}

// Streams large enough for their output's pages to be faulted in ahead, shrinking less than
// that guess (pages given back), about as much, and far more (several tries).
TEST(Inflater, InflatesEveryShapeOfStreamWhole) {
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"short", "hello"},
        {"noise that does not shrink", noise(300000)},
        {"records that shrink several fold", records(3 << 20)},
        {"one byte repeated", std::string(20 << 20, 'x')},
    };
    png::Inflater inflater;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Old contents must be replaced, not appended to.
        std::string out = "left from before";
        ASSERT_EQ(inflater.inflate(zlib_stream(c.text), std::size_t{64} << 20, out), png::Inflater::Status::ok);
        EXPECT_TRUE(out == c.text);
    }
}

TEST(Inflater, RefusesWhatPassesTheLimitOrIsDamaged) {
    png::Inflater inflater;
    const std::string text = records(1 << 20);
    std::string out;
    // The limit is inclusive: one byte under the text's length is refused, the exact length
    // passes.
    EXPECT_EQ(inflater.inflate(zlib_stream(text), text.size() - 1, out), png::Inflater::Status::too_large);
    EXPECT_EQ(inflater.inflate(zlib_stream(text), text.size(), out), png::Inflater::Status::ok);
    std::string damaged = zlib_stream(text);
    damaged[damaged.size() / 2] ^= 0x55;
    EXPECT_EQ(inflater.inflate(damaged, std::size_t{64} << 20, out), png::Inflater::Status::damaged);
}

}  // namespace
}  // namespace pelloran::testing
