// The detail pane: the display form of the first selected entry's value.
#include <QString>

#include "app/list_selection.h"
#include "app/pelloran.h"
#include "app/shown_text.h"
#include "app/value_view.h"
#include "document/json_display.h"

namespace pelloran {

void Pelloran::on_selection_change() {
    const std::optional<std::string> key = first_selected_key(*tree);
    if (!key) return;  // an emptied selection leaves the pane as it is
    const Entry* entry = metadata_dict.find(*key);
    if (!entry) return;
    // The viewer keeps the text as it is and lays out only what is on screen, so any
    // value shows at once; it replaces the content and shows it from the top. The old
    // text goes first, so two huge display forms are never held at once.
    detail_text->clear();
    DisplayForm shown = make_display_form(entry->value);
    detail_text->set_text(std::move(shown.text));
    if (shown.shown_unformatted_for_size)
        set_status("The value of " + quoted_key(*key) + " is shown as stored: indented, it would be too large to show");
}

}  // namespace pelloran
