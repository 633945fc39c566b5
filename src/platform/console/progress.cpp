#include "platform/console/progress.h"

#include <charconv>
#include <cstdint>
#include <string_view>

#include "platform/console/clock.h"
#include "platform/console/paint.h"
#include "platform/console/screen.h"
#include "platform/console/terminal.h"

namespace platform {
namespace {

// Progress waits this long before it shows, and then redraws at most this often.
constexpr std::int64_t ProgressDelayMilliseconds = 1000;
constexpr std::int64_t ProgressIntervalMilliseconds = 100;
// Room for " 1234.5 MiB of 1234.5 MiB (100%)" with any 64-bit sizes.
constexpr std::size_t LongestProgress = 64;

std::int64_t StartedAt = 0;  // 0: no work follows
std::int64_t NextDrawAt = 0;

// A size in MiB with one decimal.
char* PutMebibytes(char* at, char* end, std::uint64_t bytes) {
  const std::uint64_t tenths = bytes * 10 / (1024 * 1024);
  at = std::to_chars(at, end, tenths / 10).ptr;
  *at++ = '.';
  at = std::to_chars(at, end, tenths % 10).ptr;
  return std::string_view(" MiB").copy(at, 4) + at;
}

// The forms of the progress, longest first: " 12.3 MiB of 45.6 MiB (27%)", " 12.3 MiB (27%)"
// and " 27%".
enum class Form { Full, Done, Percent };
constexpr Form Forms[] = {Form::Full, Form::Done, Form::Percent};

std::string_view ProgressText(char (&room)[LongestProgress], std::uint64_t done, std::uint64_t total, Form form) {
  char* at = room;
  char* const end = room + sizeof room;
  *at++ = ' ';
  if (form != Form::Percent) {
    at = PutMebibytes(at, end, done);
    if (form == Form::Full) {
      at += std::string_view(" of ").copy(at, 4);
      at = PutMebibytes(at, end, total);
    }
    at += std::string_view(" (").copy(at, 2);
  }
  at = std::to_chars(at, end, total == 0 ? 100 : done * 100 / total).ptr;
  at += std::string_view(form == Form::Percent ? "%" : "%)").copy(at, form == Form::Percent ? 1 : 2);
  return {room, static_cast<std::size_t>(at - room)};
}

// The longest form that fits into room cells; empty where none does.
std::string_view FittingText(char (&room)[LongestProgress], std::uint64_t done, std::uint64_t total, int cells) {
  for (const Form form : Forms) {
    const std::string_view text = ProgressText(room, done, total, form);
    if (static_cast<int>(text.size()) <= cells) return text;
  }
  return {};
}

// The progress behind the last row's text at the width now, in the longest form that leaves the
// row's last column free; empty where none fits.
std::string_view Fitting(char (&room)[LongestProgress], std::uint64_t done, std::uint64_t total) {
  Screen& screen = Screen::Console();
  const int width = screen.Width();
  ModelRow row = screen.LastRow();
  row.Suffix = {};
  return FittingText(room, done, total, width - 1 - TextEndColumn(row, width));
}

}  // namespace

void BeginProgress() {
  if (!TerminalMode()) return;
  StartedAt = NowInMilliseconds();
  NextDrawAt = StartedAt + ProgressDelayMilliseconds;
  Screen::Console().Show(nullptr, Keys::Kept, Cursor::Shown);
}

// A resize or a continue paints the screen, the progress as last drawn with it where it fits;
// the next draw fits it to the width.
void ShowProgress(std::uint64_t done, std::uint64_t total) {
  // A copy that goes on past its first block may take long: the rows gathered so far go out as
  // it does, so that no row waits for it.
  Screen::Console().SendHeld();
  if (StartedAt == 0) return;
  const std::int64_t now = NowInMilliseconds();
  if (now < NextDrawAt) return;
  NextDrawAt = now + ProgressIntervalMilliseconds;
  char room[LongestProgress];
  Screen::Console().SetProgress(Fitting(room, done, total));
}

// The progress erased from behind the row's text, once the work is done.
void EndProgress() {
  if (StartedAt == 0) return;
  Screen::Console().SetProgress({});
  StartedAt = 0;
}

}  // namespace platform
