// Clean and Modified: the unsaved flag, the window title and the toolbar's change label.
#include <QLabel>
#include <QMainWindow>

#include "app/pelloran.h"
#include "document/text_rules.h"

namespace pelloran {

void Pelloran::mark_as_modified() {
    if (has_unsaved_changes) return;
    has_unsaved_changes = true;
    update_title();
    changes_label->setText("Unsaved changes");
}

void Pelloran::mark_as_saved() {
    has_unsaved_changes = false;
    update_title();
    changes_label->clear();
}

void Pelloran::update_title() {
    root->setWindowTitle(QString::fromStdString(window_title(current_file, has_unsaved_changes)));
}

}  // namespace pelloran
