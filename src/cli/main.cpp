// pelloran-cli: the editor's core from the shell, for scripting and for checking the core
// from outside. Every command goes through the same functions as the window.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unistd.h>

#include "document/json_display.h"
#include "document/utf8.h"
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

// JSON string with the escapes RFC 8259 requires; store text is always valid UTF-8.
void append_json_string(std::string& out, std::string_view text) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        switch (ch) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (byte < 0x20) {
                out += "\\u00";
                out += hex[byte >> 4];
                out += hex[byte & 0xF];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

Result<MetadataStore> open(const char* path) { return open_document(path); }

int run_list(const char* path) {
    auto opened = open(path);
    if (!opened) return fail(opened.error());
    std::string line;
    for (const Entry& entry : opened.value().entries()) {
        line.clear();
        line += "{\"key\": ";
        append_json_string(line, entry.key);
        line += ", \"value\": ";
        append_json_string(line, entry.value);
        line += "}\n";
        if (!write_all(line)) return exit_failure;
    }
    return std::fflush(stdout) == 0 ? 0 : exit_failure;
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
    auto opened = open(path);
    if (!opened) return fail(opened.error());
    MetadataStore store = std::move(opened).value();
    store.assign(key, value);
    auto saved = save_document(path, store);
    return saved ? 0 : fail(saved.error());
}

int run_delete(const char* path, const char* key) {
    auto opened = open(path);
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
