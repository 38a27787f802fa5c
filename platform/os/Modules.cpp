/*
 * Loads optional modules from shared objects and carries their exceptions across that boundary.
 * ModuleFileDamage checks a file's ELF header and segment extents before dlopen, so a truncated or
 * foreign file gets a plain reason. ModuleLoader::Load publishes the module pointer once, under
 * lock_, with an atomic check before and after taking it; Unload finalizes the module and closes
 * its object. CaptureModuleFailure turns a caught exception into a ModuleFailure record, and
 * RaiseModuleFailure turns the record back into an exception. The pin helpers keep objects loaded
 * for the life of the process.
 */
#include "platform/os/Modules.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "platform/db/Connection.h"
#include "platform/os/System.h"
#include "platform/rtl/Exceptions.h"

namespace kx::platform {
namespace {

// An exception of a module, raised again here under its class's name.
class EModuleError : public Exception {
 public:
  // Keeps the module's class name, so that ClassName reports it even though the type raised here
  // differs.
  EModuleError(UnicodeString Name, UnicodeString Message) : Exception(std::move(Message)), name_(std::move(Name)) {}
  UnicodeString ClassName() const override { return name_; }

 private:
  UnicodeString name_;
};

// Reads Size bytes at Offset; false when the file has fewer.
bool ReadAt(int Fd, uint64_t Offset, void* Into, size_t Size) {
  size_t done = 0;
  while (done < Size) {
    // pread works at an absolute offset and leaves the file position alone. Short reads continue
    // from where they stopped; end of file (0) or an error gives false.
    const ssize_t n = ::pread(Fd, static_cast<char*>(Into) + done, Size - done, static_cast<off_t>(Offset + done));
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The ELF header of the object that holds this code, as it is mapped.
const ElfW(Ehdr)* OwnHeader() {
  Dl_info info;
  // dladdr on a function of this file yields the load base of its object, which is where that
  // object's ELF header is mapped.
  if (::dladdr(reinterpret_cast<void*>(&OwnHeader), &info) == 0 || info.dli_fbase == nullptr) return nullptr;
  const auto* header = static_cast<const ElfW(Ehdr)*>(info.dli_fbase);
  return std::memcmp(header->e_ident, ELFMAG, SELFMAG) == 0 ? header : nullptr;
}

std::string CutShort(uint64_t Size, uint64_t Need, const char* What) {
  return "cut short, " + std::to_string(Size) + " bytes where its " + What + " need " + std::to_string(Need);
}

}  // namespace

// ---- Failures across the boundary ---------------------------------------------------

void CaptureModuleFailure(ModuleFailure& F) noexcept {
  // The string copies below may throw, and since the function is noexcept an escaping exception
  // would terminate, so everything is caught here.
  try {
    F.Failed = true;
    F.ClassName = CurrentExceptionClassName();
    F.Message = CurrentExceptionText();
    try {
      // Rethrows the exception being handled to test its type. The function must therefore be
      // called from inside a catch block; with no current exception, throw; calls std::terminate.
      throw;
    } catch (const EDatabaseError& e) {
      F.DatabaseErrorKind = static_cast<uint8_t>(e.Kind);
      F.SqlState = e.SqlState;
      F.NativeError = e.NativeError;
    } catch (...) {
    }
  } catch (...) {
    // Out of memory while copying the texts: a full memory, raised again as
    // such (whatever was copied of them would tell less).
    F.Failed = true;
    // An empty ClassName is what RaiseModuleFailure reads as a full memory.
    F.ClassName.clear();
  }
}

void RaiseModuleFailure(const ModuleFailure& F) {
  // Only the names checked here are rebuilt as their own types. Any other name becomes
  // EModuleError, which carries that name and the message.
  if (F.ClassName.empty()) throw std::bad_alloc();
  if (F.ClassName == u"EClipboardException") throw EClipboardException(F.Message);
  if (F.ClassName == u"EOutOfMemory") throw EOutOfMemory(F.Message);
  if (F.ClassName == u"EDatabaseError")
    throw EDatabaseError(F.Message, static_cast<db::ErrorKind>(F.DatabaseErrorKind), F.SqlState, F.NativeError);
  throw EModuleError(F.ClassName, F.Message);
}

// ---- Loading ---------------------------------------------------------------------------

std::string ModuleFileDamage(const std::string& Path) {
  // Without blocking: opening a FIFO for reading waits for a writer.
  const int fd = ::open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  // A file that cannot be opened is reported as undamaged; dlopen then gives its own reason.
  if (fd < 0) return "";
  std::string damage;
  struct stat st {};
  ElfW(Ehdr) header{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    damage = "not a regular file";
  } else if (!ReadAt(fd, 0, &header, sizeof(header)) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
    damage = "not an ELF object";
  } else if (const ElfW(Ehdr)* own = OwnHeader();
             header.e_type != ET_DYN || header.e_phentsize != sizeof(ElfW(Phdr)) ||
             (own != nullptr && (header.e_ident[EI_CLASS] != own->e_ident[EI_CLASS] ||
                                 header.e_ident[EI_DATA] != own->e_ident[EI_DATA] ||
                                 header.e_machine != own->e_machine))) {
    damage = "not a shared object of this machine";
  } else {
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    // With e_phoff 64 and 9 entries of 56 bytes, the headers end at 568, so a 500-byte file is
    // reported cut short.
    const uint64_t headersEnd = header.e_phoff + uint64_t{header.e_phnum} * sizeof(ElfW(Phdr));
    if (headersEnd > size) {
      damage = CutShort(size, headersEnd, "program headers");
    } else {
      uint64_t need = 0;
      for (uint32_t i = 0; i < header.e_phnum; ++i) {
        ElfW(Phdr) segment{};
        if (!ReadAt(fd, header.e_phoff + uint64_t{i} * sizeof(segment), &segment, sizeof(segment))) {
          need = UINT64_MAX;
          break;
        }
        if (segment.p_type != PT_LOAD) continue;
        const uint64_t end = segment.p_offset + segment.p_filesz;
        // If offset plus size wraps around, need becomes the maximum, so the file is reported as
        // cut short instead of passing.
        need = end < segment.p_offset ? UINT64_MAX : std::max(need, end);
      }
      if (need > size) damage = CutShort(size, need, "segments");
    }
  }
  ::close(fd);
  return damage;
}

ModuleInterface* ModuleLoader::Load(UnicodeString& Reason) {
  // This acquire load pairs with the release store below, so a thread that sees the pointer also
  // sees the module's completed setup.
  if (ModuleInterface* module = module_.load(std::memory_order_acquire)) return module;
  std::lock_guard lock(lock_);
  // Checked again under the lock, because another thread may have finished loading between the
  // first check and the lock.
  if (ModuleInterface* module = module_.load(std::memory_order_relaxed)) return module;

  const std::string& own = ModuleFileName();
  const size_t slash = own.rfind('/');
  // The module is looked for in the folder of this object, or in "." when its name has no slash.
  const std::string folder = slash == std::string::npos ? std::string(".") : own.substr(0, slash);
  const std::string ownName = slash == std::string::npos ? own : own.substr(slash + 1);
  const std::string path = folder + "/" + spec_.FileName;
  std::string failure;
  void* handle = nullptr;
  void* entry = nullptr;
  if (const std::string damage = ModuleFileDamage(path); !damage.empty()) {
    failure = "damaged (" + path + ": " + damage + ")";
  } else if ((handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) == nullptr) {
    const char* text = ::dlerror();
    failure = text != nullptr ? text : path + ": cannot be loaded";
  } else if ((entry = ::dlsym(handle, spec_.Entry)) == nullptr) {
    failure = path + ": no entry " + spec_.Entry;
    ::dlclose(handle);
  }
  if (!failure.empty()) {
    Reason = ToUtf16(std::string(spec_.What) + " " + spec_.FileName + " cannot be loaded (" + failure +
                     "); it belongs beside " + ownName + " and needs " + spec_.Needs);
    return nullptr;
  }

  // The entry receives the expected version; a null result is taken to mean the versions differ.
  ModuleInterface* module = reinterpret_cast<ModuleEntry>(entry)(spec_.Version);
  ModuleFailure setUp;
  if (module == nullptr) {
    Reason = ToUtf16(std::string(spec_.What) + " " + spec_.FileName + " belongs to another version of the library");
  } else if (start_ != nullptr && !start_(*module, setUp)) {
    Reason = ToUtf16(std::string(spec_.What) + " cannot be set up: ") + setUp.Message;
    module = nullptr;
  }
  // On any failure the object is closed and module_ stays null, so a later Load tries again from
  // the start.
  if (module == nullptr) {
    ::dlclose(handle);
    return nullptr;
  }
  handle_ = handle;
  module_.store(module, std::memory_order_release);
  return module;
}

void ModuleLoader::Unload() {
  std::lock_guard lock(lock_);
  // The exchange clears the pointer under the lock, so only one Unload finalizes. Finalize runs
  // before dlclose because its code lives in the object being closed.
  if (ModuleInterface* module = module_.exchange(nullptr)) {
    module->Finalize();
    ::dlclose(handle_);
    handle_ = nullptr;
  }
}

// RTLD_NOLOAD only finds an object that is already loaded; RTLD_NODELETE then keeps it from ever
// being unloaded.
bool PinSharedObject(const char* File) {
  // A reference that is never given back, to an object that may no longer
  // be unloaded.
  return File != nullptr && ::dlopen(File, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
}

bool PinSharedObjectOf(const void* Code) {
  Dl_info info{};
  link_map* map = nullptr;
  if (::dladdr1(Code, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 || map == nullptr) return false;
  // The main program has an empty name and is never unloaded, so it counts as pinned.
  if (map->l_name == nullptr || map->l_name[0] == '\0') return true;  // the main program
  return PinSharedObject(map->l_name);
}

bool SharedObjectLoaded(const char* SoName) {
  // RTLD_NOLOAD returns a handle only for an object already loaded; the reference that handle adds
  // is given back at once.
  void* handle = ::dlopen(SoName, RTLD_LAZY | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  ::dlclose(handle);
  return true;
}

}  // namespace kx::platform
