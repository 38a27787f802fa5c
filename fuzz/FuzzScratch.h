// fuzz/FuzzScratch.h — folders of a target's own for the readers that take a
// file name and for runs that write files: made once per process (in
// /dev/shm when there is one, so each input costs no disk work) and removed
// at exit. libFuzzer ends some runs without the exit handlers (a time-out,
// a crash, a worker of -fork ended by its parent), so each new folder first
// clears away those that processes no longer running left behind.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace kx::fuzz {

// A new, empty folder "<Prefix>.<pid>" of this process. Folders of that
// form whose process has ended are removed first.
inline std::filesystem::path NewScratchFolder(const std::string& Prefix) {
  namespace fs = std::filesystem;
  const char* tmp = std::getenv("TMPDIR");
  const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::path(tmp ? tmp : "/tmp");
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(base, ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.size() <= Prefix.size() + 1 || name.compare(0, Prefix.size() + 1, Prefix + ".") != 0) continue;
    const std::string digits = name.substr(Prefix.size() + 1);
    if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(digits));
    if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH) fs::remove_all(entry.path(), ignored);
  }
  const fs::path made = base / (Prefix + "." + std::to_string(::getpid()));
  fs::remove_all(made, ignored);
  fs::create_directories(made);
  return made;
}

inline std::filesystem::path& ScratchFolder() {
  static std::filesystem::path folder = [] {
    const std::filesystem::path made = NewScratchFolder("kx_fuzz");
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(ScratchFolder(), ignored);
    });
    return made;
  }();
  return folder;
}

// The file Name in the scratch folder, holding Bytes; its path.
inline std::string ScratchFile(const std::string& Name, std::string_view Bytes) {
  const std::filesystem::path path = ScratchFolder() / Name;
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
  return path.string();
}

// Runs one input with Folder as the current folder and returns to the
// folder the run started in: libFuzzer reads corpus files by the names it
// was given, which may be relative, between inputs.
class InFolder {
 public:
  explicit InFolder(const std::string& Folder) : home_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (home_ < 0 || ::chdir(Folder.c_str()) != 0) std::abort();
  }
  ~InFolder() {
    if (::fchdir(home_) != 0) std::abort();
    ::close(home_);
  }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  int home_;
};

}  // namespace kx::fuzz
