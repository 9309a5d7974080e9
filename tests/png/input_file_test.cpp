#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "png/input_file.h"
#include "png/png_reader.h"
#include "support/png_builder.h"

namespace pelloran::testing {
namespace {

constexpr std::size_t mib = std::size_t{1} << 20;

// A PNG of 12 one-MiB IDAT chunks: many reads of the buffer.
std::string big_png() {
    std::string data(mib, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 4096);
    std::string out = signature() + ihdr();
    for (int i = 0; i < 12; ++i) out += chunk("IDAT", data);
    return out + iend();
}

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
    std::string out(mib, '\0');
    const struct {
        const char* name;
        Step step;
    } cases[] = {
        {"copying", [&](png::InputFile& in, std::size_t n) { return in.read_into(out.data(), n); }},
        {"checking the CRC", [](png::InputFile& in, std::size_t n) {
             std::uint32_t crc = 0;
             return in.crc_next(n, crc);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(path, bytes);
        {
            auto in = png::InputFile::open(path);
            ASSERT_TRUE(in.ok());
            auto first = c.step(in.value(), mib);
            ASSERT_TRUE(first.ok());
            EXPECT_GT(first.value(), 0u);
            cut_to(path, 2 * mib);
            Result<std::size_t> got = std::size_t{0};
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
                                if (written < mib && written + piece.size() >= mib) cut_to(path, 2 * mib);
                                written += piece.size();
                                return {};
                            },
                            [] { return Result<void>{}; }};
    auto read = png::copy_png(in.value(), copy);
    ASSERT_FALSE(read.ok());
    expect_became_shorter(read.error(), path);
    EXPECT_LT(written, 3 * mib);
}

}  // namespace
}  // namespace pelloran::testing
