// Each lane of the copy's fast lane alone, in memory: a 32 KiB block of typical lines (0 to 120
// bytes) and one of very short lines (0 to 16 bytes), LF ends, copied with CR in front of each
// LF again and again. Bytes per second of input.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "linefile/line_expand.h"
#include "linefile/line_file.h"

namespace {

std::string BlockOfLines(int longest) {
  std::mt19937 random(static_cast<unsigned>(longest));
  std::uniform_int_distribution<int> length(0, longest);
  std::uniform_int_distribution<int> letter('a', 'z');
  std::string block;
  while (block.size() < BlockSize) {
    for (int n = length(random); n > 0; --n) block.push_back(static_cast<char>(letter(random)));
    block.push_back('\n');
  }
  block.resize(BlockSize);
  return block;
}

void ExpandBlock(benchmark::State& state, Lane lane, int longest) {
  if (static_cast<int>(lane) < static_cast<int>(WidestLane())) {
    state.SkipWithError("not on this processor");
    return;
  }
  const std::string block = BlockOfLines(longest);
  alignas(64) static char output[2 * BlockSize + LaneScribble];
  std::size_t taken = 0;
  for (auto _ : state) {
    const char* from = block.data();
    char* to = output;
    while (from + LaneScribble < block.data() + block.size()) {
      const char* last = block.data() + block.size() - 1;
      const ExpandedLines lines = ExpandLineFeeds(from, last, to, output + sizeof output, lane);
      if (lines.InputEnd == from) break;
      from = lines.InputEnd;
      to = lines.OutputEnd;
    }
    taken += static_cast<std::size_t>(from - block.data());
    benchmark::DoNotOptimize(output);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(taken));
}

BENCHMARK_CAPTURE(ExpandBlock, expanding_typical, Lane::Expanding, 120);
BENCHMARK_CAPTURE(ExpandBlock, wide_typical, Lane::Wide, 120);
BENCHMARK_CAPTURE(ExpandBlock, narrow_typical, Lane::Narrow, 120);
BENCHMARK_CAPTURE(ExpandBlock, expanding_short_lines, Lane::Expanding, 16);
BENCHMARK_CAPTURE(ExpandBlock, wide_short_lines, Lane::Wide, 16);
BENCHMARK_CAPTURE(ExpandBlock, narrow_short_lines, Lane::Narrow, 16);

}  // namespace

BENCHMARK_MAIN();
