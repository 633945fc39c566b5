// Directory search: the plain files of one directory whose names match a name pattern, one
// per call, in ascending byte order of their names. The caller names the directory (empty
// for the current one) and gives the bare name pattern, matched with '*' (any run of bytes)
// and '?' (one byte) as the only wildcards, every other byte matching itself, case included.
// Delivered are regular files only, links followed; names starting with '.' are hidden. A search
// holds the names that matched and the directory it listed, open, never a file's contents.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/codes.h"
#include "shared/short_text.h"

namespace platform {

using SearchHandle = std::uint32_t;
inline constexpr SearchHandle NoSearch = 0;

// Status 0: a match in Name; NoMoreFiles: the listing ended; else the directory's error, or
// the error of the look-up of a matching name's type, with that name in Name. A name that
// leads to no file (a dangling link) is passed over, never a name whose look-up failed.
struct FindResult : Outcome {
  ShortText Name;
};

// Starts a search of directory for names matching namePattern; on success handle names it
// until FindClose. An empty name pattern matches nothing.
FindResult FindFirst(std::string_view directory, std::string_view namePattern, SearchHandle& handle);
FindResult FindNext(SearchHandle handle);
void FindClose(SearchHandle handle);

// For the file services' opens: the descriptor of the directory that an open search named
// directory listed, or -1 where none did.
int ListedDirectory(std::string_view directory);

// For the opens ahead: the open search of directory whose last delivered match is name, with
// its listing, which stays as it is until the search is closed.
struct DeliveredPlace {
  SearchHandle Search;
  int Listed;
  const std::vector<std::string>* Matches;
  std::size_t Index;  // name's place among them
};
std::optional<DeliveredPlace> DeliveredMatch(std::string_view directory, std::string_view name);

// Whether name matches the wildcard pattern.
bool MatchesWildcards(std::string_view pattern, std::string_view name);

}  // namespace platform
