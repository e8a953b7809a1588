#pragma once
// The one queue of calls that worker threads hand to the main thread. A worker posts a call and
// blocks until the main thread has run it; the main thread runs the queued calls wherever it
// waits: every message pump, every wait for a worker (silent mode too, where a plain join would
// deadlock on a worker blocked in Synchronize) and every modal loop.

#include <chrono>
#include <functional>

namespace qov::engine {

// The thread that runs the queued calls: the thread that initialised the program, unless set.
void SetMainThread();
bool IsMainThread();

// Runs call on the main thread and returns once it has run there; an exception it throws is
// raised again in the caller. On the main thread itself the call runs at once.
void Synchronize(const std::function<void()>& call);

// Runs every call queued so far (main thread only); true when at least one ran.
bool DrainMainThreadQueue();

// Blocks the main thread until a call is queued, WakeMainThread is called or the timeout passes;
// true unless the timeout passed. A wake-up that came before the wait is not lost.
bool WaitForMainThreadWork(std::chrono::milliseconds timeout);

// Makes a waiting main thread return at once (what a worker's WM_NULL does): a worker calls it
// after it set its done flag.
void WakeMainThread();

// The window side may wake its own event loop whenever a call is queued or WakeMainThread is
// called (posting an empty event); the handler may run on any thread. Empty: none.
void SetMainThreadWakeHandler(std::function<void()> handler);

}  // namespace qov::engine
