// The detail pane: the display form of the first selected entry's value.
#include <QPlainTextEdit>

#include "app/list_selection.h"
#include "app/pelloran.h"
#include "document/json_display.h"

namespace pelloran {
namespace {

// Qt's text document pays microseconds for every block, so a display form of a million
// lines would take seconds to show. Lines are grouped into blocks of 64, joined inside a
// block by U+2028, which lays out as a line break and reads back as '\n' (toPlainText,
// copying); only the visible blocks are ever laid out.
QString grouped_into_blocks(QString text) {
    int line = 0;
    for (QChar& c : text) {
        if (c == u'\n' && ++line % 64 != 0) c = QChar::LineSeparator;
    }
    return text;
}

}  // namespace

void Pelloran::on_selection_change() {
    const std::optional<std::string> key = first_selected_key(*tree);
    if (!key) return;  // an emptied selection leaves the pane as it is
    const Entry* entry = metadata_dict.find(*key);
    if (!entry) return;
    const QString display = grouped_into_blocks(QString::fromStdString(format_value_for_display(entry->value)));
    detail_text->setReadOnly(false);
    detail_text->setPlainText(display);  // replaces the content and shows it from the top
    detail_text->setReadOnly(true);
}

}  // namespace pelloran
