#include "platform/before_seen.h"

namespace platform {
namespace {

BeforeSeenHook Hook = nullptr;

}  // namespace

void InstallBeforeSeen(BeforeSeenHook hook) { Hook = hook; }

void BeforeSeen(SeenBy point) {
  if (Hook != nullptr) Hook(point);
}

}  // namespace platform
