// platform/os/StaticDestructors.h — the destructors of a shared object's
// statics, run when the object says so instead of at exit.
//
// A shared object (the plug-in, a module of it) linked with
// -Wl,--wrap=__cxa_atexit hands every registration its code makes (the
// compiler's calls for statics, atexit) to this list instead of the C
// library's. The reason: a host that returns from main with the object still
// loaded has exit() run the C library's list before the loader runs the
// object's own destructor, so the statics would be gone before the object's
// finalisation uses them. The object runs RunStaticDestructors itself, after
// its finalisation, whichever way it goes (dlclose or exit).
//
// Each shared object that links this file has a list of its own.
#pragma once

namespace kx::platform {

// Runs and forgets the kept destructors, the last registered first; a
// destructor that registers another (a static first used while another is
// destroyed) has it run too.
void RunStaticDestructors();

}  // namespace kx::platform
