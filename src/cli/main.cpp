// pelloran-cli: the editor's core from the shell, for scripting and for checking the core
// from outside. Every command goes through the same functions as the window.
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "document/json_display.h"
#include "document/json_swar.h"
#include "base/utf8.h"
#include "files/document_files.h"

namespace {

using namespace pelloran;

constexpr int exit_failure = 1;
constexpr int exit_usage = 2;

const char usage_text[] =
    "Usage: pelloran-cli COMMAND [ARGS]\n"
    "Read and edit the text entries (tEXt, zTXt, iTXt) of a PNG file.\n"
    "\n"
    "Commands:\n"
    "  list FILE              print every entry, one JSON object a line: {\"key\": K, \"value\": V}\n"
    "  get FILE KEY           print the value of KEY exactly as stored (exit 1 if absent)\n"
    "  set FILE KEY VALUE     replace KEY's value in place, or append it, and save the file\n"
    "  delete FILE KEY        remove KEY and save the file (exit 1 if absent)\n"
    "  display                read a value on standard input, print its display form\n"
    "                         (JSON re-printed with indentation, anything else unchanged)\n"
    "\n"
    "Exit status: 0 on success, 1 on failure (the reason is printed on standard error),\n"
    "2 on a usage error.\n";

int usage_error(const char* message) {
    std::fprintf(stderr, "pelloran-cli: %s\n\n%s", message, usage_text);
    return exit_usage;
}

int fail(const Error& error) {
    const std::string reason = describe(error);
    std::fprintf(stderr, "%s\n", reason.c_str());
    return exit_failure;
}

bool write_all(std::string_view bytes) {
    return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
}

// Output for list: JSON text written through a fixed buffer, so a megabyte value is
// escaped piece by piece instead of into a copy of the whole line. Escapes are those RFC
// 8259 requires; store text is always valid UTF-8.
class JsonLines {
public:
    JsonLines() : buffer_(new char[capacity]) {}

    bool put(std::string_view raw) {
        if (used_ + raw.size() > capacity && !flush()) return false;
        if (raw.size() > capacity) return write_all(raw);
        std::memcpy(buffer_.get() + used_, raw.data(), raw.size());
        used_ += raw.size();
        return true;
    }

    bool put_string(std::string_view text) {
        if (!put("\"")) return false;
        for (std::size_t at = 0; at < text.size(); at += slice) {
            // Room for the slice with every byte escaped as \u00XX.
            if (used_ + 6 * slice > capacity && !flush()) return false;
            escape(text.substr(at, slice));
        }
        return put("\"");
    }

    bool flush() {
        const bool written = write_all({buffer_.get(), used_});
        used_ = 0;
        return written;
    }

private:
    static constexpr std::size_t slice = 16 * 1024;
    static constexpr std::size_t capacity = 8 * slice;

    void escape(std::string_view text) {
        static const char hex[] = "0123456789abcdef";
        static const auto plain = [] {
            std::array<bool, 256> table{};
            for (int byte = 0x20; byte < 0x100; ++byte) table[byte] = true;
            table['"'] = table['\\'] = false;
            return table;
        }();
        char* to = buffer_.get() + used_;
        for (std::size_t at = 0; at < text.size();) {
            // Runs of bytes that need no escape, eight at a time: most of a value is such a run.
            if (json::swar::available) {
                while (at + 8 <= text.size()) {
                    const std::uint64_t word = json::swar::load(text.data() + at);
                    const std::uint64_t special = json::swar::below(word, 0x20) |
                                                  json::swar::equal(word, '"') |
                                                  json::swar::equal(word, '\\');
                    if (special == 0) {
                        std::memcpy(to, text.data() + at, 8);
                        to += 8;
                        at += 8;
                        continue;
                    }
                    const unsigned plain_run = json::swar::first_flagged(special);
                    std::memcpy(to, text.data() + at, plain_run);
                    to += plain_run;
                    at += plain_run;
                    break;
                }
                if (at >= text.size()) break;
            }
            const char ch = text[at++];
            const auto byte = static_cast<unsigned char>(ch);
            if (plain[byte]) {
                *to++ = ch;
                continue;
            }
            *to++ = '\\';
            switch (ch) {
            case '\n': *to++ = 'n'; break;
            case '\r': *to++ = 'r'; break;
            case '\t': *to++ = 't'; break;
            case '"':
            case '\\': *to++ = ch; break;
            default:
                *to++ = 'u';
                *to++ = '0';
                *to++ = '0';
                *to++ = hex[byte >> 4];
                *to++ = hex[byte & 0xF];
            }
        }
        used_ = static_cast<std::size_t>(to - buffer_.get());
    }

