#include "png/png_reader.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "base/usable_cpus.h"
#include "png/crc.h"
#include "png/format.h"
#include "read_helpers.h"
#include "support/png_builder.h"

namespace pelloran::testing {
namespace {

TEST(Crc, CombinationMatchesZlibAndTheWholeCrc) {
    std::mt19937 random(7);
    std::string bytes(300000, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    for (std::size_t split : {0, 1, 4, 5, 4096, 65537, 299999, 300000}) {
        const std::string_view a = std::string_view(bytes).substr(0, split);
        const std::string_view b = std::string_view(bytes).substr(split);
        const std::uint32_t crc_a = png::crc32(0, a);
        const std::uint32_t crc_b = png::crc32(0, b);
        EXPECT_EQ(png::crc32_combine(crc_a, crc_b, b.size()), png::crc32(0, bytes)) << split;
        EXPECT_EQ(png::crc32_combine(crc_a, crc_b, b.size()), ::crc32_combine(crc_a, crc_b, static_cast<z_off_t>(b.size())));
    }
    // Lengths far past any piece here, against zlib.
    for (std::uint64_t length : {std::uint64_t{1} << 31, std::uint64_t{0x7FFFFFFF} + 12, std::uint64_t{1} << 40}) {
        EXPECT_EQ(png::crc32_combine(0x12345678, 0x9ABCDEF0, length),
                  ::crc32_combine64(0x12345678, 0x9ABCDEF0, static_cast<z_off64_t>(length)));
    }
}

// What the walk makes of a file: reading, each text chunk's key or problem; copying, a
// digest of the bytes written; then the digest or the first failure.
std::string walk_log(const std::string& path, bool copying, const png::WalkThreads& threads, off_t cut_to = -1) {
    auto file = png::InputFile::open(path);
    if (!file) return describe(file.error());
    // Cut after the open: the walk expects the size seen then.
    if (cut_to >= 0 && ::truncate(path.c_str(), cut_to) != 0) return "cannot cut";
    std::string log;
    Result<png::TextDigest> walked = png::TextDigest{0};
    if (copying) {
        std::uint32_t written = 0;
        std::size_t size = 0;
        const png::PngCopy copy{[&](std::string_view bytes) {
                                    written = png::crc32(written, bytes);
                                    size += bytes.size();
                                    return Result<void>{};
                                },
                                [&] {
                                    log += "after IHDR at " + std::to_string(size) + "; ";
                                    return Result<void>{};
                                }};
        walked = png::copy_png(file.value(), copy, threads);
        log += "wrote " + std::to_string(size) + " bytes, CRC " + std::to_string(written) + "; ";
    } else {
        walked = png::read_text_chunks(
            file.value(),
            [&](png::TextChunk&& chunk) {
                log += chunk.decoded ? chunk.decoded.value().key : describe(chunk.decoded.error());
                log += "; ";
                return Result<void>{};
            },
            {}, threads);
    }
    return log + (walked ? "digest " + std::to_string(walked.value()) : "failed: " + describe(walked.error()));
}

// The first chunk whose CRC does not match, read plainly from the bytes in memory: "chunk
// TYPE at byte N", or nothing.
std::string first_bad_crc(const std::string& bytes) {
    for (std::size_t at = 8; at + 8 <= bytes.size();) {
        const std::uint32_t length = png::read_u32(bytes.data() + at);
        if (std::uint64_t{length} + 4 > bytes.size() - at - 8) return "";
        const std::uint32_t crc = png::crc32(0, std::string_view(bytes).substr(at + 4, 4 + length));
        if (crc != png::read_u32(bytes.data() + at + 8 + length))
            return "chunk " + bytes.substr(at + 4, 4) + " at byte " + std::to_string(at);
        at += 12 + length;
    }
    return "";
}

std::string noise(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string out(size, '\0');
    for (char& c : out) c = static_cast<char>(random());
    return out;
}

// An image past the size from which the reader uses its threads: 8 KiB IDAT chunks of zeros.
std::string large_png() {
    static const std::string bytes = [] {
        std::string out = signature() + ihdr();
        const std::string idat_8k = chunk("IDAT", std::string(8192, '\0'));
        while (out.size() < (std::size_t{33} << 20)) out += idat_8k;
        return out + iend();
    }();
    return bytes;
}

std::string broken(std::string chunk_bytes) {
    chunk_bytes[chunk_bytes.size() / 2] ^= 0x10;
    return chunk_bytes;
}

// Chunks whose first one's data has a byte changed.
std::string with_bad_data(std::string chunks) {
    chunks[8 + 50] ^= 0x10;
    return chunks;
}

TEST(ParallelChunkReader, EveryLayoutChecksAsAWholeReadDoes) {
    constexpr std::size_t block = 4096;
    std::string idat_8k;
    for (int i = 0; i < 40; ++i) idat_8k += chunk("IDAT", noise(8192, i));
    // Lengths that put headers and CRCs across every kind of block boundary.
    std::string straddling;
    for (std::size_t i = 0; i < 60; ++i) straddling += chunk("IDAT", noise(block - 12 + (i % 13) - 6, 100 + i));
    std::vector<std::string> middle_broken;
    for (int i = 0; i < 40; ++i) middle_broken.push_back(chunk("IDAT", noise(3000, 200 + i)));
    middle_broken[20] = broken(middle_broken[20]);
    std::string middle;
    for (const auto& c : middle_broken) middle += c;

    const std::string head = signature() + ihdr();
    const std::string huge = chunk("IDAT", noise(300000, 1));
    const struct {
        const char* name;
        std::string file;
    } layouts[] = {
        {"8 KiB IDAT chunks with text", head + text("A", "1") + idat_8k + text("B", "2") + iend()},
        {"chunks straddling blocks", head + straddling + iend()},
        {"one huge IDAT", head + huge + iend()},
        {"one huge IDAT, then text", head + huge + text("After", "x") + iend()},
        {"bad CRC in the first block", signature() + broken(ihdr()) + idat_8k + iend()},
        {"bad CRC in a middle block", head + middle + iend()},
        {"bad CRC in the last block", head + idat_8k + broken(text("Last", "x")) + iend()},
        {"bad CRC inside a huge chunk", head + broken(huge) + iend()},
        {"bad image CRC, then bad text CRC", head + with_bad_data(idat_8k) + broken(text("Later", "x")) + iend()},
        {"cut inside a chunk", (head + idat_8k).substr(0, 50000)},
        {"cut inside a header", (head + idat_8k).substr(0, head.size() + 8204 + 5)},
        {"only the signature", signature()},
        {"bytes after IEND", head + idat_8k + iend() + std::string(5000, 'z')},
    };
    // Where the walk reads in turn, against the threads at a few counts (kept blocks for
    // copying, let go of for reading) and block sizes that put every boundary somewhere.
    const unsigned counts[] = {2, 3, std::max(usable_cpus(), 5u)};
    const std::size_t block_sizes[] = {block, 6000, 1 << 20};
    TempDir dir;
    const std::string path = dir.file("f.png");
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        write_file(path, layout.file);
        for (const bool copying : {false, true}) {
            const std::string in_turn = walk_log(path, copying, {.cpus = 1});
            // The walk stops at the first bad CRC a plain reading finds.
            if (const std::string bad = first_bad_crc(layout.file); !bad.empty()) {
                EXPECT_NE(in_turn.find("failed: " + describe(Error{ErrorCode::BadCrc, bad + " of " + path})),
                          std::string::npos)
                    << in_turn;
            }
            for (const unsigned cpus : counts) {
                for (const std::size_t block_size : block_sizes) {
                    // The threads' own reach ahead, and the least: a few blocks, which they
                    // fill and then wait on the reading thread for.
                    for (const std::size_t read_ahead : {std::size_t{0}, std::size_t{1}}) {
                        SCOPED_TRACE(std::to_string(cpus) + " CPUs, blocks of " + std::to_string(block_size) +
                                     (copying ? ", copying" : ", reading") + (read_ahead ? ", least reach" : ""));
                        EXPECT_EQ(walk_log(path, copying,
                                           {.cpus = cpus, .from_size = 0, .block_size = block_size, .read_ahead = read_ahead}),
                                  in_turn);
                    }
                }
                // A long chunk (here of 100,000 bytes or more) checked ahead on a side thread,
                // where the walk would otherwise read in turn.
                if (cpus < 4) {
                    SCOPED_TRACE(std::to_string(cpus) + " CPUs, long chunks checked ahead" +
                                 (copying ? ", copying" : ", reading"));
                    EXPECT_EQ(walk_log(path, copying, {.cpus = cpus, .from_size = 0, .check_ahead_from = 100000}), in_turn);
                }
            }
        }
    }
}

// A file cut short after it was opened fails with the reason, wherever the cut falls, read
// in turn or by the threads. Read in turn, a long chunk's data goes through a mapping: a cut
// on a page boundary raises SIGBUS there, one within a page leaves zeros up to its end.
TEST(ParallelChunkReader, FileCutWhileReadBecameShorter) {
    std::string small_chunks = signature() + ihdr();
    for (int i = 0; i < 200; ++i) small_chunks += chunk("IDAT", noise(8192, i));
    small_chunks += iend();
    const std::string long_chunk = signature() + ihdr() + chunk("IDAT", noise(3 << 20, 1)) + text("After", "x") + iend();
    const struct {
        const char* name;
        const std::string& file;
        std::vector<off_t> cuts;
    } cases[] = {
        {"8 KiB chunks", small_chunks, {100, 4096 * 10 + 3, static_cast<off_t>(small_chunks.size() - 5)}},
        // The last cut leaves the chunk's last bytes, its CRC and nothing after them zeros in
        // the file's last page: no SIGBUS, the CRC does not match.
        {"one long chunk", long_chunk,
         {1 << 20, (2 << 20) + 1000, static_cast<off_t>(long_chunk.size() - 30), (3 << 20) + 20}},
    };
    TempDir dir;
    const std::string path = dir.file("f.png");
    for (const auto& c : cases) {
        for (const off_t cut : c.cuts) {
            for (const unsigned cpus : {1u, 2u, 4u}) {
                for (const bool copying : {false, true}) {
                    SCOPED_TRACE(std::string(c.name) + ", cut at " + std::to_string(cut) + ", " + std::to_string(cpus) +
                                 " CPUs" + (copying ? ", copying" : ", reading"));
                    for (const std::uint32_t ahead_from : {0u, 100000u}) {
                        write_file(path, c.file);
                        const std::string walk = walk_log(
                            path, copying, {.cpus = cpus, .from_size = 0, .block_size = 4096, .check_ahead_from = ahead_from},
                            cut);
                        EXPECT_NE(walk.find("became shorter while being read"), std::string::npos)
                            << (ahead_from ? "checked ahead: " : "") << walk.substr(walk.size() > 200 ? walk.size() - 200 : 0);
                    }
                }
            }
        }
    }

    // Through the whole reader and the copy, on a file large enough for the threads, the
    // reason reads the same.
    const std::string large = large_png();
    ASSERT_GE(large.size(), png::WalkThreads{}.from_size);
    write_file(path, large);
    {
        auto in = png::InputFile::open(path);
        ASSERT_TRUE(in.ok());
        ASSERT_EQ(::truncate(path.c_str(), 30000), 0);
        auto read = png::read_text_chunks(in.value(), [](png::TextChunk&&) { return Result<void>{}; });
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error().code, ErrorCode::ReadFailed);
        EXPECT_NE(read.error().detail.find(path + ": it became shorter while being read"), std::string::npos)
            << read.error().detail;
    }
    write_file(path, large);
    auto in = png::InputFile::open(path);
    ASSERT_TRUE(in.ok());
    std::size_t written = 0;
    const png::PngCopy copy{[&](std::string_view piece) -> Result<void> {
                                if (written < (1 << 20) && written + piece.size() >= (1 << 20)) {
                                    EXPECT_EQ(::truncate(path.c_str(), 2 << 20), 0);
                                }
                                written += piece.size();
                                return {};
                            },
                            [] { return Result<void>{}; }};
    auto copied = png::copy_png(in.value(), copy);
    ASSERT_FALSE(copied.ok());
    EXPECT_NE(copied.error().detail.find("became shorter while being read"), std::string::npos)
        << copied.error().detail;
    // What the threads had read ahead before the cut may still be copied, no more.
    EXPECT_LT(written, std::size_t{8} << 20);
}

// What a read reports: each text chunk's place among them, its key or problem, then the
// digest or the failure.
std::string read_log(const std::string& path, const png::ReadLimits& limits, unsigned cpus) {
    auto file = png::InputFile::open(path);
    if (!file) return describe(file.error());
    std::string log;
    int index = 0;
    auto read = png::read_text_chunks(
        file.value(),
        [&](png::TextChunk&& chunk) -> Result<void> {
            log += std::to_string(index++) + " " +
                   (chunk.decoded ? chunk.decoded.value().key + "=" + std::to_string(chunk.decoded.value().value.size())
                                  : describe(chunk.decoded.error())) +
                   "; ";
            return {};
        },
        limits, {.cpus = cpus});
    return log + (read ? "digest " + std::to_string(read.value()) : "failed: " + describe(read.error()));
}

// Large text chunks read while the threads check ahead: what is reported, the limits and
// which failure comes first stay those of the same text around a small image, which the
// walk reads in turn.
TEST(ParallelChunkReader, TextReadBesideTheThreadsReadsAsInTurn) {
    std::string big_json = "[";
    for (int i = 0; i < 40000; ++i) big_json += "{\"n\": " + std::to_string(i) + ", \"t\": \"caf\xc3\xa9\"},";
    big_json.back() = ']';
    const std::string big = itxt("workflow", big_json, true);
    ASSERT_GE(big.size(), 64u * 1024);
    std::string damaged = ztxt("broken", noise(200000, 3));
    damaged[20] = 'x';  // no longer a zlib stream, CRC made right below
    damaged = chunk("zTXt", damaged.substr(8, damaged.size() - 12));
    const std::string head = signature() + ihdr();
    // Large enough to be read by the threads.
    const std::string large = large_png();
    const std::string large_image = large.substr(head.size(), large.size() - head.size() - iend().size());
    const std::string small_image = chunk("IDAT", std::string(100, '\0'));
    const png::ReadLimits roomy;
    const png::ReadLimits tight{std::size_t{8} << 20, big_json.size() + 10000};
    // Each layout around the image, which the threads read when it is large.
    using Layout = std::string (*)(const std::string& head, const std::string& big, const std::string& damaged,
                                   const std::string& image);
    const struct {
        const char* name;
        Layout layout;
        png::ReadLimits limits;
    } cases[] = {
        {"big text, then more",
         [](const auto& h, const auto& b, const auto&, const auto& i) {
             return h + b + text("after", "1") + i + text("end", "2") + iend();
         },
         roomy},
        {"big text that cannot be decoded",
         [](const auto& h, const auto& b, const auto& d, const auto& i) { return h + d + b + i + iend(); }, roomy},
        {"file limit passed by the decoded text, then a bad chunk",
         [](const auto& h, const auto& b, const auto&, const auto& i) {
             return h + b + text("next", std::string(20000, 'x')) + i + chunk("ID4T", "x") + iend();
         },
         tight},
        {"file limit passed by the next chunk's length",
         [](const auto& h, const auto& b, const auto&, const auto& i) { return h + b + b + i + iend(); }, tight},
        {"big text, then a bad text CRC",
         [](const auto& h, const auto& b, const auto&, const auto& i) {
             return h + b + broken(text("after", "1")) + i + iend();
         },
         roomy},
        {"big text, then no IEND", [](const auto& h, const auto& b, const auto&, const auto& i) { return h + b + i; },
         roomy},
        // The text after the image is read before the threads have checked it.
        {"big text after the image",
         [](const auto& h, const auto& b, const auto&, const auto& i) { return h + i + b + text("end", "2") + iend(); },
         roomy},
        {"a bad image CRC, then big text and a bad text CRC",
         [](const auto& h, const auto& b, const auto&, const auto& i) {
             return h + with_bad_data(i) + b + broken(text("after", "1")) + iend();
         },
         roomy},
        {"a bad image CRC, then big text and no IEND",
         [](const auto& h, const auto& b, const auto&, const auto& i) { return h + with_bad_data(i) + b; }, roomy},
        {"a bad image CRC, then the file limit passed",
         [](const auto& h, const auto& b, const auto&, const auto& i) { return h + with_bad_data(i) + b + b + iend(); },
         tight},
    };
    // The threads also on one busy CPU, where they fall far behind the walk: the text after
    // a bad chunk must still never reach the sink.
    cpu_set_t all_cpus;
    ASSERT_EQ(sched_getaffinity(0, sizeof all_cpus, &all_cpus), 0);
    cpu_set_t one_cpu;
    CPU_ZERO(&one_cpu);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all_cpus)) {
            CPU_SET(cpu, &one_cpu);
            break;
        }
    TempDir dir;
    const std::string path = dir.file("f.png");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(path, c.layout(head, big, damaged, small_image));
        const std::string in_turn = read_log(path, c.limits, 1);
        write_file(path, c.layout(head, big, damaged, large_image));
        for (const unsigned cpus : {1u, 2u, std::max(usable_cpus(), 4u)}) {
            SCOPED_TRACE(std::to_string(cpus) + " CPUs");
            EXPECT_EQ(read_log(path, c.limits, cpus), in_turn);
            ASSERT_EQ(sched_setaffinity(0, sizeof one_cpu, &one_cpu), 0);
            const std::string on_one = read_log(path, c.limits, cpus);
            ASSERT_EQ(sched_setaffinity(0, sizeof all_cpus, &all_cpus), 0);
            EXPECT_EQ(on_one, in_turn) << "all threads on one CPU";
        }
    }
}

}  // namespace
}  // namespace pelloran::testing
