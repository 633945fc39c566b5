// Threads of the platform's own, which make a few system calls and nothing else: a small
// stack, and every signal blocked but the processor faults, so that signals reach the thread
// that runs the program, and a fault of the thread's own ends the process as a fault does.
#pragma once

#include <cstddef>

namespace platform {

using ThreadId = unsigned long;

// Starts entry(argument) on a thread with a stack of stackSize bytes (at least the system's
// least); false where the system gives none.
bool StartThreadWithoutSignals(ThreadId& thread, void* (*entry)(void*), void* argument, std::size_t stackSize);

// Waits for the thread to end.
void JoinThread(ThreadId thread);

// The processors that the program may keep busy at once: those that its main thread was given
// as it first asked (taskset, a cpuset), fewer where a processor quota of its control group
// (cpu.max, here and in every group above it) grants less time than that many whole
// processors; at least one. Threads are never held to a processor: the scheduler moves each
// off a processor that other work keeps busy. Any thread may call it.
unsigned ProcessorsGiven();

// Whether the program may keep two processors busy or more.
bool SeveralProcessors();

}  // namespace platform
