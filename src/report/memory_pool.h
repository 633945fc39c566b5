// The run-time memory pool: one region of 32 MiB reserved at start-up, from which each line
// file's buffer and its recorded extended attributes are taken. Address space is committed
// only as blocks are first used, so the resident size follows what the run holds.
#pragma once

#include <cstddef>

inline constexpr std::size_t MemoryPoolSize = 32u * 1024 * 1024;

// Reserves the region; false when the system refuses it.
bool ReserveMemoryPool();

// A block of at least size bytes, or nullptr when the pool has no room left. Every block
// starts on a 16-byte boundary and holds a power of two of at least 16 bytes: the line
// scanner and the copy's lanes read whole aligned chunks of a line file's buffer. Under
// AddressSanitizer the bytes of the pool that no block holds are poisoned, so that a read
// past a buffer is reported.
void* PoolAllocate(std::size_t size);

// Takes a block back for reuse. A pointer the pool never gave raises EInvalidPointer.
void PoolRelease(void* block);
