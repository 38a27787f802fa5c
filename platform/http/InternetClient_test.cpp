/*
 * Tests three pieces of the HTTP layer: how EscapeUrlBytes rewrites a URL, what
 * InternetClient::CheckVerb and SetUrl return for verbs and URLs, and how ResponseHead keeps the
 * last header block. Each case pairs an input with the exact result it must give.
 */
#include "platform/http/InternetClient.h"

#include <gtest/gtest.h>

#include "platform/http/ResponseHead.h"

namespace {

using namespace kx::platform::http;

TEST(EscapeUrlBytes, EscapesWhatAUrlCannotCarryAndNothingElse) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"http://h/a b?x=1+2&y=\xC3\xA9", "http://h/a%20b?x=1+2&y=%C3%A9"},  // "+" stays
      {"http://h/?e=%2B%41", "http://h/?e=%2B%41"},                      // so do escapes
      {"http://h/\t\x7F\x01\xFF", "http://h/%09%7F%01%FF"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeUrlBytes(c.in), c.want) << c.in;
}

TEST(InternetClient, VerbsAndUrlsItTakes) {
  // Any verb made only of token characters passes with 0, including "M-SEARCH" and
  // punctuation-only verbs.
  for (const char* verb : {"PUT", "PATCH", "M-SEARCH", "x!#$%&'*+.^_`|~"}) {
    EXPECT_EQ(InternetClient::CheckVerb(verb), 0) << verb;
  }
  // An empty verb, or one holding a blank, CR LF, a colon or parentheses, gets 43.
  for (const char* verb : {"", "PUT /", "GET\r\nX: 1", "A:B", "(x)"}) {
    EXPECT_EQ(InternetClient::CheckVerb(verb), 43) << verb;
  }
  InternetClient client("agent");
  ASSERT_EQ(client.OpenError(), 0);
  // The scheme is matched without regard to case and a blank in the path is accepted; other
  // schemes give 1, and no scheme or a port above 65535 gives 3.
  EXPECT_EQ(client.SetUrl("http://h:8080/a b"), 0);
  EXPECT_EQ(client.SetUrl("HTTPS://h/"), 0);
  EXPECT_EQ(client.SetUrl("ftp://h/"), 1);
  EXPECT_EQ(client.SetUrl("file:///etc/passwd"), 1);
  EXPECT_EQ(client.SetUrl("h/x"), 3);
  EXPECT_EQ(client.SetUrl("http://h:99999/"), 3);
}

// The header block both clients keep: a 100 Continue is replaced by the
// final answer, lines come as received, trailers after the empty line are
// not part of the block.
TEST(ResponseHead, KeepsTheFinalBlockAsReceived) {
  ResponseHead head;
  for (const char* line : {"HTTP/1.1 100 Continue\r\n", "\r\n", "HTTP/1.1 200 OK\r\n",
                           "Content-Type:  text/plain \r\n", "X-Folded: a\r\n", "\t b\r\n"})
    head.Feed(line);
  EXPECT_FALSE(head.Ended());
  head.Feed("\r\n");
  // This line arrives after the empty line, so it stays out of Block.
  head.Feed("X-Trailer: t\r\n");
  EXPECT_TRUE(head.Ended());
  EXPECT_EQ(head.Status(), 200);
  EXPECT_EQ(head.Block(),
            "HTTP/1.1 200 OK\r\nContent-Type:  text/plain \r\nX-Folded: a\r\n\t b\r\n\r\n");
  const std::string headers = "Content-Type: text/plain\r\nX-Folded: a b\r\n";
  // Only the prefix is compared because the trailer fed after the block also lands in RawHeaders.
  // Values come back trimmed and the folded line is joined with one blank: "a" plus "\t b" gives
  // "a b".
  EXPECT_EQ(head.RawHeaders().substr(0, headers.size()), headers);
}

}  // namespace
