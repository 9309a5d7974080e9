/*
 * Turns an error code and its detail text into the one-line reason a person reads. The code picks
 * the fixed words and the detail is set before, inside or after them, so whoever builds an Error
 * has to phrase the detail to fit its code's sentence. The joined sentence goes through
 * printable() last, which escapes a line break in a file name whichever case placed it there.
 */
#include "base/error.h"

#include "base/printable.h"

namespace pelloran {

namespace {

// Each detail text is built where the failure is found and names the file, the chunk and
// its byte offset, or the key; this function only adds what went wrong.
std::string sentence(const Error& error) {
    const std::string& d = error.detail;
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // out a new ErrorCode that has no sentence yet.
    switch (error.code) {
    case ErrorCode::OpenFailed: return "cannot open " + d;
    case ErrorCode::ReadFailed: return "cannot read " + d;
    case ErrorCode::NotAnImage: return d + " is not a PNG image";
    // The detail has to be a clause of its own here: "x is a folder" becomes "x is a folder, not a
    // regular file".
    case ErrorCode::NotRegularFile: return d + ", not a regular file";
    case ErrorCode::EmptyFile: return d + " is empty (0 bytes)";
    case ErrorCode::BadSignature:
        return d + " is a damaged PNG: its signature (the first 8 bytes) is wrong, "
                   "as after a text-mode transfer";
    // With the detail "chunk IDAT at byte 57" this reads "the file is cut short: chunk IDAT at
    // byte 57 runs past its end".
    case ErrorCode::TruncatedChunk: return "the file is cut short: " + d + " runs past its end";
    case ErrorCode::ChunkTooLong: return "chunk length above the PNG limit of 2^31-1 bytes in " + d;
    case ErrorCode::BadChunkType: return "invalid chunk type (not four ASCII letters) in " + d;
    case ErrorCode::BadCrc: return "bad CRC in " + d;
    case ErrorCode::MissingIhdr: return "no IHDR chunk in " + d;
    case ErrorCode::IhdrNotFirst: return "IHDR is not the first chunk: " + d;
    case ErrorCode::DuplicateIhdr: return "a second IHDR chunk: " + d;
    case ErrorCode::BadIhdr: return "invalid IHDR: " + d;
    case ErrorCode::MissingIdat: return "no image data (IDAT chunk) in " + d;
    case ErrorCode::MissingIend: return "the file is cut short: no IEND chunk at the end of " + d;
    case ErrorCode::MalformedText: return "malformed text chunk: " + d;
    case ErrorCode::BadKeyword: return "invalid PNG keyword " + d;
    case ErrorCode::UnknownCompression: return "unknown compression method " + d;
    case ErrorCode::InflateFailed: return "damaged compressed text in " + d;
    case ErrorCode::TextTooLarge: return "text too large: " + d;
    case ErrorCode::WritesPngOnly:
        // The detail lands in mid-sentence as the subject of "is not one", so it must be a bare
        // name.
        return "Pelloran writes PNG files only, and " + d +
               " is not one (re-encoding it would lose quality and its metadata)";
    case ErrorCode::KeyNotLatin1:
        return "the key " + d + " has characters outside Latin-1, which no PNG text chunk can hold";
    case ErrorCode::ValueHasNul:
        return "the value of the key " + d + " holds a NUL character (U+0000), which PNG text cannot hold";
    case ErrorCode::WriteFailed: return "cannot write " + d;
    case ErrorCode::NoLongerPng: return d + " is no longer a PNG image: another program replaced it since it was opened";
    case ErrorCode::ReadOnlyFile: return "you may not write " + d + " (it is read-only for you)";
    case ErrorCode::LockFailed: return "cannot lock " + d;
    case ErrorCode::TextChangedOnDisk:
        return "another program changed the text entries of " + d + " since it was opened";
    case ErrorCode::ReplacedWhileSaving:
        // This wording, like that of the next two cases and of AclNotKept, promises an untouched
        // file, so these codes fit only failures found before the new content is put in place.
        return "another program replaced " + d + " while it was being saved; nothing was written";
    case ErrorCode::ChangedWhileSaving:
        return "another program changed " + d + " while it was being saved; nothing was written";
    case ErrorCode::MovedWhileSaving:
        return "another program moved or deleted " + d + " while it was being saved; nothing was written";
    case ErrorCode::AclNotKept:
        return "the access control list of " + d +
               " cannot be kept, and it decides who may use the file; nothing was written";
    }
    // Reached only by a value that is no named enumerator; the bare detail is still shown.
    return d;
}

}  // namespace

// A file name may hold a line break or an escape sequence: shown as written, never obeyed.
std::string describe(const Error& error) { return printable(sentence(error)); }

}  // namespace pelloran
