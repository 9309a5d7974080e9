// The editor window: one object that owns the main window's widgets and the open document.
#pragma once

#include <optional>
#include <string>

#include <QString>
#include <QTimer>

#include "document/metadata_store.h"

class QLabel;
class QMainWindow;
class QTreeWidget;

namespace pelloran {

class ValueView;

class Pelloran {
public:
    explicit Pelloran(QMainWindow* root);
    Pelloran(const Pelloran&) = delete;
    Pelloran& operator=(const Pelloran&) = delete;

    // Window, status bar and list.
    void setup_ui();
    void set_status(const QString& message, int duration = 3000, const QString& color = {});
    QString truncate_value(const QString& value, int max_length = 80) const;
    void refresh_tree();

    // Detail view.
    void on_selection_change();

    // Field commands.
    void add_field();
    void edit_entry();
    void delete_field();
    void copy_value();

    // Document state.
    void mark_as_modified();
    void mark_as_saved();
    void update_title();

    // File commands.
    void open_file();
    void save_changes();
    // Before the document is left (`before`: "closing", "opening another file"): while it has
    // unsaved changes, asks whether to save them, discard them or cancel. False when the
    // caller must stop: cancelled, or the save failed.
    bool ask_to_save_changes(const QString& before);

    QMainWindow* root;
    std::optional<std::string> current_file;  // local 8-bit path of the open file
    MetadataStore metadata_dict;
    bool has_unsaved_changes = false;
    // Single-shot reset to "Ready". Every signal connection of the window uses it as its
    // context object, so none of them can outlive this object.
    QTimer status_timer;
    QLabel* file_label = nullptr;
    QLabel* changes_label = nullptr;
    QTreeWidget* tree = nullptr;
    ValueView* detail_text = nullptr;
    QLabel* status_label = nullptr;
};

}  // namespace pelloran
