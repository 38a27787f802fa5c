/*
 * Tests of the registry store, each run against a fresh temporary folder named by
 * VANTO_REGISTRY_DIR. The fixture saves the three location variables before any test changes them
 * and restores them afterwards, so a test may unset or point them elsewhere. The tests cover round
 * trips through the hive text, case folding and naming rules, refused operations that must leave
 * the file byte for byte unchanged, damaged and exported hives, folder placement and file modes,
 * and writers in forked processes. They also check that the readers' kept parse of a hive is
 * dropped whenever its file changes.
 */
#include "platform/registry/Registry.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

namespace kx::platform::registry {
namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;

// Binary mode so embedded zero bytes and line ends come back exactly as stored.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Truncates and writes in one statement; a failure to open is not reported.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Masks off the file type bits so only permission bits compare; a failed stat fails the test and
// yields 0.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Every test gets a registry folder of its own (the variable is read on every
// call) and puts the environment back afterwards.
class RegistryStore : public ::testing::Test {
 protected:
  // The variables are saved before VANTO_REGISTRY_DIR is set, so TearDown can restore the caller's
  // environment.
  void SetUp() override {
    for (const char* name : {"VANTO_REGISTRY_DIR", "XDG_CONFIG_HOME", "HOME"})
      if (const char* v = std::getenv(name)) saved_.emplace_back(name, v);
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp ? tmp : "/tmp") + "/registry.XXXXXX";
    // mkdtemp replaces the XXXXXX in the buffer itself, which is why pattern then holds the
    // created folder.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    ::setenv("VANTO_REGISTRY_DIR", dir_.c_str(), 1);
  }
  // Unsets all three first, so a variable that was absent before the test is absent again
  // afterwards.
  void TearDown() override {
    for (const char* name : {"VANTO_REGISTRY_DIR", "XDG_CONFIG_HOME", "HOME"}) ::unsetenv(name);
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
    fs::remove_all(dir_);
  }
  std::string Hklm() const { return dir_ + "/HKEY_LOCAL_MACHINE.reg"; }

  std::string dir_;
  std::vector<std::pair<std::string, std::string>> saved_;
};

// Reading never creates a folder or file: the read path only stats the hive, and a missing one
// parses as empty.
TEST_F(RegistryStore, MissingHiveIsEmptyAndNothingIsCreatedByReading) {
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, u""));  // the root always exists
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, u"SOFTWARE"));
  EXPECT_FALSE(QueryValue(HKEY_LOCAL_MACHINE, u"", u"x").has_value());
  // The root of an empty hive has no values: an empty vector, not nullopt as for a missing key.
  EXPECT_EQ(ValueNames(HKEY_LOCAL_MACHINE, u""), std::vector<UnicodeString>{});
  EXPECT_FALSE(SubKeyNames(HKEY_LOCAL_MACHINE, u"SOFTWARE").has_value());
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(RegistryStore, ValuesAndKeysRoundTripThroughTheFile) {
  // The s suffix keeps the zero byte; a plain literal would stop the string there.
  const std::string blob = "\0\x01\xFF"s;
  ASSERT_TRUE(SetValue(HKEY_LOCAL_MACHINE, u"SOFTWARE\\vanto\\System", u"Blob", REG_BINARY, blob));
  // The default value, UTF-16LE "d" with its terminating zero, which the file shows as @="d".
  ASSERT_TRUE(SetValue(HKEY_LOCAL_MACHINE, u"SOFTWARE\\vanto\\System", u"", REG_SZ, "d\0\0\0"s));
  EXPECT_EQ(QueryValue(HKEY_LOCAL_MACHINE, u"software\\VANTO\\system", u"BLOB"),
            (RegistryValue{REG_BINARY, blob}));
  EXPECT_EQ(QueryValue(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\vanto\\System\\", u""),
            (RegistryValue{REG_SZ, "d\0\0\0"s}));
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, u"SOFTWARE\\vanto"));  // created above it
  // Each root has its own file.
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, u"SOFTWARE"));
  EXPECT_TRUE(fs::exists(Hklm()));
  // Keys created only as parents are written as sections without values.
  EXPECT_EQ(ReadFile(Hklm()),
            "Windows Registry Editor Version 5.00\n\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE]\n\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\vanto]\n\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\vanto\\System]\n"
            "\"Blob\"=hex:00,01,ff\n"
            "@=\"d\"\n\n");
}

