// Line files: text files handled line by line through a 32,768-byte block buffer.
// This module binds a name, opens the file for reading or for writing, and closes it.
// Reading and writing text is in line_transfer.h; the status of the last operation and the
// raise-on-failure switch in io_status.h.
#pragma once

#include "linefile/io_status.h"
#include "linefile/line_file_record.h"
#include "shared/short_text.h"

// Binds a name (its first 255 bytes) looked up in the current directory, or in directory.
// Resets every other field; touches no file.
void BindLineFile(LineFile& file, const ShortText& name);
void BindLineFile(LineFile& file, const ShortText& directory, const ShortText& name);

// Opens the existing file, records its user attributes and loads its first block.
// A refused open is EFileNotFound with the platform's code.
void OpenForReading(LineFile& file);

// Creates the file, or empties an existing one once it is locked, and opens it.
void OpenForWriting(LineFile& file);

// Writes pending output, sets the recorded attributes again and closes the file.
void CloseLineFile(LineFile& file);
