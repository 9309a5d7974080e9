// Add, Edit, Delete and Copy: the commands of the button row.
#include <memory>

#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>

#include "app/clipboard_text.h"
#include "app/exact_text.h"
#include "app/field_dialog.h"
#include "app/list_selection.h"
#include "app/message_boxes.h"
#include "app/pelloran.h"
#include "app/shown_text.h"
#include "app/text_widgets.h"
#include "app/value_area.h"
#include "document/json_display.h"
#include "document/text_rules.h"

namespace pelloran {
namespace {

std::string trimmed(const QString& text) { return trim_text(text.toStdString()); }

// The key of the topmost selected row; with nothing selected, the "No Selection" warning.
std::optional<std::string> selected_key_or_warn(const Pelloran& p, const char* warning) {
    std::optional<std::string> key = first_selected_key(*p.tree);
    if (!key) warn(p.root, "No Selection", warning);
    return key;
}

}  // namespace

void Pelloran::add_field() {
    if (!current_file) {
        warn(root, "No File", "Please open a PNG file first");
        return;
    }
    auto* key_entry = new QLineEdit;
    const FieldDialog dialog = build_field_dialog(root, "Add Field", key_entry, "Add");
    auto save_new_field = [this, window = dialog.window, key_entry, value_text = dialog.value_text] {
        const std::string key = trimmed(key_entry->text());
        const std::string value = trimmed(area_text(*value_text));
        if (key.empty()) {
            warn(root, "Invalid Input", "Key cannot be empty");
            return;
        }
        metadata_dict.assign(key, value);
        mark_as_modified();
        refresh_tree();
        set_status("Added field " + quoted_key(key), 3000, "green");
        window->close();
    };
    QObject::connect(dialog.confirm_button, &QPushButton::clicked, &status_timer, save_new_field);
    dialog.window->show();
    key_entry->setFocus();
}

void Pelloran::edit_entry() {
    const std::optional<std::string> selected = selected_key_or_warn(*this, "Please select a field to edit");
    if (!selected) return;
    const Entry* entry = metadata_dict.find(*selected);
    if (!entry) return;

    QString display = exact_qstring(format_value_for_display(entry->value));
    const AreaFill fill = plan_area_fill(display);
    auto* key_label = new QLabel(shown_text(*selected));
    key_label->setFont(label_font());
    key_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    key_label->setTextFormat(Qt::PlainText);
    const FieldDialog dialog = build_field_dialog(
        root, "Edit Field", key_label, "Save",
        fill.fits ? QString()
                  : QString("This value is too large to edit here, so it is not shown. Type a new value "
                        "to replace it, or press Save without typing, or Cancel, to keep it as it is."));
    // Shown first, so the area has its final width when it is filled: a width change lays
    // every visible line out again.
    dialog.window->show();
    fill_value_area(*dialog.value_text, std::move(display), fill);
    // Saving what the area held once filled keeps the entry exactly as stored, not its
    // display form; a changed text keeps the value's line breaks where all are CRLF or CR.
    QString prefilled = area_text(*dialog.value_text);
    auto original = std::make_shared<const Entry>(*entry);
    // The key may have been deleted meanwhile; assigning or putting it appends it again.
    auto save_edit = [this, window = dialog.window, value_text = dialog.value_text, original,
                      prefilled = std::move(prefilled), line_break = line_break_of(entry->value)] {
        const QString text = area_text(*value_text);
        if (text == prefilled) {
            metadata_dict.put(*original);  // its value and its chunks as they were read
        } else {
            metadata_dict.assign(original->key, with_line_breaks(trimmed(text), line_break));
        }
        mark_as_modified();
        refresh_tree();
        set_status("Updated field " + quoted_key(original->key), 3000, "green");
        window->close();
    };
    QObject::connect(dialog.confirm_button, &QPushButton::clicked, &status_timer, save_edit);
    dialog.value_text->setFocus();
}

void Pelloran::delete_field() {
    const std::optional<std::string> key = selected_key_or_warn(*this, "Please select a field to delete");
    if (!key) return;
    const auto answer = ask(root, QMessageBox::Question, "Confirm Delete", "Delete field " + quoted_key(*key) + "?",
                            QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes || !metadata_dict.erase(*key)) return;
    mark_as_modified();
    refresh_tree();
    set_status("Deleted field " + quoted_key(*key), 3000, "green");
}

void Pelloran::copy_value() {
    const std::optional<std::string> key = selected_key_or_warn(*this, "Please select a field to copy");
    if (!key) return;
    const Entry* entry = metadata_dict.find(*key);
    if (!entry) return;
    put_on_clipboard(entry->value);
    set_status("Copied value of " + quoted_key(*key) + " to clipboard", 3000, "green");
}

}  // namespace pelloran
