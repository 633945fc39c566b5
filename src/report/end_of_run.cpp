#include "report/end_of_run.h"

#include <charconv>
#include <string_view>

#include "platform/console/console.h"
#include "platform/console/message_box.h"
#include "platform/process.h"

namespace {

constexpr std::string_view FailureCaption = "Exception occured";
constexpr std::string_view RuntimeErrorCaption = "Runtime error";
constexpr std::string_view RuntimeErrorText = "Runlib Runtime error ";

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

void ReportFailure(const Exception& failure) {
  Show(FailureCaption, failure.GetMessage().View());
  ReportRuntimeError(FailureStatus);
}

void ReportRuntimeError(std::uint32_t code) {
  ExitStatus = code;
  char text[RuntimeErrorText.size() + 10];
  std::size_t length = RuntimeErrorText.copy(text, RuntimeErrorText.size());
  length = static_cast<std::size_t>(std::to_chars(text + length, text + sizeof text, code).ptr - text);
  Show(RuntimeErrorCaption, {text, length});
  EndRun(code);
}

void ExitProcessStep() { platform::ExitProcess(ExitStatus); }

void EndRun(std::uint32_t status) {
  ExitStatus = status;
  for (;;) EndOfRunProc();
}
