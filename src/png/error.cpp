#include "png/error.h"

namespace pelloran {

std::string describe(const Error& error) {
    // Placeholder wording until the reader lands.
    return error.detail;
}

}  // namespace pelloran
