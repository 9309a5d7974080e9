#include "files/document_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "base/printable.h"
#include "files/atomic_replacement.h"
#include "files/file_identity.h"
#include "png/input_file.h"
#include "png/keyword.h"
#include "png/png_reader.h"
#include "png/text_chunks.h"

namespace pelloran {

namespace {

// The file a path finally names, so that saving through a symbolic link replaces its
// target and leaves the link in place.
Result<std::string> real_file(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return Error{ErrorCode::OpenFailed, path + ": " + std::strerror(errno)};
    return std::string(resolved.get());
}

// The chunk bytes of every edited entry, in store order, built now so that a refused entry
// fails the save before anything is written. Untouched entries are written as they were read.
// What is written must open again, so the reader's limits hold for it too.
Result<std::vector<std::string>> encode_entries(const MetadataStore& store) {
    const png::ReadLimits limits;
    std::vector<std::string> built(store.size());
    std::size_t cost = 0;
    for (const std::string& raw : store.origin().unreadable_chunks) cost += png::text_chunk_cost(raw.size(), 0);
    for (std::size_t i = 0; i < store.size(); ++i) {
        const Entry& entry = store.entries()[i];
        if (!entry.raw_chunks.empty()) {
            // A repeated key's earlier values are not held: each chunk is charged the value shown.
            for (const std::string& raw : entry.raw_chunks) cost += png::text_chunk_cost(raw.size(), entry.value.size());
            continue;
        }
        if (entry.value.size() > limits.entry_text)
            return Error{ErrorCode::TextTooLarge, "the value of the key " + png::quoted(entry.key) + " is larger than the " +
                                                      std::to_string(limits.entry_text >> 20) + " MiB one entry may hold"};
        auto chunk = png::encode_text_entry(entry.key, entry.value, entry.form);
        if (!chunk) return chunk.error();
        // The reader limits a chunk's whole data, key and header included, not just its text.
        if (chunk.value().size() - 12 > limits.entry_text)
            return Error{ErrorCode::TextTooLarge, "the value of the key " + png::quoted(entry.key) +
                                                      " with its key makes a chunk larger than the " +
                                                      std::to_string(limits.entry_text >> 20) + " MiB one entry may hold"};
        cost += png::text_chunk_cost(chunk.value().size(), entry.value.size());
        built[i] = std::move(chunk.value());
    }
    if (cost > limits.file_text)
        return Error{ErrorCode::TextTooLarge, "the entries together are larger than the " +
                                                  std::to_string(limits.file_text >> 20) + " MiB one file may hold"};
    return built;
}

Result<MetadataStore> read_store(const std::string& path, const OtherImageProbe& probe) {
    auto file = png::InputFile::open(path);
    if (!file) return file.error();
    MetadataStore store;
    const png::TextSink sink = [&store](png::TextChunk&& chunk) -> Result<void> {
        if (!chunk.decoded) {
            store.origin().unreadable_chunks.push_back(std::move(chunk.raw));
            return {};
        }
        png::DecodedText& text = chunk.decoded.value();
        store.assign_from_file(std::move(text.key), std::move(text.value), std::move(text.form), std::move(chunk.raw));
        return {};
    };
    auto digest = png::read_text_chunks(file.value(), sink);
    if (!digest) {
        if (digest.error().code == ErrorCode::NotAnImage && probe && probe(path)) {
            MetadataStore other;
            other.origin().png = false;
            return other;
        }
        return digest.error();
    }
    store.origin().text_digest = digest.value();
    return store;
}

}  // namespace

TextLimits text_limits() {
    const png::ReadLimits limits;
    return {limits.entry_text, limits.file_text};
}

Result<void> check_entry(std::string_view key, std::string_view value) { return png::check_text_entry(key, value); }

Result<MetadataStore> open_document(const std::string& path, const OtherImageProbe& probe) {
    return read_store(path, probe);
}

Result<MetadataStore> open_document_to_edit(const std::string& path) {
    return read_store(path, {});
}

std::vector<std::string> save_notes(const std::string& path, const SaveReport& report) {
    std::vector<std::string> notes;
    if (report.other_names > 0) {
        const std::string count = std::to_string(report.other_names);
        notes.push_back(printable(path) + (report.other_names == 1 ? " had another name (a hard link), which keeps"
                                                                    : " had " + count + " other names (hard links), which keep") +
                        " the old content");
    }
    for (const std::string& what : report.not_kept) notes.push_back(printable(path) + " was saved without " + what);
    return notes;
}

Result<SaveReport> save_document(const std::string& path, MetadataStore& store, SaveOptions options) {
    if (!store.origin().png) return Error{ErrorCode::WritesPngOnly, path};
    auto chunks = encode_entries(store);
    if (!chunks) return chunks.error();
    auto target = real_file(path);
    if (!target) return target.error();
    // Replacing the file needs only its folder to be writable; the file's own mode says
    // whether the user meant it to change. (A read-only file system fails later, as a write.)
    // No write bit at all means read-only for root too, who would pass access().
    struct stat status {};
    if (::stat(target.value().c_str(), &status) == 0 && (status.st_mode & 0222) == 0)
        return Error{ErrorCode::ReadOnlyFile, path};
    if (::access(target.value().c_str(), W_OK) != 0 && errno == EACCES) return Error{ErrorCode::ReadOnlyFile, path};

    std::optional<FileLock> own_lock;
    if (!options.lock) {
        auto lock = FileLock::acquire(target.value());
        if (!lock) return lock.error();
        own_lock.emplace(std::move(lock.value()));
    }
    AtomicReplacement::remove_leftovers(target.value());

    auto file = png::InputFile::open(target.value());
    if (!file) return file.error();
    // The file as the read begins: the commit refuses if anything of it changes meanwhile.
    const struct stat& read_status = file.value().status();
    if ((read_status.st_mode & 0222) == 0) return Error{ErrorCode::ReadOnlyFile, path};
    auto replacement = AtomicReplacement::begin(target.value(), file.value().descriptor(), read_status);
    if (!replacement) return replacement.error();
    AtomicReplacement& out = replacement.value();
    if (options.keep_modification_time) out.keep_modification_time();

    // The file is read again as it is on disk now, through the same checks as Open, and
    // written out in the same pass: every chunk but the text ones byte for byte, then the
    // store's entries as one group right after IHDR, then the chunks it could not read.
    png::TextDigest new_digest = 0;
    const auto write_text = [&](std::string_view chunk) {
        new_digest = png::fold_text_digest(new_digest, chunk);
        return out.write(chunk);
    };
    const png::PngCopy copy{
        [&out](std::string_view bytes) { return out.write(bytes); },
        [&]() -> Result<void> {
            if (options.before_step) options.before_step(SaveStep::reading);
            const auto& entries = store.entries();
            for (std::size_t i = 0; i < entries.size(); ++i) {
                if (entries[i].raw_chunks.empty()) {
                    if (auto written = write_text(chunks.value()[i]); !written) return written;
                }
                for (const std::string& raw : entries[i].raw_chunks)
                    if (auto written = write_text(raw); !written) return written;
            }
            for (const std::string& raw : store.origin().unreadable_chunks)
                if (auto written = write_text(raw); !written) return written;
            return {};
        }};
    auto digest = png::copy_png(file.value(), copy);
    // A file cut short or rewritten while it was read reads as damaged or as other text: the
    // reason is the other program.
    const bool unexpected = !digest || (digest.value() != store.origin().text_digest && !options.overwrite_changed_text);
    if (unexpected && changed_since(file.value().descriptor(), read_status)) return Error{ErrorCode::ChangedWhileSaving, path};
    if (!digest) {
        if (digest.error().code == ErrorCode::NotAnImage) return Error{ErrorCode::NoLongerPng, path};
        return digest.error();
    }
    if (digest.value() != store.origin().text_digest && !options.overwrite_changed_text)
        return Error{ErrorCode::TextChangedOnDisk, path};
    auto not_kept = out.commit(options.before_step);
    if (!not_kept) {
        const ErrorCode code = not_kept.error().code;
        // Named as the caller named the file, as the text check names it.
        if (code == ErrorCode::ReplacedWhileSaving || code == ErrorCode::ChangedWhileSaving ||
            code == ErrorCode::MovedWhileSaving)
            return Error{code, path};
        return not_kept.error();
    }
    store.origin().text_digest = new_digest;
    return SaveReport{read_status.st_nlink > 1 ? read_status.st_nlink - 1 : 0, std::move(not_kept.value())};
}

}  // namespace pelloran
