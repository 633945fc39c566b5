#include "platform/before_seen.h"

#include <atomic>

namespace platform {
namespace {

SettleHook BeforeRow = nullptr;
SettleHook Last = nullptr;
SettleHook GiveBack = nullptr;
// Set before the last hook runs: a signal that ends the process from inside it settles no more.
std::atomic<bool> SettledLast{false};

}  // namespace

void InstallSettleHooks(SettleHook settleBeforeRow, SettleHook settleLast) {
  BeforeRow = settleBeforeRow;
  Last = settleLast;
}

void InstallGiveBackAfterSettle(SettleHook giveBack) { GiveBack = giveBack; }

void SettleBeforeRow() {
  if (BeforeRow != nullptr) BeforeRow();
}

void SettleLast() {
  if (Last != nullptr && !SettledLast.exchange(true)) {
    Last();
  }
  if (GiveBack != nullptr) GiveBack();
}

}  // namespace platform
