// What belongs to a file besides its bytes, carried over to the new file a save writes:
// owner and group where the caller may set them, the permission bits with the POSIX ACL,
// and the extended attributes the system lets one copy (libacl and libattr do the copying).
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "base/error.h"

namespace pelloran {

// Gives the new file `to` the attributes of the file `from` (whose status is `from_status`).
// Returns what the new file could not keep, each named as in "its owner (user 1000)"; fails
// when an ACL cannot be kept, since the permission bits alone would grant other access.
// `label` names the file in errors.
Result<std::vector<std::string>> copy_attributes(int from, const struct stat& from_status, int to,
                                                 const std::string& label);

}  // namespace pelloran
