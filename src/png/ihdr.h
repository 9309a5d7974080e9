// The IHDR chunk's field rules.
#pragma once

#include <string>
#include <string_view>

namespace pelloran::png {

// What is wrong with the data of an IHDR chunk, or an empty text when it is valid.
std::string ihdr_problem(std::string_view data);

}  // namespace pelloran::png
