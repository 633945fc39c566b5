// The wildcard search for input files: one match per call, reported through SearchStatus.
// None of these operations raises a failure.
#pragma once

#include <cstdint>

#include "platform/directory_search.h"
#include "shared/short_text.h"

struct SearchRecord {
  ShortText Directory;  // the pattern's directory part, up to and including its last '/'; empty for none
  ShortText Name;       // the bare name of the current match; empty until a match is delivered
  platform::SearchHandle SearchHandle = platform::NoSearch;
  const char* Reason = "";  // the words for SearchStatus, where the last call found nothing
  ShortText FailedName;     // the name whose look-up failed the listing, where one did; else empty
};

// 0: the last call delivered a match; 18: the listing ended; otherwise the system's code.
extern std::uint32_t SearchStatus;

// The attribute mask of the merge run: plain files, archived or not, never hidden ones.
inline constexpr std::uint32_t ArchivedAttribute = 0x20;

// Starts a search and delivers its first match into the record, whose Directory then holds
// the pattern's directory part, where every match is opened. Only plain files are ever
// delivered, so the attribute mask changes nothing on this system.
void SearchFirst(const ShortText& pattern, std::uint32_t attributes, SearchRecord& record);
// Delivers the next match of the record's search.
void SearchNext(SearchRecord& record);
// Releases the record's search; called by the two above when they find nothing.
void SearchClose(SearchRecord& record);
