#include "png/text_chunks.h"

#include <cstdint>

#include <libdeflate.h>

#include <new>

#include "base/utf8.h"
#include "png/crc.h"
#include "png/format.h"
#include "png/keyword.h"

namespace pelloran::png {

namespace {

// Splits `rest` at its first NUL: returns the part before it and leaves what follows.
bool take_until_nul(std::string_view& rest, std::string_view& field) {
    const std::size_t nul = rest.find('\0');
    if (nul == std::string_view::npos) return false;
    field = rest.substr(0, nul);
    rest.remove_prefix(nul + 1);
    return true;
}

Result<std::string> inflate_text(std::string_view compressed, Inflater& inflater, std::size_t limit) {
    std::string out;
    switch (inflater.inflate(compressed, limit, out)) {
    case Inflater::Status::ok: return out;
    case Inflater::Status::too_large: return Error{ErrorCode::TextTooLarge, ""};
    case Inflater::Status::damaged: break;
    }
    return Error{ErrorCode::InflateFailed, ""};
}

// Most text is ASCII, the same in Latin-1 and UTF-8: checked far faster than decoded.
std::string latin1_text(std::string_view bytes) {
    return utf8::is_ascii(bytes) ? std::string(bytes) : utf8::from_latin1(bytes);
}

// An inflated ASCII text is the value as it is: moved, not copied (a third copy of a 60 MB
// zTXt value at the peak otherwise).
std::string latin1_text(std::string&& bytes) {
    return utf8::is_ascii(bytes) ? std::move(bytes) : utf8::from_latin1(bytes);
}

std::string utf8_text(std::string&& bytes) {
    return utf8::is_ascii(bytes) || utf8::is_valid(bytes) ? std::move(bytes) : utf8::sanitize(bytes);
}

// Appends UTF-8 `text` to `out` as Latin-1 bytes; false (with `out` as it was) when a
// character lies outside Latin-1.
bool append_latin1(std::string_view text, std::string& out) {
    if (utf8::is_ascii(text)) {
        out += text;
        return true;
    }
    const std::size_t start = out.size();
    for (std::size_t at = 0; at < text.size(); at = utf8::next_boundary(text, at)) {
        const char32_t c = utf8::decode_at(text, at);
        if (c > 0xFF) {  // ill-formed bytes decode as U+FFFD, outside too
            out.resize(start);
            return false;
        }
        out += static_cast<char>(c);
    }
    return true;
}

// Appends `text` to `out` as a zlib stream, as zTXt and compressed iTXt hold it. Level 6:
// libdeflate's default, several times faster than 9 for a percent or two of size on JSON.
void append_deflated(std::string_view text, std::string& out) {
    struct Compressor {
        libdeflate_compressor* handle = libdeflate_alloc_compressor(6);
        ~Compressor() { libdeflate_free_compressor(handle); }
    } compressor;
    if (!compressor.handle) throw std::bad_alloc();
    const std::size_t start = out.size();
    out.resize(start + libdeflate_zlib_compress_bound(compressor.handle, text.size()));
    out.resize(start + libdeflate_zlib_compress(compressor.handle, text.data(), text.size(), out.data() + start,
                                                out.size() - start));
}

// A chunk built where it will be written: the value is copied once, straight into it, and
// the length and CRC are filled in at the end.
class ChunkBuilder {
public:
    ChunkBuilder(std::string_view type, std::size_t data_size_hint) {
        bytes.reserve(12 + data_size_hint);
        bytes.append(4, '\0');
        bytes += type;
    }
    std::string finish() && {
        const auto length = static_cast<std::uint32_t>(bytes.size() - 8);
        for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(length >> (24 - 8 * i));
        append_u32(bytes, crc32(0, std::string_view(bytes).substr(4)));
        return std::move(bytes);
    }
    std::string bytes;
};

}  // namespace

Result<DecodedText> decode_text_chunk(std::string_view type, std::string_view data,
                                      Inflater& inflater, std::size_t inflate_limit) {
    std::string_view rest = data;
    std::string_view keyword;
    if (!take_until_nul(rest, keyword)) return Error{ErrorCode::MalformedText, "no NUL after the keyword"};
    DecodedText decoded{latin1_text(keyword), {}, {}, keyword_problem(keyword)};

    if (type == "tEXt") {
        decoded.value = latin1_text(rest);
        return decoded;
    }
    if (type == "zTXt") {
        decoded.form.kind = ChunkKind::zTXt;
        if (rest.empty()) return Error{ErrorCode::MalformedText, "no compression method"};
        if (rest[0] != 0)
            return Error{ErrorCode::UnknownCompression, std::to_string(static_cast<unsigned char>(rest[0]))};
        auto text = inflate_text(rest.substr(1), inflater, inflate_limit);
        if (!text) return text.error();
        decoded.value = latin1_text(std::move(text.value()));
        return decoded;
    }

    // iTXt: flag, method, language tag, translated keyword, then the UTF-8 text.
    decoded.form.kind = ChunkKind::iTXt;
    if (rest.size() < 2) return Error{ErrorCode::MalformedText, "no compression flag and method"};
    const auto flag = static_cast<unsigned char>(rest[0]);
    const auto method = static_cast<unsigned char>(rest[1]);
    rest.remove_prefix(2);
    if (flag > 1) return Error{ErrorCode::MalformedText, "compression flag " + std::to_string(flag)};
    if (flag == 1 && method != 0) return Error{ErrorCode::UnknownCompression, std::to_string(method)};
    std::string_view language;
    std::string_view translated;
    if (!take_until_nul(rest, language)) return Error{ErrorCode::MalformedText, "no NUL after the language tag"};
    if (!take_until_nul(rest, translated))
        return Error{ErrorCode::MalformedText, "no NUL after the translated keyword"};
    decoded.form.compressed = flag == 1;
    decoded.form.language = std::string(language);
    decoded.form.translated_key = std::string(translated);
    if (flag == 0) {
        decoded.value = utf8_text(std::string(rest));
        return decoded;
    }
    auto text = inflate_text(rest, inflater, inflate_limit);
    if (!text) return text.error();
    decoded.value = utf8_text(std::move(text.value()));
    return decoded;
}

namespace {

// The checks of check_text_entry; the keyword as Latin-1 bytes when they pass.
Result<std::string> checked_keyword(std::string_view key, std::string_view value, const TextForm& form) {
    std::string keyword;
    if (!append_latin1(key, keyword)) return Error{ErrorCode::KeyNotLatin1, quoted(key)};
    if (const char* problem = keyword_problem(keyword))
        return Error{ErrorCode::BadKeyword, quoted(key) + " (" + problem + ")"};
    if (value.find('\0') != std::string_view::npos) return Error{ErrorCode::ValueHasNul, quoted(key)};
    // Keyword, separators, tags and text must fit one chunk (compressed text is smaller still).
    const std::size_t overhead = 90 + form.language.size() + form.translated_key.size();
    if (value.size() > max_chunk_length - overhead)
        return Error{ErrorCode::TextTooLarge, "the value of the key " + quoted(key) +
                                                  " is larger than one PNG chunk can hold"};
    return keyword;
}

}  // namespace

Result<void> check_text_entry(std::string_view key, std::string_view value) {
    auto keyword = checked_keyword(key, value, {});
    if (!keyword) return keyword.error();
    return {};
}

Result<std::string> encode_text_entry(std::string_view key, std::string_view value, const TextForm& form) {
    auto checked = checked_keyword(key, value, form);
    if (!checked) return checked.error();
    const std::string& keyword = checked.value();
    const std::size_t overhead = form.language.size() + form.translated_key.size();

    // tEXt and zTXt hold Latin-1 text.
    if (form.kind != ChunkKind::iTXt) {
        const bool compressed = form.kind == ChunkKind::zTXt;
        ChunkBuilder chunk(compressed ? "zTXt" : "tEXt", keyword.size() + 2 + (compressed ? 0 : value.size()));
        chunk.bytes += keyword;
        chunk.bytes += '\0';
        if (!compressed && append_latin1(value, chunk.bytes)) return std::move(chunk).finish();
        std::string latin1;
        if (compressed && append_latin1(value, latin1)) {
            chunk.bytes += '\0';  // compression method 0: zlib
            append_deflated(latin1, chunk.bytes);
            return std::move(chunk).finish();
        }
    }
    const bool compressed = form.kind == ChunkKind::zTXt || (form.kind == ChunkKind::iTXt && form.compressed);
    const bool tagged = form.kind == ChunkKind::iTXt;
    ChunkBuilder chunk("iTXt", keyword.size() + 5 + overhead + (compressed ? 0 : value.size()));
    chunk.bytes += keyword;
    chunk.bytes += '\0';
    chunk.bytes += compressed ? '\1' : '\0';
    chunk.bytes += '\0';
    if (tagged) chunk.bytes += form.language;
    chunk.bytes += '\0';
    if (tagged) chunk.bytes += form.translated_key;
    chunk.bytes += '\0';
    // The store's text is UTF-8; a stray byte still never reaches the file.
    const std::string repaired = utf8::is_ascii(value) || utf8::is_valid(value) ? std::string() : utf8::sanitize(value);
    const std::string_view text = repaired.empty() ? value : std::string_view(repaired);
    if (compressed) {
        append_deflated(text, chunk.bytes);
    } else {
        chunk.bytes += text;
    }
    return std::move(chunk).finish();
}

}  // namespace pelloran::png
