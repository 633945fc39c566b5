#include "platform/engine.h"

#include "platform/files.h"

namespace platform {
namespace {

EngineHooks Hooks{nullptr, nullptr};
// Set before the last hook runs: a signal that ends the process from inside it settles no more.
volatile bool SettledLast = false;

}  // namespace

void RegisterEngine(const EngineHooks& hooks) { Hooks = hooks; }

void SettleBeforeRow() {
  if (Hooks.SettleBeforeRow != nullptr) Hooks.SettleBeforeRow();
}

void SettleLast() {
  if (!SettledLast && Hooks.SettleLast != nullptr) {
    SettledLast = true;
    Hooks.SettleLast();
  }
  GiveBackReserves();
}

}  // namespace platform
