// The merge's system calls without its work on the text, as a floor for bench/compare: each
// input is opened and locked as the merge opens it, its attributes are listed and a row names
// it on standard output; the inputs are read as the merge reads them and copied into 32 KiB
// output blocks, and each full block is written at its place in one output, with the output's
// space reserved ahead as the merge reserves it.
// With a crossing of c bytes each write runs c bytes into the next block, which that block's
// write writes again: the writes the merge makes when a line crosses a block's end. With 0
// every write is one whole block: a plain block copy. Only the timing counts: the bytes
// behind a block are whatever the buffer holds there.
// Usage: block_copy OUTPUT CROSSING INPUT...   or   block_copy OUTPUT CROSSING --from LIST
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "checked_calls.h"
#include "input_names.h"
#include "merge_reads.h"
#include "platform/attributes.h"
#include "platform/files.h"
#include "platform/standard_streams.h"

namespace {

void Check(const char* what, const platform::Outcome& outcome) { CheckCall("block_copy", what, outcome); }

struct OutputBlocks {
  platform::FileHandle Handle;
  std::size_t Crossing;
  std::vector<char> Buffer;
  std::size_t Filled = 0;
  std::uint64_t BlockStart = 0;

  // The collected bytes and the crossing piece, as the merge writes them.
  void Write(std::size_t count, std::size_t crossing) {
    platform::ExtendReserve(Handle, BlockStart + count + crossing);
    Check("write", platform::WriteAllAt(Handle, BlockStart, Buffer.data(), count + crossing));
  }
  // Copies the bytes into the blocks, writing each one that fills up.
  void Put(const char* bytes, std::size_t count) {
    while (count > 0) {
      const std::size_t taken = std::min(BlockSize - Filled, count);
      std::memcpy(Buffer.data() + Filled, bytes, taken);
      bytes += taken;
      count -= taken;
      Filled += taken;
      if (Filled < BlockSize) continue;
      Write(BlockSize, Crossing);
      BlockStart += BlockSize;
      Filled = 0;
    }
  }
};

platform::OpenResult Open(std::string_view name, platform::OpenAction action) {
  return OpenChecked("block_copy", name, action);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: block_copy OUTPUT CROSSING INPUT...\n");
    return 2;
  }
  const std::size_t crossing = std::strtoul(argv[2], nullptr, 10);
  const platform::OpenResult output = Open(argv[1], platform::OpenAction::CreateOrReplace);
  platform::ReserveAhead(output.Handle);
  OutputBlocks blocks{output.Handle, crossing, std::vector<char>(BlockSize + crossing)};
  for (const std::string& name : InputNames(argc, argv, 3)) {
    const platform::OpenResult input = Open(name, platform::OpenAction::OpenExisting);
    static_cast<void>(platform::ListUserAttributes(input.Handle));
    Check("row", platform::WriteStandardOutput("Loading: " + name + "\n"));
    ReadAsTheMerge("block_copy", input.Handle, input.Length,
                   [&](const char* bytes, std::size_t count) { blocks.Put(bytes, count); });
    Check("close", platform::CloseFile(input.Handle));
  }
  if (blocks.Filled > 0) blocks.Write(blocks.Filled, 0);
  Check("close", platform::CloseFile(output.Handle));
  return 0;
}
