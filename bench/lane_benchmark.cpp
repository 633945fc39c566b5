// Each lane of the copy's fast lane alone, in memory: 1 MiB of typical lines (0 to 120 bytes)
// and 1 MiB of very short lines (0 to 16 bytes), LF ends, copied a 32 KiB block at a time with
// CR in front of each LF, round and round. So much text that the branch predictor cannot learn
// it by heart, and little enough to stay in the cache. Bytes per second of input.
#include <benchmark/benchmark.h>

#include <string>

#include "linefile/line_expand.h"
#include "linefile/line_file.h"
#include "random_lines.h"

namespace {

constexpr std::size_t CorpusSize = 32 * BlockSize;

std::string Lines(int longest) {
  std::string lines = RandomLines(CorpusSize, longest, static_cast<unsigned>(longest));
  lines.resize(CorpusSize);
  return lines;
}

void ExpandBlock(benchmark::State& state, Lane lane, int longest) {
  if (static_cast<int>(lane) < static_cast<int>(WidestLane())) {
    state.SkipWithError("not on this processor");
    return;
  }
  const std::string lines = Lines(longest);
  alignas(64) static char output[2 * BlockSize + LaneScribble];
  std::size_t taken = 0;
  std::size_t blockStart = 0;
  for (auto _ : state) {
    const char* const block = lines.data() + blockStart;
    const char* const last = block + BlockSize - 1;
    const char* from = block;
    char* to = output;
    while (from + LaneScribble < last) {
      const ExpandedLines expanded = ExpandLineFeeds(from, last, to, output + sizeof output, lane);
      if (expanded.InputEnd == from) break;
      from = expanded.InputEnd;
      to = expanded.OutputEnd;
    }
    taken += static_cast<std::size_t>(from - block);
    blockStart = (blockStart + BlockSize) % CorpusSize;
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
