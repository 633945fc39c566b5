/*
 * Splits a pattern into directory and name, then lists the matches one at a time. Each result
 * passes through Take, which sets SearchStatus: at 0 the record holds a match, and at anything
 * else the search has already been closed.
 */
#include "run/search.h"

#include "platform/engine.h"

std::uint32_t SearchStatus = 0;

namespace {

// A call that found nothing releases the search; the record's name stays as it was.
void Take(SearchRecord& record, const platform::FindResult& found) {
  SearchStatus = found.Status;
  record.Reason = found.Reason;
  if (found.Status != 0) {
    record.FailedName = found.Name;
    SearchClose(record);
    return;
  }
  record.Name = found.Name;
}

}  // namespace

void SearchFirst(const ShortText& pattern, std::uint32_t, SearchRecord& record) {
  const std::size_t slash = pattern.View().rfind('/');
  const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  record.Directory = pattern.View().substr(0, nameStart);
  Take(record, platform::FindFirst(record.Directory.View(), pattern.View().substr(nameStart), record.SearchHandle));
}

void SearchNext(SearchRecord& record) { Take(record, platform::FindNext(record.SearchHandle)); }

void SearchClose(SearchRecord& record) {
  // Needs the handle, so it comes before FindClose ends the search.
  platform::StopOpeningAhead(record.SearchHandle);
  platform::FindClose(record.SearchHandle);
  record.SearchHandle = platform::NoSearch;
}

