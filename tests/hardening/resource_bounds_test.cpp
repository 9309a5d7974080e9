// Hostile and huge inputs each end with an answer (entries or a reason) in bounded memory.
// Every case runs in a forked child whose peak memory is measured and printed.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "document/json_display.h"
#include "files/document_files.h"
#include "hardening/child_process.h"
#include "hardening/hostile_files.h"
#include "support/png_builder.h"

namespace pelloran {
namespace {

using namespace pelloran::testing;

constexpr long mib = 1024;  // ru_maxrss counts KiB

// What the child saw: "entries N" (and " kept K" for chunks it could not read) or "error CODE".
std::string answer_of(const Result<MetadataStore>& opened) {
    if (opened) {
        const std::size_t kept = opened.value().origin().unreadable_chunks.size();
        return "entries " + std::to_string(opened.value().size()) + (kept ? " kept " + std::to_string(kept) : "");
    }
    if (describe(opened.error()).empty()) return "error without a reason";
    return "error " + std::to_string(static_cast<int>(opened.error().code));
}

std::string error_answer(ErrorCode code) { return "error " + std::to_string(static_cast<int>(code)); }

// Runs `work` in a child, checks it ended normally within `bound_mib` above an idle child,
// prints the figure and returns the child's answer.
std::string measured(const std::string& label, long bound_mib, const std::function<std::string()>& work) {
    const long idle = idle_child_rss_kib();
    const ChildOutcome outcome = run_in_child(work);
    const long used = outcome.peak_rss_kib - idle;
    std::printf("[ memory   ] %-44s %6ld MiB peak (%ld KiB above an idle child)\n", label.c_str(),
                outcome.peak_rss_kib / mib, used);
    EXPECT_TRUE(outcome.exited) << label << ": killed by signal " << outcome.signal;
    EXPECT_EQ(outcome.exit_code, 0) << label;
    EXPECT_LT(used, bound_mib * mib) << label;
    return outcome.report;
}

std::string open_measured(const std::string& label, long bound_mib, const std::string& path) {
    return measured(label, bound_mib, [&] { return answer_of(open_document(path)); });
}

std::string raw_chunk_header(std::uint32_t length, const char* type) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(length >> shift);
    return out + type;
}

TEST(ResourceBounds, ChunksClaimingHugeSizesAllocateNothing) {
    struct Case {
        const char* label;
        std::string file;
        std::string expected;
    };
    const std::string head = signature() + ihdr();
    const std::vector<Case> cases = {
        {"tEXt claims 2 GiB", head + raw_chunk_header(0x7FFFFFFF, "tEXt") + "k\0v", error_answer(ErrorCode::TruncatedChunk)},
        {"zTXt claims 2 GiB", head + raw_chunk_header(0x7FFFFFFF, "zTXt") + "k\0\0x", error_answer(ErrorCode::TruncatedChunk)},
        {"IDAT claims 2 GiB", head + raw_chunk_header(0x7FFFFFFF, "IDAT") + "xx", error_answer(ErrorCode::TruncatedChunk)},
        {"length 0xFFFFFFFF", head + raw_chunk_header(0xFFFFFFFF, "iTXt") + "xx", error_answer(ErrorCode::ChunkTooLong)},
        {"image of 2^31-1 by 2^31-1 pixels",
         signature() + ihdr(0x7FFFFFFF, 0x7FFFFFFF) + text("k", "v") + idat() + iend(), "entries 1"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir.file("claims.png");
        write_file(path, c.file);
        EXPECT_EQ(open_measured(c.label, 16, path), c.expected) << c.label;
    }
}

TEST(ResourceBounds, CompressedTextBombsStopAtTheTextLimit) {
    TempDir dir;
    struct Case {
        const char* label;
        std::vector<std::string> chunks;
        std::string expected;
    };
    const std::string too_large = error_answer(ErrorCode::TextTooLarge);
    std::vector<Case> cases;
    {
        // The same kind of stream under the limit reads in full: the fixture is sound.
        cases.push_back({"zTXt inflating to 16 MiB", {ztxt_raw("big", zlib_bomb(16))}, "entries 1"});
        // 4 GiB of text from about 4 MiB: past the one-entry limit, so kept unread, as any
        // chunk that cannot be decoded.
        const std::string bomb = zlib_bomb(4096);
        cases.push_back({"zTXt inflating to 4 GiB", {ztxt_raw("bomb", bomb)}, "entries 0 kept 1"});
        cases.push_back({"iTXt inflating to 4 GiB", {itxt_raw("bomb", bomb)}, "entries 0 kept 1"});
        // Each under the one-entry limit, together far over what one file may hold.
        const std::string sixty = zlib_bomb(60);
        cases.push_back({"16 zTXt inflating to 60 MiB each", std::vector<std::string>(16), too_large});
        for (int i = 0; i < 16; ++i) cases.back().chunks[i] = ztxt_raw("bomb" + std::to_string(i), sixty);
    }
    for (Case& c : cases) {
        const std::string path = dir.file("bomb.png");
        write_file(path, png_with(c.chunks));
        c.chunks = {};
        // At most the file's 256 MiB of text held as values, plus one inflate buffer and the
        // allocator's (or AddressSanitizer's quarantine's) slack.
        EXPECT_EQ(open_measured(c.label, 768, path), c.expected) << c.label;
    }
}

TEST(ResourceBounds, HundredThousandTinyTextChunks) {
    TempDir dir;
    for (const bool same_key : {false, true}) {
        std::vector<std::string> chunks;
        chunks.reserve(100000);
        for (int i = 0; i < 100000; ++i)
            chunks.push_back(text(same_key ? "k" : "k" + std::to_string(i), std::to_string(i)));
        const std::string path = dir.file("many.png");
        write_file(path, png_with(chunks));
        chunks = {};
        const std::string label = same_key ? "100,000 tEXt chunks, one key" : "100,000 tEXt chunks, distinct keys";
        EXPECT_EQ(open_measured(label, 256, path), same_key ? "entries 1" : "entries 100000");
    }
}

TEST(ResourceBounds, GigabyteFileStreamsThroughOpenAndSave) {
    TempDir dir;
    const std::string path = dir.file("huge.png");
    write_sparse_png(path, std::uint64_t{1} << 30, text("after", "the image data"));
    EXPECT_EQ(open_measured("1 GiB file: open", 64, path), "entries 1");

    const std::string saved = measured("1 GiB file: set one entry and save", 64, [&]() -> std::string {
        auto opened = open_document(path);
        if (!opened) return answer_of(opened);
        opened.value().assign("added", "value");
        auto result = save_document(path, opened.value());
        return result ? "saved" : "save failed: " + describe(result.error());
    });
    EXPECT_EQ(saved, "saved");
    EXPECT_EQ(open_measured("1 GiB file: open after saving", 64, path), "entries 2");
}

TEST(ResourceBounds, JsonNestedAMillionDeep) {
    constexpr std::size_t depth = 1000000;
    struct Case {
        const char* label;
        std::string open;
        std::string close;
    };
    const std::vector<Case> cases = {
        {"JSON: a million nested arrays", "[", "]"},
        {"JSON: a million nested objects", "{\"a\":", "}"},
        {"JSON: a million unclosed arrays", "[", ""},
    };
    for (const Case& c : cases) {
        const std::string answer = measured(c.label, 512, [&] {
            std::string value;
            value.reserve(depth * (c.open.size() + c.close.size()) + 1);
            for (std::size_t i = 0; i < depth; ++i) value += c.open;
            value += c.close.empty() ? "" : "0";
            for (std::size_t i = 0; i < depth && !c.close.empty(); ++i) value += c.close;
            const std::string shown = format_value_for_display(value);
            return std::string(shown == value ? "unchanged" : "re-printed");
        });
        // Indentation a million levels deep would print terabytes; such a value is shown as
        // it is, like text that is not JSON.
        EXPECT_EQ(answer, "unchanged") << c.label;
    }
}

}  // namespace
}  // namespace pelloran
