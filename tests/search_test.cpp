// The wildcard rules of the directory search.
#include <gtest/gtest.h>

#include "platform/directory_search.h"

namespace {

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
