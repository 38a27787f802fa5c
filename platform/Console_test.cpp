/*
 * Drives the console functions against a pseudo-terminal from the test support and against a pipe.
 * Keys are taken one byte per call and the terminal's mode comes back afterwards. Escape sequences
 * arrive byte for byte with control characters filtered out, and descriptors that are not
 * terminals make every call answer false without reading input.
 */
#include "platform/Console.h"

#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include "tests/support/PseudoTerminal.h"

namespace {

namespace console = kx::platform::console;

TEST(Console, AKeyIsSeenOnceWithoutALineEnd) {
  kx::testing::PseudoTerminal terminal;
  EXPECT_FALSE(console::KeyPressed());
  terminal.Type("x");
  EXPECT_TRUE(console::KeyPressed());
  EXPECT_FALSE(console::KeyPressed());
  // Two typed bytes give two presses and then none, since each call reads a single byte.
  terminal.Type("ab");
  EXPECT_TRUE(console::KeyPressed());
  EXPECT_TRUE(console::KeyPressed());
  EXPECT_FALSE(console::KeyPressed());
  // The terminal's mode is restored.
  termios mode{};
  ASSERT_EQ(::tcgetattr(terminal.Terminal(), &mode), 0);
  EXPECT_NE(mode.c_lflag & ICANON, 0u);
  EXPECT_NE(mode.c_lflag & ECHO, 0u);
}

TEST(Console, ClearAndTitleSequencesArrive) {
  kx::testing::PseudoTerminal terminal;
  EXPECT_TRUE(console::ClearScreen());
  EXPECT_EQ(terminal.Screen(), "\x1b[2J\x1b[H");
  EXPECT_TRUE(console::SetTitle(u"VANTO DRAV DAEMON (instance id 2) \u00C4"));
  EXPECT_EQ(terminal.Screen(), "\x1b]0;VANTO DRAV DAEMON (instance id 2) \xC3\x84\x07");
  // Control characters cannot end the sequence or start another one.
  EXPECT_TRUE(console::SetTitle(u"a\x07\x1b]0;b\u009Bc\x7F\xD800"));
  // BEL, ESC, U+009B and U+007F are dropped and the lone U+D800 turns into "?", so only "a]0;bc?"
  // stays between the opening and the closing BEL.
  EXPECT_EQ(terminal.Screen(), "\x1b]0;a]0;bc?\x07");
}

TEST(Console, NotATerminalAnswersFalse) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  // A byte is queued first, so a KeyPressed that read from a non-terminal would be caught by the
  // read below.
  ASSERT_EQ(::write(pipeFds[1], "k", 1), 1);
  console::SetDescriptorsForTesting(std::pair(pipeFds[0], pipeFds[1]));
  EXPECT_FALSE(console::KeyPressed());
  EXPECT_FALSE(console::ClearScreen());
  EXPECT_FALSE(console::SetTitle(u"t"));
  // The descriptors are put back before the checks below, so a failing check cannot leave the pipe
  // in place.
  console::SetDescriptorsForTesting(std::nullopt);
  char byte = 0;
  EXPECT_EQ(::read(pipeFds[0], &byte, 1), 1);  // nothing was taken from it
  EXPECT_EQ(byte, 'k');
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
}

}  // namespace