TEST_F(RegistryStore, NamesCompareWithoutCaseAndKeepTheirSpelling) {
  ASSERT_TRUE(SetValue(HKEY_CLASSES_ROOT, u"MIME\\Types", u"Text/Plain", REG_SZ, "a\0\0\0"s));
  // Same value under another spelling: the data is replaced but the name keeps its first spelling.
  ASSERT_TRUE(SetValue(HKEY_CLASSES_ROOT, u"mime\\TYPES", u"text/PLAIN", REG_SZ, "b\0\0\0"s));
  ASSERT_TRUE(SetValue(HKEY_CLASSES_ROOT, u"MIME\\Types", u"zeta", REG_DWORD, "\1\0\0\0"s));
  ASSERT_TRUE(SetValue(HKEY_CLASSES_ROOT, u"MIME\\Types", u"Alpha", REG_DWORD, "\2\0\0\0"s));
  EXPECT_EQ(ValueNames(HKEY_CLASSES_ROOT, u"MIME\\Types"),
            (std::vector<UnicodeString>{u"Text/Plain", u"zeta", u"Alpha"}));  // stored order
  EXPECT_EQ(QueryValue(HKEY_CLASSES_ROOT, u"MIME\\Types", u"TEXT/PLAIN")->Data, "b\0\0\0"s);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"MIME\\Types\\text"));  // "/" does not split

  // Upper-cased these are A, B, B2, C, _X and U+00C4; ordinal order puts 0x5F after the letters
  // and 0xC4 last.
  for (const char16_t* name : {u"b", u"_x", u"B2", u"a", u"\u00E4", u"C"})
    ASSERT_TRUE(CreateKey(HKEY_CLASSES_ROOT, UnicodeString(u"Keys\\") + name));
  // Ordinal order of the upper-cased names: "_" (5F) after the letters.
  EXPECT_EQ(SubKeyNames(HKEY_CLASSES_ROOT, u"Keys"),
            (std::vector<UnicodeString>{u"a", u"b", u"B2", u"C", u"_x", u"\u00E4"}));
}

TEST_F(RegistryStore, PathsAndNamesThatNameNothingFail) {
  ASSERT_TRUE(CreateKey(HKEY_LOCAL_MACHINE, u"a\\b"));
  // An empty segment inside, two leading separators, two trailing separators (only one is dropped)
  // and a control character each name no key.
  for (const char16_t* key : {u"a\\\\b", u"\\\\a", u"a\\b\\\\", u"a\nb"}) {
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, key)) << ToUtf8(key);
    EXPECT_FALSE(CreateKey(HKEY_LOCAL_MACHINE, key)) << ToUtf8(key);
    EXPECT_FALSE(SetValue(HKEY_LOCAL_MACHINE, key, u"v", REG_SZ, "")) << ToUtf8(key);
  }
  EXPECT_FALSE(SetValue(HKEY_LOCAL_MACHINE, u"a", u"line\nbreak", REG_SZ, ""));
  EXPECT_FALSE(SetValue(HKEY_LOCAL_MACHINE, u"a", u"lone\xD800", REG_SZ, ""));
  // No other handle than the five roots names anything.
  for (HKEY root : {HKEY(0), HKEY_CLASSES_ROOT + 4, HKEY(0x80000002)}) {
    EXPECT_FALSE(KeyExists(root, u""));
    EXPECT_FALSE(CreateKey(root, u"x"));
    EXPECT_FALSE(SetValue(root, u"x", u"v", REG_SZ, ""));
    EXPECT_EQ(HiveFilePath(root), "");
  }
}

