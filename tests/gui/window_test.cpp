// Start-up, the status bar, the title and change label, the list rebuild and the split area.
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTest>
#include <QTreeWidget>

#include "gui_harness.h"

namespace pelloran::testing {
namespace {

using WindowStateTest = WindowTest;

// The order of the checks matters: the expectations before settle() describe the window as it is
// first shown, and only the last two describe it after the event loop has run.
TEST_F(WindowStateTest, StartsEmptyInFrontAndNotOnTop) {
    EXPECT_EQ(root.windowTitle(), "Pelloran");
    EXPECT_EQ(root.size(), QSize(900, 700));
    EXPECT_EQ(root.menuWidget(), nullptr);
    // A hint this low means the contents put almost no floor under how far the 700-pixel window
    // can be shrunk.
    EXPECT_LT(root.minimumSizeHint().height(), 50);
    EXPECT_EQ(p.file_label->text(), "No file loaded");
    EXPECT_EQ(colour_of(*p.file_label), QColor(190, 190, 190));
    EXPECT_EQ(p.changes_label->text(), "");
    EXPECT_EQ(colour_of(*p.changes_label), QColor(255, 165, 0));
    EXPECT_EQ(p.status_label->text(), "Ready");
    EXPECT_EQ(colour_of(*p.status_label), default_colour());
    EXPECT_FALSE(p.status_timer.isActive());
    EXPECT_FALSE(p.current_file.has_value());
    EXPECT_FALSE(p.has_unsaved_changes);

    EXPECT_EQ(p.tree->topLevelItemCount(), 0);
    EXPECT_EQ(p.tree->columnCount(), 2);
    EXPECT_EQ(p.tree->headerItem()->text(0), "Key");
    EXPECT_EQ(p.tree->headerItem()->text(1), "Value Preview");
    EXPECT_EQ(p.tree->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_TRUE(p.detail_text->toPlainText().isEmpty());

    // The window starts with the stay-on-top flag set, and the idle callback takes it away, so the
    // flag is read once on each side of settle(). Visibility is checked again because changing a
    // Qt window's flags hides it until it is shown anew.
    EXPECT_TRUE(root.isVisible());
    EXPECT_TRUE(root.windowFlags() & Qt::WindowStaysOnTopHint);
    settle();  // the idle callback
    EXPECT_TRUE(root.isVisible());
    EXPECT_FALSE(root.windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST_F(WindowStateTest, StatusReturnsToReadyAfterTheLastMessage) {
    p.set_status("First", 3000, "green");
    EXPECT_EQ(p.status_label->text(), "First");
    // The name "green" has to come out as (0, 255, 0). QColor's own "green" is (0, 128, 0), so
    // handing the name straight to QColor would fail here.
    EXPECT_EQ(colour_of(*p.status_label), QColor(0, 255, 0));
    EXPECT_TRUE(p.status_timer.isActive());
    EXPECT_EQ(p.status_timer.interval(), 3000);
    // The wait brings the first countdown down to about 2800 ms. A restart returns it to about
    // 3000, well over the margin of 100 below, while a timer left running could only show less
    // than before.
    QTest::qWait(200);
    const int left_of_first = p.status_timer.remainingTime();

    p.set_status("Second", 3000, "red");
    EXPECT_EQ(p.status_label->text(), "Second");
    EXPECT_EQ(colour_of(*p.status_label), QColor(255, 0, 0));
    EXPECT_GT(p.status_timer.remainingTime(), left_of_first + 100);  // the countdown restarted

    // Starting the timer again replaces its interval but keeps its connections, so the window's
    // own timeout handler still does the reset. The loop polls for up to about five seconds and
    // then falls through, leaving the expectations to report a failure.
    p.status_timer.start(1);  // stands in for the three seconds
    // A loaded machine may run the timer late; wait for it rather than for a fixed time.
    for (int waited = 0; p.status_label->text() != "Ready" && waited < 5000; waited += 10)
        QTest::qWait(10);
    EXPECT_EQ(p.status_label->text(), "Ready");
    EXPECT_EQ(colour_of(*p.status_label), default_colour());

    // A duration of zero leaves no timer running, so nothing later replaces the message, and
    // leaving out the colour gives the default one.
    p.set_status("Stays", 0);
    EXPECT_FALSE(p.status_timer.isActive());
    EXPECT_EQ(colour_of(*p.status_label), default_colour());
}

TEST_F(WindowStateTest, TitleAndChangeLabelFollowTheDocumentState) {
    // The path is set directly, with no file loaded; the title needs only its last component, and
    // mark_as_saved() is what puts it there.
    p.current_file = "/some/folder/photo.png";
    p.mark_as_saved();
    EXPECT_EQ(root.windowTitle(), "Pelloran - photo.png");
    EXPECT_EQ(p.changes_label->text(), "");

    p.mark_as_modified();
    EXPECT_TRUE(p.has_unsaved_changes);
    EXPECT_EQ(root.windowTitle(), "Pelloran - photo.png *");
    EXPECT_EQ(p.changes_label->text(), "Unsaved changes");
    EXPECT_EQ(colour_of(*p.changes_label), QColor(255, 165, 0));

    p.mark_as_saved();
    EXPECT_FALSE(p.has_unsaved_changes);
    EXPECT_EQ(root.windowTitle(), "Pelloran - photo.png");
    EXPECT_EQ(p.changes_label->text(), "");
}

TEST_F(WindowStateTest, RebuildListsStoreOrderWithPreviewsAndClearsSelectionAndPane) {
    const std::string eighty(80, 'x');
    // This is 81 characters but 162 bytes. A preview that counted bytes would cut it after 40
    // characters, where the expected text has 80.
    const std::string accented_81 = [] {
        std::string s;
        for (int i = 0; i < 81; ++i) s += "\xC3\xA9";  // é
        return s;
    }();
    load({{"zeta", eighty}, {"alpha", eighty + "y"}, {"mid", accented_81}, {"lines", "a\nb"}});

    // Sorted keys would read alpha, lines, mid, zeta, so this order shows that the list follows
    // the store.
    EXPECT_EQ(row_keys(), (std::vector<QString>{"zeta", "alpha", "mid", "lines"}));
    // The limit is inclusive: 80 characters appear whole, and 81 become the first 80 plus "...".
    EXPECT_EQ(p.tree->topLevelItem(0)->text(1), QString::fromStdString(eighty));
    EXPECT_EQ(p.tree->topLevelItem(1)->text(1), QString::fromStdString(eighty + "..."));
    EXPECT_EQ(p.tree->topLevelItem(2)->text(1), QString(80, QChar(0xE9)) + "...");
    EXPECT_EQ(p.tree->topLevelItem(3)->text(1), "a\nb");

    // The pane is filled first, so that finding it empty after the refresh proves it was cleared.
    select_rows({1});
    EXPECT_FALSE(p.detail_text->toPlainText().isEmpty());
    p.refresh_tree();
    EXPECT_TRUE(p.tree->selectedItems().isEmpty());
    EXPECT_TRUE(p.detail_text->toPlainText().isEmpty());
}

TEST_F(WindowStateTest, ExtraHeightGoesTwoToOneToListAndDetail) {
    auto* paned = root.findChild<QSplitter*>();
    ASSERT_NE(paned, nullptr);
    // Pending layout work has to finish before the sizes are read, here and after the resize, or
    // the differences would be meaningless.
    settle();
    const QList<int> before = paned->sizes();
    root.resize(900, 1000);
    settle();
    const QList<int> after = paned->sizes();
    const int list_growth = after[0] - before[0];
    const int detail_growth = after[1] - before[1];
    // Of the 300 extra pixels about 200 should go to the list and 100 to the detail pane. Without
    // this lower bound, two panes that did not grow at all would pass the ratio check; the
    // tolerance of 3 absorbs rounding.
    EXPECT_GT(detail_growth, 90);
    EXPECT_NEAR(list_growth, 2 * detail_growth, 3);
}

}  // namespace
}  // namespace pelloran::testing
