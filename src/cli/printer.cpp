/*
 * Collects output and messages in memory as a list of segments, one stream each, and later replays
 * them to the real streams in the same order. The put functions and message append through segment
 * and write nothing themselves, so a failure of standard output first shows in replay.
 */
#include "cli/printer.h"

#include <unistd.h>

#include "base/io.h"
#include "document/json_string.h"

namespace pelloran::cli {

namespace {

// A long value is escaped slice by slice, so the room asked for stays close to what it takes.
constexpr std::size_t slice = 64 * 1024;

}  // namespace

std::string& Printer::segment(bool error) {
    // Neighbouring segments thus differ in stream, and replay flushes once per run of messages,
    // not once per line.
    if (segments_.empty() || segments_.back().error != error) segments_.push_back({error, {}});
    return segments_.back().text;
}

bool Printer::put(std::string_view bytes) {
    segment(false).append(bytes);
    return true;
}

bool Printer::put_json_string(std::string_view text) {
    std::string& out = segment(false);
    out += '"';
    for (std::size_t at = 0; at < text.size(); at += slice) {
        const std::string_view piece = text.substr(at, slice);
        const std::size_t used = out.size();
        // write_escaped fills raw memory, so the worst case for this piece is reserved first and
        // the excess cut off afterwards.
        out.resize(used + json::max_escaped_character * piece.size());
        const char* end =
            json::write_escaped(piece, out.data() + used, json::ShortEscapes::newline_return_tab);
        out.resize(static_cast<std::size_t>(end - out.data()));
    }
    out += '"';
    return true;
}

void Printer::message(std::string_view line) {
    std::string& err = segment(true);
    err.append(line);
    err += '\n';
}

bool Printer::replay(Output& out) {
    for (const Segment& part : segments_) {
        if (!part.error) {
            if (!out.put(part.text)) return false;
            continue;
        }
        if (!out.flush()) return false;
        write_fully(STDERR_FILENO, part.text.data(), part.text.size());
    }
    // Reached only when standard output took everything; after a failure the segments stay.
    segments_.clear();
    return true;
}

}  // namespace pelloran::cli