TEST_F(RegistryStore, DeletesAndMoves) {
  ASSERT_TRUE(SetValue(HKEY_CURRENT_USER, u"Old\\Sub", u"v", REG_DWORD, "\7\0\0\0"s));
  ASSERT_TRUE(SetValue(HKEY_CURRENT_USER, u"Old", u"w", REG_DWORD, "\1\0\0\0"s));
  ASSERT_TRUE(CreateKey(HKEY_CURRENT_USER, u"Other"));

  // Refused moves change nothing: onto an existing key (also one that differs
  // in case only), into the key's own subtree, from a missing key or the root.
  const std::string before = ReadFile(HiveFilePath(HKEY_CURRENT_USER));
  EXPECT_FALSE(MoveKey(HKEY_CURRENT_USER, u"Old", u"other"));
  // "OLD" folds to the same segment as "Old", so the target lies within the source and is refused
  // before the hive is locked.
  EXPECT_FALSE(MoveKey(HKEY_CURRENT_USER, u"Old", u"OLD"));
  EXPECT_FALSE(MoveKey(HKEY_CURRENT_USER, u"Old", u"old\\Sub\\Deeper"));
  EXPECT_FALSE(MoveKey(HKEY_CURRENT_USER, u"Missing", u"New"));
  EXPECT_FALSE(MoveKey(HKEY_CURRENT_USER, u"", u"New"));
  EXPECT_FALSE(DeleteKey(HKEY_CURRENT_USER, u""));
  EXPECT_FALSE(DeleteKey(HKEY_CURRENT_USER, u"\\"));
  EXPECT_FALSE(DeleteKey(HKEY_CURRENT_USER, u"Missing"));
  EXPECT_FALSE(DeleteValue(HKEY_CURRENT_USER, u"Old", u"missing"));
  EXPECT_FALSE(DeleteValue(HKEY_CURRENT_USER, u"Missing", u"v"));
  EXPECT_EQ(ReadFile(HiveFilePath(HKEY_CURRENT_USER)), before);

  // The source is found by folding, and the moved key takes the spelling "Place" from the new
  // path; "New" is created above it.
  ASSERT_TRUE(MoveKey(HKEY_CURRENT_USER, u"old", u"New\\Place"));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, u"Old"));
  EXPECT_EQ(QueryValue(HKEY_CURRENT_USER, u"New\\Place\\Sub", u"v")->Data, "\7\0\0\0"s);
  EXPECT_EQ(SubKeyNames(HKEY_CURRENT_USER, u"New"), std::vector<UnicodeString>{u"Place"});

  // "W" finds the value stored as "w".
  EXPECT_TRUE(DeleteValue(HKEY_CURRENT_USER, u"New\\Place", u"W"));
  EXPECT_FALSE(QueryValue(HKEY_CURRENT_USER, u"New\\Place", u"w").has_value());
  EXPECT_TRUE(DeleteKey(HKEY_CURRENT_USER, u"new"));
  EXPECT_EQ(SubKeyNames(HKEY_CURRENT_USER, u""), std::vector<UnicodeString>{u"Other"});
}

TEST_F(RegistryStore, DamagedHiveIsReadButNeverRewritten) {
  // The qword line does not parse, so the hive loads with its Damaged flag set.
  const std::string damaged =
      "Windows Registry Editor Version 5.00\n\n"
      "[HKEY_LOCAL_MACHINE\\k]\n"
      "\"Good\"=dword:00000001\n"
      "\"Bad\"=qword:1\n";
  WriteFile(Hklm(), damaged);
  EXPECT_EQ(QueryValue(HKEY_LOCAL_MACHINE, u"k", u"Good")->Data, "\1\0\0\0"s);
  EXPECT_FALSE(SetValue(HKEY_LOCAL_MACHINE, u"k", u"New", REG_SZ, ""));
  // Fails even though the key exists and nothing would change: the damage check comes before the
  // change is applied.
  EXPECT_FALSE(CreateKey(HKEY_LOCAL_MACHINE, u"k"));
  EXPECT_FALSE(DeleteValue(HKEY_LOCAL_MACHINE, u"k", u"Good"));
  EXPECT_FALSE(DeleteKey(HKEY_LOCAL_MACHINE, u"k"));
  EXPECT_EQ(ReadFile(Hklm()), damaged);
  // The other roots are not affected.
  EXPECT_TRUE(CreateKey(HKEY_USERS, u"k"));
}

