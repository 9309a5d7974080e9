/*
 * Checks that a png::InputFile hands out a file's exact bytes, and that a file shortened after the
 * open ends in a ReadFailed error instead of passing for a normal end. Each test writes a PNG of a
 * little over 12 MiB into its own temporary folder, opens it, changes it on disk through the path,
 * then reads on until an error or the end. The order matters: a change made before the open would
 * just be the file's size, so each cut or append comes after it. Results are held against the same
 * bytes kept in memory, directly or by CRC.
 */
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "png/crc.h"
#include "png/input_file.h"
#include "png/png_reader.h"
#include "support/png_builder.h"

namespace pelloran::testing {
namespace {

constexpr std::size_t mib = std::size_t{1} << 20;

// A PNG of 12 one-MiB IDAT chunks: many reads of the buffer.
std::string big_png() {
    std::string data(mib, '\0');
    // The i / 4096 term shifts the pattern by one on each 4096-byte page: byte 0 is 0, byte 4096
    // is 1 (4096 * 7 is a multiple of 256). A page read from the wrong place within the chunk
    // therefore shows.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 4096);
    std::string out = signature() + ihdr();
    for (int i = 0; i < 12; ++i) out += chunk("IDAT", data);
    return out + iend();
}

// Shortens the file through a second descriptor, so the reader's own stays open and at its
// position. The ASSERT macros return from this function alone; the caller runs on.
void cut_to(const std::string& path, off_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

void expect_became_shorter(const Error& error, const std::string& path) {
    EXPECT_EQ(error.code, ErrorCode::ReadFailed);
    EXPECT_NE(error.detail.find(path), std::string::npos) << error.detail;
    EXPECT_NE(error.detail.find("became shorter"), std::string::npos) << error.detail;
}

TEST(InputFile, FileCutShortWhileReadFailsWithTheReason) {
    TempDir dir;
    const std::string path = dir.file("big.png");
    const std::string bytes = big_png();

    using Step = std::function<Result<std::size_t>(png::InputFile&, std::size_t)>;
    // As large as the biggest request, since read_into writes straight into it.
    std::string out(mib, '\0');
    const struct {
        const char* name;
        Step step;
    } cases[] = {
        {"copying", [&](png::InputFile& in, std::size_t n) { return in.read_into(out.data(), n); }},
        // A MiB at a time is a long run, read through a mapping: the cut shows as SIGBUS.
        {"checking the CRC of long runs", [](png::InputFile& in, std::size_t n) {
             std::uint32_t crc = 0;
             return in.crc_next(n, crc);
         }},
        {"checking the CRC of short runs", [](png::InputFile& in, std::size_t) {
             std::uint32_t crc = 0;
             return in.crc_next(64 * 1024, crc);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case left the file cut, so the full bytes go back before the next open.
        write_file(path, bytes);
        {
            auto in = png::InputFile::open(path);
            ASSERT_TRUE(in.ok());
            auto first = c.step(in.value(), mib);
            ASSERT_TRUE(first.ok());
            EXPECT_GT(first.value(), 0u);
            // The first step asked for at most 1 MiB, so the cut at 2 MiB lies ahead of the
            // reader.
            cut_to(path, 2 * mib);
            Result<std::size_t> got = std::size_t{0};
            // Stops on an error or on 0 bytes, the normal end. The check below accepts just the
            // error.
            while ((got = c.step(in.value(), mib)) && got.value() > 0) {}
            ASSERT_FALSE(got.ok());
            expect_became_shorter(got.error(), path);
        }
    }

    // A save copies the file through the same reader.
    write_file(path, bytes);
    auto in = png::InputFile::open(path);
    ASSERT_TRUE(in.ok());
    std::size_t written = 0;
    const png::PngCopy copy{[&](std::string_view piece) -> Result<void> {
                                // True once, for the piece that carries the count across 1 MiB:
                                // with 1,000,000 written, a piece of 65,536 reaches 1,065,536 and
                                // cuts.
                                if (written < mib && written + piece.size() >= mib) cut_to(path, 2 * mib);
                                written += piece.size();
                                return {};
                            },
                            [] { return Result<void>{}; }};
    auto read = png::copy_png(in.value(), copy);
    ASSERT_FALSE(read.ok());
    expect_became_shorter(read.error(), path);
    // Bytes read before the cut may still be written, hence a bound 1 MiB past it.
    EXPECT_LT(written, 3 * mib);
}

// Files read through mappings on several threads at once, some cut short meanwhile: the
// handler that catches the cut stays while any of them may need it.
TEST(InputFile, FilesCutWhileReadOnSeveralThreadsAtOnce) {
    TempDir dir;
    const std::string bytes = big_png();
    constexpr int threads = 4;
    // One element per thread, sized up front and read after the joins, so no lock is needed.
    std::vector<std::string> outcome(threads);
    std::vector<std::thread> readers;
    for (int t = 0; t < threads; ++t) {
        readers.emplace_back([&, t] {
            const std::string path = dir.file("f" + std::to_string(t) + ".png");
            for (int round = 0; round < 8; ++round) {
                write_file(path, bytes);
                auto in = png::InputFile::open(path);
                if (!in) return;
                const bool cut = (t + round) % 2 == 0;
                // Round 0 cuts exactly at 2 MiB, on a page boundary; round 3 cuts 300 bytes later,
                // inside a page.
                if (cut) cut_to(path, static_cast<off_t>(2 * mib + 100 * round));
                Result<std::size_t> got = std::size_t{0};
                std::uint32_t crc = 0;
                // The same crc goes into each call, so an uncut file ends with the CRC of all its
                // bytes.
                while ((got = in.value().crc_next(SIZE_MAX, crc)) && got.value() > 0) {}
                const bool shorter = !got && got.error().detail.find("became shorter") != std::string::npos;
                if (shorter != cut || (!cut && crc != png::crc32(0, bytes))) outcome[t] += "wrong in round " + std::to_string(round) + "; ";
            }
        });
    }
    for (std::thread& reader : readers) reader.join();
    for (int t = 0; t < threads; ++t) EXPECT_EQ(outcome[t], "") << "thread " << t;
}

// Long runs come from a mapped window, everything else from the buffer: mixed, across the
// windows' boundaries and past the size seen at open, they give the file's own bytes.
TEST(InputFile, MappedAndBufferedReadsAgreeWithAPlainReading) {
    TempDir dir;
    const std::string path = dir.file("big.png");
    const std::string bytes = big_png();
    write_file(path, bytes);
    const std::string grown = bytes + std::string(3 * mib + 5, 'x');
    const struct {
        const char* name;
        std::size_t short_read;
        std::size_t long_run;
    } cases[] = {{"long runs", 13, 3 * mib + 1}, {"short runs", 4, 100'000}, {"one byte, then the rest", 1, SIZE_MAX}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(path, bytes);
        auto in = png::InputFile::open(path);
        ASSERT_TRUE(in.ok());
        // Appended after the open: read on through the buffer.
        write_file(path, grown);
        std::string out(c.short_read, '\0');
        // `at` is the offset the reader should be at. It advances by what each call returned,
        // which may be less than was asked.
        for (std::size_t at = 0; at < grown.size();) {
            auto got = in.value().read_into(out.data(), c.short_read);
            ASSERT_TRUE(got.ok()) << got.error().detail;
            ASSERT_EQ(std::string_view(out).substr(0, got.value()), std::string_view(grown).substr(at, got.value()));
            at += got.value();
            for (std::size_t left = std::min(c.long_run, grown.size() - at); left > 0;) {
                // Starts from 0 for each call, so the value covers just the bytes that call
                // folded.
                std::uint32_t crc = 0;
                auto folded = in.value().crc_next(left, crc);
                ASSERT_TRUE(folded.ok()) << folded.error().detail;
                // Without progress `left` would stay the same and the loop would not end.
                ASSERT_GT(folded.value(), 0u) << "at " << at;
                ASSERT_EQ(crc, png::crc32(0, std::string_view(grown).substr(at, folded.value()))) << "at " << at;
                at += folded.value();
                left -= folded.value();
            }
        }
        auto end = in.value().read_into(out.data(), 1);
        ASSERT_TRUE(end.ok());
        EXPECT_EQ(end.value(), 0u);
    }
}

}  // namespace
}  // namespace pelloran::testing
