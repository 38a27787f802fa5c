#include "platform/os/Modules.h"

#include <dlfcn.h>

#include <string>

#include "platform/os/System.h"

namespace kx::platform {

void* LoadModule(const ModuleSpec& Spec, void*& Handle, UnicodeString& Reason) {
  Handle = nullptr;
  const std::string& own = ModuleFileName();
  const size_t slash = own.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : own.substr(0, slash);
  const std::string ownName = slash == std::string::npos ? own : own.substr(slash + 1);
  const std::string path = folder + "/" + Spec.FileName;
  std::string failure;
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  void* entry = nullptr;
  if (handle == nullptr) {
    const char* text = ::dlerror();
    failure = text != nullptr ? text : path + ": cannot be loaded";
  } else if ((entry = ::dlsym(handle, Spec.Entry)) == nullptr) {
    failure = path + ": no entry " + Spec.Entry;
    ::dlclose(handle);
    handle = nullptr;
  }
  if (handle == nullptr) {
    Reason = ToUtf16(std::string(Spec.What) + " " + Spec.FileName + " cannot be loaded (" + failure +
                     "); it belongs beside " + ownName + " and needs " + Spec.Needs);
    return nullptr;
  }
  Handle = handle;
  return entry;
}

void UnloadModule(void* Handle) {
  if (Handle != nullptr) ::dlclose(Handle);
}

bool SharedObjectLoaded(const char* SoName) {
  void* handle = ::dlopen(SoName, RTLD_LAZY | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  ::dlclose(handle);
  return true;
}

}  // namespace kx::platform
