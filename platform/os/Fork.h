// platform/os/Fork.h — work that fork() runs around itself, so that a child
// of a process with several threads finds its locks in a known state.
//
// In the child only the thread that called fork() exists; a lock that
// another thread held at that moment stays held for ever, and a condition
// variable may count waiters that are gone. Handlers that take such locks
// before the fork and give them back on both sides after it avoid that.
#pragma once

namespace kx::platform {

// Registers three handlers that every fork() of the process runs: Prepare
// in the parent just before it, Parent in the parent and Child in the child
// just after it, on the thread that forks. Handlers registered later run
// their Prepare first and their Parent and Child last. None may throw. The
// handlers of a shared object are dropped when it is unloaded.
void RunAroundFork(void (*Prepare)(), void (*Parent)(), void (*Child)());

}  // namespace kx::platform
