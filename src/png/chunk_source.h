// Where the chunk walk gets a PNG's bytes. The walk reads the signature, the chunk headers
// and the chunks it needs whole (IHDR, text) and steps over the others; the source checks
// the CRC of each chunk stepped over. Two sources: SerialChunkSource, which reads the file
// in turn on the walk's own thread, and ParallelChunkReader, whose threads read ahead and
// check the CRCs beside the walk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "png/input_file.h"

namespace pelloran::png {

using Write = std::function<Result<void>(std::string_view bytes)>;

// A chunk as its header declares it.
struct ChunkHeader {
    std::uint64_t offset;  // in the file
    std::uint32_t length;  // of its data, known to fit the file
    char bytes[8];
    std::string_view type() const { return {bytes + 4, 4}; }
};

// "chunk TYPE at byte N of PATH", as failures name a chunk.
std::string chunk_place(const ChunkHeader& chunk, const std::string& path);

class ChunkSource {
public:
    virtual ~ChunkSource() = default;

    // Bytes consumed so far, and those left according to the size seen at open.
    virtual std::uint64_t offset() const = 0;
    virtual std::uint64_t remaining() const = 0;
    // Fills out[0, count); short only at the end of the file.
    virtual Result<std::size_t> read_into(char* out, std::size_t count) = 0;
    // Steps over the data and stored CRC of `chunk`, whose header the last read ended with,
    // handing the whole chunk to `write` after its header when one is given; gives the
    // stored CRC. A CRC that does not match fails here or, where the check runs beside the
    // walk, at a later step or at settle(), in file order.
    virtual Result<std::uint32_t> pass_chunk(const ChunkHeader& chunk, const Write* write) = 0;
    // Waits for every check still running; the first failure among them. The walk asks
    // before it hands on a text entry, and at its end.
    virtual Result<void> settle() = 0;
    // Hands everything after the last chunk, up to the file's end now, to `write`.
    virtual Result<void> copy_rest(const Write& write) = 0;
};

// Reads the file in turn on the walk's thread: each chunk's CRC is computed over the
// buffer the file is read into. Given a long chunk found ahead by its header, a side thread
// computes that chunk's CRC from the start, while the walk reads what comes before and after
// it; the walk steps over it and compares the CRC at settle().
class SerialChunkSource final : public ChunkSource {
public:
    explicit SerialChunkSource(InputFile& file, const ChunkHeader* check_ahead = nullptr);
    ~SerialChunkSource() override;

    std::uint64_t offset() const override { return in_.offset(); }
    std::uint64_t remaining() const override { return in_.remaining(); }
    Result<std::size_t> read_into(char* out, std::size_t count) override { return in_.read_into(out, count); }
    Result<std::uint32_t> pass_chunk(const ChunkHeader& chunk, const Write* write) override;
    Result<void> settle() override;
    Result<void> copy_rest(const Write& write) override;

private:
    struct AheadCheck;
    Result<std::size_t> copy_piece(std::size_t max, std::uint32_t& crc, const Write& write);

    InputFile& in_;
    std::unique_ptr<char[]> copy_buffer_;
    std::unique_ptr<AheadCheck> ahead_;
};

// The first chunk among the first few whose data is `from` bytes or more, found by reading
// their headers alone; none past an IEND or anything that is not a chunk header.
std::optional<ChunkHeader> find_long_chunk(const InputFile& file, std::uint32_t from);

}  // namespace pelloran::png
