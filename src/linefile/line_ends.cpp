/*
 * Steps over one line end, keeping its progress in seen so that a CR and its LF may come in
 * separate calls.
 */
#include "linefile/line_ends.h"

AfterLineEnd TakeLineEnd(const char*& at, const char* end, LineEndSeen& seen) {
  for (; at != end; ++at) {
    const char byte = *at;
    if (byte == EndOfText) return AfterLineEnd::EndOfText;
    if (byte == CarriageReturn && seen == LineEndSeen::Nothing) {
      seen = LineEndSeen::CarriageReturn;
    } else if (byte == LineFeed && seen != LineEndSeen::LineFeed) {
      seen = LineEndSeen::LineFeed;
    } else {
      // In LF LF the second LF stays untaken: it ends an empty line.
      return AfterLineEnd::NextLine;
    }
  }
  return AfterLineEnd::NotYetKnown;
}
