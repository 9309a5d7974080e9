// Add, Edit, Delete and Copy: the commands of the button row.
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>

#include "app/field_dialog.h"
#include "app/list_selection.h"
#include "app/pelloran.h"
#include "app/text_widgets.h"
#include "document/json_display.h"
#include "document/text_rules.h"

namespace pelloran {
namespace {

QString quoted(const std::string& key) { return u'\'' + QString::fromStdString(key) + u'\''; }

std::string trimmed(const QString& text) { return trim_text(text.toStdString()); }

// The key of the topmost selected row; with nothing selected, the "No Selection" warning.
std::optional<std::string> selected_key_or_warn(const Pelloran& p, const char* warning) {
    std::optional<std::string> key = first_selected_key(*p.tree);
    if (!key) QMessageBox::warning(p.root, "No Selection", warning);
    return key;
}

}  // namespace

void Pelloran::add_field() {
    if (!current_file) {
        QMessageBox::warning(root, "No File", "Please open a PNG file first");
        return;
    }
    auto* key_entry = new QLineEdit;
    const FieldDialog dialog = build_field_dialog(root, "Add Field", key_entry, "Add");
    auto save_new_field = [this, window = dialog.window, key_entry, value_text = dialog.value_text] {
        const std::string key = trimmed(key_entry->text());
        const std::string value = trimmed(area_text(*value_text));
        if (key.empty()) {
            QMessageBox::warning(root, "Invalid Input", "Key cannot be empty");
            return;
        }
        metadata_dict.assign(key, value);
        mark_as_modified();
        refresh_tree();
        set_status("Added field " + quoted(key), 3000, "green");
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

    auto* key_label = new QLabel(QString::fromStdString(*selected));
    key_label->setFont(label_font());
    key_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    key_label->setTextFormat(Qt::PlainText);
    const FieldDialog dialog = build_field_dialog(root, "Edit Field", key_label, "Save");
    dialog.value_text->setPlainText(QString::fromStdString(format_value_for_display(entry->value)));
    dialog.value_text->moveCursor(QTextCursor::Start);
    // The key may have been deleted meanwhile; assigning it appends it again.
    auto save_edit = [this, window = dialog.window, value_text = dialog.value_text, key = *selected] {
        metadata_dict.assign(key, trimmed(area_text(*value_text)));
        mark_as_modified();
        refresh_tree();
        set_status("Updated field " + quoted(key), 3000, "green");
        window->close();
    };
    QObject::connect(dialog.confirm_button, &QPushButton::clicked, &status_timer, save_edit);
    dialog.window->show();
    dialog.value_text->setFocus();
}

void Pelloran::delete_field() {
    const std::optional<std::string> key = selected_key_or_warn(*this, "Please select a field to delete");
    if (!key) return;
    const auto answer = QMessageBox::question(root, "Confirm Delete", "Delete field " + quoted(*key) + "?",
                                              QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes || !metadata_dict.erase(*key)) return;
    mark_as_modified();
    refresh_tree();
    set_status("Deleted field " + quoted(*key), 3000, "green");
}

void Pelloran::copy_value() {
    const std::optional<std::string> key = selected_key_or_warn(*this, "Please select a field to copy");
    if (!key) return;
    const Entry* entry = metadata_dict.find(*key);
    if (!entry) return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(QString::fromStdString(entry->value));
    set_status("Copied value of " + quoted(*key) + " to clipboard", 3000, "green");
}

}  // namespace pelloran
