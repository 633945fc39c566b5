#include "platform/engine_settles.h"

#include <atomic>

namespace platform {
namespace {

EngineHooks Hooks{nullptr, nullptr, nullptr};
// Set before the last hook runs: a signal that ends the process from inside it settles no more.
// Atomic: a fault's handler may settle on another thread than the one ending the run.
std::atomic<bool> SettledLast{false};

}  // namespace

void RegisterEngine(const EngineHooks& hooks) { Hooks = hooks; }

void SettleBeforeRow() {
  if (Hooks.SettleBeforeRow != nullptr) Hooks.SettleBeforeRow();
}

void SettleLast() {
  if (Hooks.SettleLast != nullptr && !SettledLast.exchange(true)) {
    Hooks.SettleLast();
  }
  if (Hooks.GiveBack != nullptr) Hooks.GiveBack();
}

}  // namespace platform
