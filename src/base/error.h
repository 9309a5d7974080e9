// Failures travel as values: an error code plus a detail text naming what and where
// (chunk type, byte offset, key, path). describe() turns one into the reason shown to the user.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace pelloran {

enum class ErrorCode {
    // Reaching the file.
    OpenFailed,      // the file cannot be opened (missing, unreadable)
    ReadFailed,      // an I/O error while reading
    NotAnImage,      // not a PNG and not another image kind we recognise
    NotRegularFile,  // a folder, a device or a pipe
    EmptyFile,       // a file of no bytes at all

    // PNG structure.
    BadSignature,
    TruncatedChunk,  // a chunk runs past the end of the file
    ChunkTooLong,    // a chunk length above 2^31-1
    BadChunkType,    // a chunk type that is not four ASCII letters
    BadCrc,
    MissingIhdr,
    IhdrNotFirst,
    DuplicateIhdr,   // a second IHDR
    BadIhdr,         // wrong length or invalid field values
    MissingIdat,
    MissingIend,

    // Text chunks.
    MalformedText,        // missing separators, bad flags
    BadKeyword,           // breaks the PNG keyword rules
    UnknownCompression,   // compression method other than 0
    InflateFailed,        // compressed text is damaged
    TextTooLarge,         // past the per-entry or per-file text limit

    // Writing.
    WritesPngOnly,        // saving a file that is not a PNG
    KeyNotLatin1,         // a key outside Latin-1 fits no text chunk
    ValueHasNul,          // a value holding U+0000
    WriteFailed,          // creating, writing, flushing or renaming the new file failed
    NoLongerPng,          // the file was a PNG when it was read and is not one now
    ReadOnlyFile,         // the user may not write the file itself (even where its folder allows it)
    LockFailed,           // the lock that makes writers take turns could not be taken
    TextChangedOnDisk,    // another program changed the file's text since it was read
    ReplacedWhileSaving,  // another file took the path between the save's read and its commit
    ChangedWhileSaving,   // the file read was written to, truncated or had its attributes changed meanwhile
    MovedWhileSaving,     // the path named nothing any more when the save came to commit
    AclNotKept,           // the new file cannot take the old one's access control list
};

struct Error {
    ErrorCode code;
    std::string detail;  // what and where, e.g. "chunk IDAT at byte 57"
};

// The reason text a person reads: one sentence naming what is wrong and where.
std::string describe(const Error& error);

template <typename T = void>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    const Error& error() const { return std::get<1>(v_); }

private:
    std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)) {}

    bool ok() const { return !error_; }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return *error_; }

private:
    std::optional<Error> error_;
};

}  // namespace pelloran
