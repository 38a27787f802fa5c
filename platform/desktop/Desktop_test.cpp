/*
 * Checks the desktop layer with no hook installed, the opener that launches a target with
 * configured arguments, and FileUri's mapping of paths to file URIs. Each test runs in a scratch
 * folder, and the fixture resets the test opener afterwards.
 */
#include "platform/desktop/Desktop.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/desktop/Opener.h"
#include "platform/rtl/Exceptions.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/WaitUntil.h"

namespace {

class DesktopTest : public kx::testing::ScratchFolderTest {
 protected:
  // Clears the test opener so that a later test gets the default opener, not the one set here.
  void TearDown() override {
    kx::platform::SetOpenerForTesting(std::nullopt);
    ScratchFolderTest::TearDown();
  }
};

TEST_F(DesktopTest, WithoutAHookTheAnswersAreHeadless) {
  kx::platform::DesktopHook& desktop = kx::platform::Desktop();
  EXPECT_EQ(&desktop, &kx::platform::HeadlessDesktop());
  EXPECT_TRUE(desktop.ShowMessage(u"hello"));
  UnicodeString user = u"ann", password = u"secret";
  EXPECT_FALSE(desktop.PromptForCredentials(u"Caption", u"Message", user, password));
  EXPECT_EQ(user, u"ann");
  EXPECT_EQ(password, u"secret");
  EXPECT_THROW(desktop.CopyToClipboard({u"plain", "<b>html</b>", "Version:0.9"}), EClipboardException);
  std::string jpeg = "untouched";
  EXPECT_FALSE(desktop.GrabScreenJpeg(false, 80, jpeg));
  EXPECT_TRUE(desktop.RaiseMainWindow());
  desktop.PumpEvents();
}

TEST_F(DesktopTest, TheOpenerGetsTheTargetAsItsLastArgument) {
  // The script writes each argument followed by '|' into "opened" beside itself, so the
  // expectation below shows the argument order.
  Write("opener", "#!/bin/sh\nprintf '%s|' \"$@\" > \"$(dirname \"$0\")/opened\"\n");
  std::filesystem::permissions(P("opener"), std::filesystem::perms::owner_all);
  kx::platform::SetOpenerForTesting(std::vector<UnicodeString>{U("opener"), u"--flag"});
  ASSERT_TRUE(kx::platform::OpenWithDesktop(u"https://example.org/a b"));
  // The opener runs on its own, so the file appears only after some delay.
  kx::testing::WaitUntil([&] { return !Read("opened").empty(); }, 120000);
  EXPECT_EQ(Read("opened"), "--flag|https://example.org/a b|");

  // A program that cannot be started makes OpenWithDesktop return false.
  kx::platform::SetOpenerForTesting(std::vector<UnicodeString>{U("no such opener")});
  EXPECT_FALSE(kx::platform::OpenWithDesktop(u"x"));
}

TEST_F(DesktopTest, FileUrisEncodeEverythingButPlainCharacters) {
  EXPECT_EQ(kx::platform::FileUri(u"/tmp/a b.txt"), "file:///tmp/a%20b.txt");
  EXPECT_EQ(kx::platform::FileUri(u"/t/\u00e4%#?~_-.x"), "file:///t/%C3%A4%25%23%3F~_-.x");
  // Backslashes become slashes, while a drive-letter path gives an empty string.
  EXPECT_EQ(kx::platform::FileUri(u"\\srv\\x"), "file:///srv/x");
  EXPECT_EQ(kx::platform::FileUri(u"C:\\x"), "");
  const std::string here = std::filesystem::current_path().string();
  // A relative path is resolved against the working directory; at "/" the prefix is dropped to
  // avoid a doubled slash.
  EXPECT_EQ(kx::platform::FileUri(u"rel"), "file://" + (here == "/" ? std::string() : here) + "/rel");
}

}  // namespace
