// What pelloran-cli tells the user on standard error: every line begins with "pelloran-cli: ".
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "document/metadata_store.h"

namespace pelloran::cli {

// "pelloran-cli: MESSAGE" and a line feed on standard error, in one write. Keys and file
// names in `message` must already have gone through printable().
void say(std::string_view message);

// say(message); returns exit status 1.
int refuse(std::string_view message);

// Prints the reason (the same text the window shows) and returns exit status 1.
int fail(const Error& error);

// "no entry with key 'KEY' in FILE"; returns exit status 1.
int no_entry(std::string_view key, std::string_view path);

// After a read: the number of text chunks that could not be decoded and what becomes of
// them ("kept as is", "not copied"), when there are any.
void warn_unreadable(std::string_view path, const MetadataStore& store, const char* fate);

}  // namespace pelloran::cli
