// Construction of the main window: the toolbar, the split list/detail area, the button row
// and the status bar, top to bottom.
#include <QEvent>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/colours.h"
#include "app/event_hook.h"
#include "app/pelloran.h"
#include "app/text_widgets.h"
#include "app/value_view.h"

namespace pelloran {
namespace {

// A widget with `margin` pixels of empty space on its left and right.
void add_with_side_margins(QHBoxLayout& row, QWidget* widget, int margin) {
    row.addSpacing(margin);
    row.addWidget(widget);
    row.addSpacing(margin);
}

QPushButton* command_button(Pelloran& p, const QString& text, void (Pelloran::*command)()) {
    auto* button = new QPushButton(text);
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, &p.status_timer, [&p, command] { (p.*command)(); });
    return button;
}

// A row of widgets in `frame` with 10 pixels of padding on every side.
QHBoxLayout* padded_row(QFrame* frame) {
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(0);
    return row;
}

QWidget* build_toolbar(Pelloran& p) {
    auto* top_frame = new QFrame;
    auto* row = padded_row(top_frame);
    add_with_side_margins(*row, command_button(p, "Open PNG File", &Pelloran::open_file), 5);
    add_with_side_margins(*row, command_button(p, "Save Changes", &Pelloran::save_changes), 5);
    p.file_label = new QLabel("No file loaded");
    p.file_label->setTextFormat(Qt::PlainText);
    set_foreground(*p.file_label, "gray");
    add_with_side_margins(*row, p.file_label, 20);
    p.changes_label = new QLabel;
    p.changes_label->setTextFormat(Qt::PlainText);
    set_foreground(*p.changes_label, "orange");
    add_with_side_margins(*row, p.changes_label, 10);
    row->addStretch(1);
    return top_frame;
}

QWidget* build_tree_pane(Pelloran& p) {
    auto* tree_frame = new QWidget;
    auto* column = new QVBoxLayout(tree_frame);
    column->setContentsMargins(0, 0, 0, 0);
    p.tree = new QTreeWidget;
    p.tree->setColumnCount(2);
    p.tree->setHeaderLabels({"Key", "Value Preview"});
    p.tree->setRootIsDecorated(false);
    p.tree->setItemsExpandable(false);
    p.tree->setColumnWidth(0, 200);
    p.tree->setColumnWidth(1, 600);
    p.tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    p.tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    p.tree->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    column->addWidget(p.tree);
    return tree_frame;
}

QWidget* build_detail_pane(Pelloran& p) {
    auto* detail_frame = new QWidget;
    auto* column = new QVBoxLayout(detail_frame);
    column->setContentsMargins(5, 5, 5, 5);
    column->setSpacing(10);
    auto* caption_label = new QLabel("Value Detail:");
    caption_label->setFont(label_font());
    caption_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    column->addWidget(caption_label);

    p.detail_text = new ValueView;  // read-only; wraps at word boundaries
    p.detail_text->setFont(value_font());
    p.detail_text->setAccessibleName("Value Detail");
    column->addWidget(p.detail_text, 1);
    return detail_frame;
}

QWidget* build_split_area(Pelloran& p) {
    auto* outer = new QWidget;
    auto* margins = new QVBoxLayout(outer);
    margins->setContentsMargins(10, 5, 10, 5);
    auto* paned = new QSplitter(Qt::Vertical);
    paned->setChildrenCollapsible(false);
    paned->addWidget(build_tree_pane(p));
    QWidget* detail_frame = build_detail_pane(p);
    paned->addWidget(detail_frame);
    // Extra height, now and on every resize, goes 2 : 1 to the list and the detail pane.
    paned->setStretchFactor(0, 2);
    paned->setStretchFactor(1, 1);
    margins->addWidget(paned);

    // The detail pane starts about eight text lines tall; the list takes the rest.
    const QFontMetrics metrics(p.detail_text->font());
    const int detail_height = detail_frame->sizeHint().height() - p.detail_text->sizeHint().height() +
                              8 * metrics.lineSpacing() + 2 * p.detail_text->frameWidth() + 8;
    paned->setSizes({2 * detail_height, detail_height});
    return outer;
}

QWidget* build_button_row(Pelloran& p) {
    auto* button_frame = new QFrame;
    auto* row = padded_row(button_frame);
    add_with_side_margins(*row, command_button(p, "Add Field", &Pelloran::add_field), 5);
    add_with_side_margins(*row, command_button(p, "Edit Field", &Pelloran::edit_entry), 5);
    add_with_side_margins(*row, command_button(p, "Delete Field", &Pelloran::delete_field), 5);
    add_with_side_margins(*row, command_button(p, "Copy Value", &Pelloran::copy_value), 5);
    row->addStretch(1);
    return button_frame;
}

QWidget* build_status_bar(Pelloran& p) {
    auto* status_frame = new QFrame;
    status_frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    auto* row = new QHBoxLayout(status_frame);
    row->setContentsMargins(0, 0, 0, 0);
    p.status_label = new QLabel("Ready");
    p.status_label->setTextFormat(Qt::PlainText);
    p.status_label->setContentsMargins(10, 5, 10, 5);
    p.status_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    row->addWidget(p.status_label, 1);
    return status_frame;
}

void wire_list_events(Pelloran& p) {
    QObject::connect(p.tree, &QTreeWidget::itemSelectionChanged, &p.status_timer,
                     [&p] { p.on_selection_change(); });
    // Qt reports a double click below the last row to the list's viewport and one on the
    // heading to the header's viewport, never as an item signal; both open Edit.
    const auto double_click = [&p](QEvent* event) {
        if (event->type() == QEvent::MouseButtonDblClick &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            p.edit_entry();
        }
        return false;
    };
    hook_events(p.tree->viewport(), &p.status_timer, double_click);
    hook_events(p.tree->header()->viewport(), &p.status_timer, double_click);
    // Qt's item views copy the current cell's text on Ctrl+C, here the shortened preview; the
    // list copies the full stored value of the topmost selected row instead, as Copy Value does.
    hook_events(p.tree, &p.status_timer, [&p](QEvent* event) {
        if (event->type() != QEvent::KeyPress || !static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy))
            return false;
        p.copy_value();
        return true;
    });
}

