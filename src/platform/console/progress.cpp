#include "platform/console/progress.h"

#include <time.h>

#include <charconv>
#include <cstdint>
#include <string_view>

#include "platform/console/escape_sequences.h"
#include "platform/console/screen.h"
#include "platform/console/terminal.h"

namespace platform {
namespace {

// Progress waits this long before it shows, and then redraws at most this often.
constexpr std::int64_t ProgressDelayMilliseconds = 1000;
constexpr std::int64_t ProgressIntervalMilliseconds = 100;
// Room for " 1234.5 MiB of 1234.5 MiB (100%)" with any 64-bit sizes.
constexpr std::size_t LongestProgress = 64;

std::int64_t StartedAt = 0;
std::int64_t NextDrawAt = 0;
bool ProgressShown = false;

std::int64_t NowInMilliseconds() {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// A size in MiB with one decimal.
char* PutMebibytes(char* at, char* end, std::uint64_t bytes) {
  const std::uint64_t tenths = bytes * 10 / (1024 * 1024);
  at = std::to_chars(at, end, tenths / 10).ptr;
  *at++ = '.';
  at = std::to_chars(at, end, tenths % 10).ptr;
  return std::string_view(" MiB").copy(at, 4) + at;
}

std::string_view ProgressText(char (&room)[LongestProgress], std::uint64_t done, std::uint64_t total) {
  char* at = room;
  char* const end = room + sizeof room;
  *at++ = ' ';
  at = PutMebibytes(at, end, done);
  at += std::string_view(" of ").copy(at, 4);
  at = PutMebibytes(at, end, total);
  at += std::string_view(" (").copy(at, 2);
  at = std::to_chars(at, end, total == 0 ? 100 : done * 100 / total).ptr;
  at += std::string_view("%)").copy(at, 2);
  return {room, static_cast<std::size_t>(at - room)};
}

// Back to the end of the row above, where the progress goes, with the rest of that row
// erased; the caller comes back down with ReturnBelow.
void GoToProgress() {
  char movement[escapes::LongestMovement];
  Hold(escapes::CursorMovement(movement, 1, escapes::CursorUpFinal));
  Hold(escapes::ReturnToColumnZero);
  if (LastRowCells() > 0) Hold(escapes::CursorMovement(movement, LastRowCells(), escapes::CursorForwardFinal));
  Hold(escapes::EraseToEndOfRow);
}

void ReturnBelow() {
  char movement[escapes::LongestMovement];
  Hold(escapes::ReturnToColumnZero);
  Hold(escapes::CursorMovement(movement, 1, escapes::CursorDownFinal));
  SendHeld();
}

}  // namespace

void BeginProgress() {
  if (!TerminalMode()) return;
  StartedAt = NowInMilliseconds();
  NextDrawAt = StartedAt + ProgressDelayMilliseconds;
  ProgressShown = false;
}

void ShowProgress(std::uint64_t done, std::uint64_t total) {
  if (StartedAt == 0) return;
  const std::int64_t now = NowInMilliseconds();
  if (now < NextDrawAt) return;
  NextDrawAt = now + ProgressIntervalMilliseconds;
  char room[LongestProgress];
  const std::string_view text = ProgressText(room, done, total);
  // Only on a row that did not wrap, and where the text fits.
  if (LastRowCells() + static_cast<int>(text.size()) >= TerminalWidth()) return;
  GoToProgress();
  Hold(text);
  ReturnBelow();
  ProgressShown = true;
}

void EndProgress() {
  if (ProgressShown) {
    GoToProgress();
    ReturnBelow();
  }
  StartedAt = 0;
  ProgressShown = false;
}

}  // namespace platform
