#include "platform/before_seen.h"

namespace platform {
namespace {

SettleHook BeforeRow = nullptr;
SettleHook Last = nullptr;
SettleHook GiveBack = nullptr;
// Set before the last hook runs: a signal that ends the process from inside it settles no more.
volatile bool SettledLast = false;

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
  if (!SettledLast && Last != nullptr) {
    SettledLast = true;
    Last();
  }
  if (GiveBack != nullptr) GiveBack();
}

}  // namespace platform
