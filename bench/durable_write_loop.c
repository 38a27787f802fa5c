/* The floor of many small durable documents: a plain C loop that writes
 * every file of SOURCE, byte for byte, as a new file of the same name in
 * TARGET, and after each file syncs its data and then the folder, the syncs
 * an export makes for each document it publishes. One buffer serves every
 * file. Exit 0 when every file was written and synced, 1 otherwise.
 *   durable_write_loop SOURCE TARGET
 */
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int WriteAll(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, bytes, size);
    if (n <= 0) return 0;
    bytes += n;
    size -= (size_t)n;
  }
  return 1;
}

static int ReadAll(int fd, char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t n = read(fd, bytes, size);
    if (n <= 0) return 0;
    bytes += n;
    size -= (size_t)n;
  }
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: durable_write_loop SOURCE TARGET\n");
    return 2;
  }
  DIR* source = opendir(argv[1]);
  const int target = open(argv[2], O_RDONLY | O_DIRECTORY);
  if (source == NULL || target < 0) {
    perror("durable_write_loop");
    return 1;
  }
  char* buffer = NULL;
  size_t capacity = 0;
  const struct dirent* entry;
  while ((entry = readdir(source)) != NULL) {
    if (entry->d_name[0] == '.') continue;
    const int in = openat(dirfd(source), entry->d_name, O_RDONLY);
    struct stat st;
    if (in < 0 || fstat(in, &st) != 0) return 1;
    const size_t size = (size_t)st.st_size;
    if (size > capacity) {
      free(buffer);
      capacity = size;
      buffer = malloc(capacity);
      if (buffer == NULL) return 1;
    }
    if (!ReadAll(in, buffer, size)) return 1;
    close(in);
    const int out = openat(target, entry->d_name, O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (out < 0 || !WriteAll(out, buffer, size) || fsync(out) != 0 || close(out) != 0 || fsync(target) != 0) {
      perror(entry->d_name);
      return 1;
    }
  }
  free(buffer);
  closedir(source);
  close(target);
  return 0;
}
