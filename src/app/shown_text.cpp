/*
 * Escapes names with printable() and hands the UTF-8 result over as a QString.
 */
#include "app/shown_text.h"

#include "base/printable.h"

namespace pelloran {

QString shown_text(std::string_view utf8) { return QString::fromStdString(printable(utf8)); }

QString quoted_key(std::string_view key) { return u'\'' + shown_text(key) + u'\''; }

}  // namespace pelloran
