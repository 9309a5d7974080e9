#include "app/clipboard_text.h"

#include <QGuiApplication>
#include <QMimeData>

#include "app/exact_text.h"

namespace pelloran {
namespace {

// A value on the clipboard: its UTF-8 bytes for whoever asks for bytes (other programs), and
// for whoever asks for text a QString that still holds a leading U+FEFF. Plain QMimeData
// decodes stored bytes with QString::fromUtf8, which drops it.
class ExactTextData : public QMimeData {
public:
    explicit ExactTextData(std::string_view utf8) : bytes_(utf8.data(), static_cast<qsizetype>(utf8.size())) {}

    QStringList formats() const override { return {"text/plain;charset=utf-8", "text/plain"}; }
    bool hasFormat(const QString& format) const override { return formats().contains(format); }

protected:
    QVariant retrieveData(const QString& format, QMetaType type) const override {
        if (!hasFormat(format)) return {};
        if (type.id() != QMetaType::QString) return bytes_;
        if (text_.isNull()) text_ = exact_qstring(std::string_view(bytes_.constData(), static_cast<std::size_t>(bytes_.size())));
        return text_;
    }

private:
    QByteArray bytes_;
    mutable QString text_;
};

}  // namespace

void put_on_clipboard(std::string_view utf8, QClipboard::Mode mode) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear(mode);
    clipboard->setMimeData(new ExactTextData(utf8), mode);
}

}  // namespace pelloran
