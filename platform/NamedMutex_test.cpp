/*
 * Runs each fixture test with XDG_RUNTIME_DIR pointed at a fresh folder under TMPDIR, so the lock
 * files land in a folder of their own. The tests check how names become file names, a whole
 * create, wait and release cycle within one process, and that a symbolic link or another user's
 * folder in place of the "vanto" folder makes the calls fail.
 */
#include "platform/NamedMutex.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "platform/rtl/Guid.h"

namespace {

namespace nm = kx::platform::named_mutex;
namespace fs = std::filesystem;

// Each test gets its own runtime folder, so the mutexes of parallel tests
// and of earlier runs never meet.
class NamedMutexTest : public ::testing::Test {
 protected:
  // The folder is named after the test and emptied first, so a rerun starts with no lock files
  // left over. The variable's old value is kept so that TearDown can put it back.
  void SetUp() override {
    runtime_ = fs::path(std::getenv("TMPDIR")) /
               ("runtime-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(runtime_);
    fs::create_directories(runtime_);
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    if (old != nullptr) saved_ = old;
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
  }
  void TearDown() override {
    if (saved_)
      ::setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
    else
      ::unsetenv("XDG_RUNTIME_DIR");
  }

  fs::path runtime_;
  // Empty when XDG_RUNTIME_DIR was unset before the test; TearDown then unsets it again.
  std::optional<std::string> saved_;
};

TEST(NamedMutexFileName, IsSafeAndDistinct) {
  struct Case {
    std::u16string name;
    std::string want;
  } cases[] = {
      {u"kxdravsrv", "kxdravsrv"},
      {u"Global\\kx srv", "Global%5Ckx%20srv"},
      {u"a/../b", "a%2F..%2Fb"},
      {u".hidden.x", "%2Ehidden.x"},  // never a hidden file, "." or ".."
      {u"\u00E4-_", "%C3%A4-_"},
      {u"Kx", "Kx"},  // names keep their case
  };
  for (const auto& c : cases) EXPECT_EQ(nm::FileNameFor(c.name), c.want) << c.want;
  // Each "%" encodes as "%25", so 301 characters give 903 bytes. The cut keeps 183 of them, which
  // ends on a "%25" boundary, then adds "~" and 16 hex digits: exactly 200. The two names differ
  // only in the dropped tail, so only the hash tells them apart.
  const std::u16string longName(300, u'%');
  const std::string a = nm::FileNameFor(longName + u"a"), b = nm::FileNameFor(longName + u"b");
  EXPECT_LE(a.size(), 200u);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.find('/'), std::string::npos);
}

TEST_F(NamedMutexTest, LifecycleInOneProcess) {
  const std::u16string name = u"test-" + GUIDToString(CreateGUID());
  EXPECT_FALSE(nm::IsActive(name));
  // No lock file exists yet, so opening it fails with ENOENT, which Wait and Release report as
  // NoMutex.
  EXPECT_EQ(nm::Wait(name, 0), nm::WaitResult::NoMutex);
  EXPECT_EQ(nm::Release(name), nm::ReleaseResult::NoMutex);

  EXPECT_EQ(nm::Create(name), nm::CreateResult::Created);
  EXPECT_TRUE(nm::IsActive(name));
  // The second Create opens a new file description, and that description sees the first one's
  // shared lock on byte 0 as held by another, even within one process.
  EXPECT_EQ(nm::Create(name), nm::CreateResult::Exists);
  // The process owns it: a wait succeeds at once, even with no time.
  EXPECT_EQ(nm::Wait(name, 0), nm::WaitResult::Acquired);
  EXPECT_EQ(nm::Release(name), nm::ReleaseResult::Released);
  EXPECT_EQ(nm::Release(name), nm::ReleaseResult::Released);  // not owned: nothing happens
  // Nobody owns it now; the handle of the creation keeps it in existence.
  EXPECT_TRUE(nm::IsActive(name));
  // Ownership was given back above, so this Wait's own description gets the exclusive lock on byte
  // 1. Its handle is kept until the Release below closes it, while the Create's handle keeps the
  // mutex active.
  EXPECT_EQ(nm::Wait(name, 0), nm::WaitResult::Acquired);
  EXPECT_EQ(nm::Release(name), nm::ReleaseResult::Released);
  EXPECT_TRUE(nm::IsActive(name));

  // An empty name is refused with EINVAL before any folder is made.
  EXPECT_FALSE(nm::IsActive(u""));
  EXPECT_EQ(nm::Create(u""), nm::CreateResult::Failed);

  const fs::path folder = runtime_ / "vanto" / "mutex";
  EXPECT_TRUE(fs::exists(folder / nm::FileNameFor(name)));
  struct stat st {};
  ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
  // lstat looks at the folder itself, not at a link target, and checks that only the owner has
  // access.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(NamedMutexTest, FoldersOthersCouldControlAreRefused) {
  const fs::path elsewhere = runtime_ / "elsewhere";
  fs::create_directories(elsewhere);
  // With "vanto" a link, the private-folder check refuses it. Both calls fail, and nothing is
  // created in the link's target.
  fs::create_directory_symlink(elsewhere, runtime_ / "vanto");
  EXPECT_EQ(nm::Create(u"m"), nm::CreateResult::Failed);
  EXPECT_FALSE(nm::IsActive(u"m"));
  EXPECT_TRUE(fs::is_empty(elsewhere));
  fs::remove(runtime_ / "vanto");

  // The chown below, giving the folder to another user, needs root.
  if (::geteuid() != 0) GTEST_SKIP() << "a folder of another user needs root to make";
  fs::create_directories(runtime_ / "vanto");
  ASSERT_EQ(::chown((runtime_ / "vanto").c_str(), 65534, 65534), 0);
  EXPECT_EQ(nm::Create(u"m"), nm::CreateResult::Failed);
}

}  // namespace
