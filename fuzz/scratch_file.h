// A per-process scratch folder on tmpfs, so the path-based file API can be fed fuzz input
// without touching the disk; the folder and what is in it go when the process exits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pelloran::fuzz {

// The folder, made on first use under /dev/shm (or $TMPDIR when /dev/shm is missing).
const std::string& scratch_folder();

// Replaces the file `name` in the scratch folder with `bytes` and returns its path.
std::string write_scratch(const char* name, const std::uint8_t* bytes, std::size_t size);

// Number of entries in the scratch folder other than the named one.
std::size_t other_entries(const std::string& keep);

}  // namespace pelloran::fuzz
