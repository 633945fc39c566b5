/*
 * Reads and sets extended attributes through an open handle, asking for a size first and then
 * fetching that many bytes. Since a file can change between the two calls, the listing retries or
 * shrinks its result, while a value whose size changed is refused.
 */
#include "platform/attributes.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/system_calls.h"

namespace platform {
namespace {

constexpr std::string_view UserNamespace = "user.";

int Descriptor(FileHandle handle) { return static_cast<int>(handle); }

// The raw listing: names separated by NUL bytes. Retries when it grew between the calls.
std::string ListAllAttributes(int fd) {
  for (;;) {
    const ssize_t size = ListAttributeNames(fd, nullptr, 0);
    // An empty list and a failed call end alike, with no names.
    if (size <= 0) return {};
    std::string names(static_cast<std::size_t>(size), '\0');
    const ssize_t got = ListAttributeNames(fd, names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<std::size_t>(got));
      return names;
    }
    if (errno != ERANGE) return {};
  }
}

}  // namespace

std::vector<std::string> ListUserAttributes(FileHandle handle) {
  const std::string names = ListAllAttributes(Descriptor(handle));
  std::vector<std::string> user;
  for (std::size_t start = 0; start < names.size();) {
    const std::size_t end = names.find('\0', start);
    const std::string_view name(names.data() + start, (end == std::string::npos ? names.size() : end) - start);
    if (name.starts_with(UserNamespace)) user.emplace_back(name);
    // Steps over the name and its NUL: in "user.a", NUL, "user.b", NUL the starts are 0 and 7, and
    // 14 ends the loop.
    start += name.size() + 1;
  }
  return user;
}

bool ListsNoAttributes(int fd) { return ListAttributeNames(fd, nullptr, 0) == 0; }

bool ReadAttribute(FileHandle handle, const std::string& name, std::string& value) {
  const ssize_t size = GetAttributeValue(Descriptor(handle), name.c_str(), nullptr, 0);
  // The sign is tested before the cast, which would turn -1 into a huge size.
  if (size < 0 || static_cast<std::size_t>(size) > LongestAttributeValue) return false;
  value.assign(static_cast<std::size_t>(size), '\0');
  const ssize_t got = GetAttributeValue(Descriptor(handle), name.c_str(), value.data(), value.size());
  return got == size;
}

Outcome SetAttribute(FileHandle handle, const char* name, const char* value, std::size_t size) {
  if (SetAttributeValue(Descriptor(handle), name, value, size) == 0) return Done;
  // Saved at once, before another call can change errno.
  const int error = errno;
  Outcome refused = FromErrno(error);
  // A file system that does not take this call has no extended attributes at all.
  if (error == ENOTSUP) refused.Status = AttributesNotSupported;
  return refused;
}

}  // namespace platform
