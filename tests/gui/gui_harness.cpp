/*
 * Runs a window command while a timer answers the modal windows it raises, and keeps a record of
 * each for the test to check. The command blocks inside the modal window's own event loop, and the
 * timer fires in that loop. A global environment creates the one QApplication before the first
 * test and points the home and configuration folders at a temporary one. The WindowTest helpers
 * fill the document without touching the disk and read back what the store and the widgets hold.
 */
#include "gui_harness.h"

#include <memory>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFileDialog>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QTreeWidget>

#include "support/png_builder.h"

namespace pelloran::testing {
namespace {

// The handler that was in place before quiet_platform; messages that are not filtered out go on to
// it.
QtMessageHandler default_handler = nullptr;
std::string home_path;

// The offscreen platform warns about every raise(); that noise hides real output.
void quiet_platform(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith("This plugin does not support")) return;
    default_handler(type, context, message);
}

// GoogleTest calls SetUp before the first test and TearDown after the last, so all windows share
// one application.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        default_handler = qInstallMessageHandler(quiet_platform);
        // A platform chosen by the caller is kept, for instance to watch the tests on a real
        // display. This and the folders below must be set before the QApplication is made, which
        // reads the platform as it starts.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        // Whatever Qt or a font library would keep for the user lands in a folder of our own.
        home_ = std::make_unique<TempDir>();
        home_path = home_->path();
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"})
            qputenv(name, QByteArray::fromStdString(home_->path()));
        app_ = new QApplication(argc_, argv_);
    }
    void TearDown() override {
        // The application goes first, while the folder it was pointed at still exists.
        delete app_;
        home_.reset();
    }

private:
    std::unique_ptr<TempDir> home_;
    // QApplication keeps referring to argc and argv for as long as it lives, so they are members
    // and not locals of SetUp. The name takes 9 characters and its terminator, hence 10.
    int argc_ = 1;
    char name_[10] = "gui_tests";
    char* argv_[2] = {name_, nullptr};
    QApplication* app_ = nullptr;
};

// The initialiser registers the environment before main() runs, and GoogleTest then owns and
// deletes it.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

QString kind_of(const QMessageBox& box) {
    switch (box.icon()) {
    case QMessageBox::Warning: return "warning";
    case QMessageBox::Critical: return "error";
    case QMessageBox::Question: return "question";
    default: return "other";
    }
}

// Button texts may carry a '&' that marks the shortcut key, so "&Discard" matches "Discard".
// Returns null when nothing matches, which the caller reports.
QAbstractButton* button_titled(const QMessageBox& box, const QString& text) {
    for (QAbstractButton* button : box.buttons()) {
        if (button->text().remove(u'&') == text) return button;
    }
    return nullptr;
}

}  // namespace

std::vector<Modal> run_answering(const std::function<void()>& action, const Answers& answers) {
    std::vector<Modal> seen;
    std::size_t next_in_turn = 0;
    QPointer<QWidget> answered;  // a later box may be made at the same address
    QTimer poll;
    poll.setInterval(5);
    // The lambda refers to locals of this function. The timer is declared after them and so
    // destroyed first, which ends the connection before they go.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == answered) return;
        // Set before answering, so that a later tick that still finds this window active leaves it
        // alone.
        answered = modal;
        if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            seen.push_back({"file", dialog->windowTitle(), dialog->nameFilters().join(";;"),
                            dialog->parentWidget()});
            if (answers.file.isEmpty()) {
                dialog->reject();
            } else {
                // selectFile() leaves the file name field alone while it has the focus, which
                // it has once the dialog is active: an accept() then finds no file and the
                // dialog stays open.
                if (QWidget* focused = dialog->focusWidget()) focused->clearFocus();
                dialog->selectFile(answers.file);
                static_cast<QDialog*>(dialog)->accept();  // public as a QDialog slot
            }
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            seen.push_back({kind_of(*box), box->windowTitle(), box->text(), box->parentWidget(), box->textFormat()});
            QAbstractButton* answer = box->button(answers.button);
            // Only message boxes advance this index; a file dialog between two boxes does not use
            // up an answer.
            if (next_in_turn < answers.in_turn.size()) {
                answer = button_titled(*box, answers.in_turn[next_in_turn++]);
            }
            if (!answer) {
                ADD_FAILURE() << "no such button in " << box->text().toStdString();
                // Without this the box would stay open and the action would never return, hanging
                // the test instead of failing it.
                box->reject();
                return;
            }
            answer->click();
        } else {
            ADD_FAILURE() << "unexpected modal window " << modal->metaObject()->className();
            modal->close();
        }
    });
    poll.start();
    action();
    return seen;
}

std::string test_home() { return home_path; }

void settle() {
    for (int i = 0; i < 3; ++i) {
        // Deferred deletes are sent explicitly, since processEvents() called outside a running
        // event loop can leave them waiting. The rounds repeat because handling one event may
        // queue another.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

void WindowTest::load(std::initializer_list<std::pair<std::string, std::string>> entries,
                      const std::string& path) {
    p.current_file = path;
    p.metadata_dict = MetadataStore{};
    for (const auto& [key, value] : entries) p.metadata_dict.assign(key, value);
    // Clears the modified state after the store is filled, so a test that wants unsaved changes
    // must mark them after load().
    p.mark_as_saved();
    p.refresh_tree();
}

void WindowTest::select_rows(std::initializer_list<int> rows) {
    // Each row must exist, as topLevelItem() returns null past the end.
    for (int row : rows) p.tree->topLevelItem(row)->setSelected(true);
}

std::vector<std::string> WindowTest::keys() const {
    std::vector<std::string> out;
    for (const Entry& entry : p.metadata_dict.entries()) out.push_back(entry.key);
    return out;
}

std::vector<QString> WindowTest::row_keys() const {
    std::vector<QString> out;
    for (int i = 0; i < p.tree->topLevelItemCount(); ++i) out.push_back(p.tree->topLevelItem(i)->text(0));
    return out;
}

QWidget* WindowTest::dialog_titled(const QString& title) const {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // Visibility matters because a closed dialog can still be listed until its deferred delete
        // has run.
        if (widget->isVisible() && widget->parentWidget() == &root && widget->windowTitle() == title)
            return widget;
    }
    return nullptr;
}

QColor WindowTest::colour_of(const QWidget& label) const {
    return label.palette().color(QPalette::WindowText);
}

// A fresh label supplies the colour, so the tests do not depend on a theme's fixed value.
QColor WindowTest::default_colour() const { return QLabel().palette().color(QPalette::WindowText); }

}  // namespace pelloran::testing

