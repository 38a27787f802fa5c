// Registry values of any type and bytes, read back as Variants against
// every kind of default, and the HTTP client settings read from a hive
// holding such values (the settings factory reads them at load). The hive
// lives in a folder of its own made once (in /dev/shm when there is one).
// Reading may give the default; nothing may crash, and only the factory
// may raise (the conversion error of a value that does not convert).
//
// Input: per value three bytes (name pick, type, length) and the data. Each
// name the input sets is read back against each default its type bytes pick,
// once per pair (each read loads the hive anew, so repeating a pair would
// only cost time growing with the square of the input); a first byte of 0xF0
// or more also builds the factory, which reads every setting.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "environment/kxClassFactory.h"
#include "fuzz/FuzzScratch.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Variant.h"
#include "system/kxRegistry.h"

namespace {

namespace fs = std::filesystem;

const char* const kNames[] = {"BoundIP",      "CipherList",    "Password",     "VerifyDirs",
                              "AllowCookies", "UseSSL",        "BoundPort",    "BoundPortMax",
                              "BoundPortMin", "ConnectTimeout", "MaxAuthRetries", "ReadTimeout",
                              "RedirectMaximum", "VerifyDepth", "CertFile",     "KeyFile",
                              "Method",       "Mode",          "RootCertFile", "SSLVersions",
                              "VerifyMode"};
constexpr size_t kNameCount = sizeof kNames / sizeof kNames[0];
constexpr size_t kDefaultCount = 6;
const uint32_t kTypes[] = {1, 2, 3, 4, 7, 11, 0, 5, 8, 0xFFFF0001u};

// The hives' folder, in the target's scratch folder (tmpfs where there is one).
const fs::path& Folder() {
  static const fs::path folder = kx::fuzz::ScratchFolder() / "registry";
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fs::create_directories(Folder());
  ::setenv("VANTO_REGISTRY_DIR", Folder().c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string hive = "Windows Registry Editor Version 5.00\r\n\r\n"
                     "[HKEY_LOCAL_MACHINE\\SOFTWARE\\vanto\\System\\HTTP]\r\n";
  bool picked[kNameCount][kDefaultCount] = {};  // name, default: read once each
  size_t pos = 0;
  while (pos + 3 <= size) {
    const size_t n = data[pos] % kNameCount;
    picked[n][(data[pos + 1] / 10u) % kDefaultCount] = true;
    const char* name = kNames[n];
    const uint32_t type = kTypes[data[pos + 1] % (sizeof kTypes / sizeof kTypes[0])];
    size_t length = data[pos + 2];
    pos += 3;
    if (length > size - pos) length = size - pos;
    char head[64];
    std::snprintf(head, sizeof head, "\"%s\"=hex(%x):", name, type);
    hive += head;
    for (size_t i = 0; i < length; ++i) {
      char byte[4];
      std::snprintf(byte, sizeof byte, i + 1 < length ? "%02x," : "%02x", data[pos + i]);
      hive += byte;
    }
    hive += "\r\n";
    pos += length;
  }
  std::ofstream(Folder() / "HKEY_LOCAL_MACHINE.reg", std::ios::binary | std::ios::trunc) << hive;

  const UnicodeString key = u"SOFTWARE\\vanto\\System\\HTTP\\";
  const Variant defaults[kDefaultCount] = {Variant::FromUString(u"d"), Variant::FromDouble(1.5),
                                            Variant::FromDate(TDateTime(1.0)), Variant::FromBoolean(true),
                                            Variant::FromInteger(7), Variant()};
  for (size_t n = 0; n < kNameCount; ++n)
    for (size_t d = 0; d < kDefaultCount; ++d)
      if (picked[n][d])
        (void)TkxRegistry::GetValue(HKEY_LOCAL_MACHINE, key, ToUtf16(kNames[n]), defaults[d], false);
  if (size == 0 || data[0] < 0xF0) return 0;
  try {
    TkxClassFactory factory;
  } catch (const Exception&) {
    // A string that does not convert to the number or Boolean wanted raises
    // the platform's conversion error out of the constructor, as specified.
  }
  return 0;
}
