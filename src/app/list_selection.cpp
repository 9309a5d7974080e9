#include "app/list_selection.h"

#include <algorithm>

#include <QItemSelectionModel>
#include <QTreeWidget>

namespace pelloran {

std::optional<std::string> first_selected_key(const QTreeWidget& tree) {
    // selectedItems() is in the order of selecting, and ranking items by indexOfTopLevelItem
    // is quadratic on a large selection; the model's rows give list order directly.
    const QModelIndexList rows = tree.selectionModel()->selectedRows(0);
    if (rows.isEmpty()) return std::nullopt;
    const auto topmost = std::min_element(rows.begin(), rows.end(),
        [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    return topmost->data().toString().toStdString();
}

}  // namespace pelloran
