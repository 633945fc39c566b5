// How the merge reads an input, for the benchmark programs that make its calls: the first
// block alone, as the open loads it, then up to ReadAheadBlocks blocks at a time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "checked_calls.h"
#include "linefile/line_file_record.h"
#include "platform/files.h"

// The one room that every read goes into, made once: not again for each input.
inline std::vector<char>& MergeReadRoom() {
  static std::vector<char> room(std::size_t{ReadAheadBlocks} * BlockSize);
  return room;
}

// Reads the input's length bytes as the merge reads them, handing each read's bytes to take;
// a read that fails ends the program.
template <class Take>
void ReadAsTheMerge(const char* program, platform::FileHandle input, std::uint64_t length, Take take) {
  std::vector<char>& room = MergeReadRoom();
  for (std::uint64_t at = 0; at < length;) {
    const std::uint64_t stretch = at == 0 ? BlockSize : room.size();
    const auto count = static_cast<std::size_t>(std::min(stretch, length - at));
    CheckCall(program, "read", platform::ReadAtLeast(input, at, room.data(), count, count));
    take(room.data(), count);
    at += count;
  }
}
