// File names in JSON. A name is bytes, JSON text is Unicode: the valid UTF-8 of a name is
// written as itself (escaped as JSON needs), and every byte that is not part of valid UTF-8
// as \udcXX, a lone surrogate, the convention of Python's surrogateescape: there
// os.fsencode(json.loads(line)["file"]) gives the name back. Distinct names stay distinct.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pelloran::cli {

// The JSON string of the name, quotation marks included.
std::string file_name_to_json(std::string_view name);

// The name's bytes from its JSON string (quotation marks included, nothing around them);
// nothing when it is no JSON string, or holds a surrogate other than \udc80-\udcff unpaired,
// or U+0000 (no file name holds it).
std::optional<std::string> file_name_from_json(std::string_view json);

}  // namespace pelloran::cli
