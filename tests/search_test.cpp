// The wildcard rules of the directory search, and where its matches are opened.
#include <gtest/gtest.h>

#include <filesystem>

#include "linefile/line_file.h"
#include "linefile/line_transfer.h"
#include "platform/directory_search.h"
#include "run/search.h"
#include "scratch_files.h"

namespace {

std::size_t OpenDescriptors() {
  const auto entries = std::filesystem::directory_iterator("/proc/self/fd");
  return static_cast<std::size_t>(std::distance(begin(entries), end(entries)));
}

// The first line of the current match, opened as the merge opens it.
std::string FirstLineOfMatch(const SearchRecord& found) {
  LineFile file;
  BindLineFile(file, found.Directory, found.Name);
  OpenForReading(file);
  ShortText line;
  ReadText(file, line);
  CloseLineFile(file);
  return std::string(line.View());
}

TEST(Search, MatchesAreOpenedInTheDirectoryThatWasListedWhichIsClosedAtTheEnd) {
  ScratchDirectory directory;
  std::filesystem::create_directory(directory.Path("in"));
  directory.Write("in/a.txt", "listed a\n");
  directory.Write("in/b.txt", "listed b\n");
  const std::size_t descriptorsBefore = OpenDescriptors();

  SearchRecord found;
  SearchFirst(ShortText(directory.Path("in/*")), ArchivedAttribute, found);
  ASSERT_EQ(SearchStatus, 0u);
  EXPECT_EQ(FirstLineOfMatch(found), "listed a");
  // The directory's path now leads somewhere else, with files of the same names.
  std::filesystem::rename(directory.Path("in"), directory.Path("moved"));
  std::filesystem::create_directory(directory.Path("in"));
  directory.Write("in/b.txt", "not listed\n");
  SearchNext(found);
  ASSERT_EQ(SearchStatus, 0u);
  EXPECT_EQ(FirstLineOfMatch(found), "listed b");

  SearchNext(found);
  EXPECT_EQ(SearchStatus, 18u);
  EXPECT_EQ(OpenDescriptors(), descriptorsBefore) << "the listed directory is closed with the search";
}

TEST(Wildcards, StarAndQuestionMarkAreTheOnlyWildcards) {
  struct Case {
    const char* Pattern;
    const char* Name;
    bool Matches;
  };
  const Case cases[] = {
      {"*", "a.txt", true},          {"*.txt", "a.txt", true},     {"*.txt", "a.TXT", false},
      {"a?c", "abc", true},          {"a?c", "ac", false},         {"a*c", "ac", true},
      {"a*b*c", "axxbyyc", true},    {"a*b*c", "axxbyy", false},   {"[ab].txt", "[ab].txt", true},
      {"[ab].txt", "a.txt", false},  {"a\\*", "a\\xyz", true},     {"*x", "xxxx", true},
      {"", "a", false},              {"**", "", true},             {"?", "\xc3\xa9", false},
      // Names that hold a '*' themselves: the pattern's star was taken as a literal byte.
      {"a*", "a*c", true},           {"*", "*lead", true},         {"m*", "m**n", true},
      {"a*c", "a*c", true},          {"*c", "a*c", true},          {"a?c", "a*c", true},
      {"a*d", "a*c", false},         {"*[b]*", "a[b]*", true},     {"?*", "*", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::MatchesWildcards(c.Pattern, c.Name), c.Matches) << c.Pattern << " " << c.Name;
  }
}

}  // namespace
