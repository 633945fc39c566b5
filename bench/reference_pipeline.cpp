// A reference for bench/compare: the shape of a merge that does the same copies and the same
// text work with as little hand-over as two threads can have. The main thread reads each input
// as the merge reads it and puts CR in front of each LF, a block at a time, into three buffers
// of 1 MiB in turn (the merge's lane, and a
// byte at a time where the lane stops), a line of one space after each input; a writer thread
// writes each buffer whole as it fills. The two meet on two atomic counters and wait only
// where the buffers are all full or all empty (C++20 atomic wait: a short spin, then a futex).
// It keeps none of the merge's rules about when bytes reach the file, and cuts no line. The two
// threads run on processors of their own, as the merge's copy and writer do.
// Usage: reference_pipeline OUTPUT INPUT...   or   reference_pipeline OUTPUT --from LIST
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "linefile/line_expand.h"
#include "checked_calls.h"
#include "input_names.h"
#include "merge_reads.h"
#include "platform/files.h"
#include "platform/platform_threads.h"

namespace {

constexpr std::size_t BufferSize = 1 << 20;
constexpr std::size_t Buffers = 3;
// The room a buffer keeps free for one more block's worth, every byte doubled at the most.
constexpr std::size_t BlockRoom = 2 * BlockSize + LaneScribble;

void Check(const char* what, const platform::Outcome& outcome) { CheckCall("reference_pipeline", what, outcome); }

struct Pipeline {
  platform::FileHandle Output;
  std::vector<char> Memory = std::vector<char>(Buffers * BufferSize);
  std::size_t Lengths[Buffers] = {};
  std::atomic<std::uint64_t> Filled{0};   // buffers handed to the writer (the main thread's)
  std::atomic<std::uint64_t> Written{0};  // buffers written (the writer's)
  std::uint64_t Offset = 0;               // the writer's: where the next buffer goes

  char* Buffer(std::uint64_t index) { return Memory.data() + (index % Buffers) * BufferSize; }

  // The main thread: the buffer being filled is handed over; it waits while every buffer is
  // full.
  void HandOver(std::size_t length) {
    const std::uint64_t filled = Filled.load(std::memory_order_relaxed);
    Lengths[filled % Buffers] = length;
    Filled.store(filled + 1, std::memory_order_release);
    Filled.notify_one();
    for (std::uint64_t written = Written.load(std::memory_order_acquire); filled + 1 - written >= Buffers;
         written = Written.load(std::memory_order_acquire)) {
      Written.wait(written, std::memory_order_acquire);
    }
  }

  // The writer thread: each buffer as it is handed over, until the end mark (a length of 0).
  void WriteAll() {
    for (std::uint64_t index = 0;; ++index) {
      for (std::uint64_t filled = Filled.load(std::memory_order_acquire); filled <= index;
           filled = Filled.load(std::memory_order_acquire)) {
        Filled.wait(filled, std::memory_order_acquire);
      }
      const std::size_t length = Lengths[index % Buffers];
      if (length == 0) return;
      platform::ExtendReserve(Output, Offset + length);
      Check("write", platform::WriteAllAt(Output, Offset, Buffer(index), length));
      Offset += length;
      Written.store(index + 1, std::memory_order_release);
      Written.notify_one();
    }
  }
};

// CR in front of each LF of [from, end) into to: the lane for its runs of short lines, a byte
// at a time where it stops.
char* Transform(const char* from, const char* end, char* to, const char* outputEnd) {
  while (from < end) {
    if (end - from > 1) {
      const ExpandedLines expanded = ExpandLineFeeds(from, end - 1, to, outputEnd);
      from = expanded.InputEnd;
      to = expanded.OutputEnd;
      if (from == end) break;
    }
    if (*from == '\n') *to++ = '\r';
    *to++ = *from++;
  }
  return to;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: reference_pipeline OUTPUT INPUT...\n");
    return 2;
  }
  const platform::OpenResult output = OpenChecked("reference_pipeline", argv[1], platform::OpenAction::CreateOrReplace);
  platform::ReserveAhead(output.Handle);
  Pipeline pipeline{output.Handle};
  std::thread writer([&] { pipeline.WriteAll(); });
  std::uint64_t index = 0;
  char* to = pipeline.Buffer(index);
  const auto handOverWhenFull = [&](bool always) {
    const auto length = static_cast<std::size_t>(to - pipeline.Buffer(index));
    if (length == 0 || (!always && length + BlockRoom < BufferSize)) return;
    pipeline.HandOver(length);
    to = pipeline.Buffer(++index);
  };
  for (const std::string& name : InputNames(argc, argv, 2)) {
    const platform::OpenResult input = OpenChecked("reference_pipeline", name, platform::OpenAction::OpenExisting);
    ReadAsTheMerge("reference_pipeline", input.Handle, input.Length, [&](const char* bytes, std::size_t count) {
      for (std::size_t piece = 0; piece < count; piece += BlockSize) {
        const char* const block = bytes + piece;
        to = Transform(block, block + std::min<std::size_t>(BlockSize, count - piece), to, pipeline.Buffer(index) + BufferSize);
        handOverWhenFull(false);
      }
    });
    for (const char byte : std::string_view(" \r\n")) *to++ = byte;
    handOverWhenFull(false);
    Check("close", platform::CloseFile(input.Handle));
  }
  handOverWhenFull(true);
  pipeline.HandOver(0);
  writer.join();
  Check("close", platform::CloseFile(output.Handle));
  return 0;
}
