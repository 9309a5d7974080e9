// list, get, keys and display.
#include "cli/commands.h"
#include "cli/file_names.h"
#include "cli/input.h"
#include "cli/many_files.h"
#include "cli/report.h"
#include "cli/usage.h"
#include "document/json_display.h"
#include "files/document_files.h"

namespace pelloran::cli {

namespace {

// Each entry of `store` as one JSON line, with "file": FILE first when `file` (the file
// name's JSON string) is given; false once the sink failed.
template <class Sink>
bool put_entries(Sink& out, const MetadataStore& store, const std::string* file) {
    for (const Entry& entry : store.entries()) {
        if (file && (!out.put("{\"file\": ") || !out.put(*file) || !out.put(", \"key\": "))) return false;
        if (!file && !out.put("{\"key\": ")) return false;
        if (!out.put_json_string(entry.key) || !out.put(", \"value\": ") || !out.put_json_string(entry.value) ||
            !out.put("}\n"))
            return false;
    }
    return true;
}

}  // namespace

int run_list(const std::vector<std::string>& operands, const ManyFiles& options, Output& out) {
    const std::vector<FoundFile> files = find_files(operands, options.recursive);
    // One file named alone: its entries without "file", printed as they are read.
    if (files.size() == 1 && !files[0].found && files[0].problem.empty()) {
        auto opened = open_document(files[0].path);
        if (!opened) return fail(opened.error());
        warn_unreadable(files[0].path, opened.value(), "kept as is");
        put_entries(out, opened.value(), nullptr);
        return out.finish();
    }
    const int status = for_each_file(files, options, out, [](const FoundFile& file, Printer& printer) {
        auto opened = open_document(file.path);
        if (!opened) return file.found && is_not_a_png(opened.error()) ? 0 : fail(opened.error());
        warn_unreadable(file.path, opened.value(), "kept as is");
        const std::string name = file_name_to_json(file.path);
        put_entries(printer, opened.value(), &name);
        return 0;
    });
    return out.finish() == 0 ? status : exit_failure;
}

int run_get(const std::string& path, const std::string& key, Output& out) {
    auto opened = open_document(path);
    if (!opened) return fail(opened.error());
    warn_unreadable(path, opened.value(), "kept as is");
    const Entry* entry = opened.value().find(key);
    if (!entry) return no_entry(key, path);
    // The result can be ignored: Output remembers a failure and finish() reports it. No line feed
    // is added, so the output is the value's bytes alone.
    out.put(entry->value);
    return out.finish();
}

int run_keys(const std::string& path, Output& out) {
    auto opened = open_document_to_edit(path);
    // Neither this failure nor a count of unreadable chunks is printed, unlike in get and list.
    if (!opened) return exit_failure;  // completion stays quiet
    for (const Entry& entry : opened.value().entries())
        if (!out.put(entry.key) || !out.put("\n")) break;
    return out.finish();
}

int run_display(Output& out) {
    auto value = read_standard_input(text_limits().entry_text, "the most one entry may hold");
    if (!value) return fail(value.error());
    const DisplayForm form = make_display_form(value.value());
    if (form.shown_unformatted_for_size)
        say("the JSON is given back as stored: indented, it would be too large to show");
    // For a terminal, the form ends with a line feed; get is the command for the exact value.
    if (out.put(form.text) && !form.text.ends_with('\n')) out.put("\n");
    return out.finish();
}

}  // namespace pelloran::cli
