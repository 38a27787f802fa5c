// kxmd5 FILE: the digest of FILE through GetMD5FromFile, as one line on
// standard output; our side of the MD5 benchmark against md5sum as a whole
// process. Exit code 0 on success, 1 on a failure (with a line on standard
// error), 2 on a wrong command line.
#include <cstdio>
#include <exception>

#include "platform/rtl/Text.h"
#include "system/kxMD5.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kxmd5 FILE\n");
    return 2;
  }
  try {
    const AnsiString digest = TkxMD5::GetMD5FromFile(ToUtf16(argv[1]), 0x0040);
    return std::printf("%s\n", digest.c_str()) > 0 && std::fflush(stdout) == 0 ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kxmd5: %s\n", e.what());
    return 1;
  }
}
