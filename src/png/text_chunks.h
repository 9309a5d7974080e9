// The data of tEXt, zTXt and iTXt chunks: decoded into a key, a value (UTF-8) and the form
// of the chunk when read, and built from them when an added or edited entry is written.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/text_form.h"
#include "png/inflate.h"

namespace pelloran::png {

struct DecodedText {
    std::string key;    // the keyword as stored, Latin-1 decoded
    std::string value;
    TextForm form;
    // Why the keyword breaks the PNG rules, or nullptr. Such a chunk is still read (and
    // written back as it was); only writing such a key again is refused.
    const char* keyword_problem = nullptr;
};

// Decodes the data of a text chunk of `type`; compressed text may not inflate past
// `inflate_limit` bytes. An error's detail reads on with " in <where>" appended (empty
// when the where alone says it).
Result<DecodedText> decode_text_chunk(std::string_view type, std::string_view data,
                                      Inflater& inflater, std::size_t inflate_limit);

// Why no text chunk can hold this entry (its key outside Latin-1 or against the keyword rules,
// its value holding U+0000 or too large for a chunk), the key named; nothing when one can.
Result<void> check_text_entry(std::string_view key, std::string_view value);

// The whole chunk for an entry the user added or edited, in the entry's form where the value
// fits it: tEXt and zTXt hold Latin-1 text only, so a value outside it goes to an iTXt of the
// same compression (with no language tag or translated keyword); an iTXt keeps its flag, tag and
// translated keyword.
Result<std::string> encode_text_entry(std::string_view key, std::string_view value, const TextForm& form = {});

}  // namespace pelloran::png
