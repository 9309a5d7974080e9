// The detail pane: the display form of the topmost selected entry, shown, selected and
// copied exactly as stored.
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMimeData>
#include <QStringDecoder>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>

#include "gui_harness.h"

namespace pelloran::testing {
namespace {

using DetailViewTest = WindowTest;

// What Qt should see of UTF-8 bytes: every character, a leading U+FEFF included.
QString as_qt_text(const std::string& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

std::string clipboard_bytes() {
    const QByteArray bytes = QApplication::clipboard()->mimeData()->data("text/plain;charset=utf-8");
    return bytes.toStdString();
}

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
    }
    // The list keeps previewing the stored text.
    EXPECT_EQ(p.tree->topLevelItem(1)->text(1), R"({"a":1,"b":[1,2]})");
}

// Deep nesting whose indentation alone would outgrow memory is shown as stored, and said so.
TEST_F(DetailViewTest, AValueTooLargeToIndentIsShownAsStoredWithANotice) {
    const std::string deep = std::string(6000, '[') + std::string(6000, ']');
    load({{"deep", deep}, {"small", "[1]"}});
    select_rows({0});
    EXPECT_EQ(p.detail_text->toPlainText(), QString::fromStdString(deep));
    EXPECT_EQ(p.status_label->text(), "The value of 'deep' is shown as stored: indented, it would be too large to show");
    p.tree->clearSelection();
    select_rows({1});
    EXPECT_EQ(p.detail_text->toPlainText(), "[\n  1\n]");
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

std::string long_line(std::size_t bytes, const std::string& word) {
    std::string out;
    while (out.size() < bytes) out += word;
    return out;
}

std::string many_lines(int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += "line " + std::to_string(i) + "\n";
    return out;
}

// Every stored form of text comes back whole from the pane: what it holds, what Qt reads
// of it, and what selecting all and copying puts on the clipboard.
TEST_F(DetailViewTest, ShowsSelectsAndCopiesTheValueExactly) {
    const struct {
        const char* name;
        std::string value;
    } cases[] = {
        {"LF", "one\ntwo\n"},
        {"CRLF", "one\r\ntwo\r\n\r\nthree"},
        {"lone CR", "one\rtwo\r\rthree\r"},
        {"line and paragraph separators", "one\xE2\x80\xA8two\xE2\x80\xA9three"},
        {"leading U+FEFF", "\xEF\xBB\xBFhello\r\nworld"},
        {"non-BMP", "clef \xF0\x9D\x84\x9E and \xF0\x9F\x98\x80\n\xF0\x9F\x98\x80"},
        {"many lines", many_lines(100000)},
        {"3 MB on one line with spaces", long_line(3'000'000, "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC ")},
        {"3 MB on one line, no spaces", long_line(3'000'000, "ab\xF0\x9F\x98\x80")},
        {"long line among short ones", "a\r\n" + long_line(100'000, "xyz ") + "\r\nb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        load({{"key", c.value}});
        select_rows({0});
        EXPECT_EQ(p.detail_text->text_utf8(), c.value);
        EXPECT_EQ(p.detail_text->toPlainText(), as_qt_text(c.value));
        QTest::keyClick(p.detail_text, Qt::Key_A, Qt::ControlModifier);
        EXPECT_EQ(p.detail_text->selected_utf8(), c.value);
        QTest::keyClick(p.detail_text, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(clipboard_bytes(), c.value);
        EXPECT_EQ(QApplication::clipboard()->text(), as_qt_text(c.value));
        // Ctrl+End scrolls to the last screen and Ctrl+Home back to the first, each drawn there
        // (the end of a long line is laid out only then); the selection stays as it was.
        QScrollBar& scroll = *p.detail_text->verticalScrollBar();
        QTest::keyClick(p.detail_text, Qt::Key_End, Qt::ControlModifier);
        EXPECT_FALSE(p.detail_text->grab().isNull());
        EXPECT_EQ(scroll.value(), scroll.maximum());
        if (c.value.size() > 100'000) {
            EXPECT_GT(scroll.value(), 0);  // more than a screen
        }
        EXPECT_EQ(p.detail_text->selected_utf8(), c.value);
        QTest::keyClick(p.detail_text, Qt::Key_Home, Qt::ControlModifier);
        EXPECT_FALSE(p.detail_text->grab().isNull());
        EXPECT_EQ(scroll.value(), 0);
        EXPECT_EQ(p.detail_text->selected_utf8(), c.value);
    }
}

TEST_F(DetailViewTest, KeyboardAndMouseSelectWholeCharactersAndBreaks) {
    load({{"key", "a\r\n\xF0\x9F\x98\x80z"}});
    select_rows({0});
    ValueView& view = *p.detail_text;
    const std::vector<std::string> expected = {"a", "a\r\n", "a\r\n\xF0\x9F\x98\x80", "a\r\n\xF0\x9F\x98\x80z"};
    for (const std::string& selected : expected) {
        QTest::keyClick(&view, Qt::Key_Right, Qt::ShiftModifier);
        EXPECT_EQ(view.selected_utf8(), selected);
    }
    QTest::keyClick(&view, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(view.selected_utf8(), expected[2]);
    QTest::keyClick(&view, Qt::Key_Up, Qt::ShiftModifier);  // to the end of the shorter line above
    EXPECT_EQ(view.selected_utf8(), "a");

    // A drag across the whole first line selects it and nothing of the second.
    load({{"key", "hello world\nsecond line"}});
    select_rows({0});
    const int y = view.fontMetrics().height() / 2 + 4;
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, QPoint(1, y));
    QTest::mouseMove(view.viewport(), QPoint(view.viewport()->width() - 2, y));
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, QPoint(view.viewport()->width() - 2, y));
    EXPECT_EQ(view.selected_utf8(), "hello world");
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, QPoint(4 + view.fontMetrics().horizontalAdvance("hello wo"), y));
    EXPECT_EQ(view.selected_utf8(), "world");  // a double click selects a word

    // The pane cannot be typed into.
    for (Qt::Key key : {Qt::Key_X, Qt::Key_Backspace, Qt::Key_Delete, Qt::Key_Return}) QTest::keyClick(&view, key);
    EXPECT_EQ(view.text_utf8(), "hello world\nsecond line");
}

TEST_F(DetailViewTest, EndOfAHugeLineIsReachedAndHitWhereItIsShown) {
    const std::string value = long_line(5'000'000, "word ") + "END";
    load({{"key", value}});
    select_rows({0});
    ValueView& view = *p.detail_text;
    QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
    const QPoint bottom_right(view.viewport()->width() - 2, view.viewport()->height() - 2);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, bottom_right);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ShiftModifier, bottom_right);
    EXPECT_EQ(view.selection_start(), value.size());
}

// Screen readers get the value through the accessibility text interface, in UTF-16 offsets.
TEST_F(DetailViewTest, AccessibleTextInterfaceReadsTheValue) {
    const std::string value = "\xEF\xBB\xBFone two\r\n\xF0\x9F\x98\x80 three\xE2\x80\xA8last";
    load({{"key", value}});
    select_rows({0});
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(p.detail_text);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::EditableText);
    EXPECT_TRUE(accessible->state().readOnly);
    QAccessibleTextInterface* text = accessible->textInterface();
    ASSERT_NE(text, nullptr);

