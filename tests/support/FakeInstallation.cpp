/*
 * Builds a throwaway installation tree in a fresh temporary folder and points the process at it,
 * so that code under test finds its files, registry and environment there. The constructor makes
 * the folders, writes a UTF-16 data link file and, unless the kind is NotInstalled, a marker file.
 * It then redirects the registry folder, TMPDIR and VANTOSYS, and sets the host program and
 * command line through the platform's testing hooks. SetEnvironment records each variable's value
 * from before its first change, and the destructor puts those values back, clears the hooks and
 * deletes the tree.
 */
#include "tests/support/FakeInstallation.h"

#include <sqlite3.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/os/CommandLine.h"
#include "platform/os/HostProgram.h"

namespace kx::testing {
namespace {

std::string NewBaseFolder() {
  const char* tmp = std::getenv("TMPDIR");
  // TMPDIR is used only when it holds an absolute path. For example, "/var/t" gives
  // "/var/t/kxfake-XXXXXX", and mkdtemp replaces the six X's in place, which is why it is given
  // pattern.data().
  std::string pattern = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/kxfake-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("cannot make a folder for the fake installation");
  // The trailing "/" lets every other path be built as base_ plus a relative name.
  return pattern + "/";
}

}  // namespace

FakeInstallation::FakeInstallation(InstallKind Kind, const std::string& ProgramName)
    : base_(NewBaseFolder()), program_(ProgramName) {
  namespace fs = std::filesystem;
  for (const char* folder : {"vanto/cfg", "vanto/sys", "vanto/log", "vanto/data/blobs", "registry",
                             "tmp", "host"})
    fs::create_directories(base_ + folder);
  WriteFile("vanto/cfg/kxsyscfg.udl",
            DataLinkFileBytes(u"Provider=SQLite;Data Source=kxsyscfg.db"));
  if (Kind != InstallKind::NotInstalled) WriteFile("vanto/sys/kxenterprisesrv", "");

  SetEnvironment("VANTO_REGISTRY_DIR", RegistryFolder());
  SetEnvironment("TMPDIR", TempFolder());
  // VANTOSYS points at the tree only for VantoSysOnly; every other kind unsets it for the test's
  // lifetime.
  SetEnvironment("VANTOSYS", Kind == InstallKind::VantoSysOnly ? std::optional(Root()) : std::nullopt);
  if (Kind == InstallKind::Installed || Kind == InstallKind::NotInstalled)
    SetText(HKEY_LOCAL_MACHINE, u"Path", ToUtf16(Root()));

  kx::platform::SetHostProgramForTesting(HostProgram());
  // An empty argument list leaves the command line holding just the host program.
  SetArguments({});
}

FakeInstallation::~FakeInstallation() {
  kx::platform::SetCommandLineForTesting(std::nullopt);
  kx::platform::SetHostProgramForTesting(std::nullopt);
  for (const auto& [name, value] : savedEnvironment_) {
    if (value)
      ::setenv(name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(base_, ignored);
}

void FakeInstallation::SetArguments(const std::vector<UnicodeString>& Arguments) {
  std::vector<UnicodeString> line{ToUtf16(HostProgram())};
  line.insert(line.end(), Arguments.begin(), Arguments.end());
  kx::platform::SetCommandLineForTesting(line);
}

void FakeInstallation::SetText(HKEY Root, const UnicodeString& Name, const UnicodeString& Value,
                               const UnicodeString& Key) {
  UnicodeString data = Value;
  // REG_SZ data carries its terminating NUL, so "ab" becomes 6 bytes of UTF-16LE.
  data.push_back(u'\0');
  if (!kx::platform::registry::SetValue(Root, Key, Name, REG_SZ, Utf16LeBytes(data)))
    throw std::runtime_error("cannot write the registry value " + ToUtf8(Name));
}

void FakeInstallation::SetDword(HKEY Root, const UnicodeString& Name, uint32_t Value,
                                const UnicodeString& Key) {
  std::string data;
  // Little-endian order, as REG_DWORD expects: 0x01020304 is stored as bytes 04 03 02 01.
  for (int i = 0; i < 4; ++i) data.push_back(static_cast<char>((Value >> (8 * i)) & 0xFF));
  if (!kx::platform::registry::SetValue(Root, Key, Name, REG_DWORD, data))
    throw std::runtime_error("cannot write the registry value " + ToUtf8(Name));
}

void FakeInstallation::DeleteValue(HKEY Root, const UnicodeString& Name, const UnicodeString& Key) {
  kx::platform::registry::DeleteValue(Root, Key, Name);
}

void FakeInstallation::SetEnvironment(const std::string& Name, std::optional<std::string> Value) {
  // Only the first change of a name records the old value, so later changes still restore the
  // value from before the test.
  if (savedEnvironment_.find(Name) == savedEnvironment_.end()) {
    const char* old = std::getenv(Name.c_str());
    savedEnvironment_[Name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
  }
  if (Value)
    ::setenv(Name.c_str(), Value->c_str(), 1);
  else
    ::unsetenv(Name.c_str());
}

std::string FakeInstallation::Absolute(const std::string& Path) const {
  // Absolute paths are kept as they are; anything else is placed under the base folder.
  return !Path.empty() && Path[0] == '/' ? Path : base_ + Path;
}

void FakeInstallation::WriteFile(const std::string& Path, std::string_view Bytes) {
  const std::filesystem::path file(Absolute(Path));
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

void FakeInstallation::CreateConfigDatabase(const std::vector<std::string>& Statements) {
  sqlite3* db = nullptr;
  const std::string file = Root() + "cfg/kxsyscfg.db";
  // sqlite3_open can return a handle even when it fails, so it is closed before throwing.
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) {
    sqlite3_close(db);
    throw std::runtime_error("cannot create " + file);
  }
  // Statements run in order; the first failure stops the run, and the ones before it stay applied.
  for (const std::string& statement : Statements) {
    char* error = nullptr;
    if (sqlite3_exec(db, statement.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      const std::string text = error != nullptr ? error : "?";
      sqlite3_free(error);
      sqlite3_close(db);
      throw std::runtime_error("cannot run \"" + statement + "\": " + text);
    }
  }
  sqlite3_close(db);
}

std::string FakeInstallation::DataLinkFileBytes(std::u16string_view ConnectionString) {
  const UnicodeString text = UnicodeString(u"[oledb]\r\n; Everything after this line is an OLE DB "
                                           u"initstring\r\n") +
                             UnicodeString(ConnectionString) + u"\r\n";
  // FF FE is the UTF-16LE byte order mark, which comes before the CRLF-separated text.
  return "\xFF\xFE" + Utf16LeBytes(text);
}

}  // namespace kx::testing