    std::unique_ptr<char[]> buffer_;
    std::size_t used_ = 0;
};

Result<MetadataStore> open(const char* path) { return open_document(path); }

int run_list(const char* path) {
    auto opened = open(path);
    if (!opened) return fail(opened.error());
    JsonLines out;
    for (const Entry& entry : opened.value().entries()) {
        if (!out.put("{\"key\": ") || !out.put_string(entry.key) || !out.put(", \"value\": ") ||
            !out.put_string(entry.value) || !out.put("}\n"))
            return exit_failure;
    }
    return out.flush() && std::fflush(stdout) == 0 ? 0 : exit_failure;
}

int run_get(const char* path, const char* key) {
    auto opened = open(path);
    if (!opened) return fail(opened.error());
    const Entry* entry = opened.value().find(key);
    if (!entry) {
        std::fprintf(stderr, "no entry with key '%s' in %s\n", key, path);
        return exit_failure;
    }
    return write_all(entry->value) && std::fflush(stdout) == 0 ? 0 : exit_failure;
}

int run_set(const char* path, const char* key, const char* value) {
    // The store holds UTF-8 text; other bytes would be written as U+FFFD without a word.
    if (!utf8::is_valid(key) || !utf8::is_valid(value)) {
        std::fprintf(stderr, "the %s is not valid UTF-8\n", utf8::is_valid(key) ? "value" : "key");
        return exit_failure;
    }
    auto opened = open_document_to_edit(path);
    if (!opened) return fail(opened.error());
    MetadataStore store = std::move(opened).value();
    store.assign(key, value);
    auto saved = save_document(path, store);
    return saved ? 0 : fail(saved.error());
}

int run_delete(const char* path, const char* key) {
    auto opened = open_document_to_edit(path);
    if (!opened) return fail(opened.error());
    MetadataStore store = std::move(opened).value();
    if (!store.erase(key)) {
        std::fprintf(stderr, "no entry with key '%s' in %s\n", key, path);
        return exit_failure;
    }
    auto saved = save_document(path, store);
    return saved ? 0 : fail(saved.error());
}

int run_display() {
    std::string value;
    // A file on standard input says its size: one allocation instead of repeated doubling.
    struct stat input {};
    if (::fstat(STDIN_FILENO, &input) == 0 && S_ISREG(input.st_mode) && input.st_size > 0)
        value.reserve(static_cast<std::size_t>(input.st_size));
    char buffer[1 << 16];
    ssize_t got;
    while ((got = ::read(STDIN_FILENO, buffer, sizeof buffer)) != 0) {
        if (got < 0) {
            if (errno == EINTR) continue;
            std::fprintf(stderr, "cannot read standard input: %s\n", std::strerror(errno));
            return exit_failure;
        }
        value.append(buffer, static_cast<std::size_t>(got));
    }
    return write_all(format_value_for_display(value)) && std::fflush(stdout) == 0 ? 0 : exit_failure;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage_error("no command given");
    const std::string_view command = argv[1];
    const int operands = argc - 2;
    auto expect = [&](int wanted) { return operands == wanted; };

    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(usage_text, stdout);
        return 0;
    }
    if (command == "list") return expect(1) ? run_list(argv[2]) : usage_error("list takes FILE");
    if (command == "get") return expect(2) ? run_get(argv[2], argv[3]) : usage_error("get takes FILE KEY");
    if (command == "set")
        return expect(3) ? run_set(argv[2], argv[3], argv[4]) : usage_error("set takes FILE KEY VALUE");
    if (command == "delete")
        return expect(2) ? run_delete(argv[2], argv[3]) : usage_error("delete takes FILE KEY");
    if (command == "display") return expect(0) ? run_display() : usage_error("display takes no operands");
    return usage_error("unknown command");
}
