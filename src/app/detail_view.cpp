// The detail pane: the display form of the first selected entry's value.
#include <QPlainTextEdit>

#include "app/list_selection.h"
#include "app/pelloran.h"
#include "document/json_display.h"

namespace pelloran {

void Pelloran::on_selection_change() {
    const std::optional<std::string> key = first_selected_key(*tree);
    if (!key) return;  // an emptied selection leaves the pane as it is
    const Entry* entry = metadata_dict.find(*key);
    if (!entry) return;
    const QString display = QString::fromStdString(format_value_for_display(entry->value));
    detail_text->setReadOnly(false);
    detail_text->setPlainText(display);  // replaces the content and shows it from the top
    detail_text->setReadOnly(true);
}

}  // namespace pelloran
