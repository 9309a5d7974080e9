// set, delete, copy, strip and import: read, change, save at once.
#include <algorithm>
#include <sys/stat.h>
#include <unordered_map>
#include <variant>

#include "base/printable.h"
#include "base/utf8.h"
#include "cli/commands.h"
#include "cli/edit.h"
#include "cli/input.h"
#include "cli/json_lines.h"
#include "cli/many_files.h"
#include "cli/report.h"
#include "cli/usage.h"
#include "document/json_string.h"
#include "files/document_files.h"
#include "files/file_identity.h"

namespace pelloran::cli {

namespace {

constexpr std::string_view utf8_bom = "\xEF\xBB\xBF";

int save(Edit& edit, const Writing& writing) {
    auto saved = edit.save(writing.keep_modification_time);
    return saved ? 0 : fail(saved.error());
}

// Why no PNG can hold this entry, checked before anything is written; empty when one can.
std::string entry_problem(const std::string& key, const std::string& value) {
    auto checked = check_entry(key, value);
    return checked ? std::string() : describe(checked.error());
}

// What a dump of several files may hold in all, held in memory until each file is written.
constexpr std::size_t max_dump_text = std::size_t{1} << 30;

// The entries of import's input, read a line at a time, in order; or the reason naming the
// first bad line. The input is refused as soon as its text passes what one file may hold.
// With `with_file` each line names its file, and a key may come once for each file.
std::variant<std::vector<LineEntry>, std::string> read_entry_lines(bool with_file = false) {
    // The longest line an entry can take: every character of its value escaped, and the key.
    InputLines input(json::max_escaped_character * text_limits().entry_text + 4096);
    std::vector<LineEntry> entries;
    // Keys are short (79 bytes at most); with files, the file and a NUL, which neither holds, go first.
    std::unordered_map<std::string, std::size_t> lines_of_keys;
    std::unordered_map<std::string, std::size_t> text_of_files;  // with files: each file's text so far
    std::size_t text_size = 0;
    for (std::size_t number = 1;; ++number) {
        auto next = input.next();
        const std::string where = "line " + std::to_string(number) + " of standard input: ";
        if (!next) return describe(next.error());
        if (!next.value()) break;
        std::string_view line = *next.value();
        // Editors on some systems begin a UTF-8 file with a byte order mark; it is no part of the JSON.
        if (number == 1 && line.starts_with(utf8_bom)) line.remove_prefix(utf8_bom.size());
        auto parsed = parse_entry_line(line, with_file);
        if (auto* problem = std::get_if<std::string>(&parsed)) return where + *problem;
        LineEntry& entry = std::get<LineEntry>(parsed);
        std::string problem = entry_problem(entry.key, entry.value);
        if (!problem.empty()) return where + problem;
        if (with_file && entry.file.empty()) return where + "the \"file\" member is empty";
        text_size += entry.key.size() + entry.value.size();
        if (with_file && text_size > max_dump_text)
            return where + "the entries so far hold more than " + std::to_string(max_dump_text >> 20) +
                   " MiB of text, the most one dump may hold";
        const std::size_t file_text =
            with_file ? text_of_files[entry.file] += entry.key.size() + entry.value.size() : text_size;
        if (file_text > text_limits().file_text)
            return where + "the entries so far hold more than " + std::to_string(text_limits().file_text >> 20) +
                   " MiB of text, the most one file may hold" + (with_file ? " (" + printable(entry.file) + ")" : "");
        const std::string seen = with_file ? entry.file + '\0' + entry.key : entry.key;
        const auto [earlier, added] = lines_of_keys.emplace(seen, number);
        if (!added)
            return where + "the key \"" + printable(entry.key) + "\"" + (with_file ? " of " + printable(entry.file) : "") +
                   " is already on line " + std::to_string(earlier->second);
        entries.push_back(std::move(entry));
    }
    if (input.bytes_read() == 0)
        return "nothing on standard input, so no entries to import; to remove every entry on purpose, "
               "use: pelloran-cli strip FILE";
    return entries;
}

// Whether both names lead to one file (the same name twice, or a link), as far as can be told.
bool same_file(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && same_inode(first, second);
}

// Whether putting `entry` into `store` would leave it as it is: the same value from the same chunks.
bool already_there(const MetadataStore& store, const Entry& entry) {
    const Entry* existing = store.find(entry.key);
    return existing && !entry.raw_chunks.empty() && existing->value == entry.value &&
           existing->raw_chunks == entry.raw_chunks;
}

}  // namespace

int run_set(const std::string& path, const std::string& key, const std::optional<std::string>& given,
            const Writing& writing) {
    std::string value;
    if (given) {
        value = *given;
    } else {
        auto read = read_standard_input(text_limits().entry_text, "the most one entry may hold");
        if (!read) return fail(read.error());
        // An empty pipe is more often a failed first stage than a wish for an empty value.
        if (read.value().empty())
            return refuse("nothing on standard input, so no value to set; to set an empty value on purpose, "
                          "give it: pelloran-cli set FILE KEY ''");
        value = std::move(read).value();
    }
    // The store holds UTF-8 text; other bytes would be written as U+FFFD without a word.
    if (!utf8::is_valid(key)) return refuse("the key is not valid UTF-8");
    if (!utf8::is_valid(value)) return refuse("the value is not valid UTF-8");
    auto edit = Edit::open(path);
    if (!edit) return fail(edit.error());
    edit.value().store().assign(key, std::move(value));
    return save(edit.value(), writing);
}

int run_delete(const std::string& path, const std::string& key, const Writing& writing) {
    auto edit = Edit::open(path);
    if (!edit) return fail(edit.error());
    if (!edit.value().store().erase(key)) return no_entry(key, path);
    return save(edit.value(), writing);
}

int run_copy(const std::string& source, const std::string& target, const std::vector<std::string>& keys,
             const Writing& writing) {
    if (same_file(source, target)) {
        // One file by two names: one lock, one read under it, and nothing to write.
        auto edit = Edit::open(target);
        if (!edit) return fail(edit.error());
        for (const std::string& key : keys)
            if (!edit.value().store().find(key)) return no_entry(key, source);
        return 0;
    }
    auto read = open_document(source);
    if (!read) return fail(read.error());
    warn_unreadable(source, read.value(), "not copied");
    const MetadataStore& from = read.value();
    std::vector<const Entry*> copied;
    if (keys.empty()) {
        for (const Entry& entry : from.entries()) copied.push_back(&entry);
    } else {
        for (const std::string& key : keys) {
            const Entry* entry = from.find(key);
            if (!entry) return no_entry(key, source);
            copied.push_back(entry);
        }
    }
    auto edit = Edit::open(target);
    if (!edit) return fail(edit.error());
    MetadataStore& store = edit.value().store();
    // Every entry already there as it is: the file is not rewritten.
    if (std::all_of(copied.begin(), copied.end(), [&](const Entry* entry) { return already_there(store, *entry); }))
        return 0;
    for (const Entry* entry : copied) store.put(*entry);
    return save(edit.value(), writing);
}

int strip_file(const std::string& path, const std::vector<std::string>& kept_keys, const Writing& writing) {
    // Stripping is for sharing: text that cannot be read may still say what it should not.
    auto edit = Edit::open(path, "removed");
    if (!edit) return fail(edit.error());
    MetadataStore& store = edit.value().store();
    // A new store of the kept entries, rather than one erase after another over the old.
    MetadataStore kept;
    kept.origin() = store.origin();  // what the save checks: the digest
    kept.origin().unreadable_chunks.clear();
    for (const Entry& entry : store.entries())
        if (std::find(kept_keys.begin(), kept_keys.end(), entry.key) != kept_keys.end()) kept.put(entry);
    // Nothing to remove: the file is not rewritten.
    if (kept.size() == store.size() && store.origin().unreadable_chunks.empty()) return 0;
    store = std::move(kept);
    return save(edit.value(), writing);
}

int run_strip(const std::vector<std::string>& operands, const std::vector<std::string>& kept_keys,
              const ManyFiles& options, const Writing& writing, Output& out) {
    const std::vector<FoundFile> files = find_files(operands, options.recursive);
    const int status = for_each_file(files, options, out, [&](const FoundFile& file, Printer&) {
        if (file.found) {
            // Only PNGs are touched in a folder: nothing else is locked, let alone rewritten.
            auto png = has_png_signature(file.path);
            if (!png) return fail(png.error());
            if (!png.value()) return 0;
        }
        return strip_file(file.path, kept_keys, writing);
    });
    return out.finish() == 0 ? status : exit_failure;
}

int import_entries(const std::string& path, std::vector<LineEntry> entries, const Writing& writing) {
    auto edit = Edit::open(path);
    if (!edit) return fail(edit.error());
    MetadataStore& store = edit.value().store();
    // A key the file already has keeps its chunk when the value is the same, and the kind of
    // its chunk when the value changes, as with set.
    MetadataStore imported;
    imported.origin() = store.origin();  // what the save checks and keeps: digest, unreadable chunks
    for (LineEntry& line : entries) {
        const Entry* existing = store.find(line.key);
        if (existing) imported.put(*existing);
        if (!existing || existing->value != line.value) imported.assign(std::move(line.key), std::move(line.value));
    }
    store = std::move(imported);
    return save(edit.value(), writing);
}

int run_import(const std::string& path, const Writing& writing) {
    auto lines = read_entry_lines();
    if (auto* problem = std::get_if<std::string>(&lines)) return refuse(*problem);
    return import_entries(path, std::move(std::get<std::vector<LineEntry>>(lines)), writing);
}

int run_import_files(const ManyFiles& options, const Writing& writing, Output& out) {
    auto lines = read_entry_lines(true);
    if (auto* problem = std::get_if<std::string>(&lines)) return refuse(*problem);
    // The files in the order the dump first names them, each with its entries in order.
    std::vector<FoundFile> files;
    std::vector<std::vector<LineEntry>> entries;
    std::unordered_map<std::string, std::size_t> index_of;
    for (LineEntry& line : std::get<std::vector<LineEntry>>(lines)) {
        const auto [at, added] = index_of.emplace(line.file, files.size());
        if (added) {
            files.push_back({line.file, line.file, false, {}});
            entries.emplace_back();
        }
        entries[at->second].push_back(std::move(line));
    }
    const int status = for_each_file(files, options, out, [&](const FoundFile& file, Printer&) {
        const std::size_t index = static_cast<std::size_t>(&file - files.data());
        return import_entries(file.path, std::move(entries[index]), writing);
    });
    return out.finish() == 0 ? status : exit_failure;
}

}  // namespace pelloran::cli
