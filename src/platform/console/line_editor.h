// The line editor of terminal mode: collects one typed answer of at most 255 bytes, shows
// each character safely at the cursor, and erases with Backspace. Its model is the prompt, the
// answer and the terminal's width; from it the editor knows where the terminal's cursor is,
// and it draws from it: an erase from the erased character on, and the prompt's rows again
// after a resize of a terminal that cuts its rows or a continue, so the screen stays true to
// the answer whatever the terminal did with its rows. It knows nothing of signals.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/console/key_decoder.h"
#include "platform/console/resize.h"
#include "platform/console/safe_display.h"
#include "shared/short_text.h"

namespace platform {

class LineEditor {
 public:
  // prompt: what the row shows before the answer (already on the screen), and its cells;
  // width: the terminal's columns. show receives every byte meant for the terminal.
  LineEditor(ShortText& answer, std::string_view prompt, int promptCells, int width,
             void (*show)(std::string_view));

  enum class Outcome {
    Editing,
    Done,    // Enter: the answer is complete
    Closed,  // Ctrl-D on an empty answer
  };
  Outcome Apply(const Key& key);

  // A terminal that reflows its rows now shows the prompt and the answer at width, the cursor
  // behind them: nothing to draw.
  void Rewrapped(int width);
  // The same, but the prompt and the answer fill their last row and the terminal's cursor
  // went on to the start of the row below: it goes back behind them, where it waits to wrap.
  void RewrappedWithCursorBelow(int width);
  // The prompt's rows are drawn again at width, from the row rowsUp above the cursor's, where
  // the terminal now shows the prompt's first row.
  void Redraw(int width, int rowsUp);
  // Where the cursor is, from the start of the prompt's first row, as drawn.
  CursorPlace Cursor() const { return cursor_; }
  // The width that the prompt and the answer were drawn or followed at last.
  int Width() const { return width_; }
  // Where a terminal that reflows its rows to width puts the cursor: the prompt and the answer
  // are one row that wraps.
  CursorPlace CursorAtWidth(int width) const;
  // The program was continued after a stop: the screen may show anything, so the prompt and
  // the answer are drawn again on the cursor's row.
  void RedrawAfterContinue();

 private:
  void Add(unsigned char byte);
  bool Refused(unsigned char byte);
  void ShowNewUnits(TextEnd end);
  void EraseLastUnit();
  void WaitBehindFullRow(CursorPlace behind);
  void EraseFrom(CursorPlace place);
  DisplayUnit LastShownUnit() const;
  void DrawFromRowStart();
  CursorPlace PlaceAfter(std::size_t answerBytes, int width) const;
  static CursorPlace Placed(CursorPlace position, const DisplayUnit& unit, int width);
  static CursorPlace Landing(CursorPlace position, int cells, int width);

  ShortText& answer_;
  std::string_view prompt_;
  int promptCells_;
  int width_;
  void (*show_)(std::string_view);
  CursorPlace cursor_;
  std::size_t shownBytes_ = 0;      // the answer's bytes on the screen; the rest is an unfinished UTF-8 sequence
  std::size_t lastUnitStart_ = 0;   // where the last shown unit begins, which later zero-width characters join
  int refusedContinuations_ = 0;    // bytes still to drop of a character that did not fit
};

}  // namespace platform
