// list, get, keys and display.
#include "cli/commands.h"
#include "cli/file_names.h"
#include "cli/input.h"
#include "cli/report.h"
#include "cli/usage.h"
#include "document/json_display.h"
#include "files/document_files.h"

namespace pelloran::cli {

int run_list(const std::vector<std::string>& paths, Output& out) {
    const bool named = paths.size() > 1;
    int status = 0;
    for (const std::string& path : paths) {
        auto opened = open_document(path);
        if (!opened) {
            // The reason goes to standard error in order with what was printed before it.
            if (!out.flush()) return exit_failure;
            status = fail(opened.error());
            continue;
        }
        warn_unreadable(path, opened.value(), "kept as is");
        const std::string file = named ? file_name_to_json(path) : std::string();
        for (const Entry& entry : opened.value().entries()) {
            if (named && (!out.put("{\"file\": ") || !out.put(file) || !out.put(", \"key\": "))) break;
            if (!named && !out.put("{\"key\": ")) break;
            if (!out.put_json_string(entry.key) || !out.put(", \"value\": ") || !out.put_json_string(entry.value) ||
                !out.put("}\n"))
                break;
        }
        if (!out.flush()) return exit_failure;
    }
    return out.finish() == 0 ? status : exit_failure;
}

int run_get(const std::string& path, const std::string& key, Output& out) {
    auto opened = open_document(path);
    if (!opened) return fail(opened.error());
    warn_unreadable(path, opened.value(), "kept as is");
    const Entry* entry = opened.value().find(key);
    if (!entry) return no_entry(key, path);
    out.put(entry->value);
    return out.finish();
}

int run_keys(const std::string& path, Output& out) {
    auto opened = open_document_to_edit(path);
    if (!opened) return exit_failure;  // completion stays quiet
    for (const Entry& entry : opened.value().entries())
        if (!out.put(entry.key) || !out.put("\n")) break;
    return out.finish();
}

int run_display(Output& out) {
    auto value = read_standard_input(max_entry_text, "the most one entry may hold");
    if (!value) return fail(value.error());
    const DisplayForm form = make_display_form(value.value());
    if (form.shown_unformatted_for_size)
        say("the JSON is given back as stored: indented, it would be too large to show");
    // For a terminal, the form ends with a line feed; get is the command for the exact value.
    if (out.put(form.text) && !form.text.ends_with('\n')) out.put("\n");
    return out.finish();
}

}  // namespace pelloran::cli
