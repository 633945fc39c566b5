// The reports that end a failed run, and the end of every run with its exit status. Only
// this module decides the exit status: 0 for a completed run or a closed console, 216 for
// every failure, 218 when the memory pool cannot be reserved, 1 when what --help or
// --version print could not be written.
#pragma once

#include <cstdint>
#include <string_view>

#include "report/failures.h"

inline constexpr std::uint32_t FailureStatus = 216;
inline constexpr std::uint32_t PoolStatus = 218;
inline constexpr std::uint32_t InformationWriteStatus = 1;

// Reports are message boxes when on; console lines when off. The entry switches it on.
extern bool PresentationMode;
extern std::uint32_t ExitStatus;
// The head of the end-of-run chain; each procedure installs its successor, the last ends
// the process. Quirnel's chain holds the process-exit step alone.
extern void (*EndOfRunProc)();

// Shows the failure's message ("Exception occured") with its detail line under it, then
// ReportRuntimeError(216). The last settle (SettleLast) comes first: a failure that it
// names with ReportInstead is shown in place of this one.
[[noreturn]] void ReportFailure(const Exception& failure);

// For the last settle before a report: a write that failed before the failure on its way to the report
// comes first, and is reported in its place. The failure must outlive the report.
void ReportInstead(const Exception& failure);

// The detail for the next failure report where the failure itself cannot tell what went
// wrong: the merge run's search found nothing, so the open that follows has no name to open.
void ExplainNextFailure(std::string_view subject, std::string_view reason, std::uint32_t code);

// Shows "Runlib Runtime error " and the code ("Runtime error"), and ends the run with it.
[[noreturn]] void ReportRuntimeError(std::uint32_t code);

// The last procedure of the chain: sends what the console holds, then ends the process with
// ExitStatus.
void ExitProcessStep();

// Sets ExitStatus and runs the end-of-run chain.
[[noreturn]] void EndRun(std::uint32_t status);
