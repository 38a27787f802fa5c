// tests/support/IconvForTesting.h — texts in other encodings for tests,
// made by the C library's iconv as the iconv tool makes them. Header only.
#pragma once

#include <iconv.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kx::testing {

// Utf8 written in the encoding To (an iconv name: "CP932", "UCS-4LE", ...).
// Raises std::runtime_error when iconv has no such encoding or a character
// has no form in it.
inline std::string IconvFromUtf8(std::string_view Utf8, const char* To) {
  const iconv_t cd = iconv_open(To, "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error(std::string("iconv knows no ") + To);
  std::string out;
  // One call of iconv; false while its output wanted more room.
  auto step = [&](char** in, size_t* left) {
    char buffer[4096];
    char* to = buffer;
    size_t room = sizeof buffer;
    const size_t done = iconv(cd, in, left, &to, &room);
    out.append(buffer, static_cast<size_t>(to - buffer));
    if (done != static_cast<size_t>(-1)) return true;
    if (errno == E2BIG) return false;
    iconv_close(cd);
    throw std::runtime_error(std::string("iconv cannot write this text in ") + To);
  };
  char* in = const_cast<char*>(Utf8.data());
  size_t left = Utf8.size();
  while (!step(&in, &left)) {
  }
  // A last call without input writes what ends a shift state.
  while (!step(nullptr, nullptr)) {
  }
  iconv_close(cd);
  return out;
}

}  // namespace kx::testing
