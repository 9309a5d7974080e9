// The detail pane: the display form of the topmost selected entry.
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTreeWidget>

#include "gui_harness.h"

namespace pelloran::testing {
namespace {

using DetailViewTest = WindowTest;

TEST_F(DetailViewTest, ShowsDisplayFormOfTheSelectedValue) {
    load({{"plain", "  Just text,\n  as it is  "},
          {"object", R"({"a":1,"b":[1,2]})"},
          {"number", "1.50"},
          {"not json", R"({"a":1} and more)"}});
    const std::vector<QString> shown = {
        "  Just text,\n  as it is  ",
        "{\n  \"a\": 1,\n  \"b\": [\n    1,\n    2\n  ]\n}",
        "1.5",
        R"({"a":1} and more)",
    };
    // Back and forth, so each row replaces a different previous text.
    for (int row : {1, 0, 2, 1, 3, 0}) {
        p.tree->clearSelection();
        select_rows({row});
        EXPECT_EQ(p.detail_text->toPlainText(), shown[row]) << "row " << row;
        EXPECT_TRUE(p.detail_text->isReadOnly());
    }
    // The list keeps previewing the stored text.
    EXPECT_EQ(p.tree->topLevelItem(1)->text(1), R"({"a":1,"b":[1,2]})");
}

TEST_F(DetailViewTest, SeveralSelectedShowsTopmostAndDeselectingKeepsThePane) {
    load({{"first", "one"}, {"second", "two"}, {"third", "three"}});
    select_rows({2, 0});
    EXPECT_EQ(p.detail_text->toPlainText(), "one");
    p.tree->topLevelItem(0)->setSelected(false);
    EXPECT_EQ(p.detail_text->toPlainText(), "three");
    p.tree->topLevelItem(2)->setSelected(false);
    EXPECT_EQ(p.detail_text->toPlainText(), "three");
}

TEST_F(DetailViewTest, LongDisplayFormReadsBackExactlyAndStaysCheapToShow) {
    // 1,000 elements print as 1,002 lines; the pane must hold them in far fewer blocks.
    std::string array = "[";
    for (int i = 0; i < 1000; ++i) array += (i ? "," : "") + std::to_string(i);
    array += "]";
    load({{"long", array}});
    select_rows({0});
    const QString shown = p.detail_text->toPlainText();
    EXPECT_EQ(shown.count(u'\n'), 1001);
    EXPECT_TRUE(shown.startsWith("[\n  0,\n  1,\n")) << shown.left(20).toStdString();
    EXPECT_TRUE(shown.endsWith("  999\n]"));
    EXPECT_LT(p.detail_text->document()->blockCount(), 20);
}

}  // namespace
}  // namespace pelloran::testing
