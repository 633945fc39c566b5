// Inputs opened ahead of their turn. Once an input of a listing turns out to be a small file
// with many matches behind it, helper threads open the matches after it, in the listing's
// order and at most AheadDepth of them ahead: each open with its checks and its lock, its
// length, whether it lists any attributes, and its first bytes. The input's open in its turn
// then takes what was found. An open ahead that was refused is made again in its turn, where
// it meets whatever it meets then, so every failure is told in its input's turn, as an open
// made then tells it; running out of descriptors ahead only ends the opens ahead.
//
// Every operation here is the main thread's (the one that opens inputs in their turn); the
// helper threads run inside this module and call nothing from outside but the quiet open and
// the system.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/files.h"

namespace platform {

// The inputs ahead of the one in its turn that may be open at once, each holding a descriptor.
inline constexpr std::size_t AheadDepth = 16;

// After the match name of directory's listing was opened in its turn (opened): starts the opens
// ahead of the matches behind it, where they pay: a small file, enough matches left, a second
// processor, and room for the descriptors.
void ConsiderOpeningAhead(std::string_view directory, std::string_view name, const OpenResult& opened);

// The next match's open, where it was made ahead and passed; nothing where the match is to be
// opened now (none made ahead, a refused one, or a name out of the listing's order, which
// ends the opens ahead).
std::optional<OpenResult> TakeInputAhead(std::string_view directory, std::string_view name);

// The first bytes of fd that its open ahead read: up to wanted of them copied into buffer,
// where they hold at least needed (and one). 0 where they do not: the file is read then.
std::size_t TakeHeldBytes(int fd, char* buffer, std::size_t needed, std::size_t wanted);
// The file is closed: its held bytes, if any, are dropped.
void ForgetHeldBytes(int fd);
// Whether the open ahead of fd found that the file lists no attributes at all.
bool KnownWithoutAttributes(int fd);

// Ends the opens ahead and gives back every descriptor and lock that they hold: where an open
// finds no descriptor left, and before a report, as the run goes no further. True where the
// opens ahead were running.
bool GiveBackInputsAhead();
// The search of listed is closed: the opens ahead of its matches end.
void StopOpeningAhead(int listed);

}  // namespace platform
