// Extended attributes of an open file: those of the user namespace, which belong to the
// file's owner. The system's own namespaces (security, system, trusted) are never touched.
// Linux attributes carry no flag byte.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/codes.h"
#include "platform/files.h"

namespace platform {

// The longest value that is recorded: a 16-bit length.
inline constexpr std::size_t LongestAttributeValue = 65535;

// The names of the file's user attributes, in the order the file system lists them.
// A file system that keeps none, or a listing that fails, gives an empty list.
std::vector<std::string> ListUserAttributes(FileHandle handle);

// For the opens ahead of their turn, on any thread: whether the file lists no attributes at all, of any
// namespace (a listing that fails does not count).
bool ListsNoAttributes(int fd);

// Reads one attribute's value whole. False when it cannot be read whole or is longer than
// LongestAttributeValue, so that nothing is recorded that was not read.
bool ReadAttribute(FileHandle handle, const std::string& name, std::string& value);

// Sets one attribute, creating or replacing it.
Outcome SetAttribute(FileHandle handle, const char* name, const char* value, std::size_t size);

}  // namespace platform
