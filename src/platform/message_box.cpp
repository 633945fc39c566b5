/*
 * Shows a caption and a text to the user and, in terminal mode, holds the program until a key
 * dismisses them. Console output is flushed first; without terminal mode the text alone goes to
 * standard error and nothing waits. Otherwise the box is measured, built row by row in one reused
 * buffer and sent, and then keys are read in raw mode. The frame is ASCII unless the user's locale
 * was found to be UTF-8 beforehand, a choice kept for all later boxes.
 */
#include "platform/message_box.h"

#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/console.h"
#include "platform/key_decoder.h"
#include "platform/terminal.h"

namespace platform {
namespace {

// The escape sequences that the box sends (ECMA-48).
constexpr std::string_view Highlight = "\x1b[7m";
constexpr std::string_view PlainText = "\x1b[0m";

constexpr std::string_view Icon = "  ?  ";
constexpr std::string_view NoIcon = "     ";
constexpr std::string_view Button = "[ OK ]";
constexpr std::size_t LongestBoxRow = 512;
constexpr int ErrorDescriptor = 2;

struct FrameCharacters {
  std::string_view TopLeft, TopRight, BottomLeft, BottomRight, Horizontal, Vertical;
};
constexpr FrameCharacters AsciiFrame{"+", "+", "+", "+", "-", "|"};
constexpr FrameCharacters LineFrame{"\u250c", "\u2510", "\u2514", "\u2518", "\u2500", "\u2502"};
const FrameCharacters* Frame = &AsciiFrame;

// One row of the box, built in place.
class BoxRow {
 public:
  // Bytes beyond the buffer's room are dropped, so a row never overruns it.
  void Add(std::string_view bytes) {
    const std::size_t room = sizeof bytes_ - length_;
    const std::size_t taken = bytes.size() < room ? bytes.size() : room;
    std::memcpy(bytes_ + length_, bytes.data(), taken);
    length_ += taken;
  }
  void Repeat(std::string_view bytes, std::size_t times) {
    for (std::size_t i = 0; i < times; ++i) Add(bytes);
  }
  void Send() {
    Add("\n");
    WriteToOutput({bytes_, length_});
    length_ = 0;
  }

 private:
  // Four bytes for each cell, as a line-drawing character takes three bytes in UTF-8.
  char bytes_[LongestBoxRow * 4];
  std::size_t length_ = 0;
};

// The text's lines, split at CR LF.
template <class EachLine>
void ForEachLine(std::string_view text, EachLine each) {
  // An empty text still gives one empty line, and a CR LF at the end gives an empty last line.
  for (;;) {
    const std::size_t end = text.find("\r\n");
    each(text.substr(0, end));
    if (end == std::string_view::npos) return;
    text.remove_prefix(end + 2);
  }
}

void WriteLinesToStandardError(std::string_view text) {
  ForEachLine(text, [](std::string_view line) {
    while (!line.empty()) {
      const ssize_t put = write(ErrorDescriptor, line.data(), line.size());
      // A signal interrupted the write before any byte went out, so the same bytes are tried
      // again. Another failure gives up this line only.
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return;
      line.remove_prefix(static_cast<std::size_t>(put));
    }
    while (write(ErrorDescriptor, "\n", 1) < 0 && errno == EINTR) {
    }
  });
}

void DrawBox(std::string_view caption, std::string_view text) {
  // Cells between the two vertical bars, counting one per byte. The 4 leaves at least one
  // horizontal after the caption. With caption "Error" and text "Disk full" that is 9 against 5 +
  // 9 + 2 = 16, so 16.
  std::size_t widest = caption.size() + 4;
  ForEachLine(text, [&](std::string_view line) {
    if (Icon.size() + line.size() + 2 > widest) widest = Icon.size() + line.size() + 2;
  });
  if (widest > LongestBoxRow) widest = LongestBoxRow;
  const std::size_t width = static_cast<std::size_t>(TerminalWidth());
  // The 2 is for the vertical bars: 80 columns and 16 inner cells give a margin of 31.
  const std::size_t margin = width > widest + 2 ? (width - widest - 2) / 2 : 0;

  BoxRow row;
  auto framed = [&](std::string_view left, std::string_view content, std::size_t contentCells) {
    row.Repeat(" ", margin);
    row.Add(Frame->Vertical);
    row.Add(left);
    row.Add(content);
    row.Repeat(" ", widest - left.size() - contentCells);
    row.Add(Frame->Vertical);
    row.Send();
  };

  row.Send();  // one empty row between the transcript and the box
  row.Repeat(" ", margin);
  row.Add(Frame->TopLeft);
  row.Add(Frame->Horizontal);
  row.Add(" ");
  row.Add(caption);
  row.Add(" ");
  row.Repeat(Frame->Horizontal, widest - caption.size() - 3);
  row.Add(Frame->TopRight);
  row.Send();
  framed("", "", 0);
  bool first = true;
  ForEachLine(text, [&](std::string_view line) {
    framed(first ? Icon : NoIcon, line, line.size());
    first = false;
  });
  framed("", "", 0);
  // Rounds down, so an odd spare cell goes to the right: 17 inner cells give 5 before the button
  // and 6 after. The escape sequences take no cells and are left out of the sum.
  const std::size_t buttonIndent = (widest - Button.size()) / 2;
  row.Repeat(" ", margin);
  row.Add(Frame->Vertical);
  row.Repeat(" ", buttonIndent);
  row.Add(Highlight);
  row.Add(Button);
  row.Add(PlainText);
  row.Repeat(" ", widest - buttonIndent - Button.size());
  row.Add(Frame->Vertical);
  row.Send();
  row.Repeat(" ", margin);
  row.Add(Frame->BottomLeft);
  row.Repeat(Frame->Horizontal, widest);
  row.Add(Frame->BottomRight);
  row.Send();
}

bool Dismisses(const Key& key) {
  return key.Kind == KeyKind::Enter || key.Kind == KeyKind::Escape ||
         (key.Kind == KeyKind::Character && key.Byte == ' ');
}

void WaitForDismissal() {
  // Keys pressed before the box appeared must not dismiss it.
  DiscardTypedAhead();
  EnterRawMode();
  KeyDecoder decoder;
  Key key;
  // Also ends when no key can be had, so the terminal is restored either way.
  while (WaitForKey(decoder, key) == KeyWait::Key && !Dismisses(key)) {
  }
  RestoreTerminal();
}

}  // namespace

void ChooseBoxCharacters() {
  // A separate locale object reads the user's setting without changing the process's own locale.
  const locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (user == static_cast<locale_t>(nullptr)) return;
  if (std::strcmp(nl_langinfo_l(CODESET, user), "UTF-8") == 0) Frame = &LineFrame;
  freelocale(user);
}

void ShowMessageBox(std::string_view caption, std::string_view text) {
  FlushConsole();
  if (!TerminalMode()) {
    WriteLinesToStandardError(text);
    return;
  }
  DrawBox(caption, text);
  WaitForDismissal();
}

}  // namespace platform