// The hive exported by the platform's registry editor, dropped into place,
// is read and, once changed, rewritten in our form with every value intact.
TEST_F(RegistryStore, ExportedHiveIsRewrittenLosslessly) {
  const char* src = std::getenv("KX_SOURCE_DIR");
  // The test data lives under KX_SOURCE_DIR, or under the current folder when that is unset.
  fs::copy_file(std::string(src ? src : ".") + "/testdata/registry/exported_utf16.reg", Hklm());
  const UnicodeString sys = u"SOFTWARE\\vanto\\System";
  const auto names = ValueNames(HKEY_LOCAL_MACHINE, sys);
  ASSERT_TRUE(names.has_value());
  std::vector<RegistryValue> values;
  // Values are captured before the rewrite so that each can be compared after it.
  for (const auto& n : *names) values.push_back(*QueryValue(HKEY_LOCAL_MACHINE, sys, n));

  ASSERT_TRUE(SetValue(HKEY_LOCAL_MACHINE, sys, u"Added", REG_DWORD, "\0\0\0\0"s));
  // 37 bytes is the header line with its newline, as single bytes, so the rewritten file is in
  // this store's text form.
  EXPECT_EQ(ReadFile(Hklm()).substr(0, 37), "Windows Registry Editor Version 5.00\n");
  for (size_t i = 0; i < names->size(); ++i)
    EXPECT_EQ(QueryValue(HKEY_LOCAL_MACHINE, sys, (*names)[i]), values[i]) << ToUtf8((*names)[i]);
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, sys + u"\\ContentTypes"));
}

TEST_F(RegistryStore, HivesLiveInTheUserAndMachineFolders) {
  // With the variable set, every root, machine roots too, goes to that folder.
  EXPECT_EQ(HiveFilePath(HKEY_CURRENT_CONFIG), dir_ + "/HKEY_CURRENT_CONFIG.reg");
  ::unsetenv("VANTO_REGISTRY_DIR");
  ::setenv("XDG_CONFIG_HOME", (dir_ + "/xdg").c_str(), 1);
  EXPECT_EQ(HiveFilePath(HKEY_CURRENT_USER), dir_ + "/xdg/vanto/registry/HKEY_CURRENT_USER.reg");
  // XDG_CONFIG_HOME moves only the current user's hive; the other roots stay under /etc.
  EXPECT_EQ(HiveFilePath(HKEY_LOCAL_MACHINE), "/etc/vanto/registry/HKEY_LOCAL_MACHINE.reg");
  EXPECT_EQ(HiveFilePath(HKEY_CLASSES_ROOT), "/etc/vanto/registry/HKEY_CLASSES_ROOT.reg");
  ::setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored
  ::setenv("HOME", (dir_ + "/home").c_str(), 1);
  // A relative XDG_CONFIG_HOME is ignored and the user's hive falls back to HOME/.config.
  EXPECT_EQ(HiveFilePath(HKEY_CURRENT_USER),
            dir_ + "/home/.config/vanto/registry/HKEY_CURRENT_USER.reg");

  // The user's folder and file are private; a rewrite keeps the file's mode.
  ::setenv("XDG_CONFIG_HOME", (dir_ + "/xdg").c_str(), 1);
  // The first write creates the whole folder chain with mode 0700, applied after mkdir so the
  // umask cannot narrow it.
  ASSERT_TRUE(CreateKey(HKEY_CURRENT_USER, u"k"));
  const std::string hive = HiveFilePath(HKEY_CURRENT_USER);
  EXPECT_EQ(ModeOf(dir_ + "/xdg/vanto/registry"), 0700u);
  EXPECT_EQ(ModeOf(hive), 0600u);
  // A mode set by hand must survive the atomic replace of the next write.
  ASSERT_EQ(::chmod(hive.c_str(), 0640), 0);
  ASSERT_TRUE(CreateKey(HKEY_CURRENT_USER, u"k2"));
  EXPECT_EQ(ModeOf(hive), 0640u);
  // No temporary file is left behind.
  for (const auto& e : fs::directory_iterator(dir_ + "/xdg/vanto/registry"))
    EXPECT_EQ(e.path().string().find(".tmp."), std::string::npos) << e.path();
}

