// The names a save gives its temporary copies: ".NAME.pelloran-RRRRRRRRRRRR-CCCC", with 48
// random bits in hex and a check of 16 bits over the file's whole name and the random part,
// so the leftover-copy cleanup can tell ours from any name a person would choose.
#pragma once

#include <string>
#include <string_view>

namespace pelloran {

// A fresh temporary name (file name only, no folder) for the file named `name`.
std::string temporary_name_for(std::string_view name);

// Whether `entry` is a name temporary_name_for(name) can give.
bool is_temporary_name_for(std::string_view entry, std::string_view name);

}  // namespace pelloran