// Comes up in front and focused without staying on top: on top while it is first shown,
// then, once the event loop is idle, an ordinary window again.
void bring_to_front(QMainWindow& root) {
    root.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    root.show();
    root.raise();
    root.activateWindow();
    QTimer::singleShot(0, &root, [&root] {
        // Changing the flags of a shown window hides it, so it is shown again.
        root.setWindowFlag(Qt::WindowStaysOnTopHint, false);
        root.show();
        root.raise();
        root.activateWindow();
    });
}

}  // namespace

Pelloran::Pelloran(QMainWindow* root) : root(root) {
    root->setWindowTitle("Pelloran");
    root->resize(900, 700);
    status_timer.setSingleShot(true);
    status_timer.setTimerType(Qt::PreciseTimer);  // a coarse timer may fire up to 5% early
    QObject::connect(&status_timer, &QTimer::timeout, &status_timer, [this] {
        status_label->setText("Ready");
        set_foreground(*status_label, {});
    });
    // Qt's own file dialog saves its folder history, sidebar and view in the user's
    // QtProject.conf and reads them back the next time; nothing may be kept between runs.
    // Qt's user settings pointed below /dev/null, where nothing can ever be created (not even
    // by root), leave it nothing to read and nowhere to write.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, "/dev/null");
    setup_ui();
    // Closing the window while the document has unsaved changes asks first; Cancel, or a
    // failed save, keeps it open.
    hook_events(root, &status_timer, [this](QEvent* event) {
        if (event->type() != QEvent::Close || ask_to_save_changes("closing")) return false;
        event->ignore();
        return true;
    });
    bring_to_front(*root);
}

void Pelloran::setup_ui() {
    auto* central = new QWidget;
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(build_toolbar(*this));
    column->addWidget(build_split_area(*this), 1);
    column->addWidget(build_button_row(*this));
    column->addWidget(build_status_bar(*this));
    // No minimum size for the window: below what the regions ask for they are cut short.
    column->setSizeConstraint(QLayout::SetNoConstraint);
    central->setMinimumSize(1, 1);
    root->setCentralWidget(central);
    wire_list_events(*this);
}

}  // namespace pelloran
