// How the merge reads an input, for the benchmark programs that make its calls: the first
// block alone, as the open loads it, then up to ReadAheadBlocks blocks at a time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "linefile/line_file_record.h"

// The bytes of the read at at, of an input of length bytes.
inline std::size_t MergeReadAt(std::uint64_t at, std::uint64_t length) {
  const std::uint64_t stretch = at == 0 ? BlockSize : std::uint64_t{ReadAheadBlocks} * BlockSize;
  return static_cast<std::size_t>(std::min(stretch, length - at));
}

inline constexpr std::size_t LongestMergeRead = std::size_t{ReadAheadBlocks} * BlockSize;
