// set, delete, copy, strip and import: read, change, save at once.
#include <algorithm>
#include <cstdio>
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
#include "files/document_files.h"

namespace pelloran::cli {

namespace {

int save(Edit& edit, const Writing& writing) {
    auto saved = edit.save(writing.keep_modification_time);
    return saved ? 0 : fail(saved.error());
}

// Why no PNG can hold this entry, checked before anything is written; empty when one can.
std::string entry_problem(const std::string& key, const std::string& value) {
    auto checked = check_entry(key, value);
    return checked ? std::string() : describe(checked.error());
}

// The entries of import's input, in order, or the reason naming the first bad line. With
// `with_file` each line names its file, and a key may come once for each file.
std::variant<std::vector<LineEntry>, std::string> read_entry_lines(std::string_view text, bool with_file = false) {
    std::vector<LineEntry> entries;
    // Keys are short (79 bytes at most); with files, the file and a NUL, which neither holds, go first.
    std::unordered_map<std::string, std::size_t> lines_of_keys;
    std::size_t number = 0;
    for (std::size_t at = 0; at < text.size();) {
        ++number;
        const std::size_t end = std::min(text.find('\n', at), text.size());
        auto parsed = parse_entry_line(text.substr(at, end - at), with_file);
        at = end + 1;
        const std::string where = "line " + std::to_string(number) + " of standard input: ";
        if (auto* problem = std::get_if<std::string>(&parsed)) return where + *problem;
        LineEntry& entry = std::get<LineEntry>(parsed);
        std::string problem = entry_problem(entry.key, entry.value);
        if (!problem.empty()) return where + problem;
        if (with_file && entry.file.empty()) return where + "the \"file\" member is empty";
        // A path ends at its first NUL: "a.png\u0000x" would name a.png.
        if (entry.file.find('\0') != std::string::npos) return where + "the \"file\" member holds U+0000";
        const std::string seen = with_file ? entry.file + '\0' + entry.key : entry.key;
        const auto [earlier, added] = lines_of_keys.emplace(seen, number);
        if (!added)
            return where + "the key \"" + printable(entry.key) + "\"" + (with_file ? " of " + printable(entry.file) : "") +
                   " is already on line " + std::to_string(earlier->second);
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace

int run_set(const std::string& path, const std::string& key, const std::optional<std::string>& given,
            const Writing& writing) {
    std::string value;
    if (given) {
        value = *given;
    } else {
        auto read = read_standard_input();
        if (!read) return fail(read.error());
        value = std::move(read).value();
    }
    // The store holds UTF-8 text; other bytes would be written as U+FFFD without a word.
    if (!utf8::is_valid(key) || !utf8::is_valid(value)) {
        std::fprintf(stderr, "the %s is not valid UTF-8\n", utf8::is_valid(key) ? "value" : "key");
        return exit_failure;
    }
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
    for (const Entry* entry : copied) edit.value().store().put(*entry);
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
    auto input = read_standard_input();
    if (!input) return fail(input.error());
    auto lines = read_entry_lines(input.value());
    if (auto* problem = std::get_if<std::string>(&lines)) {
        std::fprintf(stderr, "%s\n", problem->c_str());
        return exit_failure;
    }
    return import_entries(path, std::move(std::get<std::vector<LineEntry>>(lines)), writing);
}

int run_import_files(const ManyFiles& options, const Writing& writing, Output& out) {
    auto input = read_standard_input();
    if (!input) return fail(input.error());
    if (input.value().empty()) {
        say("standard input is empty: there is nothing to import");
        return exit_failure;
    }
    auto lines = read_entry_lines(input.value(), true);
    if (auto* problem = std::get_if<std::string>(&lines)) {
        say(*problem);
        return exit_failure;
    }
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
