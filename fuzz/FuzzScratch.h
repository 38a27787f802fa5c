// fuzz/FuzzScratch.h — a folder of the target's own for the readers that
// take a file name: made once per process (in /dev/shm when there is one,
// so each input costs no disk work) and removed at exit.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace kx::fuzz {

inline std::filesystem::path& ScratchFolder() {
  static std::filesystem::path folder = [] {
    namespace fs = std::filesystem;
    const char* tmp = std::getenv("TMPDIR");
    const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::path(tmp ? tmp : "/tmp");
    fs::path made = base / ("kx_fuzz." + std::to_string(::getpid()));
    fs::create_directories(made);
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(ScratchFolder(), ignored);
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

}  // namespace kx::fuzz