    const QString expected = as_qt_text(value);
    ASSERT_EQ(text->characterCount(), expected.size());
    EXPECT_EQ(text->text(0, text->characterCount()), expected);
    const int emoji = static_cast<int>(expected.indexOf(QChar(0xD83D)));
    EXPECT_EQ(text->text(emoji, emoji + 2), "\xF0\x9F\x98\x80");

    struct Boundary {
        QAccessible::TextBoundaryType type;
        int offset;
        QString text;
    };
    const int three = static_cast<int>(expected.indexOf("three"));
    for (const Boundary& b : {Boundary{QAccessible::CharBoundary, emoji, "\xF0\x9F\x98\x80"},
                              Boundary{QAccessible::CharBoundary, 8, "\r\n"},
                              Boundary{QAccessible::WordBoundary, three + 2, "three"},
                              Boundary{QAccessible::LineBoundary, 2, expected.left(10)},
                              Boundary{QAccessible::LineBoundary, three, expected.mid(10, 9)},
                              Boundary{QAccessible::LineBoundary, three + 7, "last"}}) {
        int start = -1;
        int end = -1;
        EXPECT_EQ(text->textAtOffset(b.offset, b.type, &start, &end), b.text) << b.offset;
        EXPECT_EQ(expected.mid(start, end - start), b.text) << b.offset;
    }

    text->setSelection(0, 1, 4);
    EXPECT_EQ(p.detail_text->selected_utf8(), "one");
    int start = -1;
    int end = -1;
    text->selection(0, &start, &end);
    EXPECT_EQ(std::make_pair(start, end), std::make_pair(1, 4));
}

// A long line is laid out in pieces; every offset still lies on exactly one line, the same
// one wherever on it it is asked for, and the lines run back to back to the end.
TEST_F(DetailViewTest, AccessibleLinesOfALongLineCoverItWithoutGaps) {
    for (const std::string& value : {long_line(30'000, "\xF0\x9F\x98\x80" "ab\xC3\xA9"),
                                     long_line(30'000, "word \xE6\x97\xA5 ")}) {
        load({{"key", value}});
        select_rows({0});
        QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(p.detail_text)->textInterface();
        const QString expected = as_qt_text(value);
        int line_end = 0;
        while (line_end < expected.size()) {
            int start = -1;
            int end = -1;
            const QString line = text->textAtOffset(line_end, QAccessible::LineBoundary, &start, &end);
            ASSERT_EQ(start, line_end);
            ASSERT_GT(end, start);
            ASSERT_EQ(line, expected.mid(start, end - start));
            // Offsets near a line's start are where a piece may begin.
            for (int offset = start + 1; offset < end && offset < start + 12; ++offset) {
                int other_start = -1;
                int other_end = -1;
                text->textAtOffset(offset, QAccessible::LineBoundary, &other_start, &other_end);
                ASSERT_EQ(std::make_pair(other_start, other_end), std::make_pair(start, end)) << offset;
            }
            line_end = end;
        }
    }
}

}  // namespace
}  // namespace pelloran::testing
