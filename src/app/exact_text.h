// Stored text as Qt holds it, character for character.
#pragma once

#include <string_view>

#include <QString>

namespace pelloran {

// The UTF-8 text as a QString, a leading U+FEFF included (QString::fromUtf8 and
// fromStdString drop it; the way back, toUtf8, keeps it).
QString exact_qstring(std::string_view utf8);

}  // namespace pelloran
