#include "platform/process.h"

#include <unistd.h>

#include <cfenv>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/terminal.h"

namespace platform {

void ResetFloatingPoint() { std::fesetenv(FE_DFL_ENV); }

void ExitProcess(std::uint32_t status) {
  FlushConsole();
  RestoreTerminal();
  GiveBackReserves();
  _exit(static_cast<int>(status));
}

}  // namespace platform
