// The value area of the Add and Edit dialogs: exact for any text, and quick to fill with a
// large one. What it is filled with, typed or pasted reads back character for character.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <QString>

class QPlainTextEdit;

namespace pelloran {

// A multi-line area for a value: wrapped at word boundaries, "Menlo" 11 pt (or the system's
// monospaced font), with its vertical scrollbar.
QPlainTextEdit* new_value_area();

// How a text goes into a value area without freezing the window.
struct AreaFill {
    bool fits = true;      // false: too large to show at all
    bool grouped = false;  // short lines share blocks, joined by U+2028
};
AreaFill plan_area_fill(const QString& text);

// Replaces the area's content with `text` as planned and shows it from the top. Every line
// break of the text (CRLF, CR or LF) stands in the area as one.
void fill_value_area(QPlainTextEdit& value_text, QString text, AreaFill fill);

// The value area's content from start to end, each line break as LF, with the one a text area
// always ends in.
QString area_text(const QPlainTextEdit& value_text);

// The line break a value's lines end in when every one is alike and not LF.
enum class LineBreak : std::uint8_t { lf, crlf, cr };
LineBreak line_break_of(std::string_view value);

// `text`, whose line breaks are LF, with each written as `line_break`.
std::string with_line_breaks(std::string text, LineBreak line_break);

}  // namespace pelloran
