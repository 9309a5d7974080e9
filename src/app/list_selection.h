// The list's selection as the commands use it: the key of the first selected row in list order.
#pragma once

#include <optional>
#include <string>

class QTreeWidget;

namespace pelloran {

// The first column of the topmost selected row, as UTF-8; nothing when no row is selected.
std::optional<std::string> first_selected_key(const QTreeWidget& tree);

}  // namespace pelloran
