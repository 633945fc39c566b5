/*
 * Carries one merge from the first prompt to the closed output. Ask fills the two names, Merge
 * opens the output and walks the matches, and CopyMatch handles one input from opening to closing.
 * They share a single Run, whose input file and line buffer serve each match in turn, while
 * SearchStatus, set by every search call, steers the loop. An empty first search has no exit of
 * its own: its explanation is stored before the open that fails.
 */
#include "run/merge_run.h"

#include "linefile/line_file.h"
#include "linefile/line_transfer.h"
#include "platform/codes.h"
#include "platform/console/console.h"
#include "platform/console/progress.h"
#include "report/end_of_run.h"
#include "shared/short_text.h"
#include "run/search.h"

using platform::READLF;
using platform::WRITELF;
using platform::WRITESTR;

namespace {

constexpr const char* BannerLine1 = "  Quirnel, a very simple program designed to merge multpile TEXT files";
constexpr const char* BannerLine2 = " into one file.";
constexpr const char* CreditLine = " (c) the Quirnel authors";
constexpr const char* OutputPrompt = "What is the name of the output file? ";
constexpr const char* InputPrompt = "What {wildcards accapted} is the input path/files? ";
constexpr const char* WorkingLine = "Ok, working.......";
constexpr const char* LoadingLead = "Loading: ";
constexpr const char* WritingLead = "Writing: ";
const ShortText Separator(" ");
constexpr const char* NothingMatchedReason = "nothing matched the pattern";

// The run's objects, alive for the whole run.
struct Run {
  ShortText OutName;
  ShortText InSpec;
  LineFile OutFile;
  LineFile InFile;
  SearchRecord Found;
  ShortText LineBuf;
};

void WriteRow(const char* text) {
  WRITESTR(text);
  WRITELF();
}

void Ask(Run& run) {
  WRITELF();
  WriteRow(BannerLine1);
  WriteRow(BannerLine2);
  WriteRow(CreditLine);
  WRITELF();
  WRITELF();
  WRITESTR(OutputPrompt);
  READLF(run.OutName);
  WRITESTR(InputPrompt);
  READLF(run.InSpec);
  WRITELF();
  WRITELF();
  WriteRow(WorkingLine);
  WRITELF();
}

// Nothing to open: the open that follows fails, and its report says why, naming the pattern,
// or the path of the name at which the listing failed.
void ExplainEmptySearch(const ShortText& pattern, const SearchRecord& found) {
  if (SearchStatus == platform::NoMoreFiles) {
    ExplainNextFailure(pattern.View(), NothingMatchedReason, 0);
  } else if (found.FailedName.Empty()) {
    ExplainNextFailure(pattern.View(), found.Reason, SearchStatus);
  } else {
    // Directory still ends in its slash, so the parts are simply joined: "in/" and "a.txt" give
    // "in/a.txt". The local buffer is enough because ExplainNextFailure copies the bytes.
    char path[2 * ShortText::Capacity];
    const std::size_t directoryLength = found.Directory.View().copy(path, ShortText::Capacity);
    const std::size_t length = directoryLength + found.FailedName.View().copy(path + directoryLength, ShortText::Capacity);
    ExplainNextFailure({path, length}, found.Reason, SearchStatus);
  }
}

// The match is opened in the pattern's directory, announced by its bare name and copied.
void CopyMatch(Run& run) {
  BindLineFile(run.InFile, run.Found.Directory, run.Found.Name);
  // Opened before it is announced, so a match that cannot be opened leaves no "Loading: " line.
  OpenForReading(run.InFile);
  WRITESTR(LoadingLead);
  WRITESTR(run.Found.Name.View());
  WRITELF();
  platform::BeginProgress();
  CopyLines(run.InFile, run.OutFile, run.LineBuf);
  platform::EndProgress();
  CloseLineFile(run.InFile);
}

void Merge(Run& run) {
  WatchInputProgress(platform::ShowProgress);
  BindLineFile(run.OutFile, run.OutName);
  OpenForWriting(run.OutFile);
  SearchFirst(run.InSpec, ArchivedAttribute, run.Found);
  if (SearchStatus != 0) ExplainEmptySearch(run.InSpec, run.Found);
  CopyMatch(run);
  while (SearchStatus == 0) {
    // Written before the next match is looked for, so the last file gets its separator too. Two
    // matches run as copy, separator, copy, separator, and then the search that finds nothing
    // leaves the loop.
    WriteText(run.OutFile, Separator, 0);
    WriteLineEnd(run.OutFile);
    SearchNext(run.Found);
    if (SearchStatus != 0) break;
    CopyMatch(run);
  }
  WRITELF();
  WRITESTR(WritingLead);
  WRITESTR(run.OutName.View());
  WRITELF();
  CloseLineFile(run.OutFile);
}

}  // namespace

void MergeRun() {
  // Static storage keeps the line files in existence after a failure has left this function, while
  // its report is made.
  static Run run;
  Ask(run);
  Merge(run);
}
