// diff: the entries that differ between two files, or between the files of two folders.
#include <sys/stat.h>

#include <optional>

#include "base/printable.h"
#include "cli/commands.h"
#include "cli/file_names.h"
#include "cli/file_walk.h"
#include "cli/report.h"
#include "cli/usage.h"
#include "files/document_files.h"

namespace pelloran::cli {

namespace {

// As diff(1) has it.
constexpr int exit_same = 0;
constexpr int exit_differ = 1;
constexpr int exit_trouble = 2;

// The reason on standard error; trouble, as diff(1) has it.
int trouble(const Error& error) {
    fail(error);
    return exit_trouble;
}

// Leaves the JSON object open, so the caller adds its own members and must end with "}\n". `file`
// has to be a finished JSON string with its quotes, as file_name_to_json returns it, because it
// goes out unescaped; nullptr leaves the member out.
template <class Sink>
void put_head(Sink& out, const std::string* file, const char* change) {
    out.put("{");
    if (file) {
        out.put("\"file\": ");
        out.put(*file);
        out.put(", ");
    }
    out.put("\"change\": \"");
    out.put(change);
    out.put("\"");
}

template <class Sink>
void put_one_sided(Sink& out, const std::string* file, const char* change, const Entry& entry, bool keys_only) {
    put_head(out, file, change);
    out.put(", \"key\": ");
    out.put_json_string(entry.key);
    if (!keys_only) {
        out.put(", \"value\": ");
        out.put_json_string(entry.value);
    }
    out.put("}\n");
}

// The entries only `a` has and those whose value differs, in a's order, then those only `b`
// has, in b's order; exit_differ when there is any.
template <class Sink>
int put_differences(Sink& out, const MetadataStore& a, const MetadataStore& b, bool keys_only,
                    const std::string* file) {
    int status = exit_same;
    for (const Entry& entry : a.entries()) {
        // For a with x=1, y=2 and b with y=3, z=4 the lines are: x removed, y changed from 2 to 3,
        // z added. With `keys_only` the line for y is dropped.
        const Entry* other = b.find(entry.key);
        if (!other) {
            put_one_sided(out, file, "removed", entry, keys_only);
        } else if (!keys_only && other->value != entry.value) {
            put_head(out, file, "changed");
            out.put(", \"key\": ");
            out.put_json_string(entry.key);
            out.put(", \"old\": ");
            out.put_json_string(entry.value);
            out.put(", \"new\": ");
            out.put_json_string(other->value);
            out.put("}\n");
        } else {
            // Also reached when the values differ under `keys_only`: such an entry prints nothing
            // and leaves the status alone, so two files with the same keys count as the same.
            continue;
        }
        status = exit_differ;
    }
    for (const Entry& entry : b.entries()) {
        // Keys in both stores were dealt with in the first pass.
        if (a.find(entry.key)) continue;
        put_one_sided(out, file, "added", entry, keys_only);
        status = exit_differ;
    }
    return status;
}

// A file of a folder: its entries, nothing when it is not a PNG, or a failure.
Result<std::optional<MetadataStore>> open_found(const std::string* path) {
    // A missing file and one that is not a PNG give the same empty result, so the caller need not
    // tell them apart; only other failures to open come back as errors.
    if (!path) return std::optional<MetadataStore>();
    auto opened = open_document(*path);
    if (!opened) {
        if (is_not_a_png(opened.error())) return std::optional<MetadataStore>();
        return opened.error();
    }
    return std::optional<MetadataStore>(std::move(opened).value());
}

// Follows symbolic links. A path that cannot be examined counts as no folder; when neither path is
// one, run_diff goes on to diff_files, where opening the file reports the reason.
bool is_folder(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

int diff_files(const std::string& first, const std::string& second, bool keys_only, Output& out) {
    // Both files are opened before the first line is printed, so a file that fails to open leaves
    // no partial comparison behind.
    auto a = open_document(first);
    if (!a) return trouble(a.error());
    auto b = open_document(second);
    if (!b) return trouble(b.error());
    warn_unreadable(first, a.value(), "not compared");
    warn_unreadable(second, b.value(), "not compared");
    const int status = put_differences(out, a.value(), b.value(), keys_only, nullptr);
    // A failure to finish the output outranks the result: a caller must not take 0 or 1 from a
    // listing that was cut short.
    return out.finish() == 0 ? status : exit_trouble;
}

// One relative path and the file each folder has there (empty: none).
struct Pair {
    std::string first;
    std::string second;
    std::string problem;  // a folder that could not be read
};

// Pairs the files of both folders by relative path first, then compares each pair inside
// for_each_file. `names` and `pairs` grow together, so one index fits both.
int diff_folders(const std::string& first, const std::string& second, const DiffOptions& options, Output& out) {
    const std::vector<FoundFile> a = find_files({first}, true);
    const std::vector<FoundFile> b = find_files({second}, true);
    // Both lists are sorted by path below one folder each, so by relative path too: merged.
    std::vector<FoundFile> names;  // the relative paths, for the progress line and the output
    std::vector<Pair> pairs;
    for (std::size_t i = 0, j = 0; i < a.size() || j < b.size();) {
        // Takes the smaller relative path, or both when they are equal: p, q against q, r gives p
        // alone, q from both, r alone. While either list has entries left at least one flag is
        // true, so the loop always advances and `named` below refers to an existing element.
        const bool take_a = i < a.size() && (j >= b.size() || a[i].relative <= b[j].relative);
        const bool take_b = j < b.size() && (i >= a.size() || b[j].relative <= a[i].relative);
        const FoundFile& named = take_a ? a[i] : b[j];
        Pair pair;
        if (take_a) pair.first = a[i].path;
        if (take_b) pair.second = b[j].path;
        if (take_a && !a[i].problem.empty()) pair.problem = a[i].problem;
        // Both folders may have failed at the same path; the line feed keeps the two reasons apart
        // until they are printed below.
        if (take_b && !b[j].problem.empty()) pair.problem += (pair.problem.empty() ? "" : "\n") + b[j].problem;
        // The real paths and any problem stay in the Pair; this entry carries just the relative
        // name.
        names.push_back({named.relative, named.relative, true, {}});
        pairs.push_back(std::move(pair));
        i += take_a;
        j += take_b;
    }
    const int status = for_each_file(names, options.many, out, [&](const FoundFile& name, Printer& printer) {
        // Finds the index from the element's address. This needs `name` to be a reference into
        // `names` itself, not a copy, and `names` to stay unchanged while the files are worked on.
        const Pair& pair = pairs[static_cast<std::size_t>(&name - names.data())];
        if (!pair.problem.empty()) {
            // One message for each line: for "x\ny" the rounds cover 0 to 1 and 2 to 3, then `at`
            // is 4, past the size of 3, and the loop ends.
            for (std::size_t at = 0; at <= pair.problem.size();) {
                const std::size_t end = std::min(pair.problem.find('\n', at), pair.problem.size());
                say(std::string_view(pair.problem).substr(at, end - at));
                at = end + 1;
            }
            return exit_trouble;
        }
        auto in_a = open_found(pair.first.empty() ? nullptr : &pair.first);
        if (!in_a) return trouble(in_a.error());
        auto in_b = open_found(pair.second.empty() ? nullptr : &pair.second);
        if (!in_b) return trouble(in_b.error());
        const std::string file = file_name_to_json(name.relative);
        const auto& from = in_a.value();
        const auto& to = in_b.value();
        // Neither side has a PNG here, so there are no entries to compare, whatever else the files
        // hold.
        if (!from && !to) return exit_same;
        // A PNG on one side only is reported as a single line without keys, also when the other
        // folder has a file of that name that is not a PNG. Past this point both stores exist and
        // may be dereferenced.
        if (!from || !to) {
            put_head(printer, &file, from ? "removed" : "added");
            printer.put("}\n");
            return exit_differ;
        }
        warn_unreadable(pair.first, *from, "not compared");
        warn_unreadable(pair.second, *to, "not compared");
        return put_differences(printer, *from, *to, options.keys_only, &file);
    });
    return out.finish() == 0 ? status : exit_trouble;
}

}  // namespace

int run_diff(const std::string& first, const std::string& second, const DiffOptions& options, Output& out) {
    // Without -r the paths are not examined at all and both are opened as files.
    if (!options.many.recursive) return diff_files(first, second, options.keys_only, out);
    const bool a_folder = is_folder(first);
    const bool b_folder = is_folder(second);
    if (a_folder && b_folder) return diff_folders(first, second, options, out);
    if (a_folder || b_folder) {
        say("cannot compare the folder " + printable(a_folder ? first : second) + " with the file " +
            printable(a_folder ? second : first));
        return exit_trouble;
    }
    return diff_files(first, second, options.keys_only, out);
}

}  // namespace pelloran::cli
