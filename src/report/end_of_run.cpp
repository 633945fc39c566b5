#include "report/end_of_run.h"

#include <charconv>
#include <string_view>

#include "platform/console/console.h"
#include "platform/console/message_box.h"
#include "platform/engine.h"
#include "platform/process.h"

namespace {

constexpr std::string_view FailureCaption = "Exception occured";
constexpr std::string_view RuntimeErrorCaption = "Runtime error";
constexpr std::string_view RuntimeErrorText = "Runlib Runtime error ";
constexpr std::string_view LineBreak = "\r\n";

// What ExplainNextFailure said, held in a failure record of its own kind.
Exception Explanation("");

// The failure that the last settle named to be reported in place of the one raised.
const Exception* Instead = nullptr;

void Show(std::string_view caption, std::string_view text) {
  if (PresentationMode) {
    platform::ShowMessageBox(caption, text);
  } else {
    platform::WRITESTR(text);
    platform::WRITELF();
  }
}

}  // namespace

bool PresentationMode = false;
std::uint32_t ExitStatus = 0;
void (*EndOfRunProc)() = ExitProcessStep;
void ReportFailure(const Exception& raised) {
  platform::SettleLast();
  // The run goes no further: what it holds for later (the inputs opened ahead of their turn,
  // and their locks) is given back before a report that may wait for a long while.
  platform::GiveBackInputsAhead();
  const Exception& failure = Instead != nullptr ? *Instead : raised;
  // An explanation tells about the raised failure, not about a write's failure put in its place.
  const bool explained = &failure == &raised && !Explanation.GetDetail().empty();
  const std::string_view detail = explained ? Explanation.GetDetail() : failure.GetDetail();
  char text[ShortText::Capacity + LineBreak.size() + DetailCapacity];
  std::size_t length = failure.GetMessage().View().copy(text, ShortText::Capacity);
  if (!detail.empty()) {
    length += LineBreak.copy(text + length, LineBreak.size());
    length += detail.copy(text + length, DetailCapacity);
  }
  Show(FailureCaption, {text, length});
  ReportRuntimeError(FailureStatus);
}

void ReportInstead(const Exception& failure) { Instead = &failure; }

void ExplainNextFailure(std::string_view subject, std::string_view reason, std::uint32_t code) {
  Explanation.SetDetail(subject, reason, code);
}

void ReportRuntimeError(std::uint32_t code) {
  ExitStatus = code;
  char text[RuntimeErrorText.size() + 10];
  std::size_t length = RuntimeErrorText.copy(text, RuntimeErrorText.size());
  length = static_cast<std::size_t>(std::to_chars(text + length, text + sizeof text, code).ptr - text);
  Show(RuntimeErrorCaption, {text, length});
  EndRun(code);
}

void ExitProcessStep() {
  platform::FlushConsole();
  platform::ExitProcess(ExitStatus);
}

void EndRun(std::uint32_t status) {
  ExitStatus = status;
  for (;;) EndOfRunProc();
}
