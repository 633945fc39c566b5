#include "report/memory_pool.h"

#include <bit>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define POISON_POOL_BYTES(start, size) ASAN_POISON_MEMORY_REGION(start, size)
#define UNPOISON_POOL_BYTES(start, size) ASAN_UNPOISON_MEMORY_REGION(start, size)
#else
#define POISON_POOL_BYTES(start, size) static_cast<void>(start), static_cast<void>(size)
#define UNPOISON_POOL_BYTES(start, size) static_cast<void>(start), static_cast<void>(size)
#endif

#include "platform/region.h"
#include "report/failures.h"
#include "report/trap.h"

namespace {

// Blocks come in power-of-two sizes, each with a header in front that names its size class,
// so that a released block is reused for the next request of its class (a line file's
// buffer, released at each close, is the same block at the next open).
constexpr std::size_t SmallestClass = 4;  // 16 bytes
constexpr std::size_t ClassCount = 26;    // up to 2^25 bytes: the whole pool
constexpr std::uint32_t BlockMark = 0x51524E4C;

// The header stays readable; a released block's bytes are poisoned, its link to the next free
// block of its class lives here.
struct alignas(16) BlockHeader {
  std::uint32_t SizeClass;
  std::uint32_t Mark;
  void* NextFree;
};
static_assert(sizeof(BlockHeader) == 16, "blocks stay on 16-byte boundaries");

char* PoolStart = nullptr;
std::size_t PoolUsed = 0;
void* FreeLists[ClassCount] = {};

BlockHeader* HeaderOf(void* block) { return static_cast<BlockHeader*>(block) - 1; }

std::size_t SizeClassFor(std::size_t size) {
  const std::size_t rounded = std::bit_ceil(size < (std::size_t{1} << SmallestClass) ? (std::size_t{1} << SmallestClass) : size);
  return static_cast<std::size_t>(std::countr_zero(rounded));
}

void* TakeFresh(std::size_t sizeClass) {
  const std::size_t needed = sizeof(BlockHeader) + (std::size_t{1} << sizeClass);
  if (PoolStart == nullptr || MemoryPoolSize - PoolUsed < needed) return nullptr;
  auto* header = reinterpret_cast<BlockHeader*>(PoolStart + PoolUsed);
  UNPOISON_POOL_BYTES(header, needed);
  PoolUsed += needed;
  *header = {static_cast<std::uint32_t>(sizeClass), BlockMark, nullptr};
  return header + 1;
}

}  // namespace

bool ReserveMemoryPool() {
  if (PoolStart == nullptr) {
    PoolStart = static_cast<char*>(platform::ReserveRegion(MemoryPoolSize));
    if (PoolStart != nullptr) POISON_POOL_BYTES(PoolStart, MemoryPoolSize);
  }
  return PoolStart != nullptr;
}

void* PoolAllocate(std::size_t size) {
  const std::size_t sizeClass = SizeClassFor(size);
  if (sizeClass >= ClassCount) return nullptr;
  if (void* block = FreeLists[sizeClass]) {
    BlockHeader* header = HeaderOf(block);
    FreeLists[sizeClass] = header->NextFree;
    header->Mark = BlockMark;
    UNPOISON_POOL_BYTES(block, std::size_t{1} << sizeClass);
    return block;
  }
  return TakeFresh(sizeClass);
}

void PoolRelease(void* block) {
  if (block == nullptr) return;
  auto* bytes = static_cast<char*>(block);
  auto* header = reinterpret_cast<BlockHeader*>(bytes) - 1;
  const bool inPool = PoolStart != nullptr && bytes >= PoolStart + sizeof(BlockHeader) && bytes < PoolStart + PoolUsed;
  if (!inPool || header->Mark != BlockMark || header->SizeClass >= ClassCount) RaiseFailure(EInvalidPointer());
  header->Mark = 0;  // a second release of the block is refused like any foreign pointer
  header->NextFree = FreeLists[header->SizeClass];
  FreeLists[header->SizeClass] = block;
  POISON_POOL_BYTES(block, std::size_t{1} << header->SizeClass);
}
