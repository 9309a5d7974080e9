// The list of entries: one row per entry of the store, in store order.
#include <QList>
#include <QTreeWidget>

#include "app/pelloran.h"
#include "app/value_view.h"
#include "document/text_rules.h"

namespace pelloran {

// A negative length counts as 0. The namespace qualifier is needed: without it the name would find
// this member instead of the free function.
QString Pelloran::truncate_value(const QString& value, int max_length) const {
    const auto limit = static_cast<std::size_t>(max_length < 0 ? 0 : max_length);
    return QString::fromStdString(pelloran::truncate_value(value.toStdString(), limit));
}

void Pelloran::refresh_tree() {
    tree->clear();
    // Cleared here because on_selection_change leaves the pane alone when nothing is selected, so
    // the old value would stay visible.
    detail_text->clear();

    QList<QTreeWidgetItem*> rows;
    rows.reserve(static_cast<qsizetype>(metadata_dict.size()));
    for (const Entry& entry : metadata_dict.entries()) {
        rows.append(new QTreeWidgetItem(QStringList{
            QString::fromStdString(entry.key),
            QString::fromStdString(pelloran::truncate_value(entry.value))}));
    }
    tree->addTopLevelItems(rows);
}

}  // namespace pelloran
