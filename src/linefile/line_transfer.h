// Moving text through an open line file: reading a line, moving past its line end, the
// end-of-text test, and writing text and line ends, through the block buffer
// (block_buffer.h). Lines end at CR LF, CR or LF; a Ctrl-Z ends a file's text;
// every line written ends with CR LF. Nothing here allocates memory.
#pragma once

#include <cstdint>

#include "linefile/line_file_record.h"
#include "shared/short_text.h"

// The rest of the current line, up to but not including its line end; at most its first 255
// bytes are kept and the rest is read and dropped. Empty at the end of the text.
void ReadText(LineFile& file, ShortText& text);

// Moves past the rest of the current line and one line end (CR LF, CR or LF).
void SkipLine(LineFile& file);

// True when the text is exhausted: at the end of the data, or after a Ctrl-Z was met.
bool EndOfFile(LineFile& file);

// Writes the text, after (width - length) spaces when the width exceeds its length.
void WriteText(LineFile& file, const ShortText& text, std::uint32_t width);

// Writes CR LF.
void WriteLineEnd(LineFile& file);

// Copies the rest of in's text into out line by line, through line: ReadText, SkipLine,
// WriteText with width 0 and WriteLineEnd, repeated until EndOfFile (so at least one line).
// The lines that end inside the input's block and fit into the output's block are copied
// straight from buffer to buffer, with the same bytes and the same writes as line by line.
void CopyLines(LineFile& in, LineFile& out, ShortText& line);

// Told after each further block that reading an input brings in: the bytes read so far and
// the input's length, for a progress display. None (nullptr) at first.
using InputProgressProc = void (*)(std::uint64_t done, std::uint64_t length);
void WatchInputProgress(InputProgressProc watch);
