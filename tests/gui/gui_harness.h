// What the window tests share: a window per test, and answering the modal message boxes and
// file dialogs that commands raise (they block, so the answer comes from a timer).
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <QMainWindow>
#include <QMessageBox>
#include <QString>
#include <QWidget>
#include <gtest/gtest.h>

#include "app/pelloran.h"
#include "app/value_view.h"

// GoogleTest prints QStrings readably.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace pelloran::testing {

// One modal window that a command raised, as the test saw it.
struct Modal {
    QString kind;     // "warning", "error", "question", "file" (or "other")
    QString title;
    QString text;     // a message box's text; a file dialog's filters joined by ";;"
    QWidget* parent;
    Qt::TextFormat format = Qt::PlainText;  // how a message box shows its text
};

struct Answers {
    QMessageBox::StandardButton button = QMessageBox::Ok;
    QString file;  // chosen in a file dialog; empty cancels it
    // Buttons pressed, by their text, in the message boxes that come first, one each;
    // the boxes after them are answered with `button`.
    std::vector<QString> in_turn = {};
};

// Runs `action`, answering every modal window it raises; returns them in order.
std::vector<Modal> run_answering(const std::function<void()>& action, const Answers& answers = {});

// Lets queued events (timers of zero length, deferred deletes) run.
void settle();

// The folder the tests use as the user's home and configuration folder.
std::string test_home();

class WindowTest : public ::testing::Test {
protected:
    // Fills the document as if `entries` had just been read from a file at `path`.
    void load(std::initializer_list<std::pair<std::string, std::string>> entries,
              const std::string& path = "/pictures/photo.png");
    void select_rows(std::initializer_list<int> rows);  // in this order, added to the selection
    std::vector<std::string> keys() const;               // the store's keys in order
    std::vector<QString> row_keys() const;               // the list's first column
    QWidget* dialog_titled(const QString& title) const;  // an open Add/Edit window, or null
    QColor colour_of(const QWidget& label) const;
    QColor default_colour() const;

    QMainWindow root;
    Pelloran p{&root};
};

}  // namespace pelloran::testing
