/*
 * Reports whether an IPv4 TCP socket can be bound and put into listening on a port, then closes it
 * at once; failures are recorded as the last OS error.
 */
#include "platform/net/ListenProbe.h"

#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/os/LastError.h"

namespace kx::platform::net {

bool CanListenOn(int32_t Port) {
  // The range check comes before the cast, so 65536 is refused instead of being cut to port 0.
  if (Port < 0 || Port > 65535) {
    SetLastOSError(EINVAL);
    return false;
  }
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return FailWithErrno();
  const int on = 1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(static_cast<uint16_t>(Port));
  // && stops at the first failing call, so FailWithErrno records that call's errno. The socket is
  // closed whether or not it succeeded.
  const bool ok = ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
                  ::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                  ::listen(s, 1) == 0;
  if (!ok) FailWithErrno();
  ::close(s);
  return ok;
}

}  // namespace kx::platform::net
