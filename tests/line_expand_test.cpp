// Each lane of the copy's fast lane, on random blocks: what it copies must be exactly the
// lines it took, each with CR in front of its LF, and it must never take a CR, a Ctrl-Z or a
// line of more than 255 bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "linefile/line_expand.h"

namespace {

struct LaneCase {
  const char* Name;
  Lane Chosen;
};

class EachLane : public testing::TestWithParam<LaneCase> {};

TEST_P(EachLane, CopiesOnlyWholeShortLfLinesAndEachExactly) {
  if (static_cast<int>(GetParam().Chosen) < static_cast<int>(WidestLane())) GTEST_SKIP() << "not on this processor";
  std::mt19937 random(11);
  // Crafted blocks first: a Ctrl-Z right behind an LF that ends a step of either lane.
  const std::string crafted[] = {std::string(15, 'x') + "\n\x1a" + std::string(100, 'y'),
                                 std::string(31, 'x') + "\n\x1a" + std::string(100, 'y')};
  for (int round = 0; round < 300; ++round) {
    // A block of lines of 0 to 300 bytes, now and then with a CR or Ctrl-Z (or next to never,
    // so that the lane runs to the block's end). It has an allocation of its own size, so that
    // the sanitizers catch any read behind its end.
    std::uniform_int_distribution<int> length(0, round % 2 ? 40 : 300);
    std::uniform_int_distribution<int> rare(0, round % 3 == 0 ? 100000 : 60);
    std::string input = round < 2 ? crafted[round] : "";
    while (input.size() < 4096) {
      input.append(static_cast<std::size_t>(length(random)), 'a' + static_cast<char>(round % 26));
      const int pick = rare(random);
      input.push_back(pick == 0 ? '\r' : pick == 1 ? '\x1a' : '\n');
    }
    input.resize(4096);
    const auto held = std::make_unique<char[]>(input.size());
    const char* const block = held.get();
    input.copy(held.get(), input.size());
    const char* last = block + input.size() - 1;
    // The copy starts wherever the last line left it, so at every offset from the steps (the
    // crafted blocks at their start).
    const char* from = block + (round < 2 ? 0 : round % 32);
    alignas(64) static char output[32768];
    const ExpandedLines lines = ExpandLineFeeds(from, last, output, output + sizeof output, GetParam().Chosen);

    const std::string taken(from, static_cast<std::size_t>(lines.InputEnd - from));
    std::string expected;
    for (const char byte : taken) expected += byte == '\n' ? std::string("\r\n") : std::string(1, byte);
    ASSERT_EQ(std::string(output, static_cast<std::size_t>(lines.OutputEnd - output)), expected) << "round " << round;
    ASSERT_EQ(taken.find_first_of("\r\x1a"), std::string::npos) << "round " << round;
    if (taken.empty()) continue;
    ASSERT_EQ(taken.back(), '\n');
    std::size_t start = 0;
    for (std::size_t end = taken.find('\n'); end != std::string::npos; end = taken.find('\n', start)) {
      ASSERT_LE(end - start, 255u) << "round " << round;
      start = end + 1;
    }
  }
}

// A block of empty lines doubles in the output, the most any step can: however much room the
// output has, the lane stops short of its end, as the block rules need a piece that reaches
// the end of the output's block to be written by them; nor does it write at or beyond that end.
TEST_P(EachLane, StopsShortOfTheOutputsEnd) {
  if (static_cast<int>(GetParam().Chosen) < static_cast<int>(WidestLane())) GTEST_SKIP() << "not on this processor";
  const std::string feeds(4096, '\n');
  alignas(64) static char output[2 * 4096];
  for (std::size_t room = 0; room <= sizeof output; ++room) {
    std::memset(output, '-', sizeof output);
    const ExpandedLines lines =
        ExpandLineFeeds(feeds.data(), feeds.data() + feeds.size() - 1, output, output + room, GetParam().Chosen);
    ASSERT_TRUE(lines.OutputEnd == output || lines.OutputEnd < output + room) << "room " << room;
    ASSERT_EQ(std::string(output + room, sizeof output - room), std::string(sizeof output - room, '-'))
        << "written beyond the output's end with room " << room;
  }
}

INSTANTIATE_TEST_SUITE_P(Lanes, EachLane,
                         testing::Values(LaneCase{"Expanding", Lane::Expanding}, LaneCase{"Wide", Lane::Wide},
                                         LaneCase{"Narrow", Lane::Narrow}),
                         [](const testing::TestParamInfo<LaneCase>& info) { return info.param.Name; });

}  // namespace
