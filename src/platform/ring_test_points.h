// Points inside the output ring where a test build may hold one of its threads, so that a
// test can put the two threads' steps in an order that the system's scheduling makes rare.
// Only a build that defines QUIRNEL_RING_TEST_POINTS has them; the test defines
// RingTestPoint. In every other build RING_TEST_POINT is nothing.
#pragma once

namespace platform {

enum class RingPoint {
  WriterTakesEnds,       // the writer thread, before it reads where the producer's ends are
  WriterTookEnds,        // the writer thread, after it read them and before it writes
  InlineWritePublished,  // the producer, as it tells that its own write is in the file
};

}  // namespace platform

#ifdef QUIRNEL_RING_TEST_POINTS
namespace platform {
void RingTestPoint(RingPoint point);
}  // namespace platform
#define RING_TEST_POINT(point) ::platform::RingTestPoint(::platform::RingPoint::point)
#else
#define RING_TEST_POINT(point) static_cast<void>(0)
#endif
