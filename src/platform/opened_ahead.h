// Inputs opened ahead of their turn. Once an input of a listing turns out to be a small file
// with many matches behind it, helper threads open the matches after it, in the listing's
// order and at most AheadDepth of them ahead: each open with its checks and its lock, its
// length, whether it lists any attributes, and its first bytes. The input's open in its turn
// then takes what was found; where no helper has taken the input yet, that open makes the
// same open ahead itself rather than wait for one, and while a helper is still at it, it opens
// the next inputs that no helper took. An open ahead that was refused is made again in its turn, where
// it meets whatever it meets then, so every failure is told in its input's turn, as an open
// made then tells it; running out of descriptors ahead only ends the opens ahead.
//
// This layer stands between the line files and the file services, which know nothing of it:
// the line files open every file through it, and what an open ahead found travels in the
// open's result to the line file that takes it. Every operation here is the main thread's
// (the one that opens inputs in their turn); the helper threads run inside this module and
// call nothing from outside but the open ahead of turn, the attribute listing and the system.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/directory_search.h"
#include "platform/files.h"

namespace platform {

// The inputs ahead of the one in its turn that may be open at once, each holding a descriptor.
inline constexpr std::size_t AheadDepth = 16;

// What an open in its turn found. Where the input was opened ahead, also what that open
// learnt: whether the file lists no attributes at all, and its first bytes (FirstCount of them,
// up to a block), which stay in place until ReleaseFirstBytes or the next open here.
struct InputOpened {
  OpenResult Opened;
  bool WithoutAttributes;
  const char* FirstBytes;
  std::size_t FirstCount;
};

// Opens directory + name as OpenLocked does. An input (OpenExisting) of a listing takes what
// its open ahead found, where one was made and passed; one opened now may start the opens ahead
// of the matches behind it, where they pay: a small file, enough matches left, a second
// processor, and room for the descriptors. Descriptors that opens ahead hold are never the
// reason that an open fails: they are given back, and the open is made again.
InputOpened OpenInTurn(std::string_view directory, std::string_view name, OpenAction action);

// The first bytes of the input opened last are taken, or not wanted: their room goes back to
// the opens ahead.
void ReleaseFirstBytes();

// Ends the opens ahead and gives back every descriptor and lock that they hold: before a
// report, as the run goes no further.
void GiveBackInputsAhead();
// The search is about to be closed: the opens ahead of its matches end.
void StopOpeningAhead(SearchHandle search);

}  // namespace platform
