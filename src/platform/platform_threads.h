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

// Keeps thread off the processors of the calling thread: the first call splits the processors
// that the caller may run on, where there are two or more, into its half (holding the one it
// runs on now; the smaller half of an odd count) and the other half. Threads that hand work
// to each other and sleep in between are otherwise woken onto one processor and take turns on
// it. Threads of one kind (shares of them) each take their share of the other half, every
// shares-th processor of it from the share-th on, where it holds one for each: two helpers
// held to one processor took longer than three threads left to share two. Called by the
// program's main thread (one thread only), for a thread it made.
void KeepApart(ThreadId thread, unsigned share = 0, unsigned shares = 1);

// Whether the program may run on two processors or more: those that its main thread was given,
// not the half that it keeps once a thread was kept apart. Called by the main thread.
bool SeveralProcessors();

}  // namespace platform
