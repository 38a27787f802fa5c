// platform/os/Modules.h — the library's modules: shared objects installed
// beside the file that holds this code (ModuleFileName, System.h), loaded
// with dlopen the first time something needs them. What the main road never
// uses (the GUI stack, ODBC) lives in such a module, so that a host that only
// exports maps none of it.
//
// A module is found by the folder of the library's own file only, never by
// the working folder or the library search path. It exports one entry, a
// function with C linkage that answers the module's interface (declared
// beside the layer that uses it).
#pragma once

#include "platform/rtl/Text.h"

namespace kx::platform {

struct ModuleSpec {
  const char* FileName;  // "libkx_odbc.so"
  const char* Entry;     // the entry's symbol, "kxOdbcModule"
  const char* What;      // "the ODBC module", for error texts
  const char* Needs;     // what it needs installed, "the Debian packages libodbc2 and libodbcinst2"
};

// Loads Spec's module (RTLD_NOW, its symbols kept local) and answers the
// address of its entry, with the loader's handle in Handle. nullptr when it
// cannot, with Reason naming the file and what it needs:
//   "the ODBC module libkx_odbc.so cannot be loaded (/opt/kx/libkx_odbc.so:
//    cannot open shared object file: No such file or directory); it belongs
//    beside libkxexport.so and needs the Debian packages libodbc2 and
//    libodbcinst2"
void* LoadModule(const ModuleSpec& Spec, void*& Handle, UnicodeString& Reason);
// Unloads what LoadModule loaded; nothing for nullptr.
void UnloadModule(void* Handle);

// Whether a shared object of this name ("libQt6Core.so.6") is loaded into
// the process already; loads nothing.
bool SharedObjectLoaded(const char* SoName);

}  // namespace kx::platform
