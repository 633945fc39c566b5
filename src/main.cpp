// Quirnel: joins plain-text files into one, through a short dialogue in the console.

#include "linefile/line_file.h"
#include "linefile/output_writes.h"
#include "platform/before_seen.h"
#include "platform/console/console.h"
#include "platform/opened_ahead.h"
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
  platform::InstallSettleHooks(SettleGrowingOutputs, SettleOutputsAsTheRunEnds);
  InstallReleaseBeforeReport(platform::GiveBackInputsAhead);
  StartRunTime(argumentCount, arguments);
  switch (ShowInformationAsked(argumentCount, arguments)) {
    case InformationShown::NotAsked: break;
    case InformationShown::Shown: EndRun(0);
    case InformationShown::NotWritten: EndRun(InformationWriteStatus);
  }
  RunInTrap(ClearScreenAndMerge);
}