// Writing a hive without the right to answers false and leaves it alone.
TEST_F(RegistryStore, WriteWithoutTheRightToFails) {
  ASSERT_TRUE(SetValue(HKEY_LOCAL_MACHINE, u"k", u"v", REG_SZ, "x\0\0\0"s));
  const std::string before = ReadFile(Hklm());
  // mkdtemp made the folder 0700; 0755 lets the other account enter and read it, but not create
  // the lock file or replace the hive.
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  // The drop of privileges happens in a child so the test process keeps its own identity.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // As root, drop to an ordinary account first (root writes anywhere).
    if (::geteuid() == 0) {
      const passwd* nobody = ::getpwnam("nobody");
      // Exit code 3 tells the parent that no ordinary account could be taken, so the test is
      // skipped rather than failed.
      if (nobody == nullptr || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)
        ::_exit(3);
    }
    const bool readable = KeyExists(HKEY_LOCAL_MACHINE, u"k");
    // Either write succeeding fails the child; CreateKey is tried only when SetValue failed.
    const bool written = SetValue(HKEY_LOCAL_MACHINE, u"k", u"v", REG_SZ, "y\0\0\0"s) ||
                         CreateKey(HKEY_LOCAL_MACHINE, u"k2");
    ::_exit(readable && !written ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "no ordinary account to switch to";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFile(Hklm()), before);
}

// Several processes writing the same hive at once lose no update.
TEST_F(RegistryStore, ConcurrentWritersLoseNoUpdate) {
  // 4 processes of 25 writes give 100 distinct value names under one key.
  constexpr int kProcesses = 4;
  constexpr int kWrites = 25;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      bool ok = true;
      for (int i = 0; i < kWrites; ++i) {
        const std::string name = "p" + std::to_string(p) + "_" + std::to_string(i);
        // The write comes before && ok, so every write runs even after one has failed.
        ok = SetValue(HKEY_LOCAL_MACHINE, u"Shared", ToUtf16(name), REG_DWORD,
                      std::string(4, static_cast<char>(i))) &&
             ok;
      }
      ::_exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const auto names = ValueNames(HKEY_LOCAL_MACHINE, u"Shared");
  ASSERT_TRUE(names.has_value());
  // Each writer rereads the hive under the lock, so a lost update would show as a missing name
  // here.
  EXPECT_EQ(names->size(), size_t{kProcesses * kWrites});
  for (int p = 0; p < kProcesses; ++p)
    for (int i = 0; i < kWrites; ++i) {
      const auto v = QueryValue(HKEY_LOCAL_MACHINE, u"Shared",
                                ToUtf16("p" + std::to_string(p) + "_" + std::to_string(i)));
      ASSERT_TRUE(v.has_value()) << p << " " << i;
      EXPECT_EQ(v->Data, std::string(4, static_cast<char>(i)));
    }
}

