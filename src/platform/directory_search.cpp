#include "platform/directory_search.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "platform/system_calls.h"

namespace platform {
namespace {

struct Search {
  std::string Directory;  // as the caller named it
  int Listed = -1;        // the directory that was listed, open until the search is closed
  std::vector<std::string> Matches;  // ascending byte order
  std::size_t Next = 0;
};

std::map<SearchHandle, Search> OpenSearches;
SearchHandle LastHandle = NoSearch;

// Whether an entry is a plain file, or the errno of the look-up that could not tell.
struct EntryType {
  bool PlainFile;
  int Error;
};

// The entry's type as the directory tells it saves a status call per file; a link (followed)
// or a file system that does not tell needs one. A name that leads to no file (a dangling
// link, a loop of links, a name removed since the directory was read) is not a plain file;
// a look-up that fails otherwise cannot tell, and is not taken for an answer.
EntryType TypeOf(int directory, const dirent& entry) {
  if (entry.d_type == DT_REG) return {true, 0};
  if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN) return {false, 0};
  struct stat status {};
  if (StatusAt(directory, entry.d_name, status, 0) == 0) return {S_ISREG(status.st_mode), 0};
  const int error = errno;
  const bool leadsToNoFile = error == ENOENT || error == ELOOP || error == ENOTDIR;
  return {false, leadsToNoFile ? 0 : error};
}

struct Listing {
  Outcome Result;
  int Listed;
  std::vector<std::string> Matches;
  std::string FailedName;  // the name whose look-up failed the listing, if one did
};

Listing Refused(int error) {
  Outcome refused = FromErrno(error);
  if (error == ENOENT) refused.Status = PathNotFound;
  return {refused, -1, {}, {}};
}

// The directory is opened once: listed through a second descriptor, and kept open through the
// first for the opens of its matches.
Listing ListMatches(const std::string& directoryName, std::string_view namePattern) {
  const int listed = OpenAt(AT_FDCWD, directoryName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return Refused(errno);
  // Each call's own failure is the one told: a duplicate that could not be made (no
  // descriptor left) is not handed on to fail again as a bad descriptor.
  const int listing = fcntl(listed, F_DUPFD_CLOEXEC, 0);
  DIR* directory = listing < 0 ? nullptr : OpenDirectoryStream(listing);
  if (directory == nullptr) {
    const int error = errno;
    if (listing >= 0) close(listing);
    close(listed);
    return Refused(error);
  }
  std::vector<std::string> matches;
  // A read of the directory that fails ends the listing as the end does, but for errno: a
  // listing cut short is refused whole, with the read's own failure; so is one where a
  // matching name's type could not be looked up, told at that name.
  int error = 0;
  std::string failedName;
  while (const dirent* entry = ReadEntry(directory)) {
    const std::string_view name = entry->d_name;
    if (name.starts_with('.') || !MatchesWildcards(namePattern, name)) continue;
    const EntryType type = TypeOf(dirfd(directory), *entry);
    if (type.Error != 0) {
      error = type.Error;
      failedName = name;
      break;
    }
    if (type.PlainFile) matches.emplace_back(name);
  }
  if (error == 0) error = errno;
  closedir(directory);
  if (error != 0) {
    close(listed);
    Listing refused = Refused(error);
    refused.FailedName = std::move(failedName);
    return refused;
  }
  std::sort(matches.begin(), matches.end());
  return {Done, listed, std::move(matches), {}};
}

FindResult Deliver(Search& search) {
  if (search.Next == search.Matches.size()) return {Refusal(NoMoreFiles, "no more matches"), {}};
  return {Done, ShortText(search.Matches[search.Next++])};
}

}  // namespace

std::optional<DeliveredPlace> DeliveredMatch(std::string_view directory, std::string_view name) {
  for (const auto& [handle, search] : OpenSearches) {
    if (search.Directory != directory || search.Next == 0 || search.Matches[search.Next - 1] != name) continue;
    return DeliveredPlace{handle, search.Listed, &search.Matches, search.Next - 1};
  }
  return std::nullopt;
}

bool MatchesWildcards(std::string_view pattern, std::string_view name) {
  // Greedy matching with one remembered star: linear for the patterns a person types.
  std::size_t p = 0, n = 0, starAt = std::string_view::npos, resumeAt = 0;
  while (n < name.size()) {
    // A star in the pattern is a wildcard even where the name holds a '*' too.
    if (p < pattern.size() && pattern[p] == '*') {
      starAt = p++;
      resumeAt = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (starAt != std::string_view::npos) {
      p = starAt + 1;
      n = ++resumeAt;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

FindResult FindFirst(std::string_view directory, std::string_view namePattern, SearchHandle& handle) {
  if (namePattern.empty()) return {Refusal(NoMoreFiles, "no name to match"), {}};
  if (directory.find('\0') != std::string_view::npos) return {Refusal(InvalidName, "not a name the system takes"), {}};
  Listing listing = ListMatches(directory.empty() ? std::string(".") : std::string(directory), namePattern);
  if (listing.Result.Status != Success) return {listing.Result, ShortText(listing.FailedName)};
  handle = ++LastHandle;
  Search& search = OpenSearches[handle];
  search.Directory = directory;
  search.Listed = listing.Listed;
  search.Matches = std::move(listing.Matches);
  return Deliver(search);
}

FindResult FindNext(SearchHandle handle) {
  const auto search = OpenSearches.find(handle);
  if (search == OpenSearches.end()) return {Refusal(InvalidHandle, "no such search"), {}};
  return Deliver(search->second);
}

void FindClose(SearchHandle handle) {
  const auto search = OpenSearches.find(handle);
  if (search == OpenSearches.end()) return;
  close(search->second.Listed);
  OpenSearches.erase(search);
}

int ListedDirectory(std::string_view directory) {
  for (const auto& [handle, search] : OpenSearches) {
    if (search.Directory == directory) return search.Listed;
  }
  return -1;
}

}  // namespace platform
