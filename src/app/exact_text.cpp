/*
 * Decodes UTF-8 with ConvertInitialBom, without which the decoder would swallow a leading U+FEFF.
 */
#include "app/exact_text.h"

#include <QStringDecoder>

namespace pelloran {

QString exact_qstring(std::string_view utf8) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(QByteArrayView(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

}  // namespace pelloran
