// platform/os/Modules.h — the library's modules: shared objects installed
// beside the file that holds this code (ModuleFileName, System.h), loaded
// with dlopen the first time something needs them. What the main road never
// uses (the GUI stack, ODBC) lives in such a module, so that a host that only
// exports maps none of it.
//
// A module is found by the folder of the library's own file only, never by
// the working folder or the library search path. Before it is loaded its
// file is checked: it must be a regular file, an ELF shared object of this
// machine that holds every loadable segment its program headers name. A
// copy cut short (an interrupted copy, a full disk at install) would
// otherwise be mapped, and the process killed by SIGBUS the moment the
// loader touched a page past its end.
//
// A module exports one entry, a function with C linkage that answers the
// module's interface (derived from ModuleInterface, declared beside the
// layer that uses it) for the version it was built with, nullptr for any
// other. No exception crosses that interface: the module's side runs each
// call through IntoModuleFailure, which keeps what was raised in a
// ModuleFailure, and the caller's side raises it again (CallModule).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <type_traits>

#include "platform/rtl/Text.h"

namespace kx::platform {

struct ModuleSpec {
  const char* FileName;  // "libkx_odbc.so"
  const char* Entry;     // the entry's symbol, "kxOdbcModule"
  uint32_t Version;      // the interface's version, handed to the entry
  const char* What;      // "the ODBC module", for error texts
  const char* Needs;     // what it needs installed, "the Debian packages libodbc2 and libodbcinst2"
};

// ---- Failures across the boundary ---------------------------------------------------

// What a call into a module raised, carried out of it as a value.
struct ModuleFailure {
  bool Failed = false;
  UnicodeString ClassName;  // the raised class's ClassName()
  UnicodeString Message;
  // A database error's diagnostics (EDatabaseError, platform/db/Connection.h).
  uint8_t DatabaseErrorKind = 0;
  std::u16string SqlState;
  int32_t NativeError = 0;
};

// Fills F from the exception being handled; call it inside a catch block.
void CaptureModuleFailure(ModuleFailure& F) noexcept;

// The module's side of a call: runs Work and answers what it answers; when
// it raises, F keeps the exception and the answer is Failed.
//   bool Shown(..., ModuleFailure& F) override {
//     return IntoModuleFailure(F, false, [&] { return Show(...); });
//   }
template <class R, class W>
R IntoModuleFailure(ModuleFailure& F, R Failed, W&& Work) noexcept {
  try {
    return Work();
  } catch (...) {
    CaptureModuleFailure(F);
  }
  return Failed;
}
template <class W>
void IntoModuleFailure(ModuleFailure& F, W&& Work) noexcept {
  try {
    Work();
  } catch (...) {
    CaptureModuleFailure(F);
  }
}

// Raises F again: EClipboardException and EDatabaseError (with its
// diagnostics) as themselves, a full memory (std::bad_alloc) as
// EOutOfMemory with its text, any other class as an Exception that answers
// F's class name. A failure whose texts found no memory on the module's
// side is raised as std::bad_alloc.
[[noreturn]] void RaiseModuleFailure(const ModuleFailure& F);

// The caller's side of a call: Call(F) into the module, with F raised again
// when it failed; answers Call's answer.
//   const bool shown = CallModule([&](ModuleFailure& F) { return m.Shown(..., F); });
template <class C>
auto CallModule(C&& Call) {
  ModuleFailure failure;
  if constexpr (std::is_void_v<decltype(Call(failure))>) {
    Call(failure);
    if (failure.Failed) RaiseModuleFailure(failure);
  } else {
    auto answer = Call(failure);
    if (failure.Failed) RaiseModuleFailure(failure);
    return answer;
  }
}

// ---- Loading ---------------------------------------------------------------------------

// What every module's interface starts with.
class ModuleInterface {
 public:
  // Finalises the module and runs its statics' destructors; nothing of the
  // module is called afterwards.
  virtual void Finalize() = 0;

