// The data of tEXt, zTXt and iTXt chunks: decoded into a key and a value (UTF-8) when
// read, and built from them when an added or edited entry is written.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"
#include "png/inflate.h"

namespace pelloran::png {

struct DecodedText {
    std::string key;
    std::string value;
};

// Decodes the data of a text chunk of `type`; compressed text may not inflate past
// `inflate_limit` bytes. An error's detail reads on with " in <where>" appended (empty
// when the where alone says it).
Result<DecodedText> decode_text_chunk(std::string_view type, std::string_view data,
                                      Inflater& inflater, std::size_t inflate_limit);

// The whole chunk for an entry the user added or edited: tEXt when key and value fit
// Latin-1, otherwise an uncompressed iTXt with no language tag or translated keyword.
Result<std::string> encode_text_entry(std::string_view key, std::string_view value);

}  // namespace pelloran::png
