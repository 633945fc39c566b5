// Quirnel: joins plain-text files into one, through a short dialogue in the console.

#include "linefile/line_file.h"
#include "platform/console/console.h"
#include "report/end_of_run.h"
#include "report/run_time.h"
#include "run/information.h"
#include "run/merge_run.h"

namespace {

void ClearScreenAndMerge() {
  platform::CLEARSCREEN();
  MergeRun();
}

}  // namespace

int main(int argumentCount, char** arguments) {
  PresentationMode = true;
  RaiseIOFailures = true;
  StartRunTime(argumentCount, arguments);
  switch (ShowInformationAsked(argumentCount, arguments)) {
    case InformationShown::NotAsked: break;
    case InformationShown::Shown: EndRun(0);
    case InformationShown::NotWritten: EndRun(InformationWriteStatus);
  }
  RunInTrap(ClearScreenAndMerge);
}
