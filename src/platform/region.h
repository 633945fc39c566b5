// Address space for the memory pool: reserved at once, committed page by page as it is
// first touched, so the resident size follows what is used.
#pragma once

#include <cstddef>

namespace platform {

// The start of a fresh region of size bytes, or nullptr when it cannot be reserved.
void* ReserveRegion(std::size_t size);

}  // namespace platform
