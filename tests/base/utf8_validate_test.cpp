#include "base/utf8_validate.h"

#include "base/cpu_features.h"
#include "base/utf8.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>

namespace pelloran::utf8 {
namespace {

// Every way of checking but the reference, each held against is_valid_scalar.
struct Way {
    const char* name;
    bool (*check)(std::string_view);
    bool (*available)();
};

bool always() { return true; }

constexpr Way ways[] = {
    {"stepwise", is_valid_stepwise, always},
    {"avx2", is_valid_avx2, cpu_has_avx2},
    {"is_valid", is_valid, always},
};

// Counts the ways that disagree with the reference on `text`, reporting the first few with
// where() telling which case it was.
class Agreement {
public:
    template <typename Where>
    void check(std::string_view text, const Where& where) {
        const bool expected = is_valid_scalar(text);
        for (const Way& way : ways) {
            if (!way.available() || way.check(text) == expected) continue;
            if (++disagreements_ <= 10)
                ADD_FAILURE() << way.name << " says " << !expected << " " << where() << ": "
                              << testing::PrintToString(std::string(text));
        }
    }
    ~Agreement() { EXPECT_EQ(disagreements_, 0u); }

private:
    std::size_t disagreements_ = 0;
};

TEST(Utf8Validate, TheVectorWayRunsHere) {
    // Where the processor lacks AVX2, the tests below check only the state machine: say so.
    if (!cpu_has_avx2()) GTEST_SKIP() << "no AVX2";
    EXPECT_TRUE(is_valid_avx2("caf\xc3\xa9"));
}

// The bytes where the rules of UTF-8 change: ASCII, continuation ranges, every lead class and
// the leads that are never allowed.
constexpr unsigned char edges[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2,
                                   0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};

// Every sequence of one to four edge bytes (overlongs, surrogates, code points past U+10FFFF,
// sequences cut short), each placed so that it straddles a 32- or 64-byte block and
// ends the text or not.
TEST(Utf8Validate, EveryWayAgreesWithTheScalarOneOnEveryEdgeSequence) {
    constexpr std::size_t n = sizeof edges;
    Agreement agreement;
    std::string text;
    for (std::size_t length = 1; length <= 4; ++length) {
        std::size_t count = 1;
        for (std::size_t i = 0; i < length; ++i) count *= n;
        for (std::size_t code = 0; code < count; ++code) {
            std::string sequence;
            for (std::size_t c = code, i = 0; i < length; ++i, c /= n) sequence += static_cast<char>(edges[c % n]);
            for (std::size_t at : {0, 13, 15, 30, 62}) {
                for (std::size_t after : {0, 20}) {
                    text.assign(at, 'a').append(sequence).append(after, 'b');
                    agreement.check(text, [&] { return "at " + std::to_string(at) + ", then " + std::to_string(after); });
                }
            }
        }
    }
}

// Each kind of error, and well-formed sequences of each length for contrast, at every offset
// over five 32-byte blocks: among ASCII (whose 64-byte steps the AVX2 way skips) or among
// two-byte characters, followed by nothing, by a few bytes, or by whole blocks of either.
TEST(Utf8Validate, EveryWayAgreesOnEachErrorAtEveryOffset) {
    const std::string pieces[] = {
        "\xc3\xa9", "\xe6\x97\xa5", "\xf0\x9f\x98\x80",  // well-formed
        "\xc1\xbf", "\xe0\x9f\xbf", "\xf0\x8f\xbf\xbf",  // overlong
        "\xed\xa0\x80", "\xed\xbf\xbf",                  // surrogate
        "\xf4\x90\x80\x80", "\xf5\x80\x80\x80",          // past U+10FFFF
        "\xc0", "\xff",                                  // never a lead
        "\xc2", "\xdf", "\xe0\xa0", "\xef\xbf",            // cut short, leads of each
        "\xf0\x90\x80", "\xf4\x8f\xbf", "\xe6\x41",       // class at both ends
        "\x80", "\xc3\xa9\xbf", "\xf0\x9f\x98\x80\x80",  // stray continuation
    };
    const std::string two_byte = "\xc3\xa9";
    const std::string afters[] = {"", "z", "xyz", std::string(130, 'b'), two_byte + "b" + std::string(70, 'c')};
    Agreement agreement;
    for (const std::string& piece : pieces)
        for (std::size_t at = 0; at <= 160; ++at)
            for (const bool ascii_before : {true, false}) {
                std::string before;
                if (ascii_before) {
                    before.assign(at, 'a');
                } else {
                    while (before.size() + 2 <= at) before += two_byte;
                    if (before.size() < at) before += 'a';
                }
                for (const std::string& after : afters)
                    agreement.check(before + piece + after, [&] { return "at " + std::to_string(at); });
            }
}

// Random texts of runs of ASCII and characters of every length, most well-formed and the rest
// with a few bytes overwritten, cut or doubled.
TEST(Utf8Validate, EveryWayAgreesOnRandomMixes) {
    const std::string characters[] = {"a", "{\"key\": ", "\xc3\xa9", "\xce\xb7", "\xe7\x81\xaf",
                                      "\xef\xbf\xbd", "\xf0\x9f\x8c\x85", "\xf4\x8f\xbf\xbf"};
    std::mt19937_64 random(20240611);
    Agreement agreement;
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        const std::size_t length = random() % 400;
        while (text.size() < length) {
            if (random() % 3 == 0) text.append(random() % 80, 'x');
            text += characters[random() % std::size(characters)];
        }
        switch (random() % 4) {
        case 0: break;
        case 1:
            for (int k = 1 + random() % 3; k > 0 && !text.empty(); --k)
                text[random() % text.size()] = static_cast<char>(random());
            break;
        case 2: text.resize(random() % (text.size() + 1)); break;
        case 3:
            if (!text.empty()) text.insert(random() % text.size(), 1, text[random() % text.size()]);
            break;
        }
        agreement.check(text, [&] { return "round " + std::to_string(round); });
    }
}

// Long mixed texts, valid and with one byte changed at every position.
TEST(Utf8Validate, EveryWayAgreesOnLongTextsDamagedAnywhere) {
    const std::string valid = "{\"prompt\": \"phare au cr\xc3\xa9puscule, \xe7\x81\xaf\xe5\x8f\xb0 \xf0\x9f\x8c\x85 "
                              "\xd0\xbc\xd0\xb0\xd1\x8f\xd0\xba\", \"seed\": 42}";
    const std::string text = valid + valid + valid;
    ASSERT_TRUE(is_valid_scalar(text));
    Agreement agreement;
    agreement.check(text, [] { return "undamaged"; });
    for (std::size_t at = 0; at < text.size(); ++at) {
        for (unsigned char byte : {0x80, 0xC0, 0xE0, 0xF0, 0xFF, 0x20}) {
            std::string damaged = text;
            damaged[at] = static_cast<char>(byte);
            agreement.check(damaged, [&] { return "byte " + std::to_string(byte) + " at " + std::to_string(at); });
        }
        agreement.check(std::string_view(text).substr(0, at), [&] { return "cut at " + std::to_string(at); });
    }
}

// Texts that end where readable memory does: a way that loads a byte past the end faults.
TEST(Utf8Validate, NoWayReadsPastTheEnd) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* const mapping = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapping, MAP_FAILED);
    char* const end = static_cast<char*>(mapping) + page;
    ASSERT_EQ(mprotect(end, page, PROT_NONE), 0);
    std::string source;
    while (source.size() < 300) source += "caf\xc3\xa9 \xe7\x81\xaf ";
    Agreement agreement;
    for (std::size_t size = 0; size <= 300; ++size) {
        std::memcpy(end - size, source.data(), size);
        agreement.check(std::string_view(end - size, size), [&] { return std::to_string(size) + " bytes at the end"; });
    }
    munmap(mapping, 2 * page);
}

}  // namespace
}  // namespace pelloran::utf8
