/* The floor of many small durable documents: a plain C loop that writes
 * every file of SOURCE, byte for byte, as a new file of the same name in
 * TARGET, and publishes each one as an export publishes its document: the
 * bytes go into an unnamed file of TARGET (O_TMPFILE), which is synced
 * (fsync), closed, linked to its name, and then TARGET itself is synced.
 * Where the file system has no unnamed files, the file is written under a
 * temporary name and renamed instead, as the export does there. It only
 * copies: nothing is encoded, no blob is read. One buffer serves every file.
 * Exit 0 when every file was written and published, 1 otherwise.
 *   durable_write_loop SOURCE TARGET
 */
#define _GNU_SOURCE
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

/* Publishes Size bytes as Name in the folder Target (its descriptor). */
static int Publish(int Target, const char* Folder, const char* Name, const char* Bytes, size_t Size) {
  const int out = openat(Target, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (out >= 0) {
    /* Held open by a second descriptor while the first is closed, as the
     * export closes the written descriptor before it names the file. */
    char self[32], name[4096];
    int held = -1;
    snprintf(name, sizeof name, "%s/%s", Folder, Name);
    if (!WriteAll(out, Bytes, Size) || fsync(out) != 0 || (held = fcntl(out, F_DUPFD_CLOEXEC, 0)) < 0 ||
        close(out) != 0)
      return 0;
    snprintf(self, sizeof self, "/proc/self/fd/%d", held);
    if (linkat(AT_FDCWD, self, AT_FDCWD, name, AT_SYMLINK_FOLLOW) != 0) return 0;
    close(held);
  } else {
    char temp[4096];
    snprintf(temp, sizeof temp, ".%s.tmp", Name);
    const int named = openat(Target, temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (named < 0 || !WriteAll(named, Bytes, Size) || fsync(named) != 0 || close(named) != 0 ||
        renameat(Target, temp, Target, Name) != 0)
      return 0;
  }
  return fsync(Target) == 0;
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
    if (!Publish(target, argv[2], entry->d_name, buffer, size)) {
      perror(entry->d_name);
      return 1;
    }
  }
  free(buffer);
  closedir(source);
  close(target);
  return 0;
}
