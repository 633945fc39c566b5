/*
 * Maps private anonymous memory that starts zeroed, and turns mmap's MAP_FAILED into nullptr.
 */
#include "platform/region.h"

#include <sys/mman.h>

namespace platform {

void* ReserveRegion(std::size_t size) {
  void* start = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return start == MAP_FAILED ? nullptr : start;
}

}  // namespace platform