 protected:
  ~ModuleInterface() = default;
};

// A module's entry: its interface for Version, nullptr for another.
using ModuleEntry = ModuleInterface* (*)(uint32_t Version);

// One module: loaded once (the first caller loads, the others wait),
// version-checked, set up, and finalised and unloaded on request. Meant as a
// static of the module's client (constant-initialised).
class ModuleLoader {
 public:
  // Sets the module up right after its entry answered; false with F when it
  // cannot, and the module is unloaded again.
  using SetUp = bool (*)(ModuleInterface& Module, ModuleFailure& F);

  constexpr explicit ModuleLoader(const ModuleSpec& Spec, SetUp Start = nullptr) : spec_(Spec), start_(Start) {}
  ModuleLoader(const ModuleLoader&) = delete;
  ModuleLoader& operator=(const ModuleLoader&) = delete;

  // The module, loaded on the first call; nullptr with Reason when it cannot
  // be, Reason naming the file and what it needs:
  //   "the ODBC module libkx_odbc.so cannot be loaded (/opt/kx/libkx_odbc.so:
  //    cannot open shared object file: No such file or directory); it belongs
  //    beside libkxexport.so and needs the Debian packages libodbc2 and
  //    libodbcinst2"
  // A damaged file gives "damaged (" + its path + ": " + what is wrong + ")"
  // as the part in parentheses.
  ModuleInterface* Load(UnicodeString& Reason);
  // The module when it is loaded; loads nothing.
  ModuleInterface* Loaded() const { return module_.load(std::memory_order_acquire); }
  // Finalises and unloads the module if it is loaded.
  void Unload();

 private:
  const ModuleSpec& spec_;
  SetUp start_;
  std::mutex lock_;
  void* handle_ = nullptr;
  std::atomic<ModuleInterface*> module_{nullptr};
};

// A loader that answers the module's own interface.
template <class Interface>
class Module : public ModuleLoader {
 public:
  using ModuleLoader::ModuleLoader;
  Interface* Load(UnicodeString& Reason) { return static_cast<Interface*>(ModuleLoader::Load(Reason)); }
  Interface* Loaded() const { return static_cast<Interface*>(ModuleLoader::Loaded()); }
};

// What is wrong with the file at Path as a module of this machine: "" for a
// whole ELF shared object of this machine, and for a path that cannot be
// opened (the loader then says why); else "not a regular file" (a FIFO, a
// folder, a device: found at once, never waiting for a FIFO's writer), "not
// an ELF object", "not a shared object of this machine" or "cut short,
// 100000 bytes where its segments need 2866864".
std::string ModuleFileDamage(const std::string& Path);

// Whether a shared object of this name ("libQt6Core.so.6") is loaded into
// the process already; loads nothing.
bool SharedObjectLoaded(const char* SoName);

// ---- Keeping an object mapped ----------------------------------------------------------

// Keeps the shared object that holds Code (a function of it) mapped for the
// rest of the process: a later dlclose neither finalises nor unmaps it, and
// a later dlopen gets the same copy. True when it stays mapped: pinned now
// or before, or Code lies in the main program, which is never unmapped (an
// empty name in the loader's list, nothing to pin). False when no loaded
// object holds Code.
//   PinSharedObjectOf(reinterpret_cast<const void*>(&QApplication::exec));  // Qt Widgets
//
// Call it from a thread that is not unloading the object. Inside the
// object's own finalisation under dlclose the loader has already chosen
// what to unmap: the pin answers true and holds nothing. Pinning there an
// object that the same dlclose unloads as a dependency aborts the process.
bool PinSharedObjectOf(const void* Code);
// The same for a loaded object named as dlopen names it: its path, or the
// name it was loaded by ("libodbc.so.2"); false when none is loaded. Loads
// nothing.
bool PinSharedObject(const char* File);

}  // namespace kx::platform
