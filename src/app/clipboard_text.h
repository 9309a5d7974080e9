// Text onto the clipboard exactly as stored.
#pragma once

#include <string_view>

#include <QClipboard>

namespace pelloran {

// Puts the UTF-8 text on the clipboard: its bytes for whoever asks for bytes (other
// programs), and for whoever asks for text a QString that keeps a leading U+FEFF (plain
// QMimeData decodes stored bytes with QString::fromUtf8, which drops it). The QString is
// made only when asked for, so copying tens of megabytes costs one copy of the bytes.
void put_on_clipboard(std::string_view utf8, QClipboard::Mode mode = QClipboard::Clipboard);

}  // namespace pelloran
