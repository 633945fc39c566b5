// The merge's copy loop (CopyLines) over 64 MiB of typical text (lines of 0 to 120 bytes, LF ends),
// between two real files in a temporary directory: bytes and lines per second.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "linefile/line_file.h"
#include "linefile/line_transfer.h"
#include "report/memory_pool.h"
#include "random_lines.h"

namespace {

constexpr std::size_t CorpusBytes = 64u * 1024 * 1024;

struct Corpus {
  std::filesystem::path Directory;
  std::string Input;
  std::string Output;
  std::size_t Lines = 0;
};

// The text is made and written on the first call and shared by later ones. CopyLoop makes that
// call before its timed loop, so building the corpus is never measured.
const Corpus& TypicalText() {
  static const Corpus corpus = [] {
    Corpus made;
    std::string pattern = (std::filesystem::temp_directory_path() / "quirnel-bench-XXXXXX").string();
    made.Directory = mkdtemp(pattern.data());
    made.Input = (made.Directory / "typical.txt").string();
    made.Output = (made.Directory / "merged.txt").string();
    const std::string text = RandomLines(CorpusBytes, 120, 1);
    made.Lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before a benchmark opens it.
    std::ofstream(made.Input, std::ios::binary) << text;
    return made;
  }();
  return corpus;
}

void CopyLoop(benchmark::State& state) {
  const Corpus& corpus = TypicalText();
  for (auto _ : state) {
    // A fresh output each time: emptying the last one would add the file system's write-back.
    state.PauseTiming();
    std::filesystem::remove(corpus.Output);
    state.ResumeTiming();
    LineFile in;
    LineFile out;
    ShortText line;
    BindLineFile(in, corpus.Input.c_str());
    OpenForReading(in);
    BindLineFile(out, corpus.Output.c_str());
    OpenForWriting(out);
    CopyLines(in, out, line);
    CloseLineFile(in);
    CloseLineFile(out);
  }
  // Input bytes alone count, without the CRs the copy adds. The last line is kept whole, so the
  // file may pass CorpusBytes by up to 120 bytes.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * std::filesystem::file_size(corpus.Input)));
  state.counters["lines/s"] =
      benchmark::Counter(static_cast<double>(corpus.Lines), benchmark::Counter::kIsIterationInvariantRate);
}

// Wall time includes waits for the file system, which CPU time would leave out.
BENCHMARK(CopyLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  RaiseIOFailures = true;
  if (!ReserveMemoryPool()) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(TypicalText().Directory);
  return 0;
}