// Readers keep a parsed hive while its file is unchanged. Time is let pass
// after each write so that the file's state counts as settled and its parse
// is kept; the change behind the kept hive must show at the next read.
TEST_F(RegistryStore, ChangesBehindAKeptHiveShowAtTheNextRead) {
  // Lets the coarse clock pass the file's change time, so the next read counts the state as
  // settled and keeps its parse.
  const auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(30)); };
  const auto hive = [](const char* value) {
    return "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\k]\n\"v\"=\"" +
           std::string(value) + "\"\n";
  };
  const auto read = [] {
    const auto v = QueryValue(HKEY_LOCAL_MACHINE, u"k", u"v");
    return v ? v->Data : "missing"s;
  };
  const std::string other = dir_ + "/other";
  struct Case {
    const char* what;
    std::function<void()> change;
    std::string want;
    bool settled = true;  // time passes between the first write and the reads
  };
  // Each case starts from a settled hive holding "a", reads it twice so the second read comes from
  // the kept parse, then changes the file another way.
  const Case cases[] = {
      {"a writer of this process", [&] { SetValue(HKEY_LOCAL_MACHINE, u"k", u"v", REG_SZ, "b\0\0\0"s); },
       "b\0\0\0"s},
      {"a writer in another process",
       [&] {
         const pid_t pid = ::fork();
         if (pid == 0) ::_exit(SetValue(HKEY_LOCAL_MACHINE, u"k", u"v", REG_SZ, "c\0\0\0"s) ? 0 : 1);
         int status = 0;
         ::waitpid(pid, &status, 0);
         ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
       },
       "c\0\0\0"s},
      // Same size, new inode.
      {"a file renamed over it",
       [&] {
         WriteFile(Hklm() + ".new", hive("d"));
         fs::rename(Hklm() + ".new", Hklm());
       },
       "d\0\0\0"s},
      // Same inode and size, and likely the same tick of the system's clock
      // as the first write: the time stamps may not change.
      {"a rewrite in place at once", [&] { WriteFile(Hklm(), hive("e")); }, "e\0\0\0"s, false},
      {"a rewrite in place later",
       [&] {
         settle();
         WriteFile(Hklm(), hive("f"));
       },
       "f\0\0\0"s},
      {"the file removed", [&] { fs::remove(Hklm()); }, "missing"},
      {"another registry folder",
       [&] {
         fs::create_directories(other);
         WriteFile(other + "/HKEY_LOCAL_MACHINE.reg", hive("g"));
         ::setenv("VANTO_REGISTRY_DIR", other.c_str(), 1);
       },
       "g\0\0\0"s},
  };
  // Each case resets the folder variable, which the last case changed.
  for (const Case& c : cases) {
    ::setenv("VANTO_REGISTRY_DIR", dir_.c_str(), 1);
    WriteFile(Hklm(), hive("a"));
    if (c.settled) settle();
    ASSERT_EQ(read(), "a\0\0\0"s) << c.what;
    ASSERT_EQ(read(), "a\0\0\0"s) << c.what;  // from the kept hive
    c.change();
    EXPECT_EQ(read(), c.want) << c.what;
  }
}

// Readers on several threads while a writer counts up: each read sees a
// whole hive, and never an older one than a read before it.
TEST_F(RegistryStore, ReadersOnManyThreadsFollowAWriter) {
  // The value's four bytes in the host's byte order, as readers decode them with memcpy.
  const auto dword = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  ASSERT_TRUE(SetValue(HKEY_LOCAL_MACHINE, u"k", u"n", REG_DWORD, dword(0)));
  constexpr uint32_t kWrites = 40;
  std::atomic<bool> done{false};
  std::atomic<int> faults{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t)
    readers.emplace_back([&] {
      uint32_t last = 0;
      while (!done.load()) {
        const auto v = QueryValue(HKEY_LOCAL_MACHINE, u"k", u"n");
        uint32_t n = 0;
        // A missing value or a wrong size would mean a read saw a partly written hive.
        if (!v || v->Data.size() != 4) {
          ++faults;
          continue;
        }
        std::memcpy(&n, v->Data.data(), 4);
        // Each thread tracks its own last value; a smaller one means an older hive was served
        // after a newer one.
        if (n < last) ++faults;
        last = n;
      }
    });
  for (uint32_t i = 1; i <= kWrites; ++i) {
    ASSERT_TRUE(SetValue(HKEY_LOCAL_MACHINE, u"k", u"n", REG_DWORD, dword(i)));
    // The pause gives readers time to read between writes, including from the kept parse.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  done = true;
  for (auto& r : readers) r.join();
  EXPECT_EQ(faults.load(), 0);
  // After all readers stop, the last write must be what a fresh read sees.
  EXPECT_EQ(QueryValue(HKEY_LOCAL_MACHINE, u"k", u"n")->Data, dword(kWrites));
}

}  // namespace
}  // namespace kx::platform::registry
