// Keys and file names as every window text shows them: the title, labels, the status bar and
// message boxes.
#pragma once

#include <string_view>

#include <QString>

namespace pelloran {

// printable(utf8) as a QString: control characters and the controls of text direction
// escaped, so a name can neither hide nor reorder what a message says around it.
QString shown_text(std::string_view utf8);

// A key as messages quote it: between single quotation marks, shown_text() inside.
QString quoted_key(std::string_view key);

}  // namespace pelloran
