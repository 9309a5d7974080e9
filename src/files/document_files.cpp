#include "files/document_files.h"

namespace pelloran {

// Placeholders until the PNG reader and writer land.
Result<MetadataStore> open_document(const std::string& path, const OtherImageProbe& probe) {
    if (probe && probe(path)) return MetadataStore{};
    return Error{ErrorCode::NotAnImage, path};
}

Result<void> save_document(const std::string& path, const MetadataStore&) {
    return Error{ErrorCode::WritesPngOnly, path};
}

}  // namespace pelloran
