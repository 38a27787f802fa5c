/* A minimal C client of the tagged message protocol, the peer of
 * bench_com_strings: Count times it connects to 127.0.0.1:Port, sends the
 * request, reads the answer in blocks of at most 10000 bytes (the
 * protocol's block) into one buffer made once, until the answer ends with
 * Closing or the server closes, and closes the connection. It prints the
 * seconds its exchanges took, from the first connect to the last close.
 *   tagged_client Port Count Request Closing
 * Exit 0 when every answer ended with Closing. */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

enum { kBlock = 10000, kMaxAnswer = 4 << 20 };

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: %s Port Count Request Closing\n", argv[0]);
    return 2;
  }
  const int port = atoi(argv[1]);
  const long count = atol(argv[2]);
  const char* request = argv[3];
  const size_t requestSize = strlen(request);
  const char* closing = argv[4];
  const size_t closingSize = strlen(closing);
  char* answer = malloc(kMaxAnswer);
  if (answer == NULL) return 1;
  struct sockaddr_in address;
  memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_port = htons((unsigned short)port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (long i = 0; i < count; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0 || connect(fd, (struct sockaddr*)&address, sizeof address) != 0) return 1;
    for (size_t sent = 0; sent < requestSize;) {
      const ssize_t n = send(fd, request + sent, requestSize - sent, MSG_NOSIGNAL);
      if (n <= 0) return 1;
      sent += (size_t)n;
    }
    size_t have = 0;
    int ended = 0;
    while (!ended && have < kMaxAnswer) {
      const size_t room = kMaxAnswer - have < kBlock ? kMaxAnswer - have : kBlock;
      const ssize_t n = recv(fd, answer + have, room, 0);
      if (n <= 0) break;
      have += (size_t)n;
      ended = have >= closingSize && memcmp(answer + have - closingSize, closing, closingSize) == 0;
    }
    close(fd);
    if (!ended) return 1;
  }
  clock_gettime(CLOCK_MONOTONIC, &end);
  printf("%.9f\n", (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) / 1e9);
  free(answer);
  return 0;
}
