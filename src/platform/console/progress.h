// Progress on long work, shown behind the text of the row just ended where it fits on the
// text's last row (terminal mode only).
#pragma once

#include <cstdint>

namespace platform {

// BeginProgress when the work starts, ShowProgress as it goes (it sends the rows held back
// first; cheap: it draws only once the work has taken about a second, and then at most ten
// times a second), EndProgress when it is done, which erases what was shown, so the row holds
// what it held before.
void BeginProgress();
void ShowProgress(std::uint64_t done, std::uint64_t total);
void EndProgress();

}  // namespace platform
