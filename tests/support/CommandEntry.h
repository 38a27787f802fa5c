// tests/support/CommandEntry.h — calls the plug-in's command entry in-process
// the way a host does: the input in a Data buffer with room behind it for
// the answer, and an error buffer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "export/kxExport.h"

namespace kx::testing {

struct CommandCall {
  int32_t rc;
  std::u16string data;   // Data after the call, up to its first zero unit
  std::u16string error;  // the error text; empty when the command answered 0
};

// Runs Command with Input in Data (64K units of room behind it) and an error
// buffer of 8K units. A command that answers 0 must leave the error buffer
// as it found it; that is checked with a text placed there before.
inline CommandCall CallCommand(int32_t Command, const std::u16string& Input = u"") {
  const std::u16string untouched = u"<untouched>";
  std::vector<char16_t> data(Input.begin(), Input.end());
  data.resize(Input.size() + 65536, u'\0');
  std::vector<char16_t> error(untouched.begin(), untouched.end());
  error.resize(8192, u'\0');
  CommandCall c;
  c.rc = kxExport::WideExport(Command, data.data(), 0, error.data());
  c.data = data.data();
  c.error = error.data();
  if (c.rc == 0) {
    EXPECT_EQ(c.error, untouched) << "command " << Command;
    c.error.clear();
  }
  return c;
}

}  // namespace kx::testing
