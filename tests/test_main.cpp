// The unit tests run as the program's own code does: with the memory pool reserved and inside
// an armed trap, so that a failure raised by code is a C++ exception the test can catch.
#include <gtest/gtest.h>

#include "linefile/line_file.h"
#include "report/memory_pool.h"
#include "report/trap.h"

namespace {

int Result = 1;

void RunAllTests() { Result = RUN_ALL_TESTS(); }

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  RaiseIOFailures = true;
  if (!ReserveMemoryPool()) return 1;
  TrapRecord trap;
  if (ArmTrap(trap, RunAllTests) != nullptr) return 1;
  DisarmTrap(trap);
  return Result;
}
